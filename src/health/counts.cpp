/*
 * Turns the health counts into compact JSON text and back, and raises counters in maps of limited
 * size. Writing is done by hand, key by key, while reading goes through record descriptors that
 * give each field a default. The two sides name the same keys in the same order, so a field added
 * to one has to be added to the other. The descriptors of the nested records serve both inside
 * Counts and for decoding such a record alone.
 */
#include "health/counts.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "json/compact_text_builder.hpp"
#include "json/record_reader.hpp"

namespace corvane::health {
namespace {

using common::fail;
using common::Result;

// Shared by both screen readers, so that their messages name the expected shape alike.
constexpr std::string_view kTupleOfTwo = "a tuple of size 2";

// `screen`: null, or an array of exactly two unsigned 32-bit integers, width first.
Result<std::optional<ScreenSize>> screen_from_value(const json::Value& value) {
    // The result has two layers: null is a success that holds an empty optional, while a wrong
    // shape is a failure.
    if (value.is_null())
        return std::optional<ScreenSize>();
    if (!value.is_array()) {
        return fail(
            fmt::format("invalid type: {}, expected {}", json::describe_found(value), kTupleOfTwo));
    }
    const auto& elements = value.get_ref<const json::Value::array_t&>();
    // Both length checks come before the elements are indexed. One element gives "invalid length
    // 1, expected a tuple of size 2", three give "trailing characters".
    if (elements.size() < 2) {
        return fail(fmt::format("invalid length {}, expected {}", elements.size(), kTupleOfTwo));
    }
    if (elements.size() > 2)
        return fail("trailing characters");
    auto width = json::read_one<std::uint32_t>(elements[0]);
    if (!width)
        return fail(std::move(width).error());
    auto height = json::read_one<std::uint32_t>(elements[1]);
    if (!height)
        return fail(std::move(height).error());
    return std::optional<ScreenSize>(ScreenSize{*width, *height});
}

// Applies the rules of screen_from_value straight to the text. The array is walked element by
// element instead of being read whole, so an error can be reported at the place where the reading
// stands.
Result<std::optional<ScreenSize>> screen_from_text(json::Tokenizer& text, int depth) {
    const auto next = text.peek();
    if (!next)
        return fail(text.message_at_last("EOF while parsing a value"));
    // Anything but an array is read as one complete value, which must then be null. An array does
    // not get this far, so the message below describes some other type.
    if (*next != '[') {
        auto value = text.read_value(depth);
        if (!value)
            return fail(std::move(value).error());
        if (value->is_null())
            return std::optional<ScreenSize>();
        return fail(text.message_at_last(fmt::format("invalid type: {}, expected {}",
                                                     json::describe_found(*value), kTupleOfTwo)));
    }
    if (auto entered = text.enter(depth); !entered)
        return fail(std::move(entered).error());
    std::array<std::uint32_t, 2> sides{};
    // The argument tells the tokenizer whether this is the first element. For "[1080]" the first
    // round stores 1080 and the second finds no element, which gives "invalid length 1".
    for (std::size_t i = 0; i < sides.size(); ++i) {
        auto more = text.next_element(i == 0);
        if (!more)
            return fail(std::move(more).error());
        if (!*more) {
            return fail(text.message_at_last(
                fmt::format("invalid length {}, expected {}", i, kTupleOfTwo)));
        }
        auto value = text.read_value(depth);
        if (!value)
            return fail(std::move(value).error());
        auto side = json::read_one<std::uint32_t>(*value);
        // Errors of the tokenizer are passed on as they are, while this one comes from a value
        // already taken out of the text and gets its position here.
        if (!side)
            return fail(text.message_at_last(side.error()));
        sides[i] = *side;
    }
    // Asked once more after two good sides, because only this shows whether the array ends: in
    // "[1080,1920,3]" it finds the third element and the reading fails.
    auto more = text.next_element(false);
    if (!more)
        return fail(std::move(more).error());
    if (*more)
        return fail(text.message_at_next("trailing characters"));
    return std::optional<ScreenSize>(ScreenSize{sides[0], sides[1]});
}

// The descriptor is built on the first call and then shared, so the returned reference stays
// valid. The defaults, including the new histogram for capture_ms, are evaluated at that one time.
const json::RecordDescriptor<Device>& device_descriptor() {
    static const json::RecordDescriptor<Device> descriptor(
        "Device",
        {
            json::field("kind", &Device::kind).defaulted(std::nullopt),
            json::custom_field<Device, std::optional<ScreenSize>>(
                "screen", &Device::screen, screen_from_value, screen_from_text)
                .defaulted(std::nullopt),
            json::field("dpi", &Device::dpi).defaulted(std::nullopt),
            json::field("ui_scale", &Device::ui_scale).defaulted(std::nullopt),
            json::field("adb_drops", &Device::adb_drops).defaulted(0),
            json::field("capture_ms", &Device::capture_ms).defaulted(new_latency_histogram()),
        });
    return descriptor;
}

// Describes the vision part. detect_ms falls back on a new latency histogram, as capture_ms does
// for the device, while the two count maps fall back on empty ones.
const json::RecordDescriptor<VisionCounts>& vision_descriptor() {
    static const json::RecordDescriptor<VisionCounts> descriptor(
        "VisionCounts",
        {
            json::field("model_version", &VisionCounts::model_version).defaulted(std::nullopt),
            json::field("starts", &VisionCounts::starts).defaulted({}),
            json::field("fail_stages", &VisionCounts::fail_stages).defaulted({}),
            json::field("detect_ms", &VisionCounts::detect_ms).defaulted(new_latency_histogram()),
            json::field("standbys", &VisionCounts::standbys).defaulted(0),
        });
    return descriptor;
}

const json::RecordDescriptor<Ocr>& ocr_descriptor() {
    static const json::RecordDescriptor<Ocr> descriptor(
        "Ocr", {
                   json::field("reads", &Ocr::reads).defaulted(0),
                   json::field("cli_fallbacks", &Ocr::cli_fallbacks).defaulted(0),
                   json::field("timeouts", &Ocr::timeouts).defaulted(0),
               });
    return descriptor;
}

// private_start is a list and falls back on an empty one; the other two fields are single numbers
// and fall back on 0.
const json::RecordDescriptor<Memory>& memory_descriptor() {
    static const json::RecordDescriptor<Memory> descriptor(
        "Memory", {
                      json::field("private_start", &Memory::private_start).defaulted({}),
                      json::field("private_peak", &Memory::private_peak).defaulted(0),
                      json::field("longest_uptime_s", &Memory::longest_uptime_s).defaulted(0),
                  });
    return descriptor;
}

// In the order of health_counts_field.
const json::RecordDescriptor<Counts>& counts_descriptor() {
    // Building this list calls the four nested descriptor functions, so their descriptors exist
    // before this one is finished. None of them refers back to Counts, which keeps the first call
    // free of a cycle.
    static const json::RecordDescriptor<Counts> descriptor(
        "Counts",
        {
            json::field("app_starts", &Counts::app_starts).defaulted(0),
            json::field("unclean_exits", &Counts::unclean_exits).defaulted(0),
            json::field("engine_runs", &Counts::engine_runs).defaulted(0),
            json::field("engine_secs", &Counts::engine_secs).defaulted(0.0),
            json::field("ends", &Counts::ends).defaulted({}),
            json::field("panics_caught", &Counts::panics_caught).defaulted(0),
            json::field("device", &Counts::device, device_descriptor().shape()).defaulted(Device{}),
            json::field("game", &Counts::game).defaulted(std::nullopt),
            json::field("vision", &Counts::vision, vision_descriptor().shape())
                .defaulted(VisionCounts{}),
            json::field("automations", &Counts::automations).defaulted({}),
            json::field("unrecognized_secs", &Counts::unrecognized_secs).defaulted(0.0),
            json::field("watchdog_game_restarts", &Counts::watchdog_game_restarts).defaulted(0),
            json::field("ocr", &Counts::ocr, ocr_descriptor().shape()).defaulted(Ocr{}),
            json::field("memory", &Counts::memory, memory_descriptor().shape()).defaulted(Memory{}),
        });
    return descriptor;
}

// Writes the entries in the map's own iteration order; an empty map gives an empty object.
void write_count_map(json::CompactTextBuilder& out, const CountMap& map) {
    out.begin_object();
    for (const auto& [key, count] : map) {
        out.key(key);
        out.write_u64(count);
    }
    out.end_object();
}

// Serves lists of different integer types. Each value is widened to 64 bits on the way out, so T
// should be an unsigned type: a negative value would come out as a huge number.
template <class T>
void write_list(json::CompactTextBuilder& out, const std::vector<T>& values) {
    out.begin_array();
    for (const T value : values)
        out.write_u64(value);
    out.end_array();
}

// Writes the keys in the order of device_descriptor. A value that is absent keeps its key, so the
// object has the same keys for every device.
void write_device(json::CompactTextBuilder& out, const Device& device) {
    out.begin_object();
    out.key("kind");
    out.write_optional(device.kind);
    out.key("screen");
    // Width goes first, in the two-element form that screen_from_text reads back. For 1080 by 1920
    // this gives [1080,1920], and without a screen the value is null.
    if (device.screen) {
        out.begin_array();
        out.write_u64(device.screen->first);
        out.write_u64(device.screen->second);
        out.end_array();
    } else {
        out.write_null();
    }
    out.key("dpi");
    out.write_optional(device.dpi);
    out.key("ui_scale");
    out.write_optional(device.ui_scale);
    out.key("adb_drops");
    out.write_u64(device.adb_drops);
    out.key("capture_ms");
    write_list(out, device.capture_ms);
    out.end_object();
}

// Follows the order of vision_descriptor, with the two count maps as nested objects and the
// histogram as a plain array.
void write_vision(json::CompactTextBuilder& out, const VisionCounts& vision) {
    out.begin_object();
    out.key("model_version");
    out.write_optional(vision.model_version);
    out.key("starts");
    write_count_map(out, vision.starts);
    out.key("fail_stages");
    write_count_map(out, vision.fail_stages);
    out.key("detect_ms");
    write_list(out, vision.detect_ms);
    out.key("standbys");
    out.write_u64(vision.standbys);
    out.end_object();
}

void write_ocr(json::CompactTextBuilder& out, const Ocr& ocr) {
    out.begin_object();
    out.key("reads");
    out.write_u64(ocr.reads);
    out.key("cli_fallbacks");
    out.write_u64(ocr.cli_fallbacks);
    out.key("timeouts");
    out.write_u64(ocr.timeouts);
    out.end_object();
}

// Follows the order of memory_descriptor. private_start goes out as an array, even when it is
// empty.
void write_memory(json::CompactTextBuilder& out, const Memory& memory) {
    out.begin_object();
    out.key("private_start");
    write_list(out, memory.private_start);
    out.key("private_peak");
    out.write_u64(memory.private_peak);
    out.key("longest_uptime_s");
    out.write_u64(memory.longest_uptime_s);
    out.end_object();
}

}  // namespace

// Writes the whole record as one object, with the nested records handed to their own writers. The
// calls must stay paired: each key is followed by exactly one value, and each begin by its end.
std::string write_counts_text(const Counts& counts) {
    json::CompactTextBuilder out;
    out.begin_object();
    out.key("app_starts");
    out.write_u64(counts.app_starts);
    out.key("unclean_exits");
    out.write_u64(counts.unclean_exits);
    out.key("engine_runs");
    out.write_u64(counts.engine_runs);
    out.key("engine_secs");
    out.write_f64(counts.engine_secs);
    out.key("ends");
    write_count_map(out, counts.ends);
    out.key("panics_caught");
    out.write_u64(counts.panics_caught);
    out.key("device");
    write_device(out, counts.device);
    out.key("game");
    out.write_optional(counts.game);
    out.key("vision");
    write_vision(out, counts.vision);
    // A map of maps, written as automation, then event, then count: {"name":{"event":3}}. The
    // inner objects have the same form as the other count maps.
    out.key("automations");
    out.begin_object();
    for (const auto& [automation, events] : counts.automations) {
        out.key(automation);
        write_count_map(out, events);
    }
    out.end_object();
    out.key("unrecognized_secs");
    out.write_f64(counts.unrecognized_secs);
    out.key("watchdog_game_restarts");
    out.write_u64(counts.watchdog_game_restarts);
    out.key("ocr");
    write_ocr(out, counts.ocr);
    out.key("memory");
    write_memory(out, counts.memory);
    out.end_object();
    // `out` is given up to finish here and must not be used afterwards.
    return std::move(out).finish();
}

// Reads what write_counts_text writes; a failure comes back in the Result instead of as a partly
// filled record.
common::Result<Counts> read_counts_text(std::string_view text) {
    return json::read_record_text(counts_descriptor(), text);
}

// Reads a device record that stands alone, by the same descriptor that Counts uses for its
// "device" field, so both places accept the same fields.
common::Result<Device> decode_device(std::string_view text) {
    return json::read_record_text(device_descriptor(), text);
}

common::Result<Memory> decode_memory(std::string_view text) {
    return json::read_record_text(memory_descriptor(), text);
}

common::Result<Ocr> decode_ocr(std::string_view text) {
    return json::read_record_text(ocr_descriptor(), text);
}

common::Result<VisionCounts> decode_vision_counts(std::string_view text) {
    return json::read_record_text(vision_descriptor(), text);
}

// Gives a key's position in counts_descriptor, so reordering the list there changes these numbers:
// "app_starts" is 0 and "memory" is 13. An unknown key gives the number of fields, one past the
// last position, which a caller has to test before using it as an index.
std::size_t health_counts_field(std::string_view key) {
    const auto& fields = counts_descriptor().record().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key)
            return i;
    }
    return fields.size();
}

