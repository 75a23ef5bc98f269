// The files a run writes, removes and reads, gathered by the application
// classes level by level and compared before anything is opened for writing,
// so that a run never writes or removes a file it reads (its input, the
// input's side files, the images a mosaic input names and theirs, a
// watermark and its own), never removes a file it writes, nor writes two of
// its files into one place. Files are compared by where their names lead
// (ZVFilePlaces), whatever the spelling.
#pragma once

#include "support/ZVFileSpec.h"
#include "support/ZVStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zenvarlabs {

class ZVRunFiles {
public:
    // A file the run writes; `what` names it in the message ("output file",
    // "log file"). Throws std::bad_alloc when out of memory.
    void addWritten(const ZVFileSpec& file, const char* what);
    // A side file of the input that the run writes on purpose (the input's
    // world file, its .aux): compared with every file the run reads but the
    // input's own side files.
    void addWrittenInputSideFile(const ZVFileSpec& file, const char* what);
    // A file the image writer writes and puts in place with the image (the
    // image, its world file, a BBB output's header): compared like addWritten;
    // no side file the writer removes is one of these.
    void addWrittenWithImage(const ZVFileSpec& file, const char* what);
    // A side file of an image that `output` replaces, which the writer
    // removes with it (zvStaleSideFileNames): where a file is there, compared
    // with every file the run reads and every file it writes but those put
    // in place with the image.
    void addRemoved(const ZVFileSpec& file, const ZVFileSpec& output);

    // The input of the kind: the file, its side files (zvInputSideFiles) and,
    // for a list file or an image index, the images it names ("tiles") with
    // their side files. Throws std::bad_alloc when out of memory.
    void addInput(const ZVFileSpec& input, int32_t kind, int32_t subKind);
    // Another image the run reads, with its side files; `role` names it
    // ("watermark").
    void addImage(const ZVFileSpec& image, int32_t kind, const char* role);

    // The first file written that is a file read, as the usage error names
    // it ("output world file ./in.tfw is the input's world file"), or that is
    // a file written before it ("output file out.tif is the log file
    // ./out.tif"); else the first file removed that is a file read or
    // written ("output file a.tiff would remove the side file a.tfw of the
    // image it replaces, which is the world file of the input's tile
    // ./a.tif"); in *message, empty when there is none. The images a list
    // or index names are read only when the run writes anything; a list or
    // index that cannot be read adds none (its opening reports why). 0, or 8
    // when out of memory.
    [[nodiscard]] ZVStatus findClash(std::string* message) const;

private:
    // A file written or read, as the message names it; whether it is one of
    // the input's side files (written on purpose, or read with the input).
    struct File {
        ZVFileSpec file;
        std::string what;
        bool inputSideFile;
        // Written by the image writer, in place with the image.
        bool withImage = false;
    };
    // A side file the image writer removes, and the output that replaces
    // the image it belongs to.
    struct Removal {
        ZVFileSpec file;
        ZVFileSpec output;
    };
    struct Image {
        ZVFileSpec file;
        int32_t kind;
        int32_t subKind;
        // Empty for the input.
        std::string role;
    };

    [[nodiscard]] ZVStatus readFiles(std::vector<File>* files) const;

    std::vector<File> written_;
    std::vector<Removal> removed_;
    std::vector<Image> images_;
};

} // namespace Zenvarlabs
