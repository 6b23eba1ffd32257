// Collected fields into a profile: one table of small field objects, the provenance, the research
// slots, and the Mono saves through read_save_profile.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/profile_lists.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/nrbf/decoder.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile {
namespace {

// Follows save data from small hand-made field objects, through map_save_fields, into a
// GameProfile, and then repeats the trip with whole save files through read_save_profile. The
// helpers build the inputs: numbers makes a JSON array text, array_form wraps it as an expanded
// save array, fields_of gathers named fields, and mapped runs the mapping with fixed provenance.
// The rules under test are how long the lists get, which value types are accepted, and which
// warnings appear. Research slots are also compared with a plain walk over the labs, which serves
// as the reference.
const std::filesystem::path saves = CORVANE_SAVE_FIXTURES;

// The array form of the save expansion around the values of a JSON array text.
json::Value array_form(const std::string& values) {
    json::Value list = *json::parse_json_value(values);
    json::Value form = json::Value::object();
    // One dimension starting at index 0, the shape the mapping accepts; the tests on array forms
    // change one of these members at a time.
    form["lower_bounds"] = json::Value::array({json::json_unsigned(0)});
    form["shape"] = json::Value::array({json::json_unsigned(list.size())});
    // The list is moved last, because the shape above still needs its size.
    form["values"] = std::move(list);
    return form;
}

// Makes the value at index i equal start + i, so numbers(20, 1) holds 20 at index 19 and a test
// can tell which element was read.
std::string numbers(int count, int start = 0) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(start + i);
    return text + "]";
}

// Fixes what isn't under test: a device identity, the five-character file content "bytes", a
// serial and a time. The Provenance test checks that these values arrive in the profile.
GameProfile mapped(const json::Value& fields, std::vector<std::string> warnings = {}) {
    const Identity identity{"device-x", std::nullopt, std::nullopt, "device"};
    return map_save_fields(fields.get_ref<const json::Value::object_t&>(), identity,
                           std::move(warnings), "bytes", "SIM123", "2026-10-09T08:15:30+00:00");
}

// Assigns by key, so if a name is given twice the later value wins.
json::Value fields_of(std::initializer_list<std::pair<const char*, json::Value>> entries) {
    json::Value fields = json::Value::object();
    for (const auto& [key, value] : entries)
        fields[key] = value;
    return fields;
}

std::string compact(const json::Value& value) {
    return json::to_compact_text(value);
}

TEST(MapSaveFields, EmptyFields) {
    const GameProfile profile = mapped(json::Value::object());
    // The catalog alone sets these lengths when the save has no arrays: 40 cards, and 17, 18 and
    // 13 upgrades. The check is fatal because the next lines index into the list.
    ASSERT_EQ(profile.cards.size(), 40u);
    EXPECT_EQ(profile.cards[0].name, "Damage");
    // The catalog has an entry without a name at index 8; it stays in the list so that later cards
    // keep their ids.
    EXPECT_EQ(profile.cards[8].name, std::nullopt);
    for (const auto& card : profile.cards)
        EXPECT_TRUE(!card.level && !card.copies && !card.unlocked && !card.equipped &&
                    !card.mastery);
    EXPECT_EQ(profile.workshop.at("attack").upgrades.size(), 17u);
    EXPECT_EQ(profile.workshop.at("defense").upgrades.size(), 18u);
    EXPECT_EQ(profile.workshop.at("utility").upgrades.size(), 13u);
    EXPECT_EQ(profile.workshop.at("attack").upgrades[0].catalog_max, 6000);
    EXPECT_EQ(profile.workshop.at("utility").upgrades[12].name, "Enemy Health Level Skip");
    EXPECT_TRUE(profile.workshop.at("attack").unlock_groups.empty());
    // Unlike cards and upgrades, these lists aren't filled up from the catalog; without save data
    // they stay empty.
    EXPECT_TRUE(profile.labs.empty() && profile.research.empty() &&
                profile.research_history.empty());
    for (const json::Value* group :
         {&profile.card_presets, &profile.progression, &profile.saved_run, &profile.claims,
          &profile.modules, &profile.ultimate_weapons})
        EXPECT_EQ(*group, json::Value::object());
    // With no fields both warnings appear, card ownership first and data version second.
    EXPECT_EQ(profile.warnings, (std::vector<std::string>{std::string(kNoCardOwnershipWarning),
                                                          std::string(kDataVersionWarning)}));
}

