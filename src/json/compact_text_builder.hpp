#pragma once
// Compact JSON text for the records written straight to text in their declared field order (the
// daily health record, the profile cache manifest). Fields come out in the order written; a Value
// written inside (a map, an object) still comes out with its keys ascending; numbers and strings
// take the forms of to_compact_text. Commas are placed by the builder.
//
//   CompactTextBuilder text;
//   text.begin_object();
//   text.key("day");  text.write_text("2026-01-02");
//   text.key("counts");  text.begin_object(); ... text.end_object();
//   text.end_object();
//   std::string out = std::move(text).finish();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/value.hpp"

namespace corvane::json {

class CompactTextBuilder {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next value inside an object.
    void key(std::string_view name);

    void write_null();
    void write_bool(bool value);
    void write_u64(std::uint64_t value);
    void write_i64(std::int64_t value);
    void write_f64(double value);  // null when not finite
    void write_text(std::string_view value);
    void write_value(const Value& value);

    template <class T>
    void write_optional(const std::optional<T>& value) {
        if (!value) {
            write_null();
        } else if constexpr (std::is_same_v<T, bool>) {
            write_bool(*value);
        } else if constexpr (std::is_floating_point_v<T>) {
            write_f64(*value);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            write_i64(*value);
        } else if constexpr (std::is_integral_v<T>) {
            write_u64(*value);
        } else {
            write_text(*value);
        }
    }

    // The text written so far (complete once every object and array is closed).
    std::string finish() &&;
    const std::string& text() const { return out_; }

private:
    void before_value();

    std::string out_;
    // Per open object or array: whether it holds an element yet.
    std::vector<bool> has_element_;
    bool after_key_ = false;
};

}  // namespace corvane::json
