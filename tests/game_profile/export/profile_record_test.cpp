// The profile's JSON form: keys, nulls, number forms and copies.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/export/profile_record.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {
namespace {

// Pins the JSON that write_profile makes from a GameProfile: which keys exist, what an empty value
// becomes, and how large, negative and non-finite numbers are written. The tests fill the records
// in memory, write them once and compare compact text, so a change in a key name, a null or a
// number form breaks an exact string. This helper returns the keys in the order the object
// iterates them, which lets a test compare the whole key list at once. The last two tests cover
// independence from the source profile and the field writer that takes a shared pointer.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(WriteProfile, DefaultProfileHasEveryKey) {
    const json::Value written = write_profile(GameProfile{});
    // Comparing the full ordered list means an added, dropped or renamed key fails here. The 32
    // names are also the count expected by the last test of this group, so both must change
    // together.
    EXPECT_EQ(keys_of(written), (std::vector<std::string>{"acquired_at",
                                                          "card_presets",
                                                          "card_slots",
                                                          "cards",
                                                          "catalog_revision",
                                                          "catalog_source",
                                                          "catalog_source_version",
                                                          "claims",
                                                          "compressed_bytes",
                                                          "data_version",
                                                          "decoded_bytes",
                                                          "identity",
                                                          "labs",
                                                          "last_cloud_save",
                                                          "modules",
                                                          "object_count",
                                                          "progression",
                                                          "research",
                                                          "research_history",
                                                          "root_fields",
                                                          "save_revision",
                                                          "save_version",
                                                          "saved_run",
                                                          "schema_version",
                                                          "sha256",
                                                          "source",
                                                          "source_device",
                                                          "tool_export",
                                                          "tool_export_error",
                                                          "ultimate_weapons",
                                                          "warnings",
                                                          "workshop"}));
    // Empty optionals stay in the object as null; a reader can tell "not known" from a misspelt
    // key.
    for (const char* null_key : {"card_slots", "data_version", "last_cloud_save", "save_revision",
                                 "save_version", "tool_export", "tool_export_error"})
        EXPECT_TRUE(written[null_key].is_null()) << null_key;
    // Empty lists are written as [] and not as null, unlike the optionals above.
    for (const char* list_key : {"cards", "labs", "research", "research_history", "warnings"})
        EXPECT_EQ(written[list_key], json::Value::array()) << list_key;
    // account_key and scope are plain texts and default to "", while the two optional members
    // become null.
    EXPECT_EQ(json::to_compact_text(written["identity"]),
              R"({"account_key":"","display_name":null,"player_id":null,"scope":""})");
    EXPECT_EQ(written["schema_version"], 1);
    EXPECT_EQ(written["workshop"], json::Value::object());
}

