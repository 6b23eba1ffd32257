/*
 * Defines small record and enumeration types, each with a descriptor that tells the record reader
 * how JSON maps onto it. A descriptor is a function-local static, built on first use, so one that
 * needs another's shape gets it ready whatever the order of initialisation. Together the types
 * cover optional and defaulted fields, nested records, lists and maps.
 */
#pragma once
// Small records that show the record reader's rules (shared by the tests and the fuzz target).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record_reader.hpp"

namespace corvane::json::test {

// The descriptors below list the names without the enumerators, so the two orders must stay the
// same.
enum class ProbeMode { idle, busy, done };
enum class Toggle { on, off };
enum class Only { only };

// The member defaults differ from the descriptor's on purpose to watch: ratio starts at 0.0 here,
// but its field default is 1.0, so a reader's result shows which one was applied.
struct Probe {
    ProbeMode mode = ProbeMode::idle;
    std::uint32_t count = 0;
    std::optional<std::string> label;
    std::optional<std::int64_t> limit;
    double ratio = 0.0;
};

// Only span has a field default, 60 against the member's 0, and it stands between two fields
// without one.
struct Window {
    std::int64_t start = 0;
    std::uint32_t span = 0;
    std::int64_t stop = 0;
};

struct Holder {
    std::optional<Window> window;
};

struct Bag {
    std::vector<std::uint64_t> ids;
    std::map<std::string, std::uint32_t> counts;
};

inline const EnumDescriptor<ProbeMode>& probe_mode_descriptor() {
    // Names go by position: "idle" is the first enumerator, "done" the third.
    static const EnumDescriptor<ProbeMode> descriptor({"idle", "busy", "done"});
    return descriptor;
}
inline const EnumDescriptor<Toggle>& toggle_descriptor() {
    static const EnumDescriptor<Toggle> descriptor({"on", "off"});
    return descriptor;
}
inline const EnumDescriptor<Only>& only_descriptor() {
    static const EnumDescriptor<Only> descriptor({"only"});
    return descriptor;
}

inline const RecordDescriptor<Probe>& probe_descriptor() {
    // Both label and limit are optional members, but only limit is given an explicit default, so
    // the two ways of declaring such a field can be compared.
    static const RecordDescriptor<Probe> descriptor(
        "Probe", {
                     field("mode", &Probe::mode, probe_mode_descriptor().shape()),
                     field("count", &Probe::count),
                     field("label", &Probe::label),
                     field("limit", &Probe::limit).defaulted(std::nullopt),
                     field("ratio", &Probe::ratio).defaulted(1.0),
                 });
    return descriptor;
}

inline const RecordDescriptor<Window>& window_descriptor() {
    static const RecordDescriptor<Window> descriptor("Window",
                                                     {
                                                         field("start", &Window::start),
                                                         field("span", &Window::span).defaulted(60),
                                                         field("stop", &Window::stop),
                                                     });
    return descriptor;
}

inline const RecordDescriptor<Holder>& holder_descriptor() {
    // Asking for the window shape here builds that descriptor first.
    static const RecordDescriptor<Holder> descriptor(
        "Holder", {field("window", &Holder::window, window_descriptor().shape())});
    return descriptor;
}

inline const RecordDescriptor<Bag>& bag_descriptor() {
    // The element types come from the members, so neither field needs a shape.
    static const RecordDescriptor<Bag> descriptor(
        "Bag", {field("ids", &Bag::ids), field("counts", &Bag::counts)});
    return descriptor;
}

// Records that hold just one enumeration, so that Toggle and Only can be read through the engine.
struct ToggleBox {
    Toggle value = Toggle::on;
};
struct OnlyBox {
    Only value = Only::only;
};
inline const RecordDescriptor<ToggleBox>& toggle_box_descriptor() {
    static const RecordDescriptor<ToggleBox> descriptor(
        "ToggleBox", {field("value", &ToggleBox::value, toggle_descriptor().shape())});
    return descriptor;
}
inline const RecordDescriptor<OnlyBox>& only_box_descriptor() {
    static const RecordDescriptor<OnlyBox> descriptor(
        "OnlyBox", {field("value", &OnlyBox::value, only_descriptor().shape())});
    return descriptor;
}

}  // namespace corvane::json::test
