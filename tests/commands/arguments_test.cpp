/*
 * Decodes JSON argument objects against the rows of the real command table and checks both
 * outcomes. A bad object must give one exact error text that names the key and the command; a good
 * one must give values that the typed readers return unchanged. The tests therefore depend on the
 * argument lists of the commands they name, and a change to such a row can fail them.
 */
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

#include "commands/command_table.hpp"

namespace corvane::commands {
namespace {

// Throws for a name that is not in the table, so a mistyped command stops the test instead of
// being decoded against some other row.
const CommandRow& row_of(const std::string& name) {
    for (const auto& row : command_table()) {
        if (row.name == name)
            return row;
    }
    throw std::runtime_error("no row " + name);
}

common::Result<Arguments> decode(const std::string& command, const std::string& args) {
    return decode_arguments(command, row_of(command).arguments, json::Value::parse(args));
}

// In the second case both limit and offset are texts, and only limit is reported. A missing
// required key and one set to null give different texts: for settings, the first says the key is
// missing and the second says null is not a map.
TEST(Arguments, RejectionsNameTheFirstFailingKeyWithTheReadersText) {
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    const Case rejected[] = {
        {"get_claims", R"({"limit":10.5})",
         "invalid args `limit` for command `get_claims`: invalid type: floating point `10.5`, "
         "expected i64"},
        {"get_claims", R"({"limit":"10","offset":"x"})",
         "invalid args `limit` for command `get_claims`: invalid type: string \"10\", expected "
         "i64"},
        {"get_claims", R"({"offset":9223372036854775808})",
         "invalid args `offset` for command `get_claims`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        {"patch_settings", R"({})",
         "invalid args `settings` for command `patch_settings`: command patch_settings missing "
         "required key settings"},
        {"patch_settings", R"({"settings":[1]})",
         "invalid args `settings` for command `patch_settings`: invalid type: sequence, expected a "
         "map"},
        {"patch_settings", R"({"settings":null})",
         "invalid args `settings` for command `patch_settings`: invalid type: null, expected a "
         "map"},
        {"acknowledge_screen_video", R"({"streamId":-1,"sequence":1})",
         "invalid args `streamId` for command `acknowledge_screen_video`: invalid value: integer "
         "`-1`, expected u32"},
        {"import_database", R"({})",
         "invalid args `payload` for command `import_database`: command import_database missing "
         "required key payload"},
    };
    for (const auto& c : rejected) {
        auto decoded = decode(c.command, c.args);
        ASSERT_FALSE(decoded) << c.args;
        EXPECT_EQ(decoded.error(), c.error);
    }
}

// Null counts as absent for an optional number, but a required key that takes a free value keeps
// its null: payload is accepted here as null, while leaving it out is rejected in the test above.
TEST(Arguments, OptionalAbsentOrNullIsNoneAndValuesPassThrough) {
    auto claims = decode("get_claims", R"({"limit":null,"offset":-3})");
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_FALSE(claims->optional_i64("limit"));
    EXPECT_EQ(claims->optional_i64("offset"), -3);

    auto none = decode("get_claims", R"({})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->optional_i64("limit"));

    auto payload = decode("import_database", R"({"payload":null})");
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->value("payload").is_null());

    auto settings = decode("patch_settings", R"({"settings":{"a":[1,{"b":null}]}})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(json::Value(settings->map("settings")),
              json::Value::parse(R"({"a":[1,{"b":null}]})"));

    // 4294967295 is the largest value a u32 holds, so the upper bound is inclusive.
    auto ack = decode("acknowledge_screen_video", R"({"streamId":4294967295,"sequence":7})");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->u32("streamId"), 4294967295u);
    EXPECT_EQ(ack->u64("sequence"), 7u);
}

}  // namespace
}  // namespace corvane::commands
