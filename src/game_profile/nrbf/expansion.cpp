/*
 * Turns decoded save values into JSON by mutual recursion: expand_save_value picks a branch by
 * kind, and the reference, object and array branches call back into it one level deeper. The path
 * lists the references now being followed, which is how a loop is told from an object that is
 * merely shared. Step and text counters live in the DecodedSave and are not reset here, so
 * successive calls on one save draw on the same budgets. A failure at any level is handed up
 * unchanged and partial output is dropped.
 */
#include "game_profile/nrbf/expansion.hpp"

#include <algorithm>
#include <utility>

namespace corvane::game_profile::nrbf {

namespace {

const char* const limit_text = "Save graph expansion limit exceeded";

// Adds before comparing, so a total exactly at the limit passes. A refused charge stays counted,
// which makes later charges on the same save fail too.
bool charge_text(DecodedSave& save, std::size_t bytes) {
    save.expansion_text_bytes += bytes;
    return save.expansion_text_bytes <= max_expansion_text_bytes;
}

common::Result<json::Value> expand_primitive(DecodedSave& save, const SaveValue& value) {
    // Charging comes before primitive_json, so text over the budget is refused before its JSON
    // form is built.
    if (const std::string* text = value.primitive_text();
        text != nullptr && !charge_text(save, text->size()))
        return common::fail(std::string(limit_text));
    return value.primitive_json();
}

common::Result<json::Value> expand_reference(DecodedSave& save, std::int32_t id, SavePath& path,
                                             std::uint32_t depth) {
    // Only ids still open on the path count as a cycle. With path {1, 5}, a reference to 5 gives
    // {"$cycle": 5}, while two sibling references to 5 are each expanded in full and charged
    // twice.
    if (std::find(path.begin(), path.end(), id) != path.end())
        return json::Value::object({{"$cycle", json::json_signed(id)}});
    const SaveValue* found = save.objects.find(id);
    if (found == nullptr)
        return common::fail(std::string("Missing reference"));
    path.push_back(id);
    auto expanded = expand_save_value(save, *found, path, depth + 1);
    // After a failure the id stays on the path, so the path must not be reused then.
    if (expanded)
        path.pop_back();
    return expanded;
}

// Works on fields that are already expanded: _size 2 with _items values [7, 8, 0, 0] gives [7, 8].
// The unused slots have still cost their steps.
common::Result<json::Value> flatten_list(json::Value fields) {
    const auto size_member = fields.find("_size");
    const auto size = size_member == fields.end() ? std::nullopt : json::as_unsigned(*size_member);
    if (!size)
        return common::fail(std::string("Invalid List size"));
    const auto items = fields.find("_items");
    if (items == fields.end() || !items->is_object())
        return common::fail(std::string("Invalid List backing array"));
    const auto values = items->find("values");
    if (values == items->end() || !values->is_array())
        return common::fail(std::string("Invalid List backing array"));
    auto& slots = values->get_ref<json::Value::array_t&>();
    // Without this check the resize below would pad a short list with nulls.
    if (slots.size() < *size)
        return common::fail(std::string("List size exceeds capacity"));
    slots.resize(static_cast<std::size_t>(*size));
    return std::move(*values);
}

common::Result<json::Value> expand_object(DecodedSave& save, const SaveObject& object,
                                          SavePath& path, std::uint32_t depth) {
    json::Value fields = json::Value::object();
    auto& members = fields.get_ref<json::Value::object_t&>();
    std::optional<std::string> failure;
    std::size_t name_bytes = 0;
    // The callback cannot stop the walk, so the first failure is kept and the remaining members
    // return at once.
    object.for_each_member([&](const std::string& name, const SaveValue& value) {
        if (failure)
            return;
        auto expanded = expand_save_value(save, value, path, depth + 1);
        if (!expanded) {
            failure = std::move(expanded).error();
            return;
        }
        name_bytes += name.size();
        // The hint affects only speed; a repeated name keeps its first value.
        members.emplace_hint(members.end(), name, std::move(*expanded));
    });
    if (failure)
        return common::fail(std::move(*failure));
    const std::string& class_name = object.class_name();
    if (class_name.starts_with(generic_list_class_prefix))
        return flatten_list(std::move(fields));
    // Charged after the list branch because a flattened list writes neither names nor type.
    // Members "coins" and "gems" in a class "Card" cost 5 + 4 + 4 = 13 bytes.
    if (!charge_text(save, name_bytes + class_name.size()))
        return common::fail(std::string(limit_text));
    json::Value result = json::Value::object();
    result["fields"] = std::move(fields);
    result["type"] = json::json_string_from_string(class_name);
    return result;
}

}  // namespace

common::Result<json::Value> expand_save_value(DecodedSave& save, const SaveValue& value,
                                              SavePath& path, std::uint32_t depth) {
    // Every visit costs a step, so a reference and its target cost two. Depth 100 still passes and
    // 101 fails, which bounds the recursion.
    ++save.expansion_steps;
    if (save.expansion_steps > max_expansion_steps || depth > max_expansion_depth)
        return common::fail(std::string(limit_text));
    switch (value.kind()) {
        case SaveKind::primitive:
            return expand_primitive(save, value);
        case SaveKind::reference:
            return expand_reference(save, value.reference_id(), path, depth);
        case SaveKind::array: {
            const SaveArray& array = *value.array_node();
            auto values = collect_save_array(save, array, path, depth);
            if (!values)
                return values;
            // The values stay one flat list whatever the rank, so shape and lower_bounds are
            // needed to recover the indices.
            json::Value shape = json::Value::array();
            for (const std::uint64_t length : array.lengths)
                shape.push_back(json::json_unsigned(length));
            json::Value lower_bounds = json::Value::array();
            for (const std::int32_t bound : array.lower_bounds)
                lower_bounds.push_back(json::json_signed(bound));
            json::Value result = json::Value::object();
            result["lower_bounds"] = std::move(lower_bounds);
            result["shape"] = std::move(shape);
            result["values"] = std::move(*values);
            return result;
        }
        case SaveKind::object:
            return expand_object(save, *value.object_node(), path, depth);
    }
    return common::fail(std::string(limit_text));
}

common::Result<json::Value> collect_save_array(DecodedSave& save, const SaveArray& array,
                                               SavePath& path, std::uint32_t depth) {
    json::Value values = json::Value::array();
    auto& list = values.get_ref<json::Value::array_t&>();
    list.reserve(array.elements.size());
    for (const auto& element : array.elements) {
        auto expanded = expand_save_value(save, element, path, depth + 1);
        if (!expanded)
            return expanded;
        list.push_back(std::move(*expanded));
    }
    return values;
}

common::Result<json::Value> collect_save_fields(DecodedSave& save,
                                                std::span<const std::string_view> names) {
    json::Value fields = json::Value::object();
    for (const std::string_view name : names) {
        // The root is dereferenced unchecked, so it must be set before this call.
        const SaveValue* member = save.root->find_member(name);
        if (member == nullptr)
            continue;
        // Each name gets a fresh path that starts with the root id, so a member pointing back at
        // the root becomes a cycle mark instead of a second copy of the root.
        SavePath path{save.root_id};
        auto expanded = expand_save_value(save, *member, path, 0);
        if (!expanded)
            return expanded;
        fields[std::string(name)] = std::move(*expanded);
    }
    return fields;
}

}  // namespace corvane::game_profile::nrbf
