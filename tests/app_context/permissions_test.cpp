/*
 * Tests how permission manifests and window grants are resolved into a table of allowed commands,
 * and how that table answers a caller. The first half pins the program's real data: its command
 * list, its manifests, the grant for the main window and the table they resolve to through
 * program_table. The second half uses small hand-made manifests and patterns to exercise
 * wildcards, nested sets, denials, repeated permissions and the error texts.
 */
#include "app_context/permissions.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::app_context {
namespace {

// Resolves the shell's manifests plus the program's own against the main window's grant. A failed
// resolve is recorded by EXPECT, since ASSERT cannot be used in a function that returns a value,
// and an empty table comes back so that the calling test can go on without reading a missing
// result.
ResolvedPermissions program_table() {
    std::vector<Manifest> manifests = shell_manifests();
    manifests.push_back(program_manifest());
    auto table = resolve_permissions(manifests, {main_window_grant()});
    EXPECT_TRUE(table.has_value());
    return table.value_or(ResolvedPermissions{});
}

TEST(ProgramCommands, AreTheCommandTable) {
    const auto& commands = program_commands();
    // This must stop the test on a mismatch, because front() and back() below are undefined on an
    // empty list.
    ASSERT_EQ(commands.size(), 48u);
    EXPECT_EQ(commands.front(), "get_app_info");
    EXPECT_EQ(commands.back(), "patch_automation");
    // A set drops repeats, so a size of 48 here means that no name occurs twice in the list.
    EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()).size(), 48u);
    for (const std::string& name : commands) {
        // The bounds are tight: "input_up" has 8 characters and "import_database_from_file" has
        // 25. No name has 13 or 21 characters, so a new command of either length fails here even
        // though it lies within the range.
        EXPECT_GE(name.size(), 8u) << name;
        EXPECT_LE(name.size(), 25u) << name;
        EXPECT_NE(name.size(), 13u) << name;
        EXPECT_NE(name.size(), 21u) << name;
    }
    // The command table's own order differs; as sets they are equal.
    const std::set<std::string> table = {"get_app_info",
                                         "get_game_profile",
                                         "refresh_game_profile",
                                         "get_game_tool_export",
                                         "list_device_controls",
                                         "list_game_controls",
                                         "get_screen_stream_status",
                                         "acknowledge_screen_video",
                                         "open_external_url",
                                         "get_stats",
                                         "get_claims",
                                         "get_settings",
                                         "patch_settings",
                                         "export_database",
                                         "import_database",
                                         "export_database_to_file",
                                         "import_database_from_file",
                                         "cleanup_moving_gems",
                                         "health_preview",
                                         "prepare_support_report",
                                         "send_support_report",
                                         "save_support_report",
                                         "export_activity_log",
                                         "export_share_images",
                                         "export_game_save_to_file",
                                         "execute_device_control",
                                         "pair_wireless_device",
                                         "execute_game_control",
                                         "screen_control_event",
                                         "input_tap",
                                         "input_swipe",
                                         "input_key",
                                         "input_long_press",
                                         "input_down",
                                         "input_up",
                                         "get_screen_info",
                                         "get_screen_frame",
                                         "start_screen_stream",
                                         "stop_screen_stream",
                                         "get_engine_status",
                                         "engine_start",
                                         "engine_stop",
                                         "list_automations",
                                         "patch_automation",
                                         "get_update_status",
                                         "check_for_updates",
                                         "dismiss_update",
                                         "open_update_download"};
    // Adding, removing or renaming a command means changing this set as well as the counts of 48
    // above and 50 in the resolved table's test.
    EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()), table);
}

