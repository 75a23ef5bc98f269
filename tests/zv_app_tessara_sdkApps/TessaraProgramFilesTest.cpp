// What the built programs do with the files around them: outputs that are
// FIFOs, sockets or links, side files that cannot be put in place, a full
// disk, a killed run, inputs that are not regular files, and error messages
// that name the file and the cause on a line of their own.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/ZVTestFileSizeLimit.h"
#include "common/ZVTestGdalRaster.h"
#include "common/ZVTestProcess.h"
#include "common/ZVTestShell.h"
#include "common/ZVTestSignals.h"
#include "common/ZVTestSpecialFiles.h"
#include "common/ZVTestTempFolder.h"
#include "zv_app_tessara_sdkApps/TessaraPrograms.h"

#if defined(ZV_TESSARADECODE_PATH) && defined(ZV_TESSARAINFO_PATH)

using namespace Zenvarlabs;

namespace {

const std::string kSample = std::string(ZV_TEST_DATA_DIR) + "/samples/rgb-256.tif";
const std::vector<std::string> kEnvironment = {"ZV_NO_SETLOCALE", "ZV_RUN_IN_LOOP"};

ZVTestProcessResult run(const char* program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return ZVTestProcess::run(std::move(arguments), kEnvironment);
}

ZVTestProcessResult decode(std::vector<std::string> arguments) {
    return run(ZV_TESSARADECODE_PATH, std::move(arguments));
}

ZVTestProcessResult info(std::vector<std::string> arguments) {
    return run(ZV_TESSARAINFO_PATH, std::move(arguments));
}

std::string fileText(const std::string& path) {
    return zvTestFileType(path) == S_IFREG ? ZVTestTempFolder::readFile(path) : std::string();
}

// The regular files at the top of /dev, where no run may make any.
std::set<std::string> regularFilesInDev() {
    std::set<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/dev"), ::closedir);
    while (folder != nullptr) {
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            break;
        }
        if (zvTestFileType(std::string("/dev/") + entry->d_name) == S_IFREG) {
            names.insert(entry->d_name);
        }
    }
    return names;
}

// The regular files made in /dev since `before`, each removed again so that
// a run that made one leaves nothing there.
std::set<std::string> takeFilesMadeInDev(const std::set<std::string>& before) {
    std::set<std::string> made;
    for (const std::string& name : regularFilesInDev()) {
        if (before.count(name) == 0) {
            made.insert(name);
            ::unlink(("/dev/" + name).c_str());
        }
    }
    return made;
}

class TessaraProgramFiles : public testing::Test {
protected:
    ZVTestTempFolder folder_;
};

// An output that is a FIFO is written in place by a format written in order
// and refused by one that seeks; a socket is refused. The special file stays.
TEST_F(TessaraProgramFiles, SpecialOutputsAreWrittenInPlaceOrRefused) {
    const std::string pipe = folder_.file("pipe");
    const std::string socket = folder_.file("socket");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(zvTestMakeSocket(socket));
    struct Case {
        std::string output;
        const char* format;
        std::string error; // empty: written
    };
    const Case cases[] = {
        {pipe, "tif",
         "*** error: error opening output file " + pipe +
             ": this format must seek in its output, which a FIFO cannot do [50032]\n"},
        {pipe, "png", ""},
        {socket, "png",
         "*** error: error opening output file " + socket + ": it is a socket [50032]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " as " + c.format);
        std::future<std::string> received;
        if (c.error.empty()) {
            received = std::async(std::launch::async,
                                  [&c] { return ZVTestTempFolder::readFile(c.output); });
        }
        ZVTestProcessResult result =
            decode({"-i", kSample, "-o", c.output, "-of", c.format, "-quiet"});
        if (c.error.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(received.get().substr(0, 4), "\x89PNG");
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, c.error);
        }
        EXPECT_EQ(zvTestFileType(pipe), S_IFIFO);
        EXPECT_EQ(zvTestFileType(socket), S_IFSOCK);
        EXPECT_EQ(folder_.names(), (std::set<std::string>{"pipe", "socket"}));
    }
}

