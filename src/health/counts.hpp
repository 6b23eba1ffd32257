#pragma once
// One local calendar day's health record, `Counts`, with its parts, and its stored form: compact
// JSON text with the fields in declared order (never sorted), read back by the project's record
// reader (object or positional array form, unknown keys skipped, a record key given twice fails,
// a map key given twice keeps the later value).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "health/latency_histogram.hpp"

namespace corvane::health {

// Text key → count. Ordered by the key's bytes.
using CountMap = std::map<std::string, std::uint32_t>;
// Width, height in pixels.
using ScreenSize = std::pair<std::uint32_t, std::uint32_t>;

// Every map the recorders add keys to holds at most this many keys; so does `private_start`.
inline constexpr std::size_t max_counted_keys = 48;

struct Device {
    std::optional<std::string> kind;
    std::optional<ScreenSize> screen;
    std::optional<std::uint32_t> dpi;
    std::optional<double> ui_scale;
    std::uint32_t adb_drops = 0;
    LatencyHistogram capture_ms = new_latency_histogram();
    bool operator==(const Device&) const = default;
};

struct VisionCounts {
    std::optional<std::string> model_version;  // at most 32 characters as recorded
    CountMap starts;
    CountMap fail_stages;
    LatencyHistogram detect_ms = new_latency_histogram();
    std::uint32_t standbys = 0;
    bool operator==(const VisionCounts&) const = default;
};

struct Ocr {
    std::uint64_t reads = 0;
    std::uint64_t cli_fallbacks = 0;
    std::uint64_t timeouts = 0;
    bool operator==(const Ocr&) const = default;
};

struct Memory {
    std::vector<std::uint64_t> private_start;  // MiB at each run's first sample, at most 48
    std::uint64_t private_peak = 0;            // MiB
    std::uint64_t longest_uptime_s = 0;
    bool operator==(const Memory&) const = default;
};

// A default-built record is the record of a new day.
struct Counts {
    std::uint32_t app_starts = 0;
    std::uint32_t unclean_exits = 0;
    std::uint32_t engine_runs = 0;
    double engine_secs = 0.0;
    CountMap ends;
    std::uint32_t panics_caught = 0;
    Device device;
    std::optional<std::string> game;
    VisionCounts vision;
    std::map<std::string, CountMap> automations;  // automation name → event name → count
    double unrecognized_secs = 0.0;
    std::uint32_t watchdog_game_restarts = 0;
    Ocr ocr;
    Memory memory;
    bool operator==(const Counts&) const = default;
};

// The stored form: compact, fields in declared order, maps with ascending keys, doubles in their
// shortest round-trip form ("5.0"), a non-finite double as null.
std::string write_counts_text(const Counts& counts);

// The stored form read back; a failure (with " at line {L} column {C}") gives no partial record.
common::Result<Counts> read_counts_text(std::string_view text);

// The parts read from a text of their own, by the same rules.
common::Result<Device> decode_device(std::string_view text);
common::Result<Memory> decode_memory(std::string_view text);
common::Result<Ocr> decode_ocr(std::string_view text);
common::Result<VisionCounts> decode_vision_counts(std::string_view text);

// The place of a key of `Counts` in declared order, 0 ("app_starts") to 13 ("memory"); 14 for any
// other key (compared exactly).
std::size_t health_counts_field(std::string_view key);

// One more count of `key`: a held key counts on (stopping at the largest count); a new key is
// added only while the map holds fewer than 48 keys, else the count is dropped.
void count_capped_key(CountMap& map, std::string_view key);

// One more `event` of `automation`, by the rule above at both levels: a new automation is added
// only while fewer than 48 are held (else the event is dropped whole), then its event map counts.
void count_capped_event(Counts& counts, std::string_view automation, std::string_view event);

}  // namespace corvane::health