TEST(ProgramManifests, HoldOnePermissionAndTheEventFacility) {
    Manifest program = program_manifest();
    EXPECT_EQ(program.facility, "");
    ASSERT_EQ(program.permissions.size(), 1u);
    const Permission& all = program.permissions[0];
    EXPECT_EQ(all.identifier, "allow-all-commands");
    // The single permission must carry the very same list in the same order, so a command added to
    // program_commands() has to show up here too.
    EXPECT_EQ(all.allowed_commands, program_commands());
    // One check covers three fields: it fails as soon as one of them is set.
    EXPECT_FALSE(all.description || all.scope || all.platforms);
    EXPECT_TRUE(all.denied_commands.empty());
    EXPECT_TRUE(program.sets.empty());
    EXPECT_FALSE(program.default_set.has_value());

    std::vector<Manifest> shell = shell_manifests();
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].facility, "event");
    ASSERT_EQ(shell[0].permissions.size(), 2u);
    EXPECT_EQ(shell[0].permissions[0].allowed_commands, std::vector<std::string>{"listen"});
    EXPECT_EQ(shell[0].permissions[1].allowed_commands, std::vector<std::string>{"unlisten"});
    // The default set is optional and is dereferenced just below, so a missing one has to end the
    // test here.
    ASSERT_TRUE(shell[0].default_set.has_value());
    EXPECT_EQ(shell[0].default_set->permissions,
              (std::vector<std::string>{"allow-listen", "allow-unlisten"}));

    Grant grant = main_window_grant();
    EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(grant.web_view_patterns.empty());
    EXPECT_TRUE(grant.local_only);
    // "event:default" reaches listen and unlisten through the event facility's default set, while
    // "allow-all-commands" is the identifier of the program's own permission and carries no
    // facility prefix.
    EXPECT_EQ(grant.permissions, (std::vector<std::string>{"event:default", "allow-all-commands"}));
}

TEST(ResolvedTable, HasFiftyKeysEachWithOneGrantToMain) {
    ResolvedPermissions table = program_table();
    // The 50 keys are the 48 program commands plus event:listen and event:unlisten.
    ASSERT_EQ(table.size(), 50u);
    // The table iterates in key order, so its first and last entries are the alphabetical
    // extremes, not the first and last commands of the list.
    EXPECT_EQ(table.begin()->first, "acknowledge_screen_video");
    EXPECT_EQ(table.rbegin()->first, "stop_screen_stream");
    EXPECT_TRUE(table.contains("event:listen"));
    EXPECT_TRUE(table.contains("event:unlisten"));
    for (const auto& [key, grants] : table) {
        // Checked with ASSERT because grants[0] is read next; the same holds for the windows list.
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_TRUE(grants[0].local);
        ASSERT_EQ(grants[0].windows.size(), 1u);
        EXPECT_EQ(grants[0].windows[0].text(), "main");
        EXPECT_TRUE(grants[0].web_views.empty());
    }
}

