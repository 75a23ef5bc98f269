// Writer to an output file or a caller's stream, with an optional world file
// beside the output file. The format writers derive from it.
//
// Safety of the output: the image and its world file are written under
// temporary names in their own folders and renamed over the output names only
// after the whole write succeeded, so a failed or interrupted write leaves a
// file that was there before exactly as it was and leaves no new file. The
// temporary file is created only after the scene was validated and, for a
// format whose size is known ahead, only when the output's file system has
// room for it; an output or world file whose name is the input of the source
// chain is refused; the world file is written only after the image was
// finished. A caller's stream is never touched after a failure.
#pragma once

#include "core/ZVIImageWriter.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <memory>

namespace Zenvarlabs {

class ZVIGeoFileImageWriter : public ZVIImageWriter {
public:
    ~ZVIGeoFileImageWriter() override;

    // Stores the scene; for an output file it creates the temporary file
    // beside it, and a writer that writes through a stream opens it. 50011
    // without a target; 50032 (naming the file and the reason) when the
    // output cannot be written or is an input of the source chain; 50033 when
    // the file system lacks room for the output's known size.
    ZVStatus beginWrite(const ZVIScene& scene) override;
    // Closes an owned stream, then writes the world file when asked for, then
    // renames the finished files over the output names. Any failure runs the
    // clean-up and is returned. A derived writer finishes its file before
    // calling it: afterwards the output is in place.
    ZVStatus endWrite() override;
    // Closes an owned stream and deletes the temporary files of this write.
    ZVStatus cleanupAfterFailure() override;

    // Path text in the system code page.
    virtual ZVStatus setOutputFile(const char* path);
    // Forgets any stream; the writer opens and closes the file itself.
    virtual ZVStatus setOutputFileSpec(const ZVFileSpec& spec);
    // A caller's stream (not owned, left open). 50002 for a writer that
    // writes files by name; the file spec stays then.
    virtual ZVStatus setOutputStream(ZVIOStreamInf* stream);
    virtual void setWorldFile(bool enable) { worldFile_ = enable; }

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
    // The file a writer that writes by name fills during a write: the
    // temporary file that becomes the output; null outside a write to a file.
    const ZVFileSpec* getWriteFileSpec() const { return tempOutput_.get(); }
    // Bytes the output of the scene will certainly take, or 0 when that is
    // not known ahead (compressed formats). Checked against the free space of
    // the output's file system before anything is written.
    virtual uint64_t getKnownOutputSize(const ZVIScene& scene) const;

private:
    ZVStatus prepareOutputFile(const ZVIScene& scene);
    ZVStatus commitOutputFiles();
    ZVStatus writeWorldFile();
    ZVStatus closeOwnedStream();
    // True when the file is the input of a reader of the source chain.
    bool isSourceInput(const ZVFileSpec& file) const;

    bool canWriteToStream_;
    std::unique_ptr<ZVFileSpec> outputSpec_;
    ZVIOStreamInf* stream_ = nullptr;
    bool ownsStream_ = false;
    bool worldFile_ = false;
    ZVIScene scene_;
    // The temporary files of this write and the names they take on success;
    // a failure removes exactly these.
    std::unique_ptr<ZVFileSpec> tempOutput_;
    std::unique_ptr<ZVFileSpec> tempWorldFile_;
    std::unique_ptr<ZVFileSpec> worldFileName_;
};

} // namespace Zenvarlabs
