/*
 * Turns a finished GameProfile into its JSON tree. write_profile is the entry point: it writes
 * plain values straight into one object and hands nested records to the ser_field functions, which
 * each add one key to the object they are given. Lists go through write_list, which calls a small
 * builder such as card_object for every element and keeps the vector's order. The profile is only
 * read, so JSON groups it already holds are cloned rather than moved out. Absent values are
 * written as null, while empty lists stay empty arrays, so a reader can tell unknown from none.
 */
#include "game_profile/export/profile_record.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_profile {

namespace {

// The account key and scope are plain strings and always carry text, even if empty. The player id
// and display name are optional, so an identity known only by its device still has both keys,
// holding null.
json::Value identity_object(const Identity& identity) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "account_key", identity.account_key);
    json::write_json_field_opt_text(object, "player_id", identity.player_id);
    json::write_json_field_opt_text(object, "display_name", identity.display_name);
    json::write_json_field_text(object, "scope", identity.scope);
    return object;
}

// The three flags have three states: true, false and null for not known. A card with no ownership
// flag must therefore not be written as locked, and collapsing null to false here would lose that
// difference.
json::Value card_object(const ProfileCard& card) {
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "id", card.id);
    json::write_json_field_opt_text(object, "name", card.name);
    json::write_json_field_opt_i64(object, "level", card.level);
    json::write_json_field_opt_i64(object, "copies", card.copies);
    json::write_json_field_opt_bool(object, "unlocked", card.unlocked);
    json::write_json_field_opt_bool(object, "equipped", card.equipped);
    json::write_json_field_opt_bool(object, "mastery", card.mastery);
    return object;
}

// Only the id is certain. A research with no catalog name or maximum still gets its object, with
// null in those places, so ids the catalog does not know are not dropped.
json::Value research_object(const ProfileResearch& research) {
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "id", research.id);
    json::write_json_field_opt_text(object, "name", research.name);
    json::write_json_field_opt_i64(object, "level", research.level);
    json::write_json_field_opt_i64(object, "catalog_max", research.catalog_max);
    json::write_json_field_opt_f64(object, "progress", research.progress);
    // No lab running this research gives an empty array here, not null, because the vector has no
    // absent state.
    ser_field_active_slots(object, "active_slots", research.active_slots);
    // Unlike the scalar fields, this becomes a nested object when the date is present and null
    // when it is not.
    ser_field_save_date(object, "saved_date", research.saved_date);
    return object;
}

// The slot number is always written, while the research id may be null, so a lab keeps its entry
// even when what it runs is unknown.
json::Value lab_object(const ProfileLab& lab) {
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "slot", lab.slot);
    json::write_json_field_opt_bool(object, "active", lab.active);
    json::write_json_field_opt_u64(object, "research_id", lab.research_id);
    json::write_json_field_opt_text(object, "name", lab.name);
    json::write_json_field_opt_i64(object, "level", lab.level);
    json::write_json_field_opt_f64(object, "speed", lab.speed);
    json::write_json_field_opt_f64(object, "boost_remaining_seconds", lab.boost_remaining_seconds);
    return object;
}

// Here the id itself is optional, unlike in cards, research and upgrades. An entry whose number is
// absent still appears, with a null id, so the list has as many elements as the history vector.
json::Value history_object(const ProfileResearchHistory& entry) {
    json::Value object = json::Value::object();
    json::write_json_field_opt_u64(object, "id", entry.id);
    json::write_json_field_opt_text(object, "name", entry.name);
    json::write_json_field_opt_i64(object, "level", entry.level);
    ser_field_save_date(object, "date", entry.date);
    return object;
}

