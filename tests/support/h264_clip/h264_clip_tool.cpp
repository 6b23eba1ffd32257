// h264_clip_tool: writes a test clip for the page tests.
//
//   h264_clip_tool OUT_DIR FRAMES WIDTH HEIGHT FPS GOP [PROFILE [repeat]] [level=LEVEL]
//
// PROFILE is libx264's (baseline, main, high); "repeat" puts the parameter sets in front of every
// later key frame as well; LEVEL (3.0) is the level the parameter sets name, else the encoder's.
// OUT_DIR/clip.bin gets the clip's server bytes, OUT_DIR/frame-NNN.png each source frame.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "support/h264_clip/h264_clip.hpp"
#include "support/tool_usage.hpp"

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: h264_clip_tool OUT_DIR FRAMES WIDTH HEIGHT FPS GOP [PROFILE [repeat]] "
        "[level=LEVEL]\n"
        "Writes OUT_DIR/clip.bin (the clip's server bytes) and OUT_DIR/frame-NNN.png; PROFILE is\n"
        "baseline (the default), main or high, repeat sends the parameter sets again before\n"
        "every later key frame, and LEVEL (such as 3.0) is the level the parameter sets name\n"
        "(else the encoder's choice, which follows FPS).";
    if (const auto answered = corvane::test::answer_tool_options(argc, argv, usage))
        return *answered;
    constexpr std::string_view level_option = "level=";
    std::string level;
    if (argc > 7 && std::string_view(argv[argc - 1]).starts_with(level_option)) {
        level = std::string(argv[argc - 1] + level_option.size());
        --argc;
        if (level.empty()) {
            std::fprintf(stderr, "%s\n", usage);
            return 2;
        }
    }
    if (argc < 7 || argc > 9 || (argc == 9 && std::string(argv[8]) != "repeat")) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        const int frames = std::stoi(argv[2]);
        const int width = std::stoi(argv[3]);
        const int height = std::stoi(argv[4]);
        corvane::test::H264ClipOptions options;
        if (argc >= 8)
            options.profile = argv[7];
        options.repeat_parameter_sets = argc == 9;
        options.level = level;
        const auto clip = corvane::test::make_h264_clip(frames, width, height, std::stoi(argv[5]),
                                                        std::stoi(argv[6]), options);
        std::filesystem::create_directories(out);
        const std::string bytes = clip.server_bytes();
        std::ofstream(out / "clip.bin", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (int i = 0; i < frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%03d.png", i);
            cv::imwrite((out / name).string(), corvane::test::draw_clip_frame(i, width, height));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "h264_clip_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
