#pragma once
// Words of a text and the one normalisation that makes screen texts comparable.

#include <string>
#include <string_view>
#include <vector>

#include "adb/ui_node.hpp"

namespace corvane::adb {

// The maximal runs of characters that are not Unicode white space, in order; views into `text`.
std::vector<std::string_view> line_words(std::string_view text);

// The words joined by single blanks, lower-cased with full Unicode rules (final sigma included).
std::string normalize_ui_text(std::string_view text);

// The node's normalised text equals the normalised phrase, or else its content-desc does.
bool ui_text_equals(const UiNode& node, std::string_view phrase);

}  // namespace corvane::adb
