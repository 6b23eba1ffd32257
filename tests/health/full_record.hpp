#pragma once
// A record at every bound the recorders keep: 48 automations of 48 events each, both histograms
// counting in every bucket, 48 memory values, every map and optional filled. For the tests and the
// benchmarks of the stored form.

#include <cstdint>

#include <fmt/format.h>

#include "health/counts.hpp"

namespace corvane::test {

inline health::Counts full_health_record() {
    health::Counts counts;
    counts.app_starts = 40;
    counts.unclean_exits = 2;
    counts.engine_runs = 17;
    counts.engine_secs = 52012.375;
    counts.ends = {{"app_closed", 3}, {"error", 1}, {"user", 13}};
    counts.panics_caught = 4;
    counts.device.kind = "usb_phone";
    counts.device.screen = health::ScreenSize{1080, 2400};
    counts.device.dpi = 420;
    counts.device.ui_scale = 1.25;
    counts.device.adb_drops = 12;
    counts.game = "27.4.1";
    counts.vision.model_version = "2026.11.3-detector";
    counts.vision.starts = {{"active", 30}, {"legacy", 9}, {"standby", 1}};
    counts.vision.fail_stages = {{"budget", 2}, {"verify", 7}};
    counts.vision.standbys = 3;
    for (std::size_t b = 0; b < health::latency_bucket_count; ++b) {
        counts.device.capture_ms[b] = static_cast<std::uint32_t>(1000 + b * 37);
        counts.vision.detect_ms[b] = static_cast<std::uint32_t>(50000 + b * 1013);
    }
    for (int a = 0; a < 48; ++a) {
        health::CountMap& events = counts.automations[fmt::format("automation_{:02}", a)];
        for (int e = 0; e < 48; ++e)
            events[fmt::format("event_{:02}_confirmed", e)] =
                static_cast<std::uint32_t>(a * 100 + e);
    }
    counts.unrecognized_secs = 812.5;
    counts.watchdog_game_restarts = 5;
    counts.ocr = {123456, 789, 12};
    for (std::uint64_t i = 0; i < 48; ++i)
        counts.memory.private_start.push_back(180 + i);
    counts.memory.private_peak = 412;
    counts.memory.longest_uptime_s = 86399;
    return counts;
}

}  // namespace corvane::test
