#pragma once
// What the runtime benchmarks look at: the one templates folder of the benchmark process (the
// resource lookup records it once) with every template the scene job, the menu check and the
// static gem pass read, drawn by the tests' template generator, and the drawn store page.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "engine/runtime/heading_templates.hpp"
#include "missions/missions_templates.hpp"
#include "resources/resource_paths.hpp"
#include "support/moving_frames.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"

namespace corvane::bench {

// The static gem template's size and file, as the gem detector's config names it.
inline const cv::Size kStaticGemSize{60, 30};
inline constexpr std::string_view kStaticGemFile = "bench_static_gem.png";

inline void write_templates() {
    static const bool done = [] {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("corvane-scene-bench-" + std::to_string(::getpid())) / "templates";
        std::filesystem::create_directories(dir);
        resources::process_resources().template_dir.set(dir);
        const auto write = [&](std::string_view name, cv::Size size = {64, 40}) {
            cv::imwrite((dir / std::string(name)).string(), test::template_texture(name, size));
        };
        for (const auto& f : missions::missions_template_files)
            write(f.name);
        for (const auto& entry : engine::runtime::heading_entries)
            write(entry.file);
        for (const auto file : engine::runtime::return_button_files)
            write(file);
        write(kStaticGemFile, kStaticGemSize);
        cv::imwrite((dir / "stats.png").string(), test::stats_template());
        return true;
    }();
    (void)done;
}

// A 1080 x 2400 store page: its heading in the top third, its return button in the bottom third.
inline cv::Mat store_page() {
    test::ScreenFrame frame(1080, 2400, 21);
    frame.paste(test::template_texture("store_heading.png"), 720, 450, 150);
    frame.paste(test::template_texture("store_return.png"), 720, 450, 2200);
    return frame.colour();
}

}  // namespace corvane::bench
