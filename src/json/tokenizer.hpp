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
    // One whole value, checked but not kept.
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
    common::Result<Value> read_number();
    common::Result<void> read_literal(std::string_view word);
    common::Result<Value> read_container(int depth, bool keep);

    std::string_view text_;
    std::size_t offset_ = 0;
};

}  // namespace corvane::json