// The workshop level and the saved run's level are two separate readings of the same upgrade, and
// either can be null while the other holds a number.
json::Value upgrade_object(const ProfileWorkshopUpgrade& upgrade) {
    json::Value object = json::Value::object();
    json::write_json_field_u64(object, "id", upgrade.id);
    json::write_json_field_opt_text(object, "name", upgrade.name);
    json::write_json_field_opt_i64(object, "workshop_level", upgrade.workshop_level);
    json::write_json_field_opt_i64(object, "saved_run_level", upgrade.saved_run_level);
    json::write_json_field_opt_i64(object, "catalog_max", upgrade.catalog_max);
    return object;
}

// Shared by all the list writers. It calls make once per item, in order, and never skips one, so
// an element's index in the JSON equals its index in the vector. An empty vector still writes the
// key, with an empty array.
template <class T, class Make>
void write_list(json::Value& object, std::string_view key, const std::vector<T>& items, Make make) {
    json::Value list = json::Value::array();
    for (const auto& item : items)
        list.push_back(make(item));
    // The list is complete before it is attached, and it is handed over by move because nothing
    // here reads it afterwards.
    json::write_json_field_value(object, key, std::move(list));
}

}  // namespace

// Every key is written on every call, whatever the profile holds, so consumers can rely on the
// same set of fields for both sources. A new GameProfile member reaches the JSON only if a line is
// added here. The calls roughly follow the struct's order, which has no effect on the text, where
// keys are ascending.
json::Value write_profile(const GameProfile& profile) {
    json::Value object = json::Value::object();
    json::write_json_field_u32(object, "schema_version", profile.schema_version);
    json::write_json_field_text(object, "source", profile.source);
    ser_field_identity(object, "identity", profile.identity);
    json::write_json_field_text(object, "source_device", profile.source_device);
    json::write_json_field_text(object, "acquired_at", profile.acquired_at);
    json::write_json_field_text(object, "sha256", profile.sha256);
    json::write_json_field_u64(object, "compressed_bytes", profile.compressed_bytes);
    json::write_json_field_u64(object, "decoded_bytes", profile.decoded_bytes);
    json::write_json_field_u64(object, "root_fields", profile.root_fields);
    json::write_json_field_u64(object, "object_count", profile.object_count);
    json::write_json_field_opt_i64(object, "save_version", profile.save_version);
    json::write_json_field_opt_i64(object, "data_version", profile.data_version);
    json::write_json_field_opt_i64(object, "save_revision", profile.save_revision);
    ser_field_save_date(object, "last_cloud_save", profile.last_cloud_save);
    json::write_json_field_text(object, "catalog_revision", profile.catalog_revision);
    json::write_json_field_text(object, "catalog_source", profile.catalog_source);
    json::write_json_field_text(object, "catalog_source_version", profile.catalog_source_version);
    json::write_json_field_text_list(object, "warnings", profile.warnings);
    ser_field_profile_cards(object, "cards", profile.cards);
    json::write_json_field_opt_i64(object, "card_slots", profile.card_slots);
    // This group and the others kept as raw JSON are copied, since the profile is const and may be
    // written again. Their content goes out as it stands, with no check of its shape.
    json::write_json_field_value(object, "card_presets",
                                 json::clone_json_value(profile.card_presets));
    ser_field_profile_research(object, "research", profile.research);
    ser_field_profile_labs(object, "labs", profile.labs);
    ser_field_research_history(object, "research_history", profile.research_history);
    ser_field_profile_workshop(object, "workshop", profile.workshop);
    json::write_json_field_value(object, "progression",
                                 json::clone_json_value(profile.progression));
    json::write_json_field_value(object, "saved_run", json::clone_json_value(profile.saved_run));
    json::write_json_field_value(object, "claims", json::clone_json_value(profile.claims));
    json::write_json_field_value(object, "modules", json::clone_json_value(profile.modules));
    json::write_json_field_value(object, "ultimate_weapons",
                                 json::clone_json_value(profile.ultimate_weapons));
    ser_field_tool_export(object, "tool_export", profile.tool_export);
    json::write_json_field_opt_text(object, "tool_export_error", profile.tool_export_error);
    return object;
}

