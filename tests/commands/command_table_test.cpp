/*
 * Pins the command table by flattening each row into one line of text and comparing it, in order,
 * with a written list. A changed key, service, answer mode or failure class then shows up as a
 * plain text difference. Further checks tie the names to the program's permission list, hold their
 * lengths within bounds and require a body on every row.
 */
#include "commands/command_table.hpp"

#include <set>

#include <gtest/gtest.h>

#include "app_context/permissions.hpp"

namespace corvane::commands {
namespace {

// name | argument keys | services | inline or task | failed-task class, as the page's command
// list gives them.
const char* const kExpected[] = {
    "get_app_info||-|inline|none",
    "get_game_profile||profiles|inline|none",
    "refresh_game_profile||profiles|inline|none",
    "get_game_tool_export||profiles|inline|none",
    "list_device_controls||db|inline|none",
    "list_game_controls||-|inline|none",
    "get_screen_stream_status||stream|inline|none",
    "acknowledge_screen_video|streamId,sequence|stream|inline|none",
    "open_external_url|url|-|task|A",
    "get_stats||db|task|A",
    "get_claims|limit,offset|db|task|A",
    "get_settings||db|task|A",
    "patch_settings|settings|db,profiles|task|B",
    "export_database||db|task|A",
    "import_database|payload|db,profiles|task|A",
    "export_database_to_file||app,db|task|A",
    "import_database_from_file||app,db,profiles|task|A",
    "cleanup_moving_gems||db|task|A",
    "health_preview||db|task|A",
    "prepare_support_report|input|app,db,engine,reports|task|C",
    "send_support_report|draftId|reports|task|C",
    "save_support_report|draftId|app,reports|task|C",
    "export_activity_log|text|app|task|B",
    "export_share_images|images|app|task|A",
    "export_game_save_to_file||app,db|task|B",
    "execute_device_control|action|db|task|A",
    "pair_wireless_device|pairingAddress,deviceAddress,pairingCode|db,profiles|task|B",
    "execute_game_control|action|db|task|B",
    "screen_control_event|eventType,action,x,y,width,height,keycode|db,stream|task|A",
    "input_tap|x,y|db|task|A",
    "input_swipe|x1,y1,x2,y2,durationMs|db|task|A",
    "input_key|keycode|db|task|A",
    "input_long_press|x,y,durationMs|db|task|A",
    "input_down|x,y|db|task|A",
    "input_up|x,y|db|task|A",
    "get_screen_info||db|task|A",
    "get_screen_frame||db|task|A",
    "start_screen_stream|onEvent|app,db,stream|task|B",
    "stop_screen_stream||stream|task|B",
    "get_engine_status||engine|task|B",
    "engine_start||engine,db|task|A",
    "engine_stop||engine,db|task|A",
    "list_automations||engine|task|B",
    "patch_automation|name,enabled,settings|engine|task|B",
    "get_update_status||updates|task|A",
    "check_for_updates||app,updates|task|A",
    "dismiss_update||app,updates|task|A",
    "open_update_download||updates|task|A",
};

// Joins with commas and no spaces. The comma goes in only once something has been written, so db
// and profiles give `db,profiles` and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ",") + part;
    return out;
}

// Must follow the column layout of kExpected. A row without services gets a dash, while a row
// without arguments leaves its column empty, so get_app_info becomes
// `get_app_info||-|inline|none`.
std::string described(const CommandRow& row) {
    std::vector<std::string> keys;
    for (const auto& spec : row.arguments)
        keys.push_back(spec.key);
    std::vector<std::string> services;
    for (const auto service : row.services)
        services.emplace_back(service_name(service));
    // Indexed by the numeric value of FailedTask, so the order must follow the enum: 0 reads as
    // none and 3 as C. A further enumerator needs an entry here, or the index runs past the end.
    const char* classes[] = {"none", "A", "B", "C"};
    return row.name + "|" + joined(keys) + "|" + (services.empty() ? "-" : joined(services)) + "|" +
           (row.answered == Answered::inline_call ? "inline" : "task") + "|" +
           classes[static_cast<int>(row.failed)];
}

TEST(CommandTable, EveryColumnOfTheFortyEightRows) {
    const auto& table = command_table();
    // An ASSERT, because the loop below uses one index for both lists and a longer table would
    // read past the end of kExpected.
    ASSERT_EQ(table.size(), std::size(kExpected));
    // Compares by position, so moving a row fails just as changing one does.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(described(table[i]), kExpected[i]);

    std::set<std::string> names;
    for (const auto& row : table) {
        names.insert(row.name);
        // The bounds are tight: input_up has 8 characters and import_database_from_file has 25,
        // while no name has 13 or 21. A new command may need these numbers changed.
        EXPECT_GE(row.name.size(), 8u) << row.name;
        EXPECT_LE(row.name.size(), 25u) << row.name;
        EXPECT_NE(row.name.size(), 13u) << row.name;
        EXPECT_NE(row.name.size(), 21u) << row.name;
        // Holds both ways: a class C row must carry its own failure text, and a row of another
        // class must leave it empty. In kExpected only the three support report commands are class
        // C.
        EXPECT_EQ(row.failed == FailedTask::c, !row.failed_text.empty()) << row.name;
    }
    // Both sides become sets, so order does not matter, but a command found in only one of the two
    // lists fails. A new row therefore needs its permission as well.
    const auto allowed = app_context::program_commands();
    EXPECT_EQ(names, std::set<std::string>(allowed.begin(), allowed.end()));
}

TEST(CommandTable, EveryRowHasItsBody) {
    // EXPECT lets the loop go on, so one run names every row that has no body.
    for (const auto& row : command_table())
        EXPECT_TRUE(row.body) << row.name;
}

TEST(CommandTable, TheStoreAndAppInfoRowsHaveBodies) {
    // Nine commands on the store, plus get_app_info, which uses no service.
    const std::set<std::string> built = {"get_app_info",
                                         "get_stats",
                                         "get_claims",
                                         "get_settings",
                                         "patch_settings",
                                         "export_database",
                                         "import_database",
                                         "export_database_to_file",
                                         "import_database_from_file",
                                         "cleanup_moving_gems"};
    for (const auto& row : command_table()) {
        if (built.count(row.name) != 0) {
            EXPECT_TRUE(row.body) << row.name;
        }
    }
}

}  // namespace
}  // namespace corvane::commands
