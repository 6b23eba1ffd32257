/*
 * Turns the labels JSON into a vector of names by class index and refuses a file made for another
 * input size. read_labels_file loads the text and parse_labels checks it in order: JSON syntax,
 * the labels object, each member, then the input size. The first failure ends the parse with its
 * own message.
 */
#include "model/labels_file.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "json/value.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "model/model_shape.hpp"
#include "model/output_decoding.hpp"

namespace corvane::model {
namespace {

// A key is a class index written in decimal, with at most one leading "+".
std::optional<std::uint64_t> label_index(std::string_view key) {
    // std::from_chars accepts no plus sign, so one is removed here: "+7" gives 7, while "++7"
    // still fails.
    if (!key.empty() && key.front() == '+') {
        key.remove_prefix(1);
    }
    if (key.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The whole key must be digits, so "3x" fails on the end pointer and a number beyond 64 bits
    // on the error code.
    if (error != std::errc() || end != key.data() + key.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_unsigned(const json::Value* value, std::uint64_t expected) {
    if (value == nullptr) {
        return false;
    }
    const auto number = json::as_unsigned(*value);
    return number.has_value() && *number == expected;
}

}  // namespace

common::Result<std::vector<std::string>> parse_labels(std::string_view text) {
    auto document = json::parse_json_value(text);
    if (!document) {
        return common::fail(document.error());
    }
    if (!document->is_object() || !document->contains("labels") ||
        !(*document)["labels"].is_object()) {
        return common::fail("labels missing");
    }
    const json::Value& members = (*document)["labels"];
    // The member count bounds the indices: with three members only 0, 1 and 2 are accepted, so a
    // key "3" is out of range.
    std::vector<std::string> labels = repeat_value(std::string(), members.size());
    // The object keeps its keys sorted by their bytes: ascending text order.
    for (const auto& [key, name] : members.items()) {
        const auto index = label_index(key);
        if (!index) {
            return common::fail(fmt::format("bad label id {}", key));
        }
        if (*index >= labels.size()) {
            return common::fail(fmt::format("label id {} out of range", *index));
        }
        if (!name.is_string()) {
            return common::fail("label is not a string");
        }
        // Different keys can name one index, and the later one wins. With the two members "+1" and
        // "1", the name under "1" stays and index 0 is left empty.
        labels[*index] = name.get<std::string>();
    }
    const auto find = [&](const char* key) -> const json::Value* {
        const auto found = document->find(key);
        return found != document->end() ? &*found : nullptr;
    };
    if (!is_unsigned(find("input_h"), model_input_height) ||
        !is_unsigned(find("input_w"), model_input_width)) {
        return common::fail("model input size differs from the preprocessing");
    }
    return labels;
}

common::Result<std::vector<std::string>> read_labels_file(const std::filesystem::path& folder) {
    auto bytes = read_file_bytes(folder / labels_file_name);
    if (!bytes) {
        return common::fail(error_text(bytes.error()));
    }
    return parse_labels(*bytes);
}

}  // namespace corvane::model
