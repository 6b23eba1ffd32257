/*
 * Turns the bytes of a tool export into a checked JSON object, a short record about the export,
 * and a profile built from the members that match save fields. Both readers share one validation
 * step, which parses the text once and returns the document with a record that still lacks its
 * digest. The profile path then renames and filters the members, bounds the array elements they
 * hold, and only after that derives the identity and maps the fields.
 */
#include "game_profile/export/tool_export.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "common/unicode.hpp"
#include "common/utc_time.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/profile_lists.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "json/tokenizer.hpp"

namespace corvane::game_profile {

namespace {

// U+FEFF encoded as UTF-8 takes three bytes.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The parsed document travels with its record so that the profile path need not parse the bytes a
// second time.
struct ValidatedExport {
    json::Value document;
    ToolExport meta;
};

// The record without its digest (which the callers compute last, after every check).
common::Result<ValidatedExport> validate_and_describe(std::string_view bytes,
                                                      std::string_view acquired_at) {
    auto document = validate_tool_export_text(bytes);
    if (!document)
        return common::fail(std::move(document).error());
    const auto& members = document->get_ref<const json::Value::object_t&>();
    const auto version = members.find("ExportVersion");
    std::optional<std::int64_t> export_version;
    if (version != members.end())
        export_version = json::as_signed(version->second);
    // A missing ExportVersion and one that yields no signed integer end in the same failure.
    if (!export_version)
        return common::fail(std::string(kToolExportNoVersion));

    ToolExport meta;
    // Counts the input as received, including leading byte-order marks that the parser skips.
    meta.bytes = bytes.size();
    meta.export_version = export_version;
    // ExportedAt is optional: a missing, non-string or unparsable value leaves the field absent
    // instead of failing. An accepted text is kept as written, not reformatted.
    if (const auto exported = members.find("ExportedAt");
        exported != members.end() && exported->second.is_string()) {
        const auto& text = exported->second.get_ref<const std::string&>();
        if (common::parse_rfc3339_parts(text))
            meta.exported_at = text;
    }
    meta.acquired_at = std::string(acquired_at);
    // The members reference points into the document, so the document is moved out only after the
    // last lookup.
    return ValidatedExport{std::move(*document), std::move(meta)};
}

bool is_save_field_name(std::string_view name) {
    return std::find(nrbf::SAVE_FIELD_NAMES.begin(), nrbf::SAVE_FIELD_NAMES.end(), name) !=
           nrbf::SAVE_FIELD_NAMES.end();
}

// Looks at direct elements only, and is false for an empty array.
bool holds_an_object(const json::Value::array_t& values) {
    return std::any_of(values.begin(), values.end(),
                       [](const json::Value& value) { return value.is_object(); });
}

// Wraps a plain list as a one-dimensional array: [5, 6, 7] becomes shape [3], lower_bounds [0] and
// values [5, 6, 7].
json::Value array_form(json::Value values) {
    json::Value form = json::Value::object();
    // The size must be read before values is moved from below.
    form["shape"] = json::Value::array({json::json_unsigned(values.size())});
    form["lower_bounds"] = json::Value::array({json::json_unsigned(0)});
    form["values"] = std::move(values);
    return form;
}

// Non-arrays and arrays holding an object pass through unchanged, completedLabs has its own
// normaliser, and other arrays are wrapped. An empty array holds no object, so it is wrapped too,
// with shape [0].
json::Value converted(std::string_view name, json::Value value) {
    if (!value.is_array())
        return value;
    const auto& values = value.get_ref<const json::Value::array_t&>();
    if (name == "completedLabs")
        return normalize_lab_entry({values.data(), values.size()});
    if (holds_an_object(values))
        return value;
    return array_form(std::move(value));
}

// The elements of the kept members' top-level arrays; a member the mapping reads in the array
// form (an array made so, or an object already of that form) counts the elements of its values.
std::uint64_t kept_value_count(const json::Value& fields) {
    const auto& members = fields.get_ref<const json::Value::object_t&>();
    std::uint64_t count = 0;
    for (const auto& [name, value] : members) {
        if (value.is_array())
            count += value.size();
        else
            count += save_array_values(members, name).size();
    }
    return count;
}

}  // namespace

common::Result<json::Value> validate_tool_export_text(std::string_view bytes) {
    // Checked first so that an oversized input is neither scanned nor parsed.
    if (bytes.size() > kToolExportLimit)
        return common::fail(std::string(kToolExportTooLarge));
    if (!common::is_valid_utf8(bytes))
        return common::fail(std::string(kToolExportNotUtf8));
    std::string_view text = bytes;
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    json::Tokenizer tokenizer(text);
    auto value = tokenizer.read_value(1);
    // A cut-off text fails in the first test; a complete value followed by more, such as {} {},
    // fails in the second. Both give the same message.
    if (!value || !tokenizer.expect_end())
        return common::fail(std::string(kToolExportIncomplete));
    if (!value->is_object())
        return common::fail(std::string(kToolExportNotObject));
    return std::move(*value);
}

common::Result<ToolExport> read_tool_export_meta(std::string_view bytes,
                                                 std::string_view acquired_at) {
    auto validated = validate_and_describe(bytes, acquired_at);
    if (!validated)
        return common::fail(std::move(validated).error());
    // Hashes the input as received, byte-order marks included, not the text the parser saw.
    validated->meta.sha256 = sha256_hex(bytes);
    return std::move(validated->meta);
}

json::Value map_tool_export_fields(json::Value document) {
    json::Value fields = json::Value::object();
    for (auto& [key, value] : document.get_ref<json::Value::object_t&>()) {
        std::string name = key;
        // Only an ASCII capital changes: CompletedLabs becomes completedLabs. If two keys end up
        // with the same name, the one visited later replaces the other.
        if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
            name[0] = static_cast<char>(name[0] - 'A' + 'a');
        if (!is_save_field_name(name))
            continue;
        // Converted in a statement of its own because name is moved from on the next line.
        json::Value field = converted(name, std::move(value));
        fields[std::move(name)] = std::move(field);
    }
    return fields;
}

common::Result<GameProfile> read_tool_export_profile(std::string_view bytes,
                                                     std::string_view serial,
                                                     std::string_view acquired_at) {
    auto validated = validate_and_describe(bytes, acquired_at);
    if (!validated)
        return common::fail(std::move(validated).error());
    // Taken before the document is moved away, so it also counts members that the mapping drops.
    const std::uint64_t root_fields = validated->document.size();
    const json::Value fields = map_tool_export_fields(std::move(validated->document));
    // Checked before the identity and mapping steps, so they work on a bounded number of top-level
    // elements.
    if (kept_value_count(fields) > kToolExportValueLimit)
        return common::fail(std::string(kToolExportTooManyValues));
    const Identity identity = derive_profile_identity(fields, serial);
    GameProfile profile = map_save_fields(fields.get_ref<const json::Value::object_t&>(), identity,
                                          {}, bytes, serial, acquired_at);
    profile.source = "tool_export";
    profile.decoded_bytes = bytes.size();
    profile.root_fields = root_fields;
    profile.object_count = 0;
    // Reuses the profile's digest, so the record and the profile carry the same one.
    validated->meta.sha256 = profile.sha256;
    profile.tool_export = std::move(validated->meta);
    return profile;
}

}  // namespace corvane::game_profile