TEST(ResolvedTable, AllowsOnlyListedKeysFromMainAndLocal) {
    ResolvedPermissions table = program_table();
    struct Case {
        std::string key;
        std::string window;
        bool local;
        bool allowed;
    };
    // The first row is the allowed base case, and most of the refusals change one part of it.
    // Window labels and keys are compared exactly: "main2", "Main", a trailing space and an extra
    // letter all fail. A caller that is not local is refused even from the right window, and
    // "event:emit" is refused although its facility has other commands in the table.
    const std::vector<Case> cases = {
        {"get_app_info", "main", true, true},
        {"get_app_info", "main2", true, false},
        {"get_app_info", "Main", true, false},
        {"get_app_info", "", true, false},
        {"get_app_info", "main", false, false},
        {"Get_App_Info", "main", true, false},
        {"get_app_info ", "main", true, false},
        {"get_app_infos", "main", true, false},
        {"event:listen", "main", true, true},
        {"event:unlisten", "main", true, true},
        {"event:emit", "main", true, false},
        {"window:set_title", "main", true, false},
        {"", "main", true, false},
        {"patch_automation", "main", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_allowed(table, c.key, Caller{c.window, c.local}), c.allowed)
            << c.key << " from " << c.window << (c.local ? " local" : " remote");
    // The rows above sample a few keys; this loop confirms that the whole command list is
    // reachable from the local main window.
    for (const std::string& command : program_commands())
        EXPECT_TRUE(is_allowed(table, command, Caller{"main", true})) << command;
}

TEST(WindowPatterns, StarMatchesAnyRun) {
    struct Case {
        std::string pattern;
        std::string label;
        bool matches;
    };
    // A star may match nothing, so "*" accepts an empty label and "a*b*c" accepts "abc". In
    // "aXbYc" the stars take X and Y; "acb" fails because no c follows the b. "a*a" needs two
    // separate letters, so a lone "a" cannot serve as both ends. A pattern must cover the whole
    // label, hence "*-view" rejects "a-viewer".
    const std::vector<Case> cases = {
        {"main", "main", true},  {"main", "main2", false},   {"main", "xmain", false},
        {"*", "", true},         {"*", "anything", true},    {"main*", "main-2", true},
        {"main*", "mai", false}, {"*-view", "a-view", true}, {"*-view", "a-viewer", false},
        {"a*b*c", "abc", true},  {"a*b*c", "aXbYc", true},   {"a*b*c", "acb", false},
        {"a*a", "a", false},     {"a*a", "aa", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPattern(c.pattern).matches(c.label), c.matches)
            << c.pattern << " vs " << c.label;
}

// Builds a permission from its identifier and command lists alone; the remaining fields keep their
// defaults.
Permission permission(std::string id, std::vector<std::string> allowed,
                      std::vector<std::string> denied = {}) {
    Permission p;
    p.identifier = std::move(id);
    p.allowed_commands = std::move(allowed);
    p.denied_commands = std::move(denied);
    return p;
}

// Builds a grant to the window "main" holding the given permission or set identifiers; its other
// fields keep their defaults.
Grant grant_of(std::vector<std::string> ids) {
    Grant g;
    g.window_patterns = {"main"};
    g.permissions = std::move(ids);
    return g;
}

TEST(ResolvePermissions, ExpandsSetsAndAppliesDenials) {
    Manifest tools;
    tools.facility = "tools";
    tools.permissions = {permission("allow-a", {"a"}), permission("allow-b", {"b"}),
                         permission("allow-ab", {"a", "b"}), permission("deny-b", {}, {"b"}),
                         permission("allow-c", {"c"})};
    // Members are named without the "tools:" prefix, and a member may be a permission or another
    // set. "inner" and "outer" nest properly, "loop-a" and "loop-b" contain each other, and "self"
    // contains itself. The cyclic sets do no harm until a grant reaches them, as the successful
    // resolves below show.
    tools.sets = {PermissionSet{"inner", {"allow-a", "allow-b"}},
                  PermissionSet{"outer", {"inner", "allow-c"}},
                  PermissionSet{"loop-a", {"allow-a", "loop-b"}},
                  PermissionSet{"loop-b", {"loop-a"}}, PermissionSet{"self", {"self"}}};
    tools.default_set = PermissionSet{"default", {"outer"}};
    const std::vector<Manifest> manifests = {tools};

    // The path is default, outer, then inner and allow-c; inner adds allow-a and allow-b, which
    // gives the commands a, b and c.
    auto nested = resolve_permissions(manifests, {grant_of({"tools:default"})});
    ASSERT_TRUE(nested.has_value()) << nested.error();
    std::vector<std::string> keys;
    for (const auto& [key, grants] : *nested)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"tools:a", "tools:b", "tools:c"}));

    // allow-ab brings in a and b, then deny-b takes b away, so b gets no key at all while a is
    // unaffected.
    auto denied = resolve_permissions(manifests, {grant_of({"tools:allow-ab", "tools:deny-b"})});
    ASSERT_TRUE(denied.has_value());
    EXPECT_TRUE(denied->contains("tools:a"));
    EXPECT_FALSE(denied->contains("tools:b")) << "denied by one reached permission";

    // Command a is reached through both permissions, but they belong to one grant, so it must be
    // listed once and not twice.
    auto twice = resolve_permissions(manifests, {grant_of({"tools:allow-a", "tools:allow-ab"})});
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->at("tools:a").size(), 1u);

    // The first pair spells out its type so that the loop can deduce it for the braced pairs after
    // it. Resolving loop-a goes to loop-b and back to loop-a, and the error names that repeated
    // set. The bare "allow-a" is unknown because the permission is declared under the "tools"
    // facility.
    for (auto [id, error] : {std::pair<std::string, std::string>{
                                 "tools:loop-a", "permission set tools:loop-a includes itself"},
                             {"tools:self", "permission set tools:self includes itself"},
                             {"tools:missing", "unknown permission tools:missing"},
                             {"other:allow-a", "unknown permission other:allow-a"},
                             {"allow-a", "unknown permission allow-a"}}) {
        auto r = resolve_permissions(manifests, {grant_of({id})});
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error(), error);
    }
}

}  // namespace
}  // namespace corvane::app_context
