// The control registry against its table entry by entry, the scroll controls after it, the
// descriptor of one entry, and whether template files are installed, asked again on every listing.

#include "game_controls/control_registry.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource_paths.hpp"
#include "support/temp_dir.hpp"

namespace corvane::game_controls {
namespace {

using json::Value;

// The templates folder of this process: recorded once, made and removed by the tests.
const std::filesystem::path& folder() {
    // The directory is declared before the path because the path's initialiser reads it. As
    // function statics both are built on the first call, in this order, and destroyed at exit in
    // reverse.
    static test::TempDir dir;
    static const std::filesystem::path path = [] {
        const std::filesystem::path wanted = dir / "templates";
        resources::process_resources().template_dir.set(wanted);
        // The value is read back from the process resources, not assumed to be the one just
        // offered, so the tests write to the same folder the resources report.
        return resources::process_resources().template_dir.get().value_or(wanted);
    }();
    return path;
}

// The content is three letters, not an image, which is enough because the listing is asked about
// presence alone. The stream is a temporary, so the file is flushed and closed before the function
// returns.
void put(const std::string& name) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / name) << "png";
}

class ControlRegistryTest : public ::testing::Test {
protected:
    // The folder is shared by the whole process, so files from an earlier test would turn
    // template_exists true in a later one. The first call to folder() also records the template
    // directory before a test body lists anything.
    void SetUp() override {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
    }
};

// What one listed control should look like. The files are a list even for a control with a single
// file, as the listing reports them that way.
struct Row {
    const char* key;
    const char* label;
    std::vector<std::string> templates;
};

// Order matters, since the listing is compared by index: first the 32 registry entries in
// ascending key order, then the six scroll controls in their own order. Several scroll rows share
// one heading file.
const std::vector<Row>& registry_table() {
    static const std::vector<Row> rows = {
        {"attack_ws", "Attack WS", {"attack_ws.png"}},
        {"claim", "Claim", {"claim_button.png"}},
        {"claim_big", "Claim Big", {"claim_big.png"}},
        {"claim_daily", "Claim Daily", {"claim_daily.png"}},
        {"claim_gems", "Claim Gems", {"claim_gems_home.png", "gem_static_1.png"}},
        {"close_menu", "Close Menu", {"close_menu_button.png"}},
        {"close_popup", "Close Popup", {"surrender-go-home-close.png"}},
        {"daily_menu", "Daily Menu", {"daily_menu.png"}},
        {"defense_ws", "Defense WS", {"defense_ws.png"}},
        {"demon_mode", "Demon Mode", {"demon_ready.png"}},
        {"exit_battle", "Exit Battle / End Round", {"exit-battle.png", "end_round.png"}},
        {"go_home", "Go Home", {"go_home.png"}},
        {"home", "Home", {"home.png"}},
        {"nuke", "Nuke", {"nuke.png"}},
        {"ok", "OK", {"OK.png"}},
        {"open_diss_run", "Open Dissonance Run", {"open_diss_run.png"}},
        {"open_menu", "Open Menu", {"closed_menu.png"}},
        {"restart_run", "Restart Run", {"run_retry.png"}},
        {"resume", "Resume", {"resume.png", "resume2.png"}},
        {"return_to_game", "Return To Game", {"return_to_game.png"}},
        {"select_attack_diss", "Select Attack Diss", {"select_attack_diss.png"}},
        {"select_defense_diss", "Select Defence Diss", {"select_defense_diss.png"}},
        {"select_util_diss", "Select Util Diss", {"select_util_diss.png"}},
        {"select_uw_diss", "Select UW Diss", {"select_uw_diss.png"}},
        {"start_diss_run", "Start Dissonance Run", {"start_diss_run.png"}},
        {"start_run", "Start Run", {"start_run.png"}},
        {"stats", "Stats", {"stats.png"}},
        {"surrender", "Surrender", {"surrender.png"}},
        {"tier_down", "Tier Down", {"tier_down.png"}},
        {"tier_up", "Tier Up", {"tier_up.png"}},
        {"utility_ws", "Utility WS", {"utility_ws.png"}},
        {"uw_ws", "UW WS", {"uw_ws.png"}},
        {"missions_weekly_right", "Missions: weekly rewards right", {"missions_heading.png"}},
        {"missions_weekly_left", "Missions: weekly rewards left", {"missions_heading.png"}},
        {"missions_daily_down", "Missions: daily list down", {"missions_heading.png"}},
        {"missions_daily_up", "Missions: daily list up", {"missions_heading.png"}},
        {"event_quests_down", "Event: quests down", {"event_heading.png"}},
        {"event_quests_up", "Event: quests up", {"event_heading.png"}},
    };
    return rows;
}

