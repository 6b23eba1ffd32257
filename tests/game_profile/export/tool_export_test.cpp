// The tool export readers: one table of documents through the checks in their order, the mapping
// of keys and arrays onto the save field names, the record's digest and size, and the bound on
// the values a profile is built from.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::game_profile {
namespace {

// Each read takes this time as an argument, and the tests expect it back unchanged in acquired_at.
constexpr std::string_view acquired = "2026-10-09T08:15:30+00:00";
// The UTF-8 byte-order mark, three bytes. It is a std::string so that the rows can join several
// marks with +.
const std::string bom = "\xEF\xBB\xBF";

// A document with ExportVersion 1 and the members' text.
std::string with_version(const std::string& members) {
    // Without members there must be no comma, since {"ExportVersion":1,} is not JSON. An empty
    // argument gives the 19 bytes {"ExportVersion":1}.
    return R"({"ExportVersion":1)" + (members.empty() ? "" : "," + members) + "}";
}

// The object around the arrays counts as a level too, so the depth is count + 1: 126 arrays make
// the 127 levels that still read, and 127 arrays make the 128 that are refused.
std::string nested_arrays(int count) {
    return with_version(R"("deep":)" + std::string(count, '[') + std::string(count, ']'));
}

// Builds the array as text, so zeros(3) is [0,0,0] and takes 2 * count + 1 bytes for a count above
// zero. A large count is therefore also a large document.
std::string zeros(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",0" : "0";
    return text + "]";
}

// Reaches an exact size with trailing spaces, which JSON allows after the value, so that size is
// the one thing that can fail. The size must be at least 19, the length of the bare document, or
// the unsigned subtraction wraps.
std::string padded(std::size_t size) {
    std::string text = with_version("");
    text.append(size - text.size(), ' ');
    return text;
}

// Values are compared as text. The expected texts list keys in byte order whatever the order in
// the document, so a new row has to be written that way.
std::string compact(const json::Value& value) {
    return json::to_compact_text(value);
}

// The error of read_tool_export_profile, or "reads".
std::string outcome(const std::string& bytes) {
    // Success becomes the word the tables use, so that one string comparison covers rows that read
    // and rows that fail.
    auto profile = read_tool_export_profile(bytes, "SIM123", acquired);
    return profile ? "reads" : profile.error();
}

// Every document goes through the profile reader and the record reader, which must agree on the
// outcome. Documents with two faults fix the order of the checks: the one with FF in ExportVersion
// reports the encoding and not the version, and "[1" reports incomplete text and not a wrong
// top-level type.
TEST(ToolExportChecks, EachDocumentMeetsItsCheck) {
    const std::string incomplete(kToolExportIncomplete);
    const std::string no_version(kToolExportNoVersion);
    const std::string not_object(kToolExportNotObject);
    // The sizes sit on both sides of 16 * 1024 * 1024 = 16,777,216 bytes. Byte-order marks are
    // skipped at the very start, however many, but not after a space. ExportVersion has to be an
    // integer in the document's own spelling: -2 passes, while 3.0 fails although its value is
    // whole, and 2^64-1 fails because it exceeds a signed 64-bit integer.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"exactly 16 MiB", padded(16'777'216), "reads"},
        {"one byte more", padded(16'777'217), std::string(kToolExportTooLarge)},
        {"FF in a string", with_version("\"userName\":\"\xFF\""), std::string(kToolExportNotUtf8)},
        {"overlong C0 80", with_version("\"userName\":\"\xC0\x80\""),
         std::string(kToolExportNotUtf8)},
        {"three byte-order marks", bom + bom + bom + with_version(""), "reads"},
        {"a space then a byte-order mark", " " + bom + with_version(""), incomplete},
        {"an array", "[]", not_object},
        {"a number", "5", not_object},
        {"a text", "\"x\"", not_object},
        {"a lone brace", "{", incomplete},
        {"a stray letter after", "{} x", incomplete},
        {"a number out of range", R"({"ExportVersion":1,"a":1e400})", incomplete},
        {"127 levels", nested_arrays(126), "reads"},
        {"128 levels", nested_arrays(127), incomplete},
        {"ExportVersion -2", R"({"ExportVersion":-2})", "reads"},
        {"ExportVersion as text", R"({"ExportVersion":"3"})", no_version},
        {"ExportVersion 3.5", R"({"ExportVersion":3.5})", no_version},
        {"ExportVersion 3.0", R"({"ExportVersion":3.0})", no_version},
        {"ExportVersion 2^64-1", R"({"ExportVersion":18446744073709551615})", no_version},
        {"ExportVersion null", R"({"ExportVersion":null})", no_version},
        {"ExportVersion missing", R"({"cardLevel":[1]})", no_version},
        {"exportVersion only", R"({"exportVersion":3})", no_version},
        {"the UTF-8 check before the version", "{\"ExportVersion\":\"\xFF\"}",
         std::string(kToolExportNotUtf8)},
        {"an unclosed array", "[1", incomplete},
    };
    for (const auto& row : rows) {
        // All rows share the same expectations, so a failure is told apart by the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(row.bytes), row.expected);
        auto meta = read_tool_export_meta(row.bytes, acquired);
        EXPECT_EQ(meta ? std::string("reads") : meta.error(), row.expected);
        // validate_tool_export_text stops before the version check.
        if (row.expected != no_version) {
            auto document = validate_tool_export_text(row.bytes);
            EXPECT_EQ(document ? std::string("reads") : document.error(), row.expected);
        }
    }
}