// Adds one to a key's count while limiting how many different keys the map can hold. A key already
// present goes on counting when the map is full.
void count_capped_key(CountMap& map, std::string_view key) {
    if (const auto held = map.find(std::string(key)); held != map.end()) {
        // A count at the largest value stays there rather than wrapping to 0.
        if (held->second != std::numeric_limits<std::uint32_t>::max())
            ++held->second;
        return;
    }
    // A new key starts at 1, this event included. In a full map it is dropped without notice, so
    // the counts need not add up to the number of calls.
    if (map.size() < max_counted_keys)
        map.emplace(std::string(key), 1);
}

// Counts an event under its automation with the limit applied twice: to the number of automations
// here, and to the events of each one in count_capped_key.
void count_capped_event(Counts& counts, std::string_view automation, std::string_view event) {
    auto held = counts.automations.find(std::string(automation));
    if (held == counts.automations.end()) {
        // Checked only for a new automation and before the insertion, so a full map still takes
        // events for the automations it already holds.
        if (counts.automations.size() >= max_counted_keys)
            return;
        // emplace returns the iterator and a flag; `held` then points at the new, still empty map,
        // so both paths end in the same call below.
        held = counts.automations.emplace(std::string(automation), CountMap{}).first;
    }
    count_capped_key(held->second, event);
}

}  // namespace corvane::health
