// Writer to an output file or a caller's stream, with an optional world file
// beside the output file. The format writers derive from it.
//
// Safety of the output: the file is opened ("wb+") only after the scene was
// validated; an output or world file whose name is the input of the source
// chain is refused; the world file is written only after the image was
// finished; a failed write removes the output file and the world file this
// write created, and never touches a caller's stream.
#pragma once

#include "core/ZVIImageWriter.h"
#include "support/ZVFileSpec.h"
#include "support/ZVIOStream.h"

#include <memory>

namespace Zenvarlabs {

class ZVIGeoFileImageWriter : public ZVIImageWriter {
public:
    ~ZVIGeoFileImageWriter() override;

    // Stores the scene; a writer that writes through a stream and owns it
    // opens the output file. 50011 without a target, 50032 when the file
    // cannot be opened or is an input of the source chain.
    ZVStatus beginWrite(const ZVIScene& scene) override;
    // Closes an owned stream, then writes the world file when asked for.
    // Either failure runs the clean-up and is returned.
    ZVStatus endWrite() override;
    // Closes an owned stream and deletes what this write created.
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

private:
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
    // What this write created, so that a failure removes exactly that.
    bool outputCreated_ = false;
    std::unique_ptr<ZVFileSpec> worldFileWritten_;
};

} // namespace Zenvarlabs
