#pragma once
// Reader of the UI hierarchy XML that the snapshot helper and "uiautomator dump" write: a flat list
// of UiNode records in document order. Outside input, so it is strict and bounded: markup errors,
// a DOCTYPE, a repeated attribute, an unknown entity, more than 128 open elements or more than
// 20,000 nodes fail the whole parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adb/ui_node.hpp"
#include "common/geometry.hpp"
#include "common/result.hpp"

namespace corvane::adb {

inline constexpr std::size_t max_open_ui_elements = 128;
inline constexpr std::size_t max_ui_nodes = 20000;

common::Result<std::vector<UiNode>> parse_ui_hierarchy(std::string_view xml);

// The numbers of a bounds attribute such as "[0,84][1080,2274]", split at '[', ']' and ','; the
// first piece that is not a 32-bit integer fails the whole text.
std::optional<std::vector<std::int32_t>> bounds_numbers(std::string_view text);

// A bounds attribute, "[x1,y1][x2,y2]" read by bounds_numbers: exactly four numbers with x1, y1
// >= 0, x1 < x2 and y1 < y2 give (x1, y1, x2 - x1, y2 - y1); anything else gives none.
std::optional<common::Bounds> parse_ui_bounds(std::string_view text);

// An attribute value with the five predefined entities and decimal or hexadecimal references to
// Unicode scalar values other than 0 decoded; anything else after "&" fails.
std::optional<std::string> unescape_xml_attribute(std::string_view raw);

}  // namespace corvane::adb
