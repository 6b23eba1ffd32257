#pragma once
// The one JSON tokenizer of the project: parse_json_value and the text-mode record reader both run
// on it, so they accept and refuse exactly the same texts. Failures carry the position where
// reading stopped as " at line {L} column {C}".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::json {

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    // Index of the next unread byte.
    std::size_t offset() const { return offset_; }

    // Skips white space and gives the next byte without taking it; none at the end of the text.
    std::optional<char> peek();
    // Takes one byte (after peek gave it).
    void advance() { ++offset_; }

    // At a '"': the decoded string, the closing quote taken.
    common::Result<std::string> read_string();
    // One whole value (nesting counted from depth, the number of arrays and objects already open).
    common::Result<Value> read_value(int depth);
    // One whole value, checked but not kept: nested values are skipped too, strings validated in
    // place and numbers converted only where the conversion could fail.
    common::Result<void> skip_value(int depth);

    // Opens an array or object at the peeked byte; fails when that exceeds the nesting limit.
    common::Result<void> enter(int& depth);

    // After '[' or a list element: true when another element follows (its ',' taken), false at
    // the closing ']' (taken). first says that no element has been read yet.
    common::Result<bool> next_element(bool first);
    // After '{' or a member's value: true when a key follows (positioned at its '"'), false at the
    // closing '}' (taken).
    common::Result<bool> next_member(bool first);
    // After a key: takes the ':'.
    common::Result<void> take_colon();
    // After the top-level value: only white space may follow.
    common::Result<void> expect_end();

    // The message with the position suffix for a stop after `consumed` bytes of the text.
    std::string message_at(std::string_view message, std::size_t consumed) const;
    // The message placed at the byte just taken (or at the start).
    std::string message_at_last(std::string_view message) const {
        return message_at(message, offset_);
    }
    // The message placed at the next byte (peeked, not yet taken); at the end of the text, there.
    std::string message_at_next(std::string_view message) const {
        return message_at(message, offset_ < text_.size() ? offset_ + 1 : offset_);
    }

private:
    // A number's text as the grammar took it, with what decides whether converting it can fail.
    struct NumberText {
        std::string_view text;
        bool negative = false;
        bool is_integer = true;
        std::size_t integer_digits = 0;
        bool exponent_negative = false;
        std::string_view exponent_digits;  // empty without an exponent

        // False when the value is certainly below the largest double, so that converting it
        // cannot fail.
        bool may_exceed_double() const;
    };

    // At a '"': checks the string up to its closing quote (taken), appending the decoded text to
    // decoded when one is given.
    common::Result<void> scan_string(std::string* decoded);
    common::Result<NumberText> scan_number();
    common::Result<double> number_as_double(const NumberText& number) const;
    common::Result<Value> read_number();
    common::Result<void> skip_number();
    common::Result<void> read_literal(std::string_view word);
    // Opens the array or object at the next byte and calls item(is_array, depth) at each element,
    // or at each member's key, until the container closes.
    template <class Item>
    common::Result<void> walk_container(int depth, Item&& item);
    common::Result<Value> read_container(int depth);
    common::Result<void> skip_container(int depth);

    std::string_view text_;
    std::size_t offset_ = 0;
};

}  // namespace corvane::json
