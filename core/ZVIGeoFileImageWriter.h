// Writer to an output file or a caller's stream, with an optional world file
// beside the output file. The format writers derive from it.
//
// Safety of the output: the image and its side files (world file, a format's
// header) are written as staged files (ZVStagedFile) beside their targets and
// put in place together only after the whole write succeeded
// (ZVFileReplacement), so a failed or interrupted write leaves the files that
// were there before exactly as they were and leaves no new file. When the
// output replaces an image, the earlier image's world file and .aux.xml that
// this write does not replace go with it in the same step, unless they are
// the input's own (keepSideFilesOf). The staged output is created only after
// the scene was validated and, for a format whose size is known ahead, only
// when the output's file system has room for it; an output or world file
// whose name is the input of the source chain is refused; side files are
// written only after the image was finished. An output that is a symbolic link keeps the
// link (the file it leads to is replaced); a FIFO or device is written in
// place, or refused when the format must seek in its output and the file
// cannot. A write with side files is refused, before anything is made, when
// its output is a character device or a descriptor's name (/dev/stdout):
// nothing can stand beside those. A caller's stream is never touched after a
// failure.
#pragma once

#include "core/ZVIImageWriter.h"
#include "support/ZVFileReplacement.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"
#include "support/ZVStagedFile.h"

#include <memory>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVIGeoFileImageWriter : public ZVIImageWriter {
public:
    ~ZVIGeoFileImageWriter() override;

    // Stores the scene; for an output file it stages the file that becomes
    // the output, and a writer that writes through a stream opens it. 50011
    // without a target; 50032 (naming the file and the reason) when the
    // output cannot be written, is an input of the source chain or, for a
    // write with side files, is a device or a descriptor's name; 50033 when
    // the file system lacks room for the output's known size.
    [[nodiscard]] ZVStatus beginWrite(const ZVIScene& scene) override;
    // Closes an owned stream, then writes the world file when asked for and
    // the writer's other side files (writeSideFiles), then puts them all in
    // place, the output first, removing the side files of an image it
    // replaces that it does not write itself. Any failure runs the clean-up and is returned:
    // 50005 naming a side file and the cause, 50032 for the output. A derived
    // writer finishes its file before calling it: afterwards the output is in
    // place.
    [[nodiscard]] ZVStatus endWrite() override;
    // Closes an owned stream and removes the staged files of this write.
    [[nodiscard]] ZVStatus cleanupAfterFailure() override;

    // Path text in the system code page.
    [[nodiscard]] virtual ZVStatus setOutputFile(const char* path);
    // Forgets any stream; the writer opens and closes the file itself.
    [[nodiscard]] virtual ZVStatus setOutputFileSpec(const ZVFileSpec& spec);
    // A caller's stream (not owned, left open). 50002 for a writer that
    // writes files by name; the file spec stays then.
    [[nodiscard]] virtual ZVStatus setOutputStream(ZVIOStreamInf* stream);
    virtual void setWorldFile(bool enable) { worldFile_ = enable; }
    // An image whose own side files stay where they are when the output
    // replaces an image (the input of the run, which they still describe),
    // beside those of the reader the source chain starts with, which always
    // do. 8 when out of memory.
    [[nodiscard]] ZVStatus keepSideFilesOf(const ZVFileSpec& image);

    // Null when none is set.
    const ZVFileSpec* getOutputFileSpec() const { return outputSpec_.get(); }
    // The stream opened by beginWrite or the caller's, or null.
    ZVIOStreamInf* getOutputStream() const { return stream_; }
    bool getWorldFile() const { return worldFile_; }
    bool canWriteToStream() const { return canWriteToStream_; }

protected:
    // canWriteToStream: the format code writes through a ZVIOStreamInf (true)
    // or opens the file by name itself (false).
    explicit ZVIGeoFileImageWriter(bool canWriteToStream);

    // The scene of the write in progress.
    const ZVIScene& getScene() const { return scene_; }
    // The file a writer that writes by name fills during a write: a path of
    // the staged file that becomes the output; null outside a write to a file.
    const ZVFileSpec* getWriteFileSpec() const { return writeFileSpec_.get(); }
    // Bytes the output of the scene will certainly take, or 0 when that is
    // not known ahead (compressed formats). Checked against the free space of
    // the output's file system before anything is written.
    virtual uint64_t getKnownOutputSize(const ZVIScene& scene) const;
    // True (the default) when the format moves back in its output: a FIFO,
    // or a device that cannot seek, is then refused as output.
    virtual bool needsSeekableOutput() const { return true; }
    // True when the write puts files beside its output: the world file asked
    // for, and a format's own (a header). An output that nothing can stand
    // beside (zvNoSideFilesReason) is then refused before it is opened.
    virtual bool hasSideFiles() const { return worldFile_; }
    // Called by endWrite once the output is complete and before anything is
    // put in place: a writer adds its own side files here (addSideFile).
    [[nodiscard]] virtual ZVStatus writeSideFiles() { return ZVI_STS_Success; }
    // Stages a side file of the output with the given text; it is put in
    // place after the output and never without it. 50005 naming the file and
    // the cause when it cannot be written.
    [[nodiscard]] ZVStatus addSideFile(const ZVFileSpec& name, const std::string& text);
    // Stages the world file of the scene beside the output (what
    // setWorldFile(true) asks for): 50010 for a name that cannot be derived
    // or that is the input's, 50005 when it cannot be written. Nothing for a
    // source without coordinates.
    [[nodiscard]] ZVStatus writeWorldFile();

private:
    [[nodiscard]] ZVStatus prepareOutputFile(const ZVIScene& scene);
    [[nodiscard]] ZVStatus checkFreeSpace(const ZVStagedFile& output, const ZVIScene& scene);
    [[nodiscard]] ZVStatus openOutputStream(const ZVStagedFile& output);
    [[nodiscard]] ZVStatus removeStaleSideFiles();
    [[nodiscard]] ZVStatus commitOutputFiles();
    [[nodiscard]] ZVStatus closeOwnedStream();
    void discardStagedFiles();
    // The input name of the reader the source chain starts with; null
    // without one.
    const char* getSourceInputName() const;
    // True when the file is the input of a reader of the source chain.
    bool isSourceInput(const ZVFileSpec& file) const;

    bool canWriteToStream_;
    std::unique_ptr<ZVFileSpec> outputSpec_;
    ZVIOStreamInf* stream_ = nullptr;
    bool ownsStream_ = false;
    bool worldFile_ = false;
    ZVIScene scene_;
    std::vector<ZVFileSpec> keptImages_;
    // The staged output and side files of this write, output first; a
    // failure removes exactly these.
    std::unique_ptr<ZVFileReplacement> staged_;
    std::unique_ptr<ZVFileSpec> writeFileSpec_;
};

} // namespace Zenvarlabs
