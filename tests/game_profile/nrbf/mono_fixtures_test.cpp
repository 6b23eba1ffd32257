// The saves Mono's BinaryFormatter wrote (tests/fixtures/game_profile/saves): decoded, collected,
// and the builder's copy of full.dat held to them.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "game_profile/nrbf/gzip_member.hpp"
#include "json/value.hpp"
#include "support/game_profile/realistic_save.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile::nrbf {
namespace {

const std::filesystem::path fixtures = CORVANE_SAVE_FIXTURES;

std::string fixture(const char* name) {
    return test::read_file(fixtures / name);
}

// ASSERT macros need a function returning void, so a failure is recorded with ADD_FAILURE and an
// empty save is returned. Callers therefore assert `save.root` before they use it.
DecodedSave decoded_fixture(const char* name) {
    auto save = decode_player_save(fixture(name));
    if (!save)
        ADD_FAILURE() << name << ": " << save.error();
    return save ? std::move(*save) : DecodedSave{};
}

// Keeps the order in which the root visits its members. FullSaveFields compares it with a sorted
// list, so that visit has to run in name order.
std::vector<std::string> root_member_names(const DecodedSave& save) {
    std::vector<std::string> names;
    save.root->for_each_member(
        [&](const std::string& name, const SaveValue&) { names.push_back(name); });
    return names;
}

std::string compact(const json::Value& value) {
    return json::to_compact_text(value);
}

// The JSON form of one root member outside the collected fields.
std::string expanded_member(DecodedSave& save, std::string_view name) {
    // The path begins with the root's id because the member is expanded as if reached from the
    // root. The save is not const: expansion adds to its running count of produced text.
    SavePath path{save.root_id};
    // The name must belong to the root, since the pointer from the lookup is dereferenced
    // directly.
    const auto value = expand_save_value(save, *save.root->find_member(name), path, 0);
    return value ? compact(*value) : value.error();
}

TEST(MonoFixtures, FullSaveFields) {
    DecodedSave save = decoded_fixture("full.dat");
    ASSERT_TRUE(save.root);
    // The root must hold exactly the collected names and the twelve extras, so a field missing
    // from either side shows up here.
    std::vector<std::string> expected_members(SAVE_FIELD_NAMES.begin(), SAVE_FIELD_NAMES.end());
    for (const char* extra : {"boxed", "prestige", "grade", "playTime", "bestRarity", "misc",
                              "manyNulls", "offsetArray", "module", "sharedA", "sharedB", "runs"})
        expected_members.push_back(extra);
    std::sort(expected_members.begin(), expected_members.end());
    EXPECT_EQ(root_member_names(save), expected_members);

    // Collection takes the listed names only; the extras stay in the save and are expanded one by
    // one in FullSaveOtherMembers.
    const auto fields = collect_save_fields(save, SAVE_FIELD_NAMES);
    ASSERT_TRUE(fields) << fields.error();
    EXPECT_EQ(fields->size(), 72u);
    // The rows fix the JSON form of each kind of value. A 32-bit 0.1 widens to
    // 0.10000000149011612. Arrays carry bounds and shape with their values, while lists become
    // plain JSON arrays. weekMonday is 2^63 plus 639267552000000000, the number
    // guildChestClaimedWeek holds: the raw form keeps the top bits that mark the kind of time, so
    // it needs an unsigned 64-bit integer.
    const struct {
        const char* name;
        std::string json;
    } rows[] = {
        {"playfabID", R"("7AB3C9D1E2F3")"},
        {"dataVersion", "28"},
        {"demonTimer", "0.10000000149011612"},
        {"lastCloudSaveTime", R"({"$datetime_raw":5250082658428622471})"},
        {"weekMonday", R"({"$datetime_raw":9862639588854775808})"},
        {"guildChestClaimedWeek", R"({"$datetime_raw":639267552000000000})"},
        {"slotPresetCardInt", R"({"lower_bounds":[0,0],"shape":[2,3],"values":[1,2,3,4,5,6]})"},
        {"presetName", R"({"lower_bounds":[0],"shape":[4],"values":["Farm",null,"Push",null]})"},
        {"completedLabs",
         R"([{"fields":{"DateCompleted":{"$datetime_raw":5250425666427387904},"LabNumber":3,"Level":5},"type":"CompletedLab"}])"},
        {"completedMissionsThisWeek", "[1,2,3]"},
        {"coins", "9876543210"},
        {"cash", "5.5e+09"},
        {"labSpeedUpSpeed", R"({"lower_bounds":[0],"shape":[4],"values":[1.5,2.0,1.0,1.0]})"},
        {"slotPresetCardAssignedBool",
         R"({"lower_bounds":[0],"shape":[2],"values":[{"lower_bounds":[0],"shape":[2],"values":[true,false]},{"lower_bounds":[0],"shape":[3],"values":[false,true,true]}]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stops at a missing field with the row's name in the trace, before the lookup below
        // relies on it.
        ASSERT_TRUE(fields->contains(row.name));
        EXPECT_EQ(compact((*fields)[row.name]), row.json);
    }
    // The text the collection produced is a small part of its bound.
    EXPECT_LT(save.expansion_text_bytes, max_expansion_text_bytes / 100);
}

TEST(MonoFixtures, FullSaveOtherMembers) {
    DecodedSave save = decoded_fixture("full.dat");
    ASSERT_TRUE(save.root);
    const SaveValue* module = save.root->find_member("module");
    // The member holds a reference, and that object's id is what `$cycle` must print when `Linked`
    // leads back to it. The id is read from the save so that the expectation does not depend on
    // how the writer numbered objects.
    ASSERT_EQ(module->kind(), SaveKind::reference);
    const std::string module_id = std::to_string(module->reference_id());
    // A character becomes UTF-8 text, here the three bytes of the euro sign. 126,000,000,000 ticks
    // of 100 ns are 3.5 hours. The array starting at index 5 keeps that lower bound, and two
    // members sharing one string each expand to the full text.
    const struct {
        const char* name;
        std::string json;
    } rows[] = {
        {"boxed", "42"},
        {"prestige", R"("12.5")"},
        {"grade", "\"\xE2\x82\xAC\""},
        {"playTime", R"({"$timespan_ticks":126000000000})"},
        {"bestRarity", R"({"fields":{"value__":2},"type":"Rarity"})"},
        {"offsetArray", R"({"lower_bounds":[5],"shape":[3],"values":[7,8,9]})"},
        {"module",
         R"({"fields":{"Linked":{"$cycle":)" + module_id + R"(},"name":"Core"},"type":"Module"})"},
        {"sharedA", R"("shared text")"},
        {"sharedB", R"("shared text")"},
        {"misc", R"({"lower_bounds":[0],"shape":[3],"values":[1,"x",null]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(expanded_member(save, row.name), row.json);
    }
    SavePath path{save.root_id};
    const auto nulls = expand_save_value(save, *save.root->find_member("manyNulls"), path, 0);
    ASSERT_TRUE(nulls) << nulls.error();
    // 600 nulls are more than a run with a one-byte count can cover, so the array depends on
    // longer or repeated runs being expanded correctly.
    ASSERT_EQ((*nulls)["values"].size(), 600u);
    for (const auto& value : (*nulls)["values"])
        EXPECT_TRUE(value.is_null());
    const auto runs = expand_save_value(save, *save.root->find_member("runs"), path, 0);
    ASSERT_TRUE(runs) << runs.error();
    EXPECT_EQ(runs->size(), 10u);
}

TEST(MonoFixtures, OtherSaves) {
    DecodedSave no_id = decoded_fixture("no-player-id.dat");
    ASSERT_TRUE(no_id.root);
    const auto no_id_fields = collect_save_fields(no_id, SAVE_FIELD_NAMES);
    ASSERT_TRUE(no_id_fields) << no_id_fields.error();
    EXPECT_TRUE((*no_id_fields)["playfabID"].is_null());
    EXPECT_EQ(compact((*no_id_fields)["dataVersion"]), "27");

    DecodedSave minimal = decoded_fixture("minimal.dat");
    ASSERT_TRUE(minimal.root);
    const auto minimal_fields = collect_save_fields(minimal, SAVE_FIELD_NAMES);
    ASSERT_TRUE(minimal_fields) << minimal_fields.error();
    // Fields the save lacks are left out of the result instead of appearing as null.
    EXPECT_EQ(compact(*minimal_fields), R"({"coins":9876543210,"userName":"Tester"})");

    // The root's class name is checked as part of decoding, so such a save fails before any field
    // is collected.
    const auto wrong_root = decode_player_save(fixture("wrong-root.dat"));
    ASSERT_FALSE(wrong_root);
    EXPECT_EQ(wrong_root.error(), "Save root is not SaveLoad+PlayerData");
    // The first member is not accepted on its own: data after it fails the file.
    const auto two_members = decode_player_save(fixture("two-members.dat"));
    ASSERT_FALSE(two_members);
    EXPECT_EQ(two_members.error(), "Trailing compressed save data");
}

// The builder's realistic save is full.dat as Mono writes it, so sizes made from it stand for real
// saves.
TEST(MonoFixtures, RealisticSaveIsTheFullFixture) {
    DecodedSave mono = decoded_fixture("full.dat");
    auto built = decode_nrbf_content(test::realistic_player_save(10));
    ASSERT_TRUE(built) << built.error();
    ASSERT_TRUE(mono.root);
    // Names and fields are compared ahead of the raw bytes because their difference is readable
    // when the builder drifts from the fixture.
    EXPECT_EQ(root_member_names(*built), root_member_names(mono));
    const auto mono_fields = collect_save_fields(mono, SAVE_FIELD_NAMES);
    const auto built_fields = collect_save_fields(*built, SAVE_FIELD_NAMES);
    ASSERT_TRUE(mono_fields && built_fields);
    EXPECT_EQ(compact(*built_fields), compact(*mono_fields));

    // The comparison is made on inflated content, as two gzip writers may pack equal content into
    // different bytes.
    const auto content = inflate_gzip_member(fixture("full.dat"), max_decoded_save_bytes);
    ASSERT_TRUE(content);
    // The strictest check: the built stream equals Mono's byte for byte, including object ids and
    // record order, which the JSON comparison cannot see.
    EXPECT_EQ(test::realistic_player_save(10), content->content);
}

TEST(MonoFixtures, RegenerateToTheSameContent) {
    // The shell lookup succeeds only if both tools are found; otherwise the test is reported as
    // skipped, not passed.
    if (std::system("command -v mcs >/dev/null 2>&1 && command -v mono >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mcs and mono are not on PATH: the fixtures are not regenerated";
    test::TempDir out;
    // The quotes keep a path with spaces as one argument. The script gets a temporary folder, so
    // the committed fixtures stay as they are.
    const std::string command =
        "'" + (fixtures / "make-saves.sh").string() + "' '" + out.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name :
         {"full.dat", "no-player-id.dat", "minimal.dat", "wrong-root.dat", "mapping.dat"}) {
        SCOPED_TRACE(name);
        // Both sides are inflated so that a different compressor does not count as a change.
        const auto committed = inflate_gzip_member(fixture(name), max_decoded_save_bytes);
        const auto made = inflate_gzip_member(test::read_file(out / name), max_decoded_save_bytes);
        ASSERT_TRUE(committed && made);
        EXPECT_EQ(made->content, committed->content);
    }
    // The export is plain JSON with no compression around it, so here the file bytes themselves
    // must match.
    EXPECT_EQ(test::read_file(out / "mapping-export.json"),
              test::read_file(fixtures / "../exports/mapping-export.json"));
}

}  // namespace
}  // namespace corvane::game_profile::nrbf
