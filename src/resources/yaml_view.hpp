#pragma once
// A small typed view over yaml-cpp documents.
//
// yaml-cpp hands every scalar back as text; this view gives it the YAML 1.2 core schema's type:
// plain scalars read as null, booleans, integers (decimal with sign, 0x, 0o) or floats (with
// .inf and .nan), quoted scalars and `!!str` are always text, and any other tag (a local one
// such as `!custom`) is looked through to the value it tags. Integers and floats stay distinct;
// a non-negative integer is unsigned, a negative one signed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::resources {

enum class YamlKind {
    absent,  // a key that is not there
    null,
    boolean,
    unsigned_integer,
    signed_integer,  // negative integers only
    floating,
    text,
    sequence,
    mapping,
};

class YamlValue {
public:
    YamlValue() = default;  // absent
    explicit YamlValue(YAML::Node node);

    // Parses one document; the error text says where the syntax broke.
    static common::Result<YamlValue> parse(std::string_view text);

    YamlKind kind() const { return kind_; }
    bool present() const { return kind_ != YamlKind::absent; }
    bool is_integer() const {
        return kind_ == YamlKind::unsigned_integer || kind_ == YamlKind::signed_integer;
    }
    bool is_number() const { return is_integer() || kind_ == YamlKind::floating; }
    // The tag as written ("!custom", "tag:yaml.org,2002:str"); empty when there is none.
    const std::string& tag() const { return tag_; }

    std::optional<bool> as_bool() const;
    std::optional<std::string> as_text() const;
    // Any integer that fits the type; floats never count.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    // Any of the three number kinds as f64 (integers to the nearest double).
    std::optional<double> as_number() const;

    // A mapping's value under `key` (absent when missing or not a mapping).
    YamlValue get(std::string_view key) const;
    // A sequence's elements in order (empty for anything else).
    std::vector<YamlValue> items() const;
    // A mapping's keys and values in the document's order (empty for anything else).
    std::vector<std::pair<YamlValue, YamlValue>> entries() const;
    // A scalar's text as written (empty for sequences, mappings, null and absent values).
    const std::string& scalar_text() const;

private:
    YAML::Node node_;
    YamlKind kind_ = YamlKind::absent;
    std::string tag_;
    bool flag_ = false;
    std::uint64_t unsigned_ = 0;
    std::int64_t signed_ = 0;
    double float_ = 0.0;
};

// The kind a scalar's text has under the core schema when written plain.
struct PlainScalar {
    YamlKind kind = YamlKind::text;
    bool flag = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;
};
PlainScalar resolve_plain_scalar(std::string_view text);

// The value as JSON: a mapping an object keyed by each key's scalar text (a null key the empty
// text; the first of repeated keys kept), a sequence an array, null, booleans, integers (unsigned
// and signed), texts and finite floats as they read. A key that is a sequence or a mapping, a
// non-finite float (JSON has none) and a value of more than 100,000 nodes (aliases can repeat a
// node without end) fail.
common::Result<json::Value> yaml_to_json(const YamlValue& value);

}  // namespace corvane::resources