TEST(WriteProfile, NestedRecords) {
    GameProfile profile;
    // The id is 2^64 - 1, which fits no signed 64-bit integer and would lose digits as a double,
    // so it must be written as an unsigned integer.
    profile.cards.push_back(
        {18446744073709551615ULL, "Damage", 3, std::nullopt, true, false, std::nullopt});
    // The last member, the remaining boost, is infinite. JSON has no form for infinity, and the
    // expected text below has null for it. The level of -2 must keep its sign.
    profile.labs.push_back(
        {1, true, 7, std::nullopt, -2, 1.5, std::numeric_limits<double>::infinity()});
    ProfileResearch research;
    research.id = 7;
    // NaN is the other value without a JSON form, and it is expected as null too.
    research.progress = std::numeric_limits<double>::quiet_NaN();
    research.active_slots = {1, 3};
    research.saved_date = SaveDateTime{"5", "local", std::nullopt};
    profile.research.push_back(research);
    // push_back copied the record, so the first entry keeps NaN while the second gets 0.5. The
    // pair shows that the null comes from the value and not from the field.
    research.progress = 0.5;
    profile.research.push_back(research);
    // Only the level is set, so the three other keys of the history entry must appear as null.
    profile.research_history.push_back({std::nullopt, std::nullopt, 4, std::nullopt});
    profile.save_revision = -1;
    ProfileWorkshop attack;
    attack.upgrades.push_back({0, "Damage", 10, std::nullopt, 6000});
    // A group's position is its meaning here, so an unknown group in the middle must stay as null
    // and not be dropped, which would shift the last one.
    attack.unlock_groups = {true, std::nullopt, false};
    // The groups are added as utility, attack, defense, so the sorted order expected below can't
    // come from the order of insertion.
    profile.workshop["utility"] = {};
    profile.workshop["attack"] = attack;
    profile.workshop["defense"] = {};
    profile.tool_export = ToolExport{"ab", 10, 3, std::nullopt, "2026-10-09T08:00:00+00:00"};
    profile.last_cloud_save = SaveDateTime{"r", "utc", "2024-01-01T00:00:00+00:00"};

    const json::Value written = write_profile(profile);
    EXPECT_EQ(
        json::to_compact_text(written["cards"]),
        R"([{"copies":null,"equipped":false,"id":18446744073709551615,"level":3,"mastery":null,"name":"Damage","unlocked":true}])");
    EXPECT_EQ(
        json::to_compact_text(written["labs"]),
        R"([{"active":true,"boost_remaining_seconds":null,"level":-2,"name":null,"research_id":7,"slot":1,"speed":1.5}])");
    // An empty utc inside the nested date is written as null as well, while raw and kind stay
    // texts.
    EXPECT_EQ(
        json::to_compact_text(written["research"][0]),
        R"({"active_slots":[1,3],"catalog_max":null,"id":7,"level":null,"name":null,"progress":null,"saved_date":{"kind":"local","raw":"5","utc":null}})");
    EXPECT_EQ(json::to_compact_text(written["research"][1]["progress"]), "0.5");
    EXPECT_EQ(json::to_compact_text(written["research_history"]),
              R"([{"date":null,"id":null,"level":4,"name":null}])");
    EXPECT_EQ(json::to_compact_text(written["save_revision"]), "-1");
    EXPECT_EQ(keys_of(written["workshop"]),
              (std::vector<std::string>{"attack", "defense", "utility"}));
    EXPECT_EQ(
        json::to_compact_text(written["workshop"]["attack"]),
        R"({"unlock_groups":[true,null,false],"upgrades":[{"catalog_max":6000,"id":0,"name":"Damage","saved_run_level":null,"workshop_level":10}]})");
    // The same five keys, in the same order, as the metadata object of a tool export has.
    EXPECT_EQ(
        json::to_compact_text(written["tool_export"]),
        R"({"acquired_at":"2026-10-09T08:00:00+00:00","bytes":10,"export_version":3,"exported_at":null,"sha256":"ab"})");
    EXPECT_EQ(json::to_compact_text(written["last_cloud_save"]),
              R"({"kind":"utc","raw":"r","utc":"2024-01-01T00:00:00+00:00"})");
}

TEST(WriteProfile, PassThroughGroupsAreCopies) {
    GameProfile profile;
    // The 1.0 must come out as 1.0 and not as 1: parsing and writing a passed-through group keeps
    // the difference between a float and an integer.
    profile.progression = *json::parse_json_value(R"({"coins":5,"list":[1.0,{"a":null}]})");
    const json::Value written = write_profile(profile);
    // The changes come after the writing, one at the top level and one inside the nested list. If
    // the written value shared storage with the profile, the comparison below would see 6 or
    // "changed".
    profile.progression["coins"] = 6;
    profile.progression["list"][0] = "changed";
    EXPECT_EQ(json::to_compact_text(written["progression"]),
              R"({"coins":5,"list":[1.0,{"a":null}]})");
}

TEST(SerFieldGameProfile, NullWithoutAProfile) {
    json::Value object = json::Value::object();
    // A null pointer still adds the key, with null as its value.
    ser_field_game_profile(object, "profile", nullptr);
    EXPECT_EQ(json::to_compact_text(object), R"({"profile":null})");
    // The second call uses the same key and must replace the null, after which the member is a
    // full profile object with its 32 keys.
    ser_field_game_profile(object, "profile", std::make_shared<const GameProfile>());
    EXPECT_TRUE(object["profile"].is_object());
    EXPECT_EQ(object["profile"].size(), 32u);
}

}  // namespace
}  // namespace corvane::game_profile
