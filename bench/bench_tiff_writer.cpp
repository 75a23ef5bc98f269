// The TIFF and GeoTIFF writers against gdal_translate, on the same pixels and
// into the same format: an 8192 x 8192 RGB uint8 scene from the pattern
// reader, and the same size as a tiled TIFF made from the shared RGB.byte.tif
// at start-up (gdal_translate -outsize, 256 x 256 tiles) read through the
// TIFF reader. gdal_translate reads the pattern from an uncompressed TIFF of
// the very pixels the pattern reader delivers.
//
// Every run is a child process, so that its wall time and peak resident set
// (wait4) are its own: the library's writes in a fork of this program,
// gdal_translate through exec. Counters: MB/s of pixel data (8192 x 8192 x 3
// bytes over the wall time) and the child's peak RSS in MiB.
//
// The files go to a fresh folder under TMPDIR (default /tmp), removed at exit.
#include "core/ZVIPixel.h"
#include "core/ZVIRef.h"
#include "formats/pattern/ZVIPatternImageReader.h"
#include "formats/tiff/TIFFImageWriter.h"
#include "formats/tiff/TIFFXImageReader.h"
#include "support/ZVFileSpec.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zenvarlabs;

constexpr uint32_t kSide = 8192;
constexpr double kPixelBytes = double(kSide) * kSide * 3;
const std::string kSharedImage = ZV_BENCH_DATA_DIR "/RGB.byte.tif";

struct ChildRun {
    double seconds = 0.0;
    double peakRssMiB = 0.0;
    bool ok = false;
};

// Runs the work in a child and measures it from the parent.
ChildRun runInChild(const std::function<int()>& work) {
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(work());
    }
    if (pid < 0) {
        return run;
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakRssMiB = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

ChildRun runCommand(std::vector<std::string> args) {
    return runInChild([&args] {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
}

enum Source { kPattern = 0, kTiled = 1 };
enum Format { kTiff = 0, kGeoTiff = 1 };

// The inputs, made once per process.
class BenchFiles {
public:
    static BenchFiles& get() {
        static BenchFiles files;
        return files;
    }
    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool ready() const { return ready_; }
    std::string path(const char* name) const { return folder_ + "/" + name; }
    // The pattern's pixels as an uncompressed TIFF, gdal_translate's input.
    std::string patternTiff() const { return path("pattern.tif"); }
    std::string tiledTiff() const { return path("tiled.tif"); }

private:
    BenchFiles() {
        const char* tmp = std::getenv("TMPDIR");
        folder_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/tessara-bench-tiff-" +
                  std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
        ready_ = writeWithLibrary(kPattern, kTiff, patternTiff()) == 0 &&
                 runCommand({"gdal_translate", "-q", "-outsize", std::to_string(kSide),
                             std::to_string(kSide), "-r", "nearest", "-co", "TILED=YES", "-co",
                             "BLOCKXSIZE=256", "-co", "BLOCKYSIZE=256", kSharedImage, tiledTiff()})
                     .ok;
    }

public:
    // One write of the library: source, writer, file. 0 on success.
    int writeWithLibrary(Source source, Format format, const std::string& output) const {
        ZVIRef<ZVIImageStage> stage;
        if (source == kPattern) {
            ZVIRef<ZVIPatternImageReader> pattern(ZVIPatternImageReader::create());
            ZVIPixel props(ZVI_COLORSPACE_RGB, 3, ZVI_DATATYPE_UINT8);
            ZVIPixel corner(props);
            const uint8_t values[3] = {255, 128, 64};
            corner.setAllUInt8(values);
            if (!pattern || pattern->initialize(props, kSide, kSide, false) != 0 ||
                pattern->setDiagonalRamp(corner) != 0) {
                return 1;
            }
            stage = ZVIRef<ZVIImageStage>(pattern.detach());
        } else {
            ZVIRef<TIFFXImageReader> reader(TIFFXImageReader::create());
            if (!reader ||
                reader->initialize(ZVFileSpec(tiledTiff().c_str(), ZVFileSpec::kNative)) != 0) {
                return 1;
            }
            stage = ZVIRef<ZVIImageStage>(reader.detach());
        }
        TIFFImageWriter writer(format == kGeoTiff);
        if (writer.initialize(stage.get()) != 0 || writer.setOutputFile(output.c_str()) != 0) {
            return 1;
        }
        writer.setAllowBigTIFF(true);
        return writer.write(ZVIScene(0, 0, kSide, kSide, 1.0)) == 0 ? 0 : 1;
    }

private:
    std::string folder_;
    bool ready_ = false;
};

void report(benchmark::State& state, const ChildRun& run, double* mbps, double* rss) {
    if (!run.ok) {
        state.SkipWithError("the run failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    *mbps += kPixelBytes / 1e6 / run.seconds;
    *rss = std::max(*rss, run.peakRssMiB);
}

void setCounters(benchmark::State& state, double mbps, double rss) {
    state.counters["MB/s"] = benchmark::Counter(mbps, benchmark::Counter::kAvgIterations);
    state.counters["peakRSS_MiB"] = rss;
}

void BM_Library(benchmark::State& state) {
    BenchFiles& files = BenchFiles::get();
    if (!files.ready()) {
        state.SkipWithError("bench inputs could not be made");
        return;
    }
    const auto source = static_cast<Source>(state.range(0));
    const auto format = static_cast<Format>(state.range(1));
    const std::string output = files.path("library-out.tif");
    double mbps = 0.0;
    double rss = 0.0;
    for (auto _ : state) {
        report(state, runInChild([&] { return files.writeWithLibrary(source, format, output); }),
               &mbps, &rss);
    }
    setCounters(state, mbps, rss);
}

void BM_GdalTranslate(benchmark::State& state) {
    BenchFiles& files = BenchFiles::get();
    if (!files.ready()) {
        state.SkipWithError("bench inputs could not be made");
        return;
    }
    const auto source = static_cast<Source>(state.range(0));
    const auto format = static_cast<Format>(state.range(1));
    std::vector<std::string> args = {"gdal_translate", "-q"};
    if (format == kTiff) {
        // No GeoTIFF tags: the plain TIFF the library's TIFF writer makes.
        args.insert(args.end(), {"-co", "PROFILE=BASELINE"});
    }
    args.push_back(source == kPattern ? files.patternTiff() : files.tiledTiff());
    args.push_back(files.path("gdal-out.tif"));
    double mbps = 0.0;
    double rss = 0.0;
    for (auto _ : state) {
        report(state, runCommand(args), &mbps, &rss);
    }
    setCounters(state, mbps, rss);
}

// Arguments: source (0 pattern, 1 tiled TIFF), format (0 TIFF, 1 GeoTIFF).
void formatsAndSources(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"tiled", "geotiff"});
    for (int source : {0, 1}) {
        for (int format : {0, 1}) {
            bench->Args({source, format});
        }
    }
    bench->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Library)->Apply(formatsAndSources);
BENCHMARK(BM_GdalTranslate)->Apply(formatsAndSources);

} // namespace