TEST_F(ControlRegistryTest, ListingFollowsTheTablesEntryByEntry) {
    const Value list = list_game_controls();
    ASSERT_TRUE(list.is_array());
    // 32 registry entries plus 6 scroll controls. The check stops the test before the loop indexes
    // a shorter list, and a new control needs both a table row and a new count here.
    ASSERT_EQ(list.size(), 38u);
    const auto& rows = registry_table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        // Whole objects are compared, so a missing or additional field fails as well as a wrong
        // value. The flag is false throughout because SetUp left the folder empty.
        EXPECT_EQ(list[i], (Value{{"key", rows[i].key},
                                  {"label", rows[i].label},
                                  {"template_exists", false},
                                  {"templates", rows[i].templates}}));
    }
    // Single files are stored as "template", lists as "templates".
    const Value registry = parsed_action_registry();
    // The six scroll controls are absent from the parsed registry and appear in the listing alone,
    // hence 32 here against 38 above.
    EXPECT_EQ(registry.size(), 32u);
    EXPECT_TRUE(registry["claim_gems"]["templates"].is_array());
    EXPECT_TRUE(registry["nuke"]["template"].is_string());
    EXPECT_FALSE(registry["nuke"].contains("templates"));
}

TEST_F(ControlRegistryTest, WithoutATemplateFolderEveryEntryIsListedAbsent) {
    // Unlike the previous test, the directory itself is gone, so the presence check has to answer
    // false for a missing parent instead of failing.
    std::filesystem::remove_all(folder());
    const Value list = list_game_controls();
    ASSERT_EQ(list.size(), 38u);
    for (const auto& entry : list)
        EXPECT_FALSE(entry["template_exists"].get<bool>()) << entry.dump();
}

TEST_F(ControlRegistryTest, InstalledFilesShowOnTheNextListing) {
    // This is the second of the two files of claim_gems. Its first one stays absent, so the flag
    // turning true shows that one installed file is enough.
    put("gem_static_1.png");
    // Returns a copy of the entry, so callers may pass a temporary listing. An unknown key gives a
    // null value.
    const auto find = [](const Value& list, const std::string& key) {
        for (const auto& entry : list)
            if (entry["key"] == key)
                return entry;
        return Value();
    };
    Value list = list_game_controls();
    EXPECT_TRUE(find(list, "claim_gems")["template_exists"].get<bool>());
    EXPECT_FALSE(find(list, "nuke")["template_exists"].get<bool>());
    EXPECT_FALSE(find(list, "event_quests_up")["template_exists"].get<bool>());
    put("nuke.png");
    // One file flips both event controls, as they share this heading, while the missions controls
    // wait for a heading of their own.
    put("event_heading.png");
    list = list_game_controls();
    EXPECT_TRUE(find(list, "nuke")["template_exists"].get<bool>());
    EXPECT_TRUE(find(list, "event_quests_up")["template_exists"].get<bool>());
    EXPECT_TRUE(find(list, "event_quests_down")["template_exists"].get<bool>());
    EXPECT_FALSE(find(list, "missions_daily_up")["template_exists"].get<bool>());
    // Removal must show as well as installation, so a remembered positive answer would fail here.
    std::filesystem::remove(folder() / "nuke.png");
    EXPECT_FALSE(find(list_game_controls(), "nuke")["template_exists"].get<bool>());
}

TEST_F(ControlRegistryTest, DescriptorOfOneEntry) {
    struct Case {
        const char* entry;
        // Held as a JSON value because the label is passed through as it is: a missing one becomes
        // null and the number 5 stays a number.
        Value label;
        std::vector<std::string> templates;
    };
    // A templates array wins over template. A templates value that is not an array is passed over
    // in favour of template, non-string items in the array are dropped, and an entry naming no
    // file gets an empty list.
    const std::vector<Case> cases = {
        {R"({"label":"A","templates":["a.png"],"template":"b.png"})", "A", {"a.png"}},
        {R"({"label":"A","templates":"d.png","template":"e.png"})", "A", {"e.png"}},
        {R"({"templates":["a.png",5,"b.png"]})", nullptr, {"a.png", "b.png"}},
        {R"({"label":5})", 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(describe_game_control("x", Value::parse(c.entry)),
                  (Value{{"key", "x"},
                         {"label", c.label},
                         {"template_exists", false},
                         {"templates", c.templates}}));
    }
    // Written after the loop, which expects no file to be present. The first listed file is
    // missing, so the search must go on to the second.
    put("second.png");
    const Value two = Value::parse(R"({"label":"T","templates":["first.png","second.png"]})");
    EXPECT_TRUE(describe_game_control("t", two)["template_exists"].get<bool>());
}

}  // namespace
}  // namespace corvane::game_controls
