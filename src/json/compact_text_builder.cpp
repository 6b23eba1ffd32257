/*
 * Appends compact JSON to one string as the calls arrive. Each value writer and each begin call
 * goes through before_value, which adds a comma where one is due; key places the comma for a
 * member itself and sets after_key_, so that the member's value gets none. has_element_ holds one
 * entry per open container, so begins and ends must pair up.
 */
#include "json/compact_text_builder.hpp"

#include "json/text_forms.hpp"

namespace corvane::json {

// For [1,2], the value 1 finds the back entry false and sets it, and the value 2 finds it true and
// adds the comma. At the top level the stack is empty and no comma is written.
void CompactTextBuilder::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_element_.empty()) {
        if (has_element_.back())
            out_.push_back(',');
        has_element_.back() = true;
    }
}

void CompactTextBuilder::key(std::string_view name) {
    if (!has_element_.empty()) {
        if (has_element_.back())
            out_.push_back(',');
        has_element_.back() = true;
    }
    append_string_text(out_, name);
    out_.push_back(':');
    after_key_ = true;
}

void CompactTextBuilder::begin_object() {
    before_value();
    out_.push_back('{');
    has_element_.push_back(false);
}

void CompactTextBuilder::end_object() {
    out_.push_back('}');
    if (!has_element_.empty())
        has_element_.pop_back();
}

void CompactTextBuilder::begin_array() {
    before_value();
    out_.push_back('[');
    has_element_.push_back(false);
}

void CompactTextBuilder::end_array() {
    out_.push_back(']');
    if (!has_element_.empty())
        has_element_.pop_back();
}

void CompactTextBuilder::write_null() {
    before_value();
    out_ += "null";
}

void CompactTextBuilder::write_bool(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void CompactTextBuilder::write_u64(std::uint64_t value) {
    before_value();
    append_number_text(out_, Value(value));
}

void CompactTextBuilder::write_i64(std::int64_t value) {
    before_value();
    append_number_text(out_, Value(value));
}

void CompactTextBuilder::write_f64(double value) {
    before_value();
    append_double_text(out_, value);
}

void CompactTextBuilder::write_text(std::string_view value) {
    before_value();
    append_string_text(out_, value);
}

void CompactTextBuilder::write_value(const Value& value) {
    before_value();
    out_ += to_compact_text(value);
}

std::string CompactTextBuilder::finish() && {
    return std::move(out_);
}

}  // namespace corvane::json