TEST(MapSaveFields, Provenance) {
    // A cardUnlocked key silences the ownership warning even with a null value, and dataVersion 28
    // silences the other, so the warning handed in is the single one left.
    const GameProfile profile =
        mapped(fields_of({{"cardUnlocked", nullptr}, {"dataVersion", 28}}), {"first"});
    EXPECT_EQ(profile.source, "save");
    // The hash is taken over the file content handed to the mapping, not over the fields.
    EXPECT_EQ(profile.sha256, sha256_hex("bytes"));
    EXPECT_EQ(profile.compressed_bytes, 5u);
    EXPECT_EQ(profile.schema_version, 1u);
    EXPECT_EQ(profile.source_device, "SIM123");
    EXPECT_EQ(profile.acquired_at, "2026-10-09T08:15:30+00:00");
    EXPECT_EQ(profile.catalog_revision, "corvane-2026-10-09");
    EXPECT_EQ(profile.catalog_source_version, "0.11.0");
    EXPECT_EQ(profile.catalog_source, model::profile_catalog().source);
    // These counts describe the decoded file, which mapped doesn't supply. The test on mapping.dat
    // compares them with the decoder's own numbers.
    EXPECT_EQ(profile.decoded_bytes + profile.root_fields + profile.object_count, 0u);
    EXPECT_FALSE(profile.tool_export || profile.tool_export_error);
    EXPECT_EQ(profile.warnings, std::vector<std::string>{"first"});
    EXPECT_EQ(profile.identity.account_key, "device-x");
}

TEST(MapSaveFields, Cards) {
    const GameProfile profile = mapped(fields_of(
        {{"cardLevel", array_form(numbers(45))}, {"cardActive", array_form("[1,2,3,4,true]")}}));
    // The save has 45 levels against 40 catalog cards, and the longer one sets the length. Cards
    // 40 to 44 take their id from the index and have no name.
    ASSERT_EQ(profile.cards.size(), 45u);
    EXPECT_EQ(profile.cards[40].name, std::nullopt);
    EXPECT_EQ(profile.cards[44].id, 44u);
    EXPECT_EQ(profile.cards[44].level, 44);
    // cardActive holds 1, 2, 3, 4, true. Numbers don't count as booleans, so index 3 is empty and
    // index 4 is true.
    EXPECT_EQ(profile.cards[4].equipped, true);
    EXPECT_EQ(profile.cards[3].equipped, std::nullopt);

    const GameProfile odd =
        mapped(fields_of({{"cardLevel", array_form("[12.0,-1,18446744073709551615]")}}));
    // A level must be an integer that fits a signed 64-bit value: 12.0 is a float and 2^64 - 1 is
    // too large, so both become empty, while -1 is kept.
    EXPECT_EQ(odd.cards[0].level, std::nullopt);
    EXPECT_EQ(odd.cards[1].level, -1);
    EXPECT_EQ(odd.cards[2].level, std::nullopt);
}

