// The detector's hot path on frames of the real size: input preparation (beside Pillow's BILINEAR
// resize of the same frame, which it must equal byte for byte), output decoding, and one whole run
// through the runtime with a tiny model (the runtime's overhead; a real network costs more on top).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "model/detector_session.hpp"
#include "model/model_input.hpp"
#include "model/ort_runtime.hpp"
#include "model/output_decoding.hpp"
#include "test_paths.hpp"

namespace corvane::model {
namespace {

cv::Mat noisy_frame(int type) {
    // cv::Mat takes rows before columns, so this is 1080 wide and 2400 high.
    cv::Mat frame(2400, 1080, type);
    // The upper bound is exclusive for integer types: 256 lets bytes reach 255.
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    return frame;
}

const cv::Mat& bgr_frame() {
    // One frame for the whole run: Pillow's expected bytes are made from it, so a second random
    // frame could not be compared with them.
    static const cv::Mat frame = noisy_frame(CV_8UC3);
    return frame;
}

// Debian's Pillow in a python3 child that holds the frame as an RGB image: it resizes it once to
// give the expected bytes, then once per line it reads, answering with that resize's time.
class PillowResizer {
public:
    // Each early return leaves ready_ false, which callers must check before they use the bytes or
    // ask for a time.
    PillowResizer(const cv::Mat& bgr, int new_width, int new_height) {
        cv::Mat rgb;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-pillow-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto frame_path = dir_ / "frame.rgb";
        // The stream is a temporary, closed at the end of this statement, so the whole frame is on
        // disk before the child opens it. The conversion made a new, continuous Mat, so one write
        // covers 1080 * 2400 * 3 = 7776000 bytes.
        std::ofstream(frame_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb.data), std::streamsize(rgb.total() * 3));
        // The resized file is written before "ready" is printed, so the parent may read it once
        // that line arrives. Each print is flushed because Python buffers its output to a pipe,
        // and the parent would otherwise wait for a line that never leaves the child.
        const std::string script =
            "import sys, time\n"
            "from PIL import Image\n"
            "w, h, nw, nh = (int(v) for v in sys.argv[1:5])\n"
            "im = Image.frombytes('RGB', (w, h), open(sys.argv[5], 'rb').read())\n"
            "f = Image.Resampling.BILINEAR\n"
            "open(sys.argv[6], 'wb').write(im.resize((nw, nh), f).tobytes())\n"
            "print('ready', flush=True)\n"
            "for line in sys.stdin:\n"
            "    t = time.perf_counter_ns(); im.resize((nw, nh), f)\n"
            "    print(time.perf_counter_ns() - t, flush=True)\n";
        // With -c, Python's sys.argv[0] is "-c" itself, so the sizes after the script are argv[1]
        // to argv[4] and the two paths argv[5] and argv[6].
        const std::vector<std::string> args = {CORVANE_PILLOW_PYTHON,
                                               "-c",
                                               script,
                                               std::to_string(bgr.cols),
                                               std::to_string(bgr.rows),
                                               std::to_string(new_width),
                                               std::to_string(new_height),
                                               frame_path.string(),
                                               (dir_ / "resized.rgb").string()};
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        // The child must not keep the parent's ends. Holding the write end of its own stdin, it
        // would never see end of file, and the destructor's waitpid would not return.
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        // These pointers refer to the strings in args, which must stay alive and unchanged until
        // the spawn returns.
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const bool spawned =
            ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        // The parent then closes its copies of the child's ends. With the answer pipe's write end
        // still open here, a child that died would leave next_line() waiting instead of giving it
        // end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_ = ::fdopen(to_child[1], "w");
        from_ = ::fdopen(from_child[0], "r");
        // Waits until the child has finished its first resize. A child that exits early, for
        // instance because PIL cannot be imported, closes the pipe and gives an empty line.
        if (!spawned || next_line() != "ready")
            return;
        std::ifstream resized(dir_ / "resized.rgb", std::ios::binary);
        resized_.assign(std::istreambuf_iterator<char>(resized), {});
        // Three bytes per pixel: 461 x 1024 needs 1416192. A shorter file would make
        // equals_pillow() read past its end.
        ready_ = resized_.size() == std::size_t(new_width) * new_height * 3;
    }
    ~PillowResizer() {
        // Closing the child's stdin comes first: it ends the script's loop, so the wait below can
        // return. The folder goes last, when the child no longer uses it.
        if (to_ != nullptr)
            std::fclose(to_);
        if (from_ != nullptr)
            std::fclose(from_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    bool ready() const { return ready_; }
    const std::string& resized() const { return resized_; }

    // Seconds of one resize in the child, or a negative number when it did not answer.
    double time_one_resize() {
        std::fputs("\n", to_);
        // The newline would otherwise stay in the stdio buffer while both sides wait for each
        // other.
        std::fflush(to_);
        const std::string line = next_line();
        // The child answers in nanoseconds: "5000000" becomes 0.005 s. The pipe's round trip is
        // not part of it.
        return line.empty() ? -1.0 : std::stod(line) * 1e-9;
    }

private:
    std::string next_line() {
        char buffer[64];
        // An empty result stands for a missing stream, end of file or a read error, and callers
        // treat it as no answer.
        if (from_ == nullptr || std::fgets(buffer, sizeof buffer, from_) == nullptr)
            return {};
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    std::filesystem::path dir_;
    // Stays -1 when the constructor returns before the spawn. The destructor tests for it because
    // waitpid(-1) would wait for any child of the process.
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
    std::string resized_;
    bool ready_ = false;
};

PillowResizer& pillow() {
    const cv::Mat& frame = bgr_frame();
    const double scale = letterbox_scale(frame.cols, frame.rows);
    // The child starts on the first call only, and later calls share it. The height fills 1024, so
    // the width is 1080 * 1024 / 2400 = 460.8, rounded to 461.
    static PillowResizer resizer(frame, static_cast<int>(std::round(frame.cols * scale)),
                                 static_cast<int>(std::round(frame.rows * scale)));
    return resizer;
}

// The input's image part against Pillow's bytes (as byte / 255).
bool equals_pillow(const ModelInput& input, const cv::Mat& frame) {
    // The sizes must be computed and rounded as in pillow(), or the rows of the expected bytes
    // would be misread. The frame must also have the colours of bgr_frame().
    const double scale = letterbox_scale(frame.cols, frame.rows);
    const int width = static_cast<int>(std::round(frame.cols * scale));
    const int height = static_cast<int>(std::round(frame.rows * scale));
    const std::string& expected = pillow().resized();
    const std::size_t plane = std::size_t(model_input_width) * model_input_height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Pillow's bytes are interleaved with rows of width pixels, while the input holds
                // one plane per channel with rows of model_input_width. For x = 2, y = 1, c = 1
                // and a width of 461 the byte is (461 + 2) * 3 + 1 = 1390. The cast keeps bytes
                // above 127 from turning negative where char is signed.
                const auto byte =
                    static_cast<std::uint8_t>(expected[(std::size_t(y) * width + x) * 3 + c]);
                if (input.pixel_values[c * plane + std::size_t(y) * model_input_width + x] !=
                    static_cast<float>(byte) / 255.0f)
                    return false;
            }
        }
    }
    return true;
}

// The per-frame form, as the detector runs it: the input's buffer is refilled in place.
void prepare_and_compare(benchmark::State& state, const cv::Mat& frame) {
    // This first use also starts the child, before the timed loop.
    if (!pillow().ready()) {
        state.SkipWithError(
            "Pillow's resize did not run (python3-pil is installed by scripts/setup)");
        return;
    }
    ModelInput input;
    for (auto _ : state) {
        auto prepared = prepare_model_input(frame, input);
        benchmark::DoNotOptimize(prepared);
        benchmark::DoNotOptimize(input.pixel_values.data());
    }
    // Checks what the last iteration left in the buffer, outside the timing.
    if (!equals_pillow(input, frame))
        state.SkipWithError("the detector input differs from Pillow's resize");
    state.SetLabel("vs BM_Ref_PillowBilinearResize/manual_time");
}

void BM_PrepareInputBgr(benchmark::State& state) {
    prepare_and_compare(state, bgr_frame());
}
BENCHMARK(BM_PrepareInputBgr)->Unit(benchmark::kMillisecond);

void BM_PrepareInputBgra(benchmark::State& state) {
    cv::Mat bgra;
    // Adding an alpha channel leaves the colours as they were, so the same expected bytes apply.
    cv::cvtColor(bgr_frame(), bgra, cv::COLOR_BGR2BGRA);
    prepare_and_compare(state, bgra);
}
BENCHMARK(BM_PrepareInputBgra)->Unit(benchmark::kMillisecond);

// Pillow 9.4's BILINEAR resize of the same 1080 x 2400 frame (RGB) to the input's 461 x 1024,
// timed in the child around the resize alone.
void BM_Ref_PillowBilinearResize(benchmark::State& state) {
    PillowResizer& resizer = pillow();
    if (!resizer.ready()) {
        state.SkipWithError(
            "Pillow's resize did not run (python3-pil is installed by scripts/setup)");
        return;
    }
    for (auto _ : state) {
        const double seconds = resizer.time_one_resize();
        if (seconds < 0) {
            state.SkipWithError("the Pillow child stopped answering");
            return;
        }
        // Reports the child's own figure; with UseManualTime the library uses it in place of the
        // clock around the loop body.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Ref_PillowBilinearResize)->UseManualTime()->Unit(benchmark::kMillisecond);

// Logits [1, 300, 20] with about 150 pairs above 0.3, boxes spread over the input.
void BM_DecodeDetections(benchmark::State& state) {
    constexpr std::size_t queries = 300;
    constexpr std::size_t classes = 20;
    // A fixed seed gives the same logits and boxes on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The sigmoid of -6 is about 0.0025, so untouched pairs stay far below 0.3.
    std::vector<float> logits(queries * classes, -6.0f);
    for (int i = 0; i < 150; ++i) {
        // An index may be drawn twice, so at most 150 of the 6000 pairs are raised.
        logits[random() % logits.size()] = unit(random) * 4.0f;  // sigmoid above 0.5
    }
    std::vector<float> boxes(queries * 4);
    for (float& value : boxes)
        value = 0.05f + 0.9f * unit(random) * 0.5f;
    std::vector<std::string> labels;
    // A label's position is its class index: this one is 0, and the loop adds 1 to 19.
    labels.push_back("moving_gem");
    for (std::size_t c = 1; c < classes; ++c)
        labels.push_back("label_" + std::to_string(c));
    for (auto _ : state) {
        auto detections = decode_detections(logits, boxes, classes, labels, 1024.0 / 2400.0);
        benchmark::DoNotOptimize(detections);
    }
}
BENCHMARK(BM_DecodeDetections)->Unit(benchmark::kMicrosecond);

void BM_RunConstantBoxModel(benchmark::State& state) {
    auto runtime = init_onnx_runtime(CORVANE_BENCH_ORT_DIR);
    if (!runtime) {
        state.SkipWithError(runtime.error().c_str());
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    // Loaded once before the loop, so only the runs are timed. The session is declared after the
    // runtime and is therefore destroyed before it.
    auto session =
        create_detector_session(**runtime, std::string(CORVANE_BENCH_MODELS_DIR) + "/constant_box",
                                threads, {"moving_gem", "claim_button"});
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    const cv::Mat& frame = bgr_frame();
    for (auto _ : state) {
        auto detections = run_detector_model(*session, frame);
        benchmark::DoNotOptimize(detections);
    }
}
BENCHMARK(BM_RunConstantBoxModel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::model