// Skipping marks applies to the start of the document. Inside a string the same three bytes are
// content, so userName comes back as four bytes, the mark and then x.
TEST(ToolExportChecks, AByteOrderMarkInsideAStringIsKept) {
    auto document = validate_tool_export_text(with_version("\"userName\":\"" + bom + "x\""));
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ((*document)["userName"], bom + "x");
}

// The record describes the bytes as handed in, before a leading mark is skipped, so the digest
// matches one taken of the same bytes elsewhere.
TEST(ToolExportMeta, RecordOfTheBytesAsRead) {
    // exported_at_member is raw JSON put after the colon, which is why the texts carry their own
    // quotes and 5 and null do not.
    const struct {
        const char* name;
        std::string exported_at_member;
        std::optional<std::string> exported_at;
    } rows[] = {
        {"a date", R"("2026-10-09T08:00:00Z")", "2026-10-09T08:00:00Z"},
        {"an offset kept unchanged", R"("2026-10-09T10:00:00.5+02:00")",
         "2026-10-09T10:00:00.5+02:00"},
        {"no date", R"("yesterday")", std::nullopt},
        {"a number", "5", std::nullopt},
        {"null", "null", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The mark in front makes the check sharp: a digest or size taken after skipping it would
        // differ, the size by three bytes.
        const std::string bytes =
            bom + R"({"ExportVersion":-2,"ExportedAt":)" + row.exported_at_member + "}";
        auto meta = read_tool_export_meta(bytes, acquired);
        ASSERT_TRUE(meta) << meta.error();
        EXPECT_EQ(meta->sha256, sha256_hex(bytes));
        EXPECT_EQ(meta->bytes, bytes.size());
        EXPECT_EQ(meta->export_version, -2);
        // The date is kept as written, so an offset of +02:00 is not turned into UTC. A member
        // that is no date leaves the field empty and does not fail the read.
        EXPECT_EQ(meta->exported_at, row.exported_at);
        EXPECT_EQ(meta->acquired_at, acquired);
    }
    // A document without any ExportedAt is treated like one with an unusable date.
    auto meta = read_tool_export_meta(R"({"ExportVersion":7})", acquired);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->exported_at, std::nullopt);
}

