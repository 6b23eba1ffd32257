// Screen capture on frames of the real size (1080 x 2400): decoding a raw gzip frame, finding and
// repairing a PNG, and both captures end to end against fake adb (process start, transfer, decode).
// The raw decode at 720 x 1280, 1080 x 2400 and 1440 x 3120, of a busy (battle-like) and a flat
// (menu-like) frame with the 16-byte header (and the 12-byte one at 1080 x 2400), each beside a
// bare zlib inflate of the same bytes into a buffer made once. Beside them the refused bombs: small
// streams that would inflate to hundreds of MiB (a raw frame whose header says 16384 x 16384, one
// whose payload runs past its 1080 x 2400 header) and a 30000 x 30000 grey PNG of ~875 KB; each
// must cost a fraction of the normal frame.

#include <stdlib.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "adb/adb_path.hpp"
#include "adb/capture_fallback.hpp"
#include "adb/crlf_repair.hpp"
#include "adb/png_scan.hpp"
#include "adb/raw_capture.hpp"
#include "adb/screen_capture.hpp"
#include "capture_frames.hpp"
#include "test_paths.hpp"

namespace {

// Measures the adb capture path in layers: the decoder alone, the decoder against plain zlib at
// several sizes, and whole captures through a spawned fake adb. The large inputs are built on
// first use and then kept, and each benchmark fetches them before its timed loop, so generating
// them is not counted. The size-by-size pairs are registered by a static initializer, the others
// by macro. The end-to-end benchmarks write the frames into a temporary scenario folder that lives
// as long as the benchmark function. The decode and capture loops check each result, so an
// unexpected outcome ends as an error and not as a timing.
constexpr std::uint32_t width = 1080;
constexpr std::uint32_t height = 2400;

// Built on the first call and kept until the process ends; the raw decode benchmark and the
// scenario folder read the same bytes.
const std::string& raw_frame() {
    static const std::string frame = [] {
        corvane::test::RawFrameSpec spec{.width = width, .height = height};
        spec.pixels = corvane::test::drawn_screen_pixels(width, height, 4);
        return corvane::test::raw_frame(spec);
    }();
    return frame;
}

const std::string& png_frame() {
    static const std::string png =
        corvane::test::PngBuilder::image_of(width, height,
                                            corvane::test::drawn_screen_pixels(width, height, 4), 1)
            .bytes();
    return png;
}

// 900 million pixels, so it is held only in compressed form. The first FakeDevice builds it even
// when its benchmark never asks for the bomb, because the constructor writes all three files.
const std::string& bomb_png() {
    static const std::string png = corvane::test::blank_grey_png(30000, 30000);
    return png;
}

void BM_DecodeRawCapture(benchmark::State& state) {
    const std::string& frame = raw_frame();
    for (auto _ : state) {
        // The image is created and destroyed inside the iteration, so allocating and freeing the
        // pixels is part of the measured time.
        auto image = corvane::adb::decode_raw_capture(frame);
        if (!image) {
            // SkipWithError does not leave a range-for loop by itself, so the break has to follow
            // it.
            state.SkipWithError(image.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->pixels().data());
    }
    state.counters["gzip_bytes"] = static_cast<double>(frame.size());
    // Throughput counts decoded pixels, not gzip bytes: 1080 x 2400 x 4 = 10,368,000 per
    // iteration. The cast comes first so that the product is 64-bit; in 32 bits it would wrap from
    // 415 iterations on.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(BM_DecodeRawCapture)->Unit(benchmark::kMillisecond);

// A menu-like screen: a plain background, a few panels and buttons in flat colours.
std::vector<std::uint8_t> flat_screen_pixels(std::uint32_t w, std::uint32_t h) {
    // Needs h of at least 8: below that h / 8 is zero and the modulo in the loop is undefined.
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
            std::uint8_t r = 24, g = 28, b = 44;
            // The screen is cut into eight equal bands. At 1080 x 2400 a band is 300 rows, and the
            // panel covers its rows 61 to 299 and columns 91 to 989.
            if (y % (h / 8) > h / 40 && x > w / 12 && x < w - w / 12)
                r = 52, g = 58, b = 84;  // a panel
            // Must come after the panel, since the button lies inside it and overwrites its
            // colour: at 1080 x 2400 it takes band rows 121 to 183 and columns 541 to 944.
            if (y % (h / 8) > h / 20 && y % (h / 8) < h / 13 && x > w / 2 && x < w - w / 8)
                r = 230, g = 180, b = 40;  // its button
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return pixels;
}

struct SizedFrame {
    std::string gzip;
    // Size of the output buffer in inflate_bare. It must be no smaller than what gzip inflates to,
    // or the single inflate call cannot reach the end of the stream.
    std::size_t content_bytes = 0;
};

// The compressed frame and its content size come from the same spec, which keeps the two fields of
// the result in step.
SizedFrame sized_frame(std::uint32_t w, std::uint32_t h, bool busy, std::uint32_t header_bytes) {
    corvane::test::RawFrameSpec spec{.width = w, .height = h, .header_bytes = header_bytes};
    spec.pixels = busy ? corvane::test::drawn_screen_pixels(w, h, 4) : flat_screen_pixels(w, h);
    return {corvane::test::raw_frame(spec), corvane::test::raw_frame_content(spec).size()};
}

// The reference is only text for the label: it names the bare inflate benchmark of the same frame,
// so a reader of the report knows which two rows to compare.
void decode_sized(benchmark::State& state, const SizedFrame& frame, const std::string& reference) {
    for (auto _ : state) {
        auto image = corvane::adb::decode_raw_capture(frame.gzip);
        if (!image) {
            state.SkipWithError(image.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->pixels().data());
    }
    state.counters["gzip_bytes"] = static_cast<double>(frame.gzip.size());
    state.SetLabel("vs " + reference);
}

// The floor: one inflate of the whole member into a buffer made once, CRC and size checked.
void inflate_bare(benchmark::State& state, const SizedFrame& frame) {
    // Allocated and zero-filled before the loop, so iterations pay neither for the allocation nor
    // for the first touch of its pages. decode_raw_capture returns a new image each time and does
    // pay for that.
    std::vector<unsigned char> out(frame.content_bytes);
    for (auto _ : state) {
        // The zeroed struct matters: inflateInit2 reads zalloc, zfree and opaque, and null there
        // selects zlib's own allocator.
        z_stream stream{};
        // 16 + MAX_WBITS is 31: the 16 makes zlib expect a gzip wrapper instead of a zlib one, and
        // 15 allows the largest window, 32 KiB.
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
            state.SkipWithError("inflateInit2 failed");
            break;
        }
        // The cast is needed because next_in is a pointer to non-const unless ZLIB_CONST is
        // defined; inflate only reads the input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(frame.gzip.data()));
        stream.avail_in = static_cast<uInt>(frame.gzip.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Z_FINISH suits a single call that has all the input and enough room for all the output.
        // Z_STREAM_END comes back only once the gzip trailer has been read and matched.
        const int status = inflate(&stream, Z_FINISH);
        // Runs before the status is looked at, so the failure path below frees zlib's state too.
        inflateEnd(&stream);
        if (status != Z_STREAM_END) {
            state.SkipWithError("the member did not inflate");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Initializing this constant is what registers the benchmarks, before main runs; its value is
// never read. Four sizes, busy and flat, decode and reference make 16 benchmarks.
[[maybe_unused]] const bool sized_benchmarks_registered = [] {
    struct Size {
        std::uint32_t w, h, header_bytes;
    };
    // The older 12-byte header form at the common size: its pixels must not cost a move.
    for (const Size size :
         {Size{720, 1280, 16}, Size{1080, 2400, 16}, Size{1440, 3120, 16}, Size{1080, 2400, 12}}) {
        for (const bool busy : {true, false}) {
            // Gives names such as 1080x2400/busy and 1080x2400/busy/header12. The suffix keeps the
            // two 1080 x 2400 entries apart.
            const std::string name =
                fmt::format("{}x{}/{}{}", size.w, size.h, busy ? "busy" : "flat",
                            size.header_bytes == 12 ? "/header12" : "");
            // Shared by the decode benchmark and its reference, so both work on the same bytes and
            // the frame is made once for the two.
            const auto frame = std::make_shared<SizedFrame>();
            // The frame is made when a benchmark first asks for it, so a filtered run generates
            // only what it uses. The captures are by value because the loop variables are gone by
            // the time the benchmarks run.
            const auto made = [frame, size, busy] {
                if (frame->gzip.empty())
                    *frame = sized_frame(size.w, size.h, busy, size.header_bytes);
                return frame;
            };
            const std::string reference = "BM_Ref_ZlibInflate/" + name;
            benchmark::RegisterBenchmark(("BM_DecodeRawCapture/" + name).c_str(),
                                         [made, reference](benchmark::State& state) {
                                             // made() is evaluated before decode_sized starts its
                                             // loop, which keeps generation out of the timing.
                                             decode_sized(state, *made(), reference);
                                         })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(reference.c_str(), [made](benchmark::State& state) {
                inflate_bare(state, *made());
            })->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

// ~1 MB of gzip that inflates to 1 GiB.
constexpr std::size_t bomb_content_bytes = std::size_t{1} << 30;

// Here the error is the expected result and a decoded image fails the benchmark, so a decoder that
// accepted the bomb could not pass as merely slow.
void decode_refused(benchmark::State& state, const std::string& frame) {
    for (auto _ : state) {
        auto image = corvane::adb::decode_raw_capture(frame);
        if (image) {
            state.SkipWithError("the bomb was decoded");
            break;
        }
        benchmark::DoNotOptimize(image.error().text.data());
    }
    state.counters["gzip_bytes"] = static_cast<double>(frame.size());
}

// 16384 x 16384 x 4 bytes is exactly 1 GiB, the same as bomb_content_bytes, so the header's claim
// does not fall short of the payload as it does in the payload bomb.
void BM_DecodeRawCaptureRefusesHeaderBomb(benchmark::State& state) {
    static const std::string frame =
        corvane::test::oversized_raw_frame(16384, 16384, bomb_content_bytes);
    decode_refused(state, frame);
}
BENCHMARK(BM_DecodeRawCaptureRefusesHeaderBomb)->Unit(benchmark::kMillisecond);

// The header claims the ordinary 10,368,000 bytes of pixels while the content is about 103 times
// that, so the dimensions alone give no reason to refuse it.
void BM_DecodeRawCaptureRefusesPayloadBomb(benchmark::State& state) {
    static const std::string frame =
        corvane::test::oversized_raw_frame(width, height, bomb_content_bytes);
    decode_refused(state, frame);
}
BENCHMARK(BM_DecodeRawCaptureRefusesPayloadBomb)->Unit(benchmark::kMillisecond);

void BM_FindCompletePng(benchmark::State& state) {
    const std::string& png = png_frame();
    for (auto _ : state) {
        auto found = corvane::adb::find_complete_png(png);
        benchmark::DoNotOptimize(found);
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_FindCompletePng)->Unit(benchmark::kMillisecond);

void BM_CrlfToLf(benchmark::State& state) {
    // Damaged once, outside the loop, and const, so every iteration repairs the same input.
    const std::string damaged = corvane::test::crlf_damage(png_frame());
    for (auto _ : state) {
        auto repaired = corvane::adb::crlf_to_lf(damaged);
        benchmark::DoNotOptimize(repaired.data());
    }
}
BENCHMARK(BM_CrlfToLf)->Unit(benchmark::kMillisecond);

// A scenario folder serving both frames for as long as the benchmark runs.
class FakeDevice {
public:
    FakeDevice() {
        std::string dir_template =
            (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so dir_ may be set only after this call.
        ok_ = mkdtemp(dir_template.data()) != nullptr;
        dir_ = dir_template;
        if (!ok_)
            return;
        // Each temporary stream closes at the end of its statement, so the files are complete
        // before a fake adb process can read them.
        std::ofstream(dir_ / "frame.raw", std::ios::binary) << raw_frame();
        std::ofstream(dir_ / "frame.png", std::ios::binary) << png_frame();
        std::ofstream(dir_ / "bomb.png", std::ios::binary) << bomb_png();
        const auto scenario = dir_ / "scenario.json";
        // The serial picks the answer: BENCH has one rule for the raw pipeline and one for the PNG
        // command, while BOMB has a single wildcard rule that serves both attempts of a capture.
        std::ofstream(scenario)
            << R"({"rules": [{"argv": ["-s", "BENCH", "exec-out", "screencap | gzip -1"], "stdout_file": "frame.raw"},)"
            << R"( {"argv": ["-s", "BENCH", "exec-out", "screencap", "-p"], "stdout_file": "frame.png"},)"
            << R"( {"argv": ["-s", "BOMB", "**"], "stdout_file": "bomb.png"}]})";
        // Child processes inherit this variable. The final 1 overwrites the value left by an
        // earlier FakeDevice, whose folder has been removed by then.
        setenv("FAKE_ADB_SCENARIO", scenario.c_str(), 1);
        corvane::adb::set_adb_path(CORVANE_FAKE_ADB);
    }
    // If mkdtemp failed, dir_ does not name a folder made here, so nothing is removed.
    ~FakeDevice() {
        if (ok_)
            std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

void BM_CaptureRawFrameEndToEnd(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    corvane::adb::CaptureFallbackMap map;
    const corvane::adb::RawCaptureContext context{map, *corvane::common::system_clock(), {}};
    for (auto _ : state) {
        auto frame = corvane::adb::capture_raw_frame("BENCH", context);
        // A capture can succeed with some other kind of image, which would time a different path,
        // so anything but raw pixels counts as a failure.
        if (!frame || !std::holds_alternative<corvane::adb::RawImage>(frame->image)) {
            state.SkipWithError("the raw capture did not give raw pixels");
            break;
        }
        benchmark::DoNotOptimize(frame->image);
    }
}
BENCHMARK(BM_CaptureRawFrameEndToEnd)->Unit(benchmark::kMillisecond);

void BM_CapturePngEndToEnd(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    for (auto _ : state) {
        auto png = corvane::adb::capture_png("BENCH");
        if (!png) {
            state.SkipWithError(png.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(png->data());
    }
}
BENCHMARK(BM_CapturePngEndToEnd)->Unit(benchmark::kMillisecond);

// Both attempts get the 30000 x 30000 PNG and refuse it from its IHDR.
void BM_CapturePngRefusesImplausibleSize(benchmark::State& state) {
    FakeDevice device;
    if (!device.ok()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    for (auto _ : state) {
        // The BOMB serial selects the oversized PNG; as in decode_refused, a successful result is
        // the failure.
        auto png = corvane::adb::capture_png("BOMB");
        if (png) {
            state.SkipWithError("the bomb was taken");
            break;
        }
        benchmark::DoNotOptimize(png.error().data());
    }
}
BENCHMARK(BM_CapturePngRefusesImplausibleSize)->Unit(benchmark::kMillisecond);

}  // namespace