// Outputs named through /proc/self/fd (/dev/stdout, here a pipe to the test)
// are written in place: the decoder's image and tessarainfo's JP2 profile
// arrive on standard output byte for byte as they are written to a file,
// and nothing is made beside them.
TEST_F(TessaraProgramFiles, OutputsToStandardOutputArriveThere) {
    const std::string jp2 = folder_.file("in.jp2");
    ZVTestProcessResult made = ZVTestProcess::run(
        {"/usr/bin/gdal_translate", "-q", "-of", "JP2OpenJPEG", kSample, jp2}, kEnvironment);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(decode({"-i", kSample, "-o", folder_.file("out.png"), "-quiet"}).exitCode, 0);
    ASSERT_EQ(info({jp2, "-quiet", "-prof", folder_.file("profile.xml")}).exitCode, 0);
    const std::set<std::string> before = folder_.names();
    struct Case {
        bool decoder;
        std::vector<std::string> arguments;
        std::string sameAs;
    };
    const Case cases[] = {
        {true, {"-i", kSample, "-o", "/dev/stdout", "-of", "png", "-quiet"}, "out.png"},
        {false, {jp2, "-quiet", "-prof", "/dev/stdout"}, "profile.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sameAs);
        ZVTestProcessResult result = c.decoder ? decode(c.arguments) : info(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string written = ZVTestTempFolder::readFile(folder_.file(c.sameAs));
        EXPECT_EQ(result.out.size(), written.size());
        EXPECT_TRUE(result.out == written);
        EXPECT_EQ(folder_.names(), before);
    }
}

// A side file named after a device or a descriptor's name would be made in
// /dev or /proc, beside no file: an output that needs one (a BBB output its
// header, any output the world file -wf asks for) is refused there before
// anything is written, and so are tessarainfo's side files beside an input
// named through a descriptor; nothing appears anywhere. In a FIFO in a folder
// the image is written and its side files beside it, as before.
TEST_F(TessaraProgramFiles, NoSideFileIsWrittenBesideADevice) {
    ASSERT_EQ(::symlink("/dev/null", folder_.file("null").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/fd", folder_.file("fds").c_str()), 0);
    const std::set<std::string> before = folder_.names();
    const std::set<std::string> devBefore = regularFilesInDev();
    const char* const descriptor = "a descriptor's name";
    const char* const device = "a character device";
    struct Output {
        std::string name;
        const char* kind;
    };
    const Output outputs[] = {
        {"/dev/stdout", descriptor},     {"/dev/fd/1", descriptor},
        {"/proc/self/fd/1", descriptor}, {folder_.file("fds/1"), descriptor},
        {"/dev/null", device},           {folder_.file("null"), device},
    };
    const std::string header =
        "beside which no header file can be written: a BBB output cannot be read without one";
    const std::string world = "beside which no world file (-wf) can be written";
    struct Request {
        std::vector<std::string> options;
        std::string refusal;
    };
    const Request requests[] = {
        {{"-of", "bbb"}, header},
        {{"-of", "png", "-wf"}, world},
        {{"-of", "tif", "-wf"}, world},
    };
    for (const Output& output : outputs) {
        for (const Request& request : requests) {
            SCOPED_TRACE(output.name + " " + request.options[1] +
                         (request.options.size() > 2 ? " -wf" : ""));
            std::vector<std::string> arguments = {"-i", kSample, "-o", output.name, "-quiet"};
            arguments.insert(arguments.end(), request.options.begin(), request.options.end());
            ZVTestProcessResult result = decode(arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "tessaradecode usage error: output file " + output.name + " is " +
                                      output.kind + ", " + request.refusal +
                                      "\nUse -h or -help for list of options.\n\n");
            EXPECT_EQ(folder_.names(), before);
            EXPECT_EQ(takeFilesMadeInDev(devBefore), std::set<std::string>());
        }
    }
    // tessarainfo writes its side files beside the input.
    const struct {
        const char* input;
        const char* option;
        const char* sideFile;
    } infoRuns[] = {
        {"/dev/stdin", "-aux", "side file (-aux)"},
        {"/proc/self/fd/0", "-wf", "world file (-wf)"},
    };
    for (const auto& run : infoRuns) {
        SCOPED_TRACE(std::string(run.input) + " " + run.option);
        std::string printed;
        EXPECT_EQ(zvTestRun("env -u ZV_NO_SETLOCALE -u ZV_RUN_IN_LOOP " +
                                zvTestQuote(ZV_TESSARAINFO_PATH) + " " + run.input +
                                " -if tif -quiet " + run.option + " < " + zvTestQuote(kSample),
                            &printed),
                  1);
        EXPECT_EQ(printed, std::string("tessarainfo usage error: input file ") + run.input +
                               " is a descriptor's name, beside which no " + run.sideFile +
                               " can be written\nUse -h or -help for list of options.\n\n");
        EXPECT_EQ(takeFilesMadeInDev(devBefore), std::set<std::string>());
    }
    // A FIFO in a folder is a file among others.
    ASSERT_EQ(::mkfifo(folder_.file("pipe.bil").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder_.file("pipe.png").c_str(), 0600), 0);
    struct Fifo {
        const char* name;
        std::vector<std::string> options;
        const char* sideFile;
        std::string sideText;
    };
    const Fifo fifos[] = {
        {"pipe.bil", {"-of", "bbb"}, "pipe.hdr", "LAYOUT BIP\nNROWS 256\nNCOLS 256\nNBANDS 3\n"},
        {"pipe.png", {"-of", "png", "-wf"}, "pipe.pgw", "300.037926675"},
    };
    for (const Fifo& fifo : fifos) {
        SCOPED_TRACE(fifo.name);
        const std::string path = folder_.file(fifo.name);
        std::future<std::string> received =
            std::async(std::launch::async, [path] { return ZVTestTempFolder::readFile(path); });
        std::vector<std::string> arguments = {"-i", kSample, "-o", path, "-quiet"};
        arguments.insert(arguments.end(), fifo.options.begin(), fifo.options.end());
        ZVTestProcessResult result = decode(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string data = received.get();
        if (fifo.options[1] == "bbb") {
            EXPECT_EQ(data.size(), 256U * 256U * 3U);
        } else {
            EXPECT_EQ(data.substr(0, 4), "\x89PNG");
        }
        EXPECT_EQ(zvTestFileType(path), S_IFIFO);
        EXPECT_EQ(fileText(folder_.file(fifo.sideFile)).substr(0, fifo.sideText.size()),
                  fifo.sideText);
        ::unlink(folder_.file(fifo.sideFile).c_str());
    }
    EXPECT_EQ(takeFilesMadeInDev(devBefore), std::set<std::string>());
}

// An output reached through a symbolic link keeps the link.
TEST_F(TessaraProgramFiles, ALinkedOutputKeepsItsLink) {
    ASSERT_EQ(::symlink("real.tif", folder_.file("out.tif").c_str()), 0);
    ZVTestProcessResult result = decode({"-i", kSample, "-o", folder_.file("out.tif"), "-quiet"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(zvTestFileType(folder_.file("out.tif")), S_IFLNK);
    EXPECT_EQ(fileText(folder_.file("real.tif")).substr(0, 2), "II");
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"out.tif", "real.tif"}));
}

// The world file cannot be put in place (its name is a folder): the image
// that was there stays as it was, and the message says which file and why.
TEST_F(TessaraProgramFiles, AWorldFileThatCannotBePutInPlaceLeavesTheImage) {
    const std::string image = folder_.file("x.tif");
    ZVTestTempFolder::writeFile(image, "precious image");
    ASSERT_EQ(::mkdir(folder_.file("x.tfw").c_str(), 0755), 0);
    ZVTestProcessResult result = decode({"-i", kSample, "-o", image, "-wf", "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "*** error: error writing file [50005] (" + folder_.file("x.tfw") +
                              ": Is a directory)\n");
    EXPECT_EQ(ZVTestTempFolder::readFile(image), "precious image");
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"x.tfw", "x.tif"}));
}

// A window decoded over the image an earlier run wrote with its world file:
// the earlier world file and .aux.xml go with the image they described, so
// GDAL no longer places the new image where the old one was. A run that
// fails (a full disk) leaves the earlier files, the world file included, as
// they were.
TEST_F(TessaraProgramFiles, ReplacingAnImageTakesItsOldSideFilesAlong) {
    struct Case {
        std::string image;
        std::string worldFile;
    };
    const Case cases[] = {{"out.png", "out.pgw"}, {"out.tif", "out.tfw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = folder_.file(c.image);
        const std::string auxXml = image + ".aux.xml";
        ZVTestProcessResult first = decode({"-i", kSample, "-o", image, "-wf", "-quiet"});
        ASSERT_EQ(first.exitCode, 0) << first.err;
        ZVTestTempFolder::writeFile(
            auxXml, "<PAMDataset><GeoTransform>1, 2, 0, 3, 0, -2</GeoTransform></PAMDataset>\n");
        const std::string oldImage = fileText(image);
        const std::string oldWorldFile = fileText(folder_.file(c.worldFile));
        const std::set<std::string> before = folder_.names();

        const std::vector<std::string> window = {"-i", kSample, "-o",  image, "-ulxy", "10",
                                                 "20", "-wh",   "100", "50",  "-quiet"};
        ZVTestProcessResult failed;
        {
            const ZVTestFileSizeLimit full(4096);
            failed = decode(window);
        }
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
        EXPECT_EQ(folder_.names(), before);
        EXPECT_EQ(fileText(image), oldImage);
        EXPECT_EQ(fileText(folder_.file(c.worldFile)), oldWorldFile);

        ZVTestProcessResult second = decode(window);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        std::set<std::string> after = before;
        after.erase(c.worldFile);
        after.erase(c.image + ".aux.xml");
        EXPECT_EQ(folder_.names(), after);
        ZVTestProcessResult gdal = ZVTestProcess::run({"/usr/bin/gdalinfo", image});
        EXPECT_EQ(gdal.exitCode, 0) << gdal.err;
        EXPECT_NE(gdal.out.find("Size is 100, 50"), std::string::npos) << gdal.out;
        if (c.image == "out.png") {
            // The world file was its only georeferencing.
            EXPECT_EQ(gdal.out.find("Origin ="), std::string::npos) << gdal.out;
        }
    }
}

// A disk that fills during the write: every output format names the file and
// the cause, and nothing is left.
TEST_F(TessaraProgramFiles, AFullDiskNamesTheOutputAndTheCause) {
    for (const char* extension : {"tif", "bmp", "png", "jpg", "bil"}) {
        SCOPED_TRACE(extension);
        const std::string output = folder_.file(std::string("out.") + extension);
        ZVTestProcessResult result;
        {
            const ZVTestFileSizeLimit full(4096);
            result = decode({"-i", kSample, "-o", output, "-quiet"});
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("(" + output + ": File too large)\n"), std::string::npos)
            << result.err;
        EXPECT_TRUE(folder_.names().empty());
    }
}

// A run killed while it writes leaves no file behind, not even a hidden one.
TEST_F(TessaraProgramFiles, AKilledRunLeavesNothingBehind) {
    const std::string input = folder_.file("big.tif");
    ASSERT_TRUE(zvTestMakeSlowToDecodeTiff(input, 4000));
    const std::set<std::string> before = folder_.names();
    ZVTestProcess decoder(
        {ZV_TESSARADECODE_PATH, "-i", input, "-o", folder_.file("out.tif"), "-sh", "16"},
        kEnvironment);
    ASSERT_TRUE(decoder.start());
    // The strip loop runs once the meter printed twice.
    ASSERT_TRUE(zvTestWaitForProgress(decoder, 2, 60000)) << decoder.out();
    ASSERT_TRUE(decoder.signal(SIGKILL));
    EXPECT_EQ(decoder.wait().exitCode, 128 + SIGKILL);
    EXPECT_EQ(folder_.names(), before);
}

// How long a run that a signal should end may take to do so: a sanitized
// run's exit (its leak check) can take seconds on a loaded machine.
constexpr int kSignalGraceMilliseconds = 60000;

// Pumps the child's output until it printed the text or ended; false when
// neither happened in time.
bool waitForOutput(ZVTestProcess& process, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        process.pump(50);
    }
    return true;
}

// Bytes waiting in the FIFO (read end) for a reader.
int queuedBytes(int descriptor) {
    int count = 0;
    return ::ioctl(descriptor, FIONREAD, &count) == 0 ? count : -1;
}

// A run blocked on an output FIFO, waiting for a reader (in open) or for a
// reader that never reads (in write), ends on the first SIGTERM as an
// interruption; the FIFO stays and nothing is left beside it.
TEST_F(TessaraProgramFiles, ASignalEndsARunBlockedOnAFifo) {
    // 256 x 256 x 3 bytes of BIP are more than a pipe holds.
    const std::string pipe = folder_.file("out.bip");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "blocked in write" : "blocked in open");
        int reader = -1;
        if (withReader) {
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        ZVTestProcess decoder(
            {ZV_TESSARADECODE_PATH, "-i", kSample, "-o", pipe, "-progress", "none"}, kEnvironment);
        ASSERT_TRUE(decoder.start());
        // The information block comes just before the output is opened.
        ASSERT_TRUE(waitForOutput(decoder, "  format:")) << decoder.out() << decoder.err();
        if (withReader) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (queuedBytes(reader) < 65536 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Blocked in a write to the full FIFO, or waiting for its reader: in
        // the sleep between tries to open it (or in a blocking open).
        const pid_t process = decoder.getPid();
        const bool waiting =
            withReader ? zvTestWaitUntilAsleepIn(process, 0, {SYS_write}, 60000)
                       : zvTestWaitUntilAsleepIn(process, process,
                                                 {SYS_openat, SYS_clock_nanosleep}, 60000);
        ASSERT_TRUE(waiting) << decoder.out() << decoder.err();
        ASSERT_TRUE(decoder.signal(SIGTERM));
        ZVTestProcessResult result;
        ASSERT_TRUE(decoder.waitFor(kSignalGraceMilliseconds, &result))
            << "still running after SIGTERM: " << decoder.out() << decoder.err();
        zvTestExpectInterruptedRun(result);
        if (reader >= 0) {
            ::close(reader);
        }
        EXPECT_EQ(zvTestFileType(pipe), S_IFIFO);
        EXPECT_EQ(folder_.names(), (std::set<std::string>{"out.bip"}));
    }
}

// timeout(1) sends one SIGTERM: a run waiting for the FIFO's reader ends by it.
// (--foreground: otherwise timeout sends a second SIGTERM to its process
// group, which a run that took the first already counts as asked twice.)
TEST_F(TessaraProgramFiles, TimeoutEndsARunWaitingForAFifoReader) {
    const std::string pipe = folder_.file("out.png");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // timeout's own alarm (SIGALRM) is what ends its time; it is sent once
    // the program waits for the FIFO's reader, so the signal can come
    // neither before the catcher nor late on a loaded machine. Should the
    // signal not end the run, timeout's SIGKILL does (status 137), after a
    // minute: a sanitized run's exit (its leak check) can take seconds on a
    // loaded machine.
    ZVTestProcess timed({"/usr/bin/timeout", "--foreground", "-k", "60", "600",
                         ZV_TESSARADECODE_PATH, "-i", kSample, "-o", pipe, "-quiet"},
                        kEnvironment);
    ASSERT_TRUE(timed.start());
    const pid_t decoder = zvTestWaitForChild(timed.getPid(), 60000);
    ASSERT_GT(decoder, 0) << "timeout started no program";
    // The decoder itself, not timeout's copy before the exec, which catches
    // SIGTERM with timeout's handler.
    ASSERT_TRUE(zvTestWaitUntilRunning(decoder, ZV_TESSARADECODE_PATH, 60000)) << timed.err();
    // Its catcher first: a sleep before it is no wait for the reader.
    ASSERT_TRUE(zvTestWaitUntilCatching(decoder, SIGTERM, 60000)) << timed.err();
    ASSERT_TRUE(zvTestWaitUntilAsleepIn(decoder, decoder, {SYS_openat, SYS_clock_nanosleep}, 60000))
        << timed.err();
    ASSERT_EQ(::kill(timed.getPid(), SIGALRM), 0);
    ZVTestProcessResult result;
    ASSERT_TRUE(timed.waitFor(60000 + kSignalGraceMilliseconds, &result))
        << "still running after the timeout's signal";
    // timeout's own status for a command it had to stop.
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_NE(result.err.find("(interrupted)\n"), std::string::npos) << result.err;
    EXPECT_EQ(zvTestFileType(pipe), S_IFIFO);
}

// Inputs that are not regular files are refused at once, saying what they
// are; a FIFO is not read (what it holds stays in it).
TEST_F(TessaraProgramFiles, InputsThatAreNotRegularFilesAreRefused) {
    ZVTestFilledFifo fifo(folder_.file("fifo.tif"), "II*");
    ASSERT_EQ(::mkdir(folder_.file("folder.tif").c_str(), 0755), 0);
    ASSERT_TRUE(zvTestMakeSocket(folder_.file("socket.tif")));
    ASSERT_EQ(::symlink("loop2.tif", folder_.file("loop.tif").c_str()), 0);
    ASSERT_EQ(::symlink("loop.tif", folder_.file("loop2.tif").c_str()), 0);
    struct Case {
        const char* name;
        const char* kind;
    };
    const Case cases[] = {
        {"fifo.tif", "a FIFO"},
        {"folder.tif", "a folder"},
        {"socket.tif", "a socket"},
        {"loop.tif", "a symbolic-link loop"},
    };
    for (const Case& c : cases) {
        const std::string input = folder_.file(c.name);
        const std::string expected =
            "*** error: input file " + input + " is " + c.kind + ", not a regular file\n\n";
        ZVTestProcessResult decoded = decode({"-i", input, "-o", folder_.file("o.tif"), "-quiet"});
        EXPECT_EQ(decoded.exitCode, 1) << c.name;
        EXPECT_EQ(decoded.err, expected);
    }
    // The information program opens its input through the same check.
    ZVTestProcessResult reported = info({folder_.file("fifo.tif")});
    EXPECT_EQ(reported.exitCode, 1);
    EXPECT_EQ(reported.err, "*** error: input file " + folder_.file("fifo.tif") +
                                " is a FIFO, not a regular file\n\n");
    EXPECT_EQ(fifo.unread(), "II*");
}

// The output's kind comes from its name alone: an output FIFO is not read.
TEST_F(TessaraProgramFiles, TheOutputIsNeverRead) {
    ZVTestFilledFifo fifo(folder_.file("out"), "NITF");
    ZVTestProcessResult result = decode({"-i", kSample, "-o", folder_.file("out"), "-quiet"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot determine output image format"), std::string::npos)
        << result.err;
    EXPECT_EQ(fifo.unread(), "NITF");
}

// The log is one of the files a run writes: named like the input or one of
// its side files, or like another file the run writes, however spelt, it is
// refused in both programs before anything is opened, and the input and its
// world file stay as they were.
TEST_F(TessaraProgramFiles, ALogIsNeverAFileTheRunReadsOrWrites) {
    const std::string in = folder_.file("in.tif");
    ZVTestProcessResult made = ZVTestProcess::run(
        {"/usr/bin/gdal_translate", "-q", "-co", "TFW=YES", kSample, in}, kEnvironment);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string world = folder_.file("in.tfw");
    const std::string image = fileText(in);
    const std::string worldText = fileText(world);
    struct Case {
        bool decoder;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {true,
         {"-i", in, "-o", folder_.file("out.tif"), "-log", in},
         "log file " + in + " is the input file"},
        {true,
         {"-i", in, "-o", folder_.file("out.tif"), "-log", folder_.file("no/../in.tif.aux.xml")},
         "log file " + folder_.file("no/../in.tif.aux.xml") + " is the input's .aux.xml file"},
        {true,
         {"-i", in, "-o", folder_.file("timing"), "-of", "null", "-log", world},
         "log file " + world + " is the input's world file"},
        {false, {"-i", in, "-log", world}, "log file " + world + " is the input's world file"},
        {false,
         {in, "-log", folder_.file("./in.tif")},
         "log file " + folder_.file("./in.tif") + " is the input file"},
        {true,
         {"-i", in, "-o", folder_.file("out.tif"), "-log", folder_.file("./out.tif")},
         "output file " + folder_.file("out.tif") + " is the log file " +
             folder_.file("./out.tif")},
        {true,
         {"-i", in, "-o", folder_.file("out.tif"), "-wf", "-log", folder_.file("out.tfw")},
         "output world file " + folder_.file("out.tfw") + " is the log file " +
             folder_.file("out.tfw")},
        {false,
         {in, "-aux", "-log", folder_.file("in.aux")},
         "side file " + folder_.file("in.aux") + " is the log file " + folder_.file("in.aux")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ZVTestProcessResult result = c.decoder ? decode(c.arguments) : info(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(c.decoder ? "tessaradecode" : "tessarainfo") +
                                  " usage error: " + c.message +
                                  "\nUse -h or -help for list of options.\n\n");
        EXPECT_EQ(fileText(in), image);
        EXPECT_EQ(fileText(world), worldText);
        EXPECT_EQ(folder_.names(), (std::set<std::string>{"in.tif", "in.tfw"}));
    }
}

// A log that cannot take the run's lines ends either program with an error
// that names it and the cause, before the decoder writes anything.
TEST_F(TessaraProgramFiles, ALogThatCannotBeWrittenIsAnError) {
    if (zvTestFileType("/dev/full") != S_IFCHR) {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string expected =
        "*** error: error writing log file /dev/full: No space left on device [50832]\n";
    ZVTestProcessResult decoded =
        decode({"-i", kSample, "-o", folder_.file("out.tif"), "-log", "/dev/full"});
    EXPECT_EQ(decoded.exitCode, 1);
    EXPECT_EQ(decoded.err, expected);
    EXPECT_TRUE(folder_.names().empty());
    ZVTestProcessResult reported = info({kSample, "-quiet", "-log", "/dev/full"});
    EXPECT_EQ(reported.exitCode, 1);
    EXPECT_EQ(reported.err, expected);
}

// tessarainfo's statistics fail half way: the error starts a line of its own
// after the progress meter's.
TEST_F(TessaraProgramFiles, AnErrorEndsTheProgressLineFirst) {
    const std::string whole = folder_.file("whole.tif");
    ZVTestProcessResult made =
        ZVTestProcess::run({"/usr/bin/gdal_create", "-q", "-of", "GTiff", "-outsize", "1000",
                            "1000", "-bands", "1", "-burn", "9", "-co", "BLOCKYSIZE=8", whole});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = ZVTestTempFolder::readFile(whole);
    const std::string cut = folder_.file("cut.tif");
    ZVTestTempFolder::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    ZVTestProcessResult result = info({cut, "-stats"});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_NE(result.out.find('%'), std::string::npos) << result.out;
    EXPECT_EQ(result.out.back(), '\n') << result.out;
    EXPECT_EQ(result.err.rfind("*** error: ", 0), 0u) << result.err;
}

// tessarainfo's side files: the .aux and .aux.xml pair is put in place whole
// or not at all, and a world file that cannot be written is named with the
// cause.
TEST_F(TessaraProgramFiles, InformationSideFilesAreReplacedWholeOrNamedInTheError) {
    const std::string input = folder_.file("x.tif");
    ZVTestTempFolder::writeFile(input, ZVTestTempFolder::readFile(kSample));
    ZVTestTempFolder::writeFile(folder_.file("x.aux"), "old aux");
    ASSERT_EQ(::mkdir(folder_.file("x.tif.aux.xml").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder_.file("x.tfw").c_str(), 0755), 0);
    const std::set<std::string> before = folder_.names();

    ZVTestProcessResult aux = info({input, "-aux", "-quiet"});
    EXPECT_EQ(aux.exitCode, 1);
    EXPECT_EQ(aux.err,
              "*** error: Failure [1] (" + folder_.file("x.tif.aux.xml") + ": Is a directory)\n");
    EXPECT_EQ(ZVTestTempFolder::readFile(folder_.file("x.aux")), "old aux");

    ZVTestProcessResult world = info({input, "-wf", "-quiet"});
    EXPECT_EQ(world.exitCode, 1);
    EXPECT_EQ(world.err, "*** error: error writing file [50005] (" + folder_.file("x.tfw") +
                             ": Is a directory)\n");
    EXPECT_EQ(folder_.names(), before);
}

// -aux beside an .aux.xml that GDAL cannot parse: the run fails naming that
// file, which stays byte for byte, and no .aux appears; a well-formed one is
// merged.
TEST_F(TessaraProgramFiles, AnUnreadableAuxXmlIsNotReplaced) {
    const std::string input = folder_.file("x.tif");
    ZVTestTempFolder::writeFile(input, ZVTestTempFolder::readFile(kSample));
    const std::string sideFile = folder_.file("x.tif.aux.xml");
    const std::string broken = "<PAMDataset>\n  <Metadata>\n    <MDI key=\"NOTE\">my edit\n";
    ZVTestTempFolder::writeFile(sideFile, broken);

    ZVTestProcessResult refused = info({input, "-aux", "-quiet"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("*** error: side file cannot be read; it is left as it is "
                                "[51314] (" +
                                    sideFile + ": ",
                                0),
              0u)
        << refused.err;
    EXPECT_EQ(ZVTestTempFolder::readFile(sideFile), broken);
    EXPECT_EQ(folder_.names(), (std::set<std::string>{"x.tif", "x.tif.aux.xml"}));

    ZVTestTempFolder::writeFile(
        sideFile,
        "<PAMDataset><Metadata><MDI key=\"NOTE\">my edit</MDI></Metadata></PAMDataset>\n");
    ZVTestProcessResult merged = info({input, "-aux"});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_NE(merged.out.find("Aux file generated.\n"), std::string::npos) << merged.out;
    const std::string xml = ZVTestTempFolder::readFile(sideFile);
    EXPECT_NE(xml.find("<MDI key=\"NOTE\">my edit</MDI>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<GeoTransform>"), std::string::npos) << xml;
}

// The test read orders end on the first SIGTERM or SIGINT as a decode does,
// though they would read for minutes: the notice, the interruption's message
// and exit status 1, and no file made.
TEST_F(TessaraProgramFiles, ASignalEndsTheTestReadOrders) {
    const std::string input = folder_.file("big.tif");
    ASSERT_TRUE(zvTestMakeSlowToDecodeTiff(input, 12000));
    struct Case {
        const char* option;
        const char* value;
        int signal;
    };
    const Case cases[] = {
        {"-testBlockRowOrder", "32", SIGTERM},
        {"-testRowOrder", "2", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ZVTestProcess decoder(
            {ZV_TESSARADECODE_PATH, "-i", input, "-o", folder_.file("out.tif"), c.option, c.value},
            kEnvironment);
        ASSERT_TRUE(decoder.start());
        ASSERT_TRUE(zvTestWaitUntilCatching(decoder.getPid(), c.signal, 60000)) << decoder.err();
        // The reads run once the meter printed twice.
        ASSERT_TRUE(zvTestWaitForProgress(decoder, 2, 60000)) << decoder.out();
        ASSERT_TRUE(decoder.signal(c.signal));
        ZVTestProcessResult result;
        ASSERT_TRUE(decoder.waitFor(kSignalGraceMilliseconds, &result))
            << "still running after the signal: " << decoder.out() << decoder.err();
        zvTestExpectInterruptedRun(result);
        EXPECT_EQ(folder_.names(), (std::set<std::string>{"big.tif"}));
    }
}

} // namespace

#endif
