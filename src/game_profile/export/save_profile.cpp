/*
 * Builds a GameProfile from a save in two stages. read_save_profile decodes the bytes, collects
 * the named fields, derives the identity and then calls map_save_fields, which does the mapping
 * and cannot fail. The mapping fills typed lists with the help of the catalog, reads single
 * values, and copies other groups through as JSON. Only decoding and collecting can end in an
 * error; problems found later become warnings or absent values.
 */
#include "game_profile/export/save_profile.hpp"

#include <algorithm>
#include <span>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_dates.hpp"
#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"

namespace corvane::game_profile {

namespace {

// Ties one workshop category to the save fields that feed it. The key serves both for the catalog
// lookup and as the category's name in the profile.
struct WorkshopCategory {
    const char* key;
    const char* workshop_level_field;
    const char* saved_run_level_field;
    const char* unlock_field;
};
constexpr WorkshopCategory workshop_categories[] = {
    {"attack", "upgradeWorkshopLevel", "upgradeLevel", "upgradeTierUnlocked"},
    {"defense", "upgradeWorkshopDefenseLevel", "upgradeDefenseLevel", "upgradeDefenseTierUnlocked"},
    {"utility", "upgradeWorkshopUtilityLevel", "upgradeUtilityLevel", "upgradeUtilityTierUnlocked"},
};

// The pointer refers into the map, so it is valid only while the fields live unchanged. Null means
// the field is missing, which differs from a field holding JSON null.
const json::Value* field_of(const SaveFields& fields, const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> signed_field(const SaveFields& fields, const char* name) {
    const json::Value* value = field_of(fields, name);
    return value == nullptr ? std::nullopt : json::as_signed(*value);
}

// A missing field is left out of the group, not written as null, so the group shows which fields
// the save really had.
template <std::size_t N>
json::Value pass_through(const SaveFields& fields, const std::array<std::string_view, N>& names) {
    json::Value group = json::Value::object();
    for (const std::string_view name : names) {
        const auto found = fields.find(std::string(name));
        if (found != fields.end())
            group[std::string(name)] = stringify_raw_dates(found->second);
    }
    return group;
}

// Parallel arrays may differ in length. With a floor of 30 and arrays of 28 and 32 elements the
// result is 32, so no stored element is cut off; a missing array counts as 0.
std::size_t longest(const SaveFields& fields, std::initializer_list<const char*> names,
                    std::size_t at_least) {
    std::size_t count = at_least;
    for (const char* name : names)
        count = std::max(count, save_array_values(fields, name).size());
    return count;
}

}  // namespace

GameProfile map_save_fields(const SaveFields& fields, const Identity& identity,
                            std::vector<std::string> warnings, std::string_view source_bytes,
                            std::string_view serial, std::string_view acquired_at) {
    const model::Catalog& catalog = model::profile_catalog();
    GameProfile profile;
    profile.warnings = std::move(warnings);
    if (!fields.contains("cardUnlocked"))
        profile.warnings.emplace_back(kNoCardOwnershipWarning);
    const json::Value* data_version = field_of(fields, "dataVersion");
    // An unreadable version compares as an empty optional, which is unequal to the mapped number,
    // so it warns just like a different version.
    if (data_version == nullptr || json::as_signed(*data_version) != kMappedDataVersion)
        profile.warnings.emplace_back(kDataVersionWarning);

    // The catalog's size is the floor, so the count covers its cards even when the save's arrays
    // are shorter.
    profile.cards = build_profile_cards(
        fields, catalog,
        longest(fields,
                {"cardLevel", "cardCount", "cardUnlocked", "cardActive", "cardMasteryUnlocked"},
                catalog.cards.size()));
    // There is no catalog floor for labs: with none of these arrays the count is 0.
    profile.labs = build_profile_labs(
        fields, catalog,
        longest(fields, {"labActiveBool", "labResearchInt", "labSpeedUpSpeed"}, 0));
    // The labs must be built before this call, which takes each research's active slots from them.
    profile.research = build_profile_research(
        fields, catalog, save_array_values(fields, "researchLevel"), profile.labs);
    // This field is read as a plain JSON array, without the shape and values wrapper the other
    // lists use. Anything else leaves the history empty. The span below points into the fields, so
    // no entries are copied.
    if (const json::Value* completed = field_of(fields, "completedLabs");
        completed != nullptr && completed->is_array()) {
        const auto& entries = completed->get_ref<const json::Value::array_t&>();
        profile.research_history =
            build_research_history(catalog, {entries.data(), entries.size()});
    }
    for (const auto& category : workshop_categories) {
        const auto& rows = model::catalog_workshop_rows(catalog, category.key);
        ProfileWorkshop workshop;
        workshop.upgrades = build_workshop_upgrades(
            fields, category.workshop_level_field, category.saved_run_level_field, rows,
            longest(fields, {category.workshop_level_field, category.saved_run_level_field},
                    rows.size()));
        // The unlock array alone sets the number of groups. An element that is not a flag becomes
        // absent but keeps its index.
        const auto unlocks = save_array_values(fields, category.unlock_field);
        workshop.unlock_groups.reserve(unlocks.size());
        for (std::size_t i = 0; i < unlocks.size(); ++i)
            workshop.unlock_groups.push_back(element_flag(unlocks, i));
        profile.workshop[category.key] = std::move(workshop);
    }

    profile.source = "save";
    // The digest and the length describe the source bytes as received, before decoding.
    profile.sha256 = sha256_hex(source_bytes);
    profile.compressed_bytes = source_bytes.size();
    profile.source_device = std::string(serial);
    profile.acquired_at = std::string(acquired_at);
    profile.schema_version = 1;
    profile.identity = identity;

    profile.save_version = signed_field(fields, "versionNumber");
    profile.data_version = signed_field(fields, "dataVersion");
    profile.save_revision = signed_field(fields, "saveRevision");
    profile.card_slots = signed_field(fields, "slotsUnlocked");
    profile.last_cloud_save = normalize_save_date(field_of(fields, "lastCloudSaveTime"));

    profile.catalog_revision = catalog.revision;
    profile.catalog_source = catalog.source;
    profile.catalog_source_version = catalog.source_version;

    profile.card_presets = pass_through(fields, kCardPresetFields);
    profile.progression = pass_through(fields, kProgressionFields);
    // The three upgrade level arrays also feed the workshop lists above; here they are copied
    // whole, in their stored form.
    profile.saved_run = pass_through(fields, kSavedRunFields);
    profile.claims = pass_through(fields, kClaimFields);
    profile.modules = pass_through(fields, kModuleFields);
    profile.ultimate_weapons = pass_through(fields, kUltimateWeaponFields);
    return profile;
}

// Either failure is returned with its own error, before any profile exists.
common::Result<GameProfile> read_save_profile(std::string_view bytes, std::string_view serial,
                                              std::string_view acquired_at) {
    auto save = nrbf::decode_player_save(bytes);
    if (!save)
        return common::fail(std::move(save).error());
    auto fields = nrbf::collect_save_fields(*save, nrbf::SAVE_FIELD_NAMES);
    if (!fields)
        return common::fail(std::move(fields).error());
    // This refers into the collected value, which must therefore outlive the mapping below.
    const auto& field_object = fields->get_ref<const json::Value::object_t&>();
    const Identity identity = derive_profile_identity(*fields, serial);
    std::vector<std::string> warnings;
    // Added before the mapping so that it comes first in the profile's warnings.
    if (!identity.player_id)
        warnings.emplace_back(kNoPlayerIdWarning);
    GameProfile profile =
        map_save_fields(field_object, identity, std::move(warnings), bytes, serial, acquired_at);
    // These three figures are known only from the decoded save, so map_save_fields leaves them at
    // 0 and they are set afterwards.
    profile.decoded_bytes = save->decoded_bytes;
    profile.root_fields = save->root->member_count();
    profile.object_count = save->objects.size();
    return profile;
}

}  // namespace corvane::game_profile
