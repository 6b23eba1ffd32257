/*
 * Derives an export document from the generated save, so that both describe the same content. The
 * save is compressed, decoded and reduced to its named fields, whose expanded JSON values are then
 * rewritten into plain export shapes. The run list is expanded separately and added last. A step
 * that fails aborts the process, since tests could do nothing useful with a partial document.
 */
#include "support/game_profile/realistic_tool_export.hpp"

#include <cstdlib>

#include "game_profile/export/save_dates.hpp"
#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "json/value.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/realistic_save.hpp"

namespace corvane::test {

namespace {

// Recursively strips the wrappers that the save's expanded values carry. The specific wrappers are
// tested before the plain object at the end, which would otherwise copy their bookkeeping keys
// into the export.
json::Value exported(const json::Value& value) {
    if (value.is_array()) {
        json::Value list = json::Value::array();
        for (const auto& element : value)
            list.push_back(exported(element));
        return list;
    }
    if (!value.is_object())
        return value;
    if (value.contains("$datetime_raw")) {
        const auto date = game_profile::normalize_save_date(&value);
        // A date without a UTC form becomes the first instant of year 1 instead of null, so a date
        // member is text in either case.
        return date && date->utc ? json::Value(*date->utc) : json::Value("0001-01-01T00:00:00Z");
    }
    // Drops the shape and keeps the values with whatever nesting they have.
    if (value.contains("shape") && value.contains("values"))
        return exported(value["values"]);
    if (value.contains("fields") && value.contains("type")) {
        json::Value object = json::Value::object();
        for (const auto& [key, member] : value["fields"].items()) {
            // Lowers the first ASCII letter only: LabNumber becomes labNumber, while names such as
            // _size stay as they are.
            std::string name = key;
            if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
                name[0] = static_cast<char>(name[0] - 'A' + 'a');
            object[name] = exported(member);
        }
        return object;
    }
    // Keys of other objects are data and not member names, so they keep their case.
    json::Value object = json::Value::object();
    for (const auto& [key, member] : value.items())
        object[key] = exported(member);
    return object;
}

// For top-level names, the opposite of the lowering inside objects: coins becomes Coins. An empty
// key or one without a leading lower-case ASCII letter is returned unchanged.
std::string capitalised(std::string key) {
    if (!key.empty() && key[0] >= 'a' && key[0] <= 'z')
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
    return key;
}

}  // namespace

std::string realistic_tool_export(int runs) {
    using namespace game_profile::nrbf;
    auto save = decode_player_save(gzip_member(realistic_player_save(runs)));
    if (!save)
        std::abort();
    const auto fields = collect_save_fields(*save, SAVE_FIELD_NAMES);
    if (!fields)
        std::abort();
    json::Value document = json::Value::object();
    document["ExportVersion"] = json::json_unsigned(3);
    // A fixed time keeps the text identical between calls with the same run count.
    document["ExportedAt"] = "2026-10-09T08:00:00Z";
    for (const auto& [key, value] : fields->items())
        document[capitalised(key)] = exported(value);
    // The path starts with the root's id because the expanded member lies directly inside the
    // root.
    SavePath path{save->root_id};
    // The member lookup is dereferenced unchecked, which relies on the generated save declaring a
    // runs member.
    const auto run_list = expand_save_value(*save, *save->root->find_member("runs"), path, 0);
    if (!run_list)
        std::abort();
    document["Runs"] = exported(*run_list);
    return json::to_compact_text(document);
}

}  // namespace corvane::test