// Calls the mapping directly, without the version check, so most rows can leave ExportVersion out.
// A key is kept if it is a save field name once its first letter is lowered: CardLevel becomes
// cardLevel, while cardlevel and Card_Level match nothing and are dropped.
TEST(ToolExportFields, KeysAndArraysMapOntoTheSaveFields) {
    // When two keys land on one field, the later in byte order wins. "C" is 0x43 and "c" is 0x63,
    // so cardLevel replaces CardLevel. In a completed lab the same rule lets labNumber null
    // replace LabNumber 1, and the element 7, which is no object, becomes a lab with three null
    // fields. The array form describes the outer array alone: [[1],[2]] has shape [2]. An array
    // with an object directly in it stays plain.
    const struct {
        const char* name;
        std::string document;
        std::string fields;
    } rows[] = {
        {"first capital lowered, arrays in the array form",
         R"({"ExportVersion":1,"CardLevel":[3,4],"cardCount":[1]})",
         R"({"cardCount":{"lower_bounds":[0],"shape":[1],"values":[1]},)"
         R"("cardLevel":{"lower_bounds":[0],"shape":[2],"values":[3,4]}})"},
        {"unknown spellings dropped",
         R"({"cardlevel":[1],"Card_Level":[2],"":3,"PlayfabID":"P1","ExportedAt":"x"})",
         R"({"playfabID":"P1"})"},
        {"the later key in byte order replaces", R"({"CardLevel":[1],"cardLevel":[2]})",
         R"({"cardLevel":{"lower_bounds":[0],"shape":[1],"values":[2]}})"},
        {"an empty array", R"({"CardLevel":[]})",
         R"({"cardLevel":{"lower_bounds":[0],"shape":[0],"values":[]}})"},
        {"an array holding an object unchanged", R"({"UpgradeLevel":[1,{"a":2}]})",
         R"({"upgradeLevel":[1,{"a":2}]})"},
        {"nested arrays in the array form", R"({"PresetName":[[1],[2]]})",
         R"({"presetName":{"lower_bounds":[0],"shape":[2],"values":[[1],[2]]}})"},
        {"other values unchanged", R"({"Coins":5,"UserName":"x","WeekMonday":{"a":1}})",
         R"({"coins":5,"userName":"x","weekMonday":{"a":1}})"},
        {"completed labs in the save's form",
         R"({"CompletedLabs":[{"labNumber":3,"Level":5},7,{"LabNumber":1,"labNumber":null,)"
         R"("dateCompleted":"d"}]})",
         R"({"completedLabs":[{"fields":{"DateCompleted":null,"LabNumber":3,"Level":5}},)"
         R"({"fields":{"DateCompleted":null,"LabNumber":null,"Level":null}},)"
         R"({"fields":{"DateCompleted":"d","LabNumber":null,"Level":null}}]})"},
        {"completed labs not an array", R"({"CompletedLabs":{"a":1}})",
         R"({"completedLabs":{"a":1}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The parse result is dereferenced unchecked, so a row's document must be valid JSON.
        EXPECT_EQ(compact(map_tool_export_fields(*json::parse_json_value(row.document))),
                  row.fields);
    }
}

// Follows one small export into a whole profile, then changes its members to move the identity
// scope and the warnings.
TEST(ToolExportProfile, TheProfileOfTheMappedFields) {
    const std::string bytes = R"({"ExportVersion":1,"CardLevel":[3,4],"cardCount":[1]})";
    auto profile = read_tool_export_profile(bytes, "SIM123", acquired);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->source, "tool_export");
    // Counts the members of the document, ExportVersion included, although the mapping keeps two
    // of the three.
    EXPECT_EQ(profile->root_fields, 3u);
    EXPECT_EQ(profile->decoded_bytes, bytes.size());
    // An export is plain text, so the compressed size equals the decoded one.
    EXPECT_EQ(profile->compressed_bytes, bytes.size());
    EXPECT_EQ(profile->object_count, 0u);
    EXPECT_EQ(profile->sha256, sha256_hex(bytes));
    EXPECT_EQ(profile->acquired_at, acquired);
    EXPECT_EQ(profile->source_device, "SIM123");
    // The export gives two levels, yet the profile has 40 cards, as many as the built-in catalog
    // lists. The assertion also guards the indexing below.
    ASSERT_EQ(profile->cards.size(), 40u);
    EXPECT_EQ(profile->cards[0].level, 3);
    EXPECT_EQ(profile->cards[1].level, 4);
    EXPECT_EQ(profile->cards[0].copies, 1);
    // cardCount has a single element, so the second card has a level but no number of copies,
    // which is not the same as zero.
    EXPECT_EQ(profile->cards[1].copies, std::nullopt);
    ASSERT_TRUE(profile->tool_export);
    EXPECT_EQ(profile->tool_export->export_version, 1);
    EXPECT_EQ(profile->tool_export->sha256, sha256_hex(bytes));
    EXPECT_EQ(profile->tool_export_error, std::nullopt);

    // No player ID, no cardUnlocked, another data version: the device scope and warnings 2, 3.
    EXPECT_EQ(profile->identity.scope, "device");
    // The comparison covers the order too: card ownership comes before the data version.
    EXPECT_EQ(profile->warnings, (std::vector<std::string>{std::string(kNoCardOwnershipWarning),
                                                           std::string(kDataVersionWarning)}));
    // A data version that is present but different warns just as a missing one does, so the count
    // stays at two.
    auto other = read_tool_export_profile(with_version(R"("DataVersion":27)"), "SIM123", acquired);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->warnings.size(), 2u);

    // With a player ID, data version 28 and cardUnlocked all present, both warnings go away and
    // the scope changes from device to player.
    auto player = read_tool_export_profile(
        with_version(R"("PlayfabID":"7AB3C9D1E2F3","DataVersion":28,"CardUnlocked":[true])"),
        "SIM123", acquired);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->identity.scope, "player");
    EXPECT_EQ(player->identity.player_id, "7AB3C9D1E2F3");
    EXPECT_TRUE(player->warnings.empty());
}