TEST(MapSaveFields, LabsAndResearch) {
    const GameProfile labs =
        mapped(fields_of({{"labResearchInt", array_form("[-5,2.0,7,18446744073709551615]")},
                          {"labActiveBool", array_form("[true,true,true,true]")},
                          {"researchLevel", array_form(numbers(10))}}));
    ASSERT_EQ(labs.labs.size(), 4u);
    // The ids -5 and 2.0 aren't unsigned integers, so these slots lose id, name and level but keep
    // their place and their active flag.
    for (int slot : {0, 1}) {
        EXPECT_FALSE(labs.labs[slot].research_id || labs.labs[slot].name || labs.labs[slot].level);
        EXPECT_EQ(labs.labs[slot].active, true);
    }
    EXPECT_EQ(labs.labs[2].research_id, 7u);
    // The level is looked up by research id: researchLevel holds 0 to 9, and index 7 holds 7.
    EXPECT_EQ(labs.labs[2].level, 7);
    EXPECT_EQ(labs.labs[2].name, "");  // research 7's catalog name is the empty text
    // A research id is unsigned, so 2^64 - 1 is a valid id here, though the same number was
    // refused as a card level. It lies past the catalog and the levels, so name and level stay
    // empty.
    EXPECT_EQ(labs.labs[3].research_id, 18446744073709551615ULL);
    EXPECT_FALSE(labs.labs[3].name || labs.labs[3].level);
    EXPECT_EQ(labs.research.size(), 10u);
    // Slots count from 0, and slot 2 is the one that holds research 7.
    EXPECT_EQ(labs.research[7].active_slots, (std::vector<std::uint64_t>{2}));

    const GameProfile slots =
        mapped(fields_of({{"labResearchInt", array_form("[3,3,3,3]")},
                          {"labActiveBool", array_form("[true,false,true,null]")},
                          {"researchLevel", array_form("[1,2,3,4]")}}));
    // All four slots hold research 3, but false and null don't count as active, which leaves slots
    // 0 and 2.
    EXPECT_EQ(slots.research[3].active_slots, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(slots.research[0].active_slots.empty());

    const GameProfile boost =
        mapped(fields_of({{"labSpeedUpRemainingSeconds", array_form(numbers(6))},
                          {"labActiveBool", array_form("[true,true,true,true,true]")},
                          {"labResearchInt", array_form(numbers(5))},
                          {"labSpeedUpSpeed", array_form(numbers(5))}}));
    // The remaining seconds have six elements and the other arrays five. The extra one doesn't
    // create a sixth lab.
    EXPECT_EQ(boost.labs.size(), 5u);

    const GameProfile progress = mapped(fields_of(
        {{"researchLevel", array_form(numbers(5))},
         {"researchPercentComplete", array_form(R"([1.0,1.5,-0.1,0,{"$float":"NaN"}])")}}));
    ASSERT_EQ(progress.research.size(), 5u);
    // Progress is accepted from 0 to 1 with both ends included, and the integer 0 becomes 0.0.
    // Values outside the range and the marked NaN become empty, but the entry stays in the list.
    EXPECT_EQ(progress.research[0].progress, 1.0);
    EXPECT_EQ(progress.research[1].progress, std::nullopt);
    EXPECT_EQ(progress.research[2].progress, std::nullopt);
    EXPECT_EQ(progress.research[3].progress, 0.0);
    EXPECT_EQ(progress.research[4].progress, std::nullopt);
    EXPECT_EQ(progress.research[0].name, "Damage");
    EXPECT_EQ(progress.research[0].catalog_max, 100);
}

TEST(MapSaveFields, Warnings) {
    // The fields are taken by value, so setting cardUnlocked changes a copy. It removes the
    // ownership warning and leaves the data version as the thing observed.
    const auto warned = [](json::Value fields) {
        fields["cardUnlocked"] = nullptr;
        const auto warnings = mapped(fields).warnings;
        return std::find(warnings.begin(), warnings.end(), kDataVersionWarning) != warnings.end();
    };
    EXPECT_FALSE(warned(fields_of({{"dataVersion", 28}})));
    // The type matters as well as the value: 28.0 and "28" warn just as a missing version does.
    EXPECT_TRUE(warned(fields_of({{"dataVersion", 28.0}})));
    EXPECT_TRUE(warned(fields_of({{"dataVersion", "28"}})));
    EXPECT_TRUE(warned(json::Value::object()));
    EXPECT_EQ(mapped(fields_of({{"cardUnlocked", nullptr}, {"dataVersion", 28}})).warnings.size(),
              0u);
}

TEST(MapSaveFields, ArrayFormsAndHistory) {
    // Each form breaks one rule: two dimensions, a first index of 1, or values that aren't an
    // array.
    json::Value two_d = array_form("[1,2,3,4,5,6]");
    two_d["shape"] = json::Value::array({2, 3});
    json::Value offset = array_form("[1]");
    offset["lower_bounds"] = json::Value::array({1});
    json::Value not_values = array_form("[1]");
    not_values["values"] = 5;
    for (const json::Value* form : {&two_d, &offset, &not_values}) {
        const GameProfile profile =
            mapped(fields_of({{"cardLevel", *form}, {"researchLevel", *form}}));
        // A form that breaks a rule counts as absent as a whole. Not even its first element is
        // used, so cards fall back to the 40 catalog entries and research stays empty.
        EXPECT_EQ(profile.cards.size(), 40u);
        EXPECT_FALSE(profile.cards[0].level);
        EXPECT_TRUE(profile.research.empty());
    }

    const GameProfile history = mapped(
        fields_of({{"completedLabs",
                    *json::parse_json_value(R"([{"fields":{"LabNumber":3,"Level":5}},7,{}])")}}));
    // Entries that can't be read keep their place with empty members, so three entries in give
    // three entries out.
    ASSERT_EQ(history.research_history.size(), 3u);
    EXPECT_EQ(history.research_history[0].id, 3u);
    EXPECT_EQ(history.research_history[0].name, "Range");
    EXPECT_EQ(history.research_history[0].level, 5);
    EXPECT_FALSE(history.research_history[0].date);
    for (int i : {1, 2})
        EXPECT_FALSE(history.research_history[i].id || history.research_history[i].name ||
                     history.research_history[i].level || history.research_history[i].date);
    // The history is read from a plain list, so the array form that other fields need gives
    // nothing here.
    EXPECT_TRUE(mapped(fields_of({{"completedLabs", array_form("[1]")}})).research_history.empty());
}

TEST(MapSaveFields, WorkshopScalarsAndGroups) {
    const GameProfile profile =
        mapped(fields_of({{"upgradeLevel", array_form(numbers(20, 1))},
                          {"upgradeWorkshopLevel", array_form(numbers(17, 10))},
                          {"upgradeTierUnlocked", array_form("[true,0,null,false]")},
                          {"versionNumber", array_form("[3]")},
                          {"slotsUnlocked", 12},
                          {"coins", 5},
                          {"weekMonday", *json::parse_json_value(R"({"$datetime_raw":7})")},
                          {"labLevel", array_form("[1]")}}));
    const auto& attack = profile.workshop.at("attack");
    // The attack catalog has 17 upgrades and upgradeLevel has 20 values, so the list grows to 20.
    ASSERT_EQ(attack.upgrades.size(), 20u);
    EXPECT_EQ(attack.upgrades[16].name, "Rend Armor Mult");
    // Index 17 is past both the catalog and the 17 workshop levels, so name, maximum and workshop
    // level are empty while the saved run's level still exists.
    EXPECT_FALSE(attack.upgrades[17].name || attack.upgrades[17].catalog_max ||
                 attack.upgrades[17].workshop_level);
    EXPECT_EQ(attack.upgrades[19].saved_run_level, 20);
    EXPECT_EQ(attack.upgrades[0].workshop_level, 10);
    // The 0 isn't a boolean and gives the same empty entry as null; the position of false is kept.
    EXPECT_EQ(attack.unlock_groups,
              (std::vector<std::optional<bool>>{true, std::nullopt, std::nullopt, false}));
    // versionNumber arrives as an array where a single integer is needed, so the version stays
    // empty.
    EXPECT_EQ(profile.save_version, std::nullopt);
    EXPECT_EQ(profile.card_slots, 12);
    EXPECT_EQ(compact(profile.progression), R"({"coins":5})");
    // Groups passed through as JSON have their raw dates turned into text on the way.
    EXPECT_EQ(compact(profile.claims), R"({"weekMonday":{"$datetime_raw":"7"}})");
    const std::string written = compact(write_profile(profile));
    // Searches the whole written profile, since labLevel must not turn up in some other group
    // either.
    EXPECT_EQ(written.find("labLevel"), std::string::npos);
}

// The slot lists built in one pass equal the Part's walk over the labs, id by id.
TEST(BuildProfileResearch, ActiveSlotsEqualTheWalk) {
    // Compares two implementations with the reference walk: the lists made by
    // build_profile_research and the lookup of a single id by research_active_slots.
    const auto check = [](const std::vector<ProfileLab>& labs, std::size_t research_count) {
        json::Value fields = json::Value::object();
        std::string levels = numbers(static_cast<int>(research_count));
        // Kept as a named local because values refers into it and must stay valid through the call
        // below.
        const auto level_form = array_form(levels);
        const auto& values = level_form["values"].get_ref<const json::Value::array_t&>();
        const auto research =
            build_profile_research(fields.get_ref<const json::Value::object_t&>(),
                                   model::profile_catalog(), {values.data(), values.size()}, labs);
        ASSERT_EQ(research.size(), research_count);
        for (std::size_t k = 0; k < research_count; ++k) {
            std::vector<std::uint64_t> walk;
            for (const auto& lab : labs) {
                // An empty optional equals neither true nor a number, so labs with an unknown
                // state or no research drop out without a separate test.
                if (lab.active == true && lab.research_id == k)
                    walk.push_back(lab.slot);
            }
            ASSERT_EQ(research[k].active_slots, walk) << "research " << k;
            ASSERT_EQ(research_active_slots(labs, k), walk) << "research " << k;
        }
    };
    const auto lab = [](std::uint64_t slot, std::optional<bool> active,
                        std::optional<std::uint64_t> id) {
        ProfileLab made;
        made.slot = slot;
        made.active = active;
        made.research_id = id;
        return made;
    };
    check({}, 3);
    // Covers two active labs on one research, an inactive and an unknown one, a lab without
    // research, and id 99 past the three entries. Research 1 gets slots 0 and 4, research 0 gets
    // slot 6, and research 2 gets none.
    check({lab(0, true, 1), lab(1, false, 1), lab(2, std::nullopt, 1), lab(3, true, std::nullopt),
           lab(4, true, 1), lab(5, true, 99), lab(6, true, 0)},
          3);
    std::vector<ProfileLab> many;
    for (std::uint64_t slot = 0; slot < 2000; ++slot)
        many.push_back(lab(slot, slot % 3 != 0, (slot * 7919) % 2000));
    check(many, 2000);
}

TEST(NormalizeLabEntry, LowerCaseKeysWin) {
    const auto entries = *json::parse_json_value(
        R"([{"labNumber":null,"LabNumber":4},{"LabNumber":4,"level":2},5])");
    const auto& list = entries.get_ref<const json::Value::array_t&>();
    // The presence of the lower-case key decides, not its value: in the first entry its null beats
    // the 4. The second entry mixes both spellings, and the third isn't an object, yet it still
    // yields an entry of nulls.
    EXPECT_EQ(compact(normalize_lab_entry({list.data(), list.size()})),
              R"([{"fields":{"DateCompleted":null,"LabNumber":null,"Level":null}},)"
              R"({"fields":{"DateCompleted":null,"LabNumber":4,"Level":2}},)"
              R"({"fields":{"DateCompleted":null,"LabNumber":null,"Level":null}}])");
}

// Records a failed read and returns an empty profile. A fatal assertion can't be used in a
// function that returns a value, so the calling test goes on and its own checks fail as well.
GameProfile read_fixture(const char* name, const char* serial = "SIM123") {
    const auto profile =
        read_save_profile(test::read_file(saves / name), serial, "2026-10-09T08:15:30+00:00");
    if (!profile)
        ADD_FAILURE() << name << ": " << profile.error();
    return profile ? *profile : GameProfile{};
}

TEST(ReadSaveProfile, MappingFixture) {
    const GameProfile profile = read_fixture("mapping.dat");
    EXPECT_TRUE(profile.warnings.empty()) << compact(json::Value(profile.warnings));
    ASSERT_EQ(profile.cards.size(), 45u);
    EXPECT_EQ(profile.cards[0].level, 0);
    EXPECT_EQ(profile.cards[0].copies, 0);
    EXPECT_TRUE(profile.cards[0].unlocked == true && profile.cards[0].equipped == true &&
                profile.cards[0].mastery == true);
    EXPECT_EQ(profile.cards[8].name, std::nullopt);
    // The levels reach index 44 but the other card arrays are shorter, so this card has a level
    // and nothing else.
    EXPECT_EQ(profile.cards[44].level, 2);
    EXPECT_FALSE(profile.cards[44].copies || profile.cards[44].unlocked ||
                 profile.cards[44].equipped || profile.cards[44].mastery);
    ASSERT_EQ(profile.labs.size(), 5u);
    EXPECT_EQ(profile.labs[0].research_id, 7u);
    EXPECT_EQ(profile.labs[0].active, true);
    EXPECT_EQ(profile.labs[0].speed, 1.5);
    EXPECT_EQ(profile.labs[0].boost_remaining_seconds, 120.5);
    EXPECT_EQ(profile.labs[0].level, 7);
    EXPECT_EQ(profile.labs[1].research_id, std::nullopt);
    ASSERT_EQ(profile.research.size(), 260u);
    // Two active labs share research 7, and the slots are listed in ascending order.
    EXPECT_EQ(profile.research[7].active_slots, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(profile.research[12].active_slots, (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(profile.research[0].active_slots.empty());
    EXPECT_EQ(profile.research[7].progress, 0.5);
    EXPECT_EQ(profile.research[8].progress, std::nullopt);
    // Writing the dates through the field writer compares raw, kind and utc in one text. The first
    // raw value is 2^62 plus the ticks of 2025-03-01T08:00; the second is 0, which has no UTC kind
    // and therefore no time.
    json::Value dates = json::Value::object();
    ser_field_save_date(dates, "0", profile.research[0].saved_date);
    ser_field_save_date(dates, "1", profile.research[1].saved_date);
    EXPECT_EQ(
        compact(dates),
        R"({"0":{"kind":"utc","raw":"5250450146427387904","utc":"2025-03-01T08:00:00+00:00"},)"
        R"("1":{"kind":"unspecified","raw":"0","utc":null}})");
    ASSERT_EQ(profile.research_history.size(), 1u);
    EXPECT_EQ(profile.research_history[0].id, 3u);
    EXPECT_EQ(profile.research_history[0].level, 5);
    EXPECT_EQ(profile.research_history[0].date->utc, "2025-02-01T00:00:00+00:00");
    EXPECT_EQ(profile.workshop.at("attack").upgrades.size(), 20u);
    EXPECT_EQ(profile.last_cloud_save->utc, "2024-01-01T00:00:00.123456700+00:00");
    // Larger than a 32-bit integer can hold, so the whole path must carry 64 bits.
    EXPECT_EQ(profile.save_revision, 9876543210LL);
    EXPECT_EQ(profile.identity.player_id, "7AB3C9D1E2F3");
    EXPECT_EQ(profile.identity.display_name, "Player One");

    // Decodes the same file a second time so that the expected counts come from the decoder and
    // not from fixed numbers that would change with the fixture.
    const auto decoded = nrbf::decode_player_save(test::read_file(saves / "mapping.dat"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(profile.decoded_bytes, decoded->decoded_bytes);
    EXPECT_EQ(profile.root_fields, decoded->root->member_count());
    EXPECT_EQ(profile.object_count, decoded->objects.size());
    // The hash covers the compressed file as it was read, not the decoded content.
    EXPECT_EQ(profile.sha256, sha256_hex(test::read_file(saves / "mapping.dat")));
}

TEST(ReadSaveProfile, WarningsAndFailures) {
    const GameProfile no_id = read_fixture("no-player-id.dat");
    // The order is part of the check: the missing player id comes first, then card ownership where
    // it applies, then the data version, as minimal.dat shows with all three.
    EXPECT_EQ(no_id.warnings, (std::vector<std::string>{std::string(kNoPlayerIdWarning),
                                                        std::string(kDataVersionWarning)}));
    // Without a player id the identity falls back to the device.
    EXPECT_EQ(no_id.identity.scope, "device");
    EXPECT_EQ(read_fixture("minimal.dat").warnings,
              (std::vector<std::string>{std::string(kNoPlayerIdWarning),
                                        std::string(kNoCardOwnershipWarning),
                                        std::string(kDataVersionWarning)}));
    // Two stages of refusal: text that isn't gzip stops before decoding, while the second file is
    // turned down for the class of its root object.
    EXPECT_EQ(read_save_profile("garbage", "S", "t").error(),
              "Expected gzip-compressed playerInfo.dat");
    EXPECT_EQ(read_save_profile(test::read_file(saves / "wrong-root.dat"), "S", "t").error(),
              "Save root is not SaveLoad+PlayerData");
}

}  // namespace
}  // namespace corvane::game_profile