// A null pointer means there is no profile, and the key is then written as null rather than left
// out.
void ser_field_game_profile(json::Value& object, std::string_view key,
                            const std::shared_ptr<const GameProfile>& profile) {
    json::write_json_field_value(object, key, profile ? write_profile(*profile) : json::Value());
}

void ser_field_identity(json::Value& object, std::string_view key, const Identity& identity) {
    json::write_json_field_value(object, key, identity_object(identity));
}

// Separates two kinds of absence: no date at all makes the whole value null, while a date whose
// instant cannot be stated stays an object with a null utc. A local save date, for example, has
// its raw number as text, the kind "local" and utc null.
void ser_field_save_date(json::Value& object, std::string_view key,
                         const std::optional<SaveDateTime>& date) {
    if (!date) {
        json::write_json_field_value(object, key, json::Value());
        // The early return keeps the code below from reading through an empty optional.
        return;
    }
    json::Value written = json::Value::object();
    json::write_json_field_text(written, "raw", date->raw);
    json::write_json_field_text(written, "kind", date->kind);
    json::write_json_field_opt_text(written, "utc", date->utc);
    json::write_json_field_value(object, key, std::move(written));
}

void ser_field_profile_cards(json::Value& object, std::string_view key,
                             const std::vector<ProfileCard>& cards) {
    write_list(object, key, cards, card_object);
}

void ser_field_profile_research(json::Value& object, std::string_view key,
                                const std::vector<ProfileResearch>& research) {
    write_list(object, key, research, research_object);
}

void ser_field_profile_labs(json::Value& object, std::string_view key,
                            const std::vector<ProfileLab>& labs) {
    write_list(object, key, labs, lab_object);
}

void ser_field_research_history(json::Value& object, std::string_view key,
                                const std::vector<ProfileResearchHistory>& history) {
    write_list(object, key, history, history_object);
}

// Writes an object keyed by category name instead of a list. Each category holds its own upgrades
// and unlock groups, two lists whose lengths are independent of each other. A profile with no
// workshop data gives an empty object.
void ser_field_profile_workshop(json::Value& object, std::string_view key,
                                const std::map<std::string, ProfileWorkshop>& workshop) {
    json::Value categories = json::Value::object();
    for (const auto& [category, entry] : workshop) {
        json::Value written = json::Value::object();
        ser_field_workshop_upgrades(written, "upgrades", entry.upgrades);
        ser_field_unlock_groups(written, "unlock_groups", entry.unlock_groups);
        json::write_json_field_value(categories, category, std::move(written));
    }
    json::write_json_field_value(object, key, std::move(categories));
}

void ser_field_workshop_upgrades(json::Value& object, std::string_view key,
                                 const std::vector<ProfileWorkshopUpgrade>& upgrades) {
    write_list(object, key, upgrades, upgrade_object);
}

// A group's position is its only identifier, so unknown entries must be kept as null instead of
// skipped. The groups true, absent, false become [true, null, false]; dropping the middle one
// would make the third group look like the second.
void ser_field_unlock_groups(json::Value& object, std::string_view key,
                             const std::vector<std::optional<bool>>& groups) {
    write_list(object, key, groups, [](const std::optional<bool>& group) {
        return group ? json::Value(*group) : json::Value();
    });
}

// Slots are bare numbers, not objects: a research running in slots 0 and 3 is written as [0, 3].
void ser_field_active_slots(json::Value& object, std::string_view key,
                            const std::vector<std::uint64_t>& slots) {
    write_list(object, key, slots, [](std::uint64_t slot) { return json::json_unsigned(slot); });
}

// Null when the profile has no tool export. Otherwise the export's own writer decides the content,
// so changes to its fields belong there.
void ser_field_tool_export(json::Value& object, std::string_view key,
                           const std::optional<ToolExport>& tool_export) {
    json::write_json_field_value(
        object, key, tool_export ? write_tool_export_meta(*tool_export) : json::Value());
}

}  // namespace corvane::game_profile