// Covers two shapes the mapping treats specially: labs rewritten into the save's form, and an
// array it leaves plain.
TEST(ToolExportProfile, CompletedLabsAndKeptArrays) {
    auto labs = read_tool_export_profile(
        with_version(R"("CompletedLabs":[{"labNumber":3,"Level":5}])"), "SIM123", acquired);
    ASSERT_TRUE(labs) << labs.error();
    ASSERT_EQ(labs->research_history.size(), 1u);
    // labNumber in the export became LabNumber in the mapping, which is what lets the lab be found
    // here as 3.
    EXPECT_EQ(labs->research_history[0].id, 3u);
    EXPECT_EQ(labs->research_history[0].level, 5);
    // The export gave no date, so the mapping wrote null and the history entry has none.
    EXPECT_FALSE(labs->research_history[0].date);

    // Because one element is an object, upgradeLevel is not in the array form. The workshop then
    // shows no run level, not even for the leading 1, while saved_run still holds the array as it
    // was.
    auto kept =
        read_tool_export_profile(with_version(R"("UpgradeLevel":[1,{"a":2}])"), "SIM123", acquired);
    ASSERT_TRUE(kept) << kept.error();
    for (const auto& upgrade : kept->workshop.at("attack").upgrades)
        EXPECT_EQ(upgrade.saved_run_level, std::nullopt);
    EXPECT_EQ(compact(kept->saved_run["upgradeLevel"]), R"([1,{"a":2}])");
}

// Mend: the lists of a tool export had no bound, so 16 MiB of zeros became 8 million cards.
TEST(ToolExportProfile, TheKeptArraysHoldAtMostTheCollectionBudget) {
    const std::string too_many(kToolExportTooManyValues);
    // The budget is shared by the kept arrays: 200,000 + 50,000 = 250,000 values read, and one
    // more is refused. Writing the array form by hand does not avoid the count. A million values
    // under a dropped key cost nothing, since they never reach the profile. The 8,000,000 cards
    // take about 16,000,000 bytes, below the size limit, so it is this bound that stops them.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"200,000 cards and 50,000 research",
         with_version(R"("CardLevel":)" + zeros(200'000) + R"(,"ResearchLevel":)" + zeros(50'000)),
         "reads"},
        {"one more",
         with_version(R"("CardLevel":)" + zeros(200'001) + R"(,"ResearchLevel":)" + zeros(50'000)),
         too_many},
        {"an object of the array form counts its values",
         with_version(R"("CardLevel":{"shape":[250001],"lower_bounds":[0],"values":)" +
                      zeros(250'001) + "}"),
         too_many},
        {"8,000,000 cards", with_version(R"("CardLevel":)" + zeros(8'000'000)), too_many},
        {"1,000,000 under a dropped key", with_version(R"("NoSuchField":)" + zeros(1'000'000)),
         "reads"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(row.bytes), row.expected);
    }
}

TEST(ToolExportFixtures, HandWrittenExports) {
    // The exports lie beside the save fixtures, so the path steps up from that directory.
    const std::filesystem::path exports =
        std::filesystem::path(CORVANE_SAVE_FIXTURES) / "../exports";
    const std::string three = test::read_file(exports / "bom-three.json");
    // Checks the fixture itself first. If a tool had stripped its marks, the rest would pass
    // without testing them.
    ASSERT_TRUE(three.starts_with(bom + bom + bom));
    auto profile = read_tool_export_profile(three, "SIM123", acquired);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->identity.scope, "player");
    EXPECT_TRUE(profile->warnings.empty());
    EXPECT_EQ(profile->cards[0].level, 3);
    EXPECT_EQ(profile->cards[1].unlocked, false);
    // The digest covers the three marks as well, as in the record.
    EXPECT_EQ(profile->sha256, sha256_hex(three));
    EXPECT_EQ(profile->tool_export->bytes, three.size());

    EXPECT_EQ(outcome(test::read_file(exports / "no-version.json")), kToolExportNoVersion);
}

