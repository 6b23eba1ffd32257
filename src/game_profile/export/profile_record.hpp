#pragma once
// The game profile: the normalised picture of one player's account built from the game's save or
// its tool export, its nested records and their JSON form (keys ascending in the text, absent
// optionals as null).
//
// The game_profile/export unit (namespace corvane::game_profile: export is a keyword) holds this
// record and the readers that make it from the decoded save (save_profile) or from a tool export
// (tool_export), with the save dates, the identity and the cache manifest.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_profile/export/tool_export_record.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

struct Identity {
    std::string account_key;  // "playfab-" or "device-" and 64 lower-case hexadecimal digits
    std::optional<std::string> player_id;
    std::optional<std::string> display_name;
    std::string scope;  // "player" or "device"
};

// A stored date: as the source held it, its kind ("utc", "local" or "unspecified") and, where it
// can be stated, the instant in UTC as RFC 3339 text.
struct SaveDateTime {
    std::string raw;
    std::string kind;
    std::optional<std::string> utc;
};

struct ProfileCard {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> copies;
    std::optional<bool> unlocked;
    std::optional<bool> equipped;
    std::optional<bool> mastery;
};

struct ProfileResearch {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> catalog_max;
    std::optional<double> progress;
    std::vector<std::uint64_t> active_slots;
    std::optional<SaveDateTime> saved_date;
};

struct ProfileLab {
    std::uint64_t slot = 0;
    std::optional<bool> active;
    std::optional<std::uint64_t> research_id;
    std::optional<std::string> name;
    std::optional<std::int64_t> level;
    std::optional<double> speed;
    std::optional<double> boost_remaining_seconds;
};

struct ProfileResearchHistory {
    std::optional<std::uint64_t> id;
    std::optional<std::string> name;
    std::optional<std::int64_t> level;
    std::optional<SaveDateTime> date;
};

struct ProfileWorkshopUpgrade {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    std::optional<std::int64_t> workshop_level;
    std::optional<std::int64_t> saved_run_level;
    std::optional<std::int64_t> catalog_max;
};

struct ProfileWorkshop {
    std::vector<ProfileWorkshopUpgrade> upgrades;
    std::vector<std::optional<bool>> unlock_groups;
};

struct GameProfile {
    std::uint32_t schema_version = 1;
    std::string source;  // "save" or "tool_export"
    Identity identity;
    std::string source_device;
    std::string acquired_at;
    std::string sha256;
    std::uint64_t compressed_bytes = 0;
    std::uint64_t decoded_bytes = 0;
    std::uint64_t root_fields = 0;
    std::uint64_t object_count = 0;
    std::optional<std::int64_t> save_version;
    std::optional<std::int64_t> data_version;
    std::optional<std::int64_t> save_revision;
    std::optional<SaveDateTime> last_cloud_save;
    std::string catalog_revision;
    std::string catalog_source;
    std::string catalog_source_version;
    std::vector<std::string> warnings;
    std::vector<ProfileCard> cards;
    std::optional<std::int64_t> card_slots;
    json::Value card_presets = json::Value::object();
    std::vector<ProfileResearch> research;
    std::vector<ProfileLab> labs;
    std::vector<ProfileResearchHistory> research_history;
    std::map<std::string, ProfileWorkshop> workshop;
    json::Value progression = json::Value::object();
    json::Value saved_run = json::Value::object();
    json::Value claims = json::Value::object();
    json::Value modules = json::Value::object();
    json::Value ultimate_weapons = json::Value::object();
    std::optional<ToolExport> tool_export;
    std::optional<std::string> tool_export_error;
};

// The profile's JSON object: the 32 fields, each nested record through its writer.
json::Value write_profile(const GameProfile& profile);

// The field writers, in json/field_writers.hpp's shape (each writes its key; none can fail).
void ser_field_game_profile(json::Value& object, std::string_view key,
                            const std::shared_ptr<const GameProfile>& profile);
void ser_field_identity(json::Value& object, std::string_view key, const Identity& identity);
void ser_field_save_date(json::Value& object, std::string_view key,
                         const std::optional<SaveDateTime>& date);
void ser_field_profile_cards(json::Value& object, std::string_view key,
                             const std::vector<ProfileCard>& cards);
void ser_field_profile_research(json::Value& object, std::string_view key,
                                const std::vector<ProfileResearch>& research);
void ser_field_profile_labs(json::Value& object, std::string_view key,
                            const std::vector<ProfileLab>& labs);
void ser_field_research_history(json::Value& object, std::string_view key,
                                const std::vector<ProfileResearchHistory>& history);
void ser_field_profile_workshop(json::Value& object, std::string_view key,
                                const std::map<std::string, ProfileWorkshop>& workshop);
void ser_field_workshop_upgrades(json::Value& object, std::string_view key,
                                 const std::vector<ProfileWorkshopUpgrade>& upgrades);
void ser_field_unlock_groups(json::Value& object, std::string_view key,
                             const std::vector<std::optional<bool>>& groups);
void ser_field_active_slots(json::Value& object, std::string_view key,
                            const std::vector<std::uint64_t>& slots);
void ser_field_tool_export(json::Value& object, std::string_view key,
                           const std::optional<ToolExport>& tool_export);

}  // namespace corvane::game_profile
