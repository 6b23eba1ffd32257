#include "adb/ui_hierarchy_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <unicode/utf8.h>
#include <pugixml.hpp>

#include "common/text.hpp"

namespace corvane::adb {
namespace {

const common::Result<std::vector<UiNode>> parse_failed = common::fail("UI hierarchy is malformed");

std::optional<char32_t> character_reference(std::string_view body) {
    // body is what stands between "&#" and ";": decimal digits, or "x" and hexadecimal digits.
    int base = 10;
    if (body.starts_with('x')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (body.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : body) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Checked after every digit, so the value never grows past 0x10FFFF * 16 + 15.
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool has_repeated_attribute(const pugi::xml_node& element) {
    // Sorted names, so that an element with very many attributes costs n log n, not n squared.
    std::vector<std::string_view> names;
    for (auto attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute())
        names.emplace_back(attribute.name());
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// The node of one element, or none for a repeated attribute or a value that does not unescape.
std::optional<UiNode> read_node(const pugi::xml_node& element) {
    if (has_repeated_attribute(element))
        return std::nullopt;
    UiNode node;
    for (auto attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        auto value = unescape_xml_attribute(attribute.value());
        if (!value)
            return std::nullopt;
        const std::string_view name = attribute.name();
        if (name == "text")
            node.text = std::move(*value);
        else if (name == "content-desc")
            node.content_desc = std::move(*value);
        else if (name == "class")
            node.class_name = std::move(*value);
        else if (name == "bounds")
            node.bounds = parse_ui_bounds(*value);
        else if (name == "enabled")
            node.enabled = *value == "true";
        else if (name == "clickable")
            node.clickable = *value == "true";
    }
    return node;
}

}  // namespace

std::optional<std::string> unescape_xml_attribute(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        const std::size_t semi = raw.find(';', amp);
        if (semi == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.starts_with('#')) {
            const auto c = character_reference(name.substr(1));
            if (!c)
                return std::nullopt;
            char encoded[U8_MAX_LENGTH];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(encoded, length, static_cast<UChar32>(*c));
            out.append(encoded, static_cast<std::size_t>(length));
        } else {
            return std::nullopt;
        }
        i = semi + 1;
    }
    return out;
}

std::optional<std::vector<std::int32_t>> bounds_numbers(std::string_view text) {
    std::vector<std::int32_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of("[],", start);
        const auto piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            const auto number = common::parse_i32(piece);
            if (!number)
                return std::nullopt;
            numbers.push_back(*number);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return numbers;
}

std::optional<common::Bounds> parse_ui_bounds(std::string_view text) {
    const auto numbers = bounds_numbers(text);
    if (!numbers || numbers->size() != 4)
        return std::nullopt;
    const std::int32_t x1 = (*numbers)[0], y1 = (*numbers)[1], x2 = (*numbers)[2],
                       y2 = (*numbers)[3];
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2)
        return std::nullopt;
    // With x1 >= 0 and x2 > x1 the differences stay within i32.
    return common::Bounds{x1, y1, x2 - x1, y2 - y1};
}

common::Result<std::vector<UiNode>> parse_ui_hierarchy(std::string_view xml) {
    // No entity decoding by pugixml (the attribute values are decoded above, strictly), and a
    // DOCTYPE kept as a node so that it can be refused.
    pugi::xml_document document;
    const pugi::xml_parse_result loaded = document.load_buffer(
        xml.data(), xml.size(), pugi::parse_minimal | pugi::parse_doctype, pugi::encoding_utf8);
    if (!loaded)
        return parse_failed;

    std::vector<UiNode> nodes;
    // The web flags of the open elements; an element without any child node counts as an
    // empty-element tag (a DOM cannot tell <node></node> from <node/>, and leaves are written so).
    std::vector<bool> open_web;
    pugi::xml_node current = document.first_child();
    while (current) {
        if (current.type() == pugi::node_doctype)
            return parse_failed;
        pugi::xml_node descend;
        if (current.type() == pugi::node_element) {
            auto node = read_node(current);
            if (!node)
                return parse_failed;
            node->web =
                (!open_web.empty() && open_web.back()) || ends_with(node->class_name, "WebView");
            const bool web = node->web;
            const bool open = static_cast<bool>(current.first_child());
            if (open)
                open_web.push_back(web);
            if (std::string_view(current.name()) == "node")
                nodes.push_back(std::move(*node));
            if (open_web.size() > max_open_ui_elements || nodes.size() > max_ui_nodes)
                return parse_failed;
            if (open)
                descend = current.first_child();
        }
        if (descend) {
            current = descend;
            continue;
        }
        // Next in document order: the next sibling, or that of the nearest open ancestor.
        while (current && !current.next_sibling()) {
            current = current.parent();
            if (current && current.type() == pugi::node_element)
                open_web.pop_back();
        }
        if (current)
            current = current.next_sibling();
    }
    return nodes;
}

}  // namespace corvane::adb