// A written profile's member with every date's raw text taken out (the twin's dates are texts
// where the save's are ticks), so that dates compare by kind and UTC instant.
json::Value without_raw_dates(json::Value value) {
    // The value is taken by copy, so the caller's JSON keeps its raw texts. Each child is moved
    // out, cleaned and assigned back in place.
    if (value.is_object()) {
        // An object counts as a date when it has all three members. One that merely has a raw
        // member keeps it, so a difference there still fails the comparison.
        if (value.contains("kind") && value.contains("raw") && value.contains("utc"))
            value.erase("raw");
        for (auto& [key, member] : value.items())
            member = without_raw_dates(std::move(member));
    } else if (value.is_array()) {
        for (auto& element : value)
            element = without_raw_dates(std::move(element));
    }
    return value;
}

// Reads an export and a save through their own readers, with the same device and time, and expects
// the same profile apart from the forms handled below.
TEST(ToolExportFixtures, TheTwinGivesTheSaveProfile) {
    const std::filesystem::path fixtures = CORVANE_SAVE_FIXTURES;
    const std::string twin_bytes = test::read_file(fixtures / "../exports/mapping-export.json");
    auto twin = read_tool_export_profile(twin_bytes, "SIM123", acquired);
    ASSERT_TRUE(twin) << twin.error();
    auto save = read_save_profile(test::read_file(fixtures / "mapping.dat"), "SIM123", acquired);
    ASSERT_TRUE(save) << save.error();
    EXPECT_TRUE(twin->warnings.empty());
    EXPECT_EQ(twin->identity.player_id, "7AB3C9D1E2F3");
    // Equal account keys show that the source of the data does not enter into the key.
    EXPECT_EQ(twin->identity.account_key, save->identity.account_key);
    ASSERT_TRUE(twin->tool_export);
    EXPECT_EQ(twin->tool_export->export_version, 3);
    EXPECT_EQ(twin->tool_export->exported_at, "2026-10-09T08:00:00Z");

    const json::Value twin_json = write_profile(*twin);
    const json::Value save_json = write_profile(*save);
    // These members must match whole, raw date texts aside. claims and modules are left out
    // because parts of them differ in form, and are compared further down.
    for (const char* member :
         {"cards", "labs", "research", "research_history", "workshop", "progression", "saved_run",
          "ultimate_weapons", "last_cloud_save", "save_version", "save_revision", "card_slots"}) {
        SCOPED_TRACE(member);
        EXPECT_EQ(compact(without_raw_dates(twin_json[member])),
                  compact(without_raw_dates(save_json[member])));
    }
    // Besides the two dates of `claims`, a List and a Dictionary have other forms: the save
    // expands a List to a plain array (an export's array becomes the array form) and a
    // Dictionary to its serialized class (KeyValuePairs), which the export writes as an object.
    json::Value twin_claims = twin_json["claims"];
    json::Value save_claims = save_json["claims"];
    for (const char* member :
         {"weekMonday", "guildChestClaimedWeek", "completedMissionsThisWeek"}) {
        // Erases from the copies alone; twin_json and save_json stay complete for the checks that
        // follow.
        twin_claims.erase(member);
        save_claims.erase(member);
    }
    EXPECT_EQ(compact(twin_claims), compact(save_claims));
    // The list erased above is still checked by content: the save has the plain array, the twin
    // the same numbers under values.
    EXPECT_EQ(compact(save_json["claims"]["completedMissionsThisWeek"]), "[1,2,3]");
    EXPECT_EQ(compact(twin_json["claims"]["completedMissionsThisWeek"]["values"]), "[1,2,3]");
    // slotLevels is the Dictionary described above, so it is removed from both sides before the
    // rest is compared.
    json::Value twin_modules = twin_json["modules"];
    json::Value save_modules = save_json["modules"];
    twin_modules.erase("slotLevels");
    save_modules.erase("slotLevels");
    EXPECT_EQ(compact(twin_modules), compact(save_modules));
    // On the twin's side the Dictionary stays the plain object the export wrote.
    EXPECT_EQ(compact(twin_json["modules"]["slotLevels"]), R"({"armor":2,"cannon":3})");
}

}  // namespace
}  // namespace corvane::game_profile
