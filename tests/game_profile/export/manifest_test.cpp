// The profile cache's manifest and the tool export record: reading from text and the written form.

#include <string>

#include <gtest/gtest.h>

#include "game_profile/export/manifest.hpp"
#include "game_profile/export/tool_export_record.hpp"

namespace corvane::game_profile {
namespace {

// Exercises reading a manifest from a JSON object or from an array in field order, refusing
// malformed text with an exact message, and writing text that the reader takes back. This helper
// folds a read into one text, "reads" or the error, so a row of the refusal table needs a single
// prefix comparison through starts_with. The writing test hands its output to the reader, which
// ties the two directions together. The last test covers the separate metadata object of a tool
// export, whose keys come out in alphabetical order instead of the manifest's field order.
std::string outcome(std::string_view text) {
    const auto read = read_manifest_json(text);
    return read ? "reads" : read.error();
}

// With a start position of 0, rfind can match at index 0 alone, so this is a prefix test that
// doesn't search the rest of the text.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST(ReadManifestJson, ObjectAndArrayForms) {
    // Four spellings of one manifest: an object, an array in field order that stops after the five
    // required fields, an object with shuffled keys, outer blanks and an unknown nested key, and
    // an object with an explicit null export.
    for (
        const char* text :
        {R"({"schema_version":1,"device":"d","account_key":"k","sha256":"s","acquired_at":"t"})",
         R"([1,"d","k","s","t"])",
         R"( {"acquired_at":"t","sha256":"s","x":{"deep":[1,2,{}]},"account_key":"k","device":"d","schema_version":1} )",
         R"({"schema_version":1,"device":"d","account_key":"k","sha256":"s","acquired_at":"t","tool_export":null})"}) {
        SCOPED_TRACE(text);
        const auto manifest = read_manifest_json(text);
        ASSERT_TRUE(manifest) << manifest.error();
        EXPECT_EQ(manifest->schema_version, 1u);
        EXPECT_EQ(manifest->device, "d");
        EXPECT_EQ(manifest->account_key, "k");
        EXPECT_EQ(manifest->sha256, "s");
        EXPECT_EQ(manifest->acquired_at, "t");
        // An absent tool_export and a null one both read as empty, and a missing source reads as
        // the empty text.
        EXPECT_FALSE(manifest->tool_export);
        EXPECT_EQ(manifest->source, "");
    }
}

TEST(ReadManifestJson, Refusals) {
    // The nesting sits under the unknown key x, so the depth limit has to hold for skipped values
    // too. The outer object plus 130 arrays makes 131 levels, past the 128 allowed.
    std::string deep =
        R"({"schema_version":1,"device":"d","account_key":"k","sha256":"s","acquired_at":"t","x":)";
    deep += std::string(130, '[') + std::string(130, ']') + "}";
    // The expected errors stop before the column number, so they pin the wording and the line but
    // not the column. In the 2^32 row the value is one above the largest u32, 4294967295.
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } rows[] = {
        {"four elements", R"([1,"d","k","s"])",
         "invalid length 4, expected struct Manifest with 7 elements at line 1 column "},
        {"device twice", R"({"device":"d","device":"e"})",
         "duplicate field `device` at line 1 column "},
        {"a second object", R"([1,"d","k","s","t"] {})", "trailing characters at line 1 column "},
        {"eight elements", R"([1,"d","k","s","t",null,"",1])",
         "trailing characters at line 1 column "},
        {"a text", R"("x")",
         "invalid type: string \"x\", expected struct Manifest at line 1 column "},
        {"a number", "5", "invalid type: integer `5`, expected struct Manifest at line 1 column "},
        {"true", "true",
         "invalid type: boolean `true`, expected struct Manifest at line 1 column "},
        {"null", "null", "invalid type: null, expected struct Manifest at line 1 column "},
        {"schema_version 2^32", R"([4294967296,"d","k","s","t"])",
         "invalid value: integer `4294967296`, expected u32"},
        {"deeper than 128 levels", deep, "recursion limit exceeded at line 1 column "},
        {"missing acquired_at",
         R"({"schema_version":1,"device":"d","account_key":"k","sha256":"s"})",
         "missing field `acquired_at` at line 1 column "},
        {"tool_export without bytes", R"([1,"d","k","s","t",{"sha256":"s","acquired_at":"t"}])",
         "missing field `bytes` at line 1 column "},
        {"tool_export of four elements", R"([1,"d","k","s","t",["s",10,null,"t"]])",
         "invalid length 4, expected struct ToolExport with 5 elements at line 1 column "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string read = outcome(row.text);
        // A text that was wrongly accepted gives "reads", which begins with none of the expected
        // errors, so this check also catches a missing refusal.
        EXPECT_TRUE(starts_with(read, row.error)) << read;
    }
}

TEST(ReadManifestJson, ToolExport) {
    // exported_at is left out here and reads as empty, while the table above shows that a missing
    // bytes is an error.
    const auto without_date = read_manifest_json(
        R"([1,"d","k","s","t",{"sha256":"e","bytes":10,"export_version":3,"acquired_at":"a"},"tool_export"])");
    ASSERT_TRUE(without_date) << without_date.error();
    ASSERT_TRUE(without_date->tool_export);
    EXPECT_EQ(without_date->tool_export->exported_at, std::nullopt);
    EXPECT_EQ(without_date->tool_export->export_version, 3);
    EXPECT_EQ(without_date->source, "tool_export");
    // The array form of the export runs sha256, bytes, export_version, exported_at, acquired_at,
    // and it needs five elements even where two of them are null.
    const auto array = read_manifest_json(R"([1,"d","k","s","t",["s",10,null,null,"t"]])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->tool_export->bytes, 10u);
}

TEST(WriteManifestText, ByteForByteAndBack) {
    // schema_version isn't set, so the 1 in the expected text comes from the default of Manifest.
    Manifest manifest;
    manifest.device = "SIM123";
    manifest.account_key = "playfab-" + std::string(64, 'a');
    manifest.sha256 = std::string(64, 'b');
    manifest.acquired_at = "2026-10-09T08:15:30+00:00";
    // The closing brace is left off so that the rows can append the optional parts before it.
    const std::string head = R"({"schema_version":1,"device":"SIM123","account_key":"playfab-)" +
                             std::string(64, 'a') + R"(","sha256":")" + std::string(64, 'b') +
                             R"(","acquired_at":"2026-10-09T08:15:30+00:00")";
    const ToolExport tool_export{std::string(64, 'c'), 10, 3, std::nullopt,
                                 "2026-10-09T08:15:31+00:00"};
    const std::string export_text =
        R"(,"tool_export":{"sha256":")" + std::string(64, 'c') +
        R"(","bytes":10,"export_version":3,"exported_at":null,"acquired_at":"2026-10-09T08:15:31+00:00"})";
    // source_read differs from source in the second row: "save" isn't written, so it comes back as
    // the empty text. The value "tool_export" is written and survives the round trip.
    const struct {
        const char* name;
        std::optional<ToolExport> tool_export;
        std::string source;
        std::string text;
        std::string source_read;
    } rows[] = {
        {"a save", std::nullopt, "", head + "}", ""},
        {"a save named so", std::nullopt, "save", head + "}", ""},
        {"a save with export", tool_export, "", head + export_text + "}", ""},
        {"a tool export", tool_export, "tool_export",
         head + export_text + R"(,"source":"tool_export"})", "tool_export"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Manifest written = manifest;
        written.tool_export = row.tool_export;
        written.source = row.source;
        const std::string text = write_manifest_text(written);
        EXPECT_EQ(text, row.text);
        const auto back = read_manifest_json(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->account_key, written.account_key);
        EXPECT_EQ(back->source, row.source_read);
        // Fatal on a mismatch, because the block below dereferences both optionals on the strength
        // of the row's alone.
        ASSERT_EQ(back->tool_export.has_value(), row.tool_export.has_value());
        if (row.tool_export) {
            EXPECT_EQ(back->tool_export->sha256, row.tool_export->sha256);
            EXPECT_EQ(back->tool_export->acquired_at, row.tool_export->acquired_at);
            EXPECT_EQ(back->tool_export->export_version, 3);
        }
    }
}

TEST(WriteToolExportMeta, FiveKeys) {
    // An empty export_version keeps its key with a null, so the object has five keys whatever is
    // known about the export.
    EXPECT_EQ(
        json::to_compact_text(write_tool_export_meta({"s", 7, std::nullopt, "e", "a"})),
        R"({"acquired_at":"a","bytes":7,"export_version":null,"exported_at":"e","sha256":"s"})");
}

}  // namespace
}  // namespace corvane::game_profile
