/*
 * Finds out whether a run would write or remove a file that it also reads or writes. The add
 * methods only record names in three lists; findClash then has readFiles expand the images into
 * the files read, resolves each name to a place and compares the places in nested loops. A clash
 * is not a failure status: the call succeeds and the message is not empty. The order of the add
 * calls matters, because the first clash met is the one reported and a written file is compared
 * with those added before it.
 */
#include "zv_app_tessara_sdkApps/ZVRunFiles.h"

#include "mosaics/ZVMosaicImageFiles.h"
#include "opening/ZVInputSideFiles.h"
#include "support/ZVStatusData.h"
#include "support/ZVStatusGuard.h"
#include "zv_app_tessara_sdkApps/ZVSameFile.h"

#include <utility>
#include <vector>

namespace Zenvarlabs {

void ZVRunFiles::addWritten(const ZVFileSpec& file, const char* what) {
    written_.push_back({file, what, false});
}

void ZVRunFiles::addWrittenInputSideFile(const ZVFileSpec& file, const char* what) {
    written_.push_back({file, what, true});
}

void ZVRunFiles::addWrittenWithImage(const ZVFileSpec& file, const char* what) {
    written_.push_back({file, what, false, true});
}

void ZVRunFiles::addRemoved(const ZVFileSpec& file, const ZVFileSpec& output) {
    removed_.push_back({file, output});
}

void ZVRunFiles::addInput(const ZVFileSpec& input, int32_t kind, int32_t subKind) {
    images_.push_back({input, kind, subKind, std::string()});
}

void ZVRunFiles::addImage(const ZVFileSpec& image, int32_t kind, const char* role) {
    // An empty role marks the input in readFiles, so an empty one passed here would have the image
    // worded as the input and its tiles expanded.
    images_.push_back({image, kind, 0, role});
}

// Lists each image, then its side files, then, for the input, each tile followed by the tile's
// side files. On a failure the list is left partly filled, so it is usable only after success.
ZVStatus ZVRunFiles::readFiles(std::vector<File>* files) const {
    files->clear();
    // An image and its side files: `name` is what the message calls the
    // image, a side file is called `before` + what it is + `after`.
    auto add = [files](const ZVFileSpec& image, int32_t kind, std::string name,
                       const std::string& before, const std::string& after,
                       bool input) -> ZVStatus {
        std::vector<ZVInputSideFile> sideFiles;
        if (ZVStatus status = zvInputSideFiles(image, kind, &sideFiles);
            status != ZVI_STS_Success) {
            return status;
        }
        // The image itself never carries the side-file flag, so even a side file written on
        // purpose is reported when it lands on the image.
        files->push_back({image, std::move(name), false});
        for (ZVInputSideFile& side : sideFiles) {
            files->push_back({std::move(side.file), before + side.what + after, input});
        }
        return ZVI_STS_Success;
    };
    for (const Image& image : images_) {
        if (image.file.isEmpty()) {
            continue;
        }
        const bool input = image.role.empty();
        const std::string owner = input ? "the input" : "the " + image.role;
        ZVStatus status = add(image.file, image.kind, owner + " file", owner + "'s ", "", input);
        if (status != ZVI_STS_Success) {
            return status;
        }
        std::vector<ZVMosaicImageFile> tiles;
        // Only the input is expanded into tiles. A listing that fails is not passed on as a
        // status; the loop goes on to the next image.
        if (!input ||
            zvMosaicImageFiles(image.file, image.kind, image.subKind, &tiles) != ZVI_STS_Success) {
            continue;
        }
        for (const ZVMosaicImageFile& tile : tiles) {
            const std::string name = std::string("the input's tile ") + tile.file.getPath();
            // The false keeps a tile's side files from counting as the input's own, so writing the
            // input's world file over a tile's is still a clash.
            if (status = add(tile.file, tile.kind, name, "the ", " of " + name, false);
                status != ZVI_STS_Success) {
                return status;
            }
        }
    }
    return ZVI_STS_Success;
}

ZVStatus ZVRunFiles::findClash(std::string* message) const {
    if (message == nullptr) {
        return zvReportStatus(ZVI_STS_NullPointer);
    }
    message->clear();
    if (written_.empty() && removed_.empty()) {
        return ZVI_STS_Success;
    }
    return zvStatusGuard([&]() -> ZVStatus {
        std::vector<File> read;
        if (ZVStatus status = readFiles(&read); status != ZVI_STS_Success) {
            return status;
        }
        // One resolver serves all names of the call, so a folder shared by many tiles is walked
        // once.
        ZVFilePlaces places;
        std::vector<ZVFilePlace> readPlaces;
        readPlaces.reserve(read.size());
        for (const File& file : read) {
            // Index i in readPlaces belongs to read[i]; the messages below rely on it.
            readPlaces.push_back(places.place(file.file));
        }
        std::vector<ZVFilePlace> writtenPlaces;
        writtenPlaces.reserve(written_.size());
        for (const File& target : written_) {
            const ZVFilePlace place = places.place(target.file);
            for (std::size_t i = 0; i < read.size(); ++i) {
                // Both flags are needed to skip: an ordinary output that lands on the input's side
                // file is still reported.
                if (target.inputSideFile && read[i].inputSideFile) {
                    continue;
                }
                if (zvSamePlace(place, readPlaces[i])) {
                    *message = target.what + " " + target.file.getPath() + " is " + read[i].what;
                    return ZVI_STS_Success;
                }
            }
            // Two files written to one place: one would be renamed over the
            // other, or both written into one file. A character device is
            // written in place and takes both (a log and an image sent to
            // /dev/null).
            for (std::size_t i = 0; i < writtenPlaces.size(); ++i) {
                // Testing one side for a character device is enough, since two existing files at
                // the same place share device and inode. The exemption does not cover the loop
                // above, where a device that is also read still counts as a clash.
                if (!place.characterDevice && zvSamePlace(place, writtenPlaces[i])) {
                    *message = target.what + " " + target.file.getPath() + " is the " +
                               written_[i].what + " " + written_[i].file.getPath();
                    return ZVI_STS_Success;
                }
            }
            // Added after the comparison, so a file never meets itself, and index i stays that of
            // written_[i].
            writtenPlaces.push_back(place);
        }
        // A side file removed is gone for the run that reads it (where it
        // is there to be removed), and so is a log that the run writes
        // before the image is put in place, which is when the side files go.
        for (const Removal& removal : removed_) {
            const ZVFilePlace place = places.place(removal.file);
            const std::string removes = "output file " + std::string(removal.output.getPath()) +
                                        " would remove the side file " + removal.file.getPath() +
                                        " of the image it replaces, which is ";
            // The existence test is part of the loop condition, so a side file that isn't there
            // skips the files read. The loop after this one has no such test: a log a.tfw not yet
            // on disk would exist by the time output a.tiff removes its side files, and the two
            // then match by path.
            for (std::size_t i = 0; place.exists && i < read.size(); ++i) {
                if (zvSamePlace(place, readPlaces[i])) {
                    *message = removes + read[i].what;
                    return ZVI_STS_Success;
                }
            }
            for (std::size_t i = 0; i < written_.size(); ++i) {
                if (!written_[i].withImage && zvSamePlace(place, writtenPlaces[i])) {
                    *message =
                        removes + "the " + written_[i].what + " " + written_[i].file.getPath();
                    return ZVI_STS_Success;
                }
            }
        }
        return ZVI_STS_Success;
    });
}

} // namespace Zenvarlabs
