/*
 * Runs the device commands through the dispatcher against a scripted adb. A test stores settings,
 * adds rules that answer given adb arguments, makes the call and checks the reply, often along
 * with the journal of adb calls. Settings and rules must be in place before the call that needs
 * them. The journal shows which adb calls were made and in what order, so an empty one means the
 * command was answered without adb.
 */
#include "commands/device_controls.hpp"

#include <gtest/gtest.h>

#include "adb/device_status.hpp"
#include "commands/device_fixture.hpp"
#include "commands/reply_recorder.hpp"

namespace corvane::commands {
namespace {

using json::Value;
using testing::DeviceFixture;

constexpr const char* game = "com.TechTreeGames.TheTower";
// Text that adb prints when it has to start its server. Tests mix it into the error stream to show
// that it does not end up in a reply.
constexpr const char* server_notices =
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n";

// Adds the header that `adb devices` prints ahead of its rows, so that the output has the shape of
// a real device list.
std::string listing(const std::string& rows) {
    return "List of devices attached\n" + rows + "\n";
}

// The list answered inline: the reply is there when dispatch returns.
Value inline_list(DeviceFixture& world) {
    auto made = testing::make_call("list_device_controls");
    EXPECT_TRUE(world.dispatcher->dispatch(std::move(made.call)));
    // Read before anything waits: a count of 1 straight after dispatch means that the answer was
    // not left to a task.
    EXPECT_EQ(made.recorder->count(), 1);
    auto reply = made.recorder->wait();
    if (!reply || !*reply)
        return Value();
    return reply->value();
}

TEST(ListDeviceControls, FiveFixedActionsWithTheConfiguredDeviceAndPackage) {
    DeviceFixture world;
    const Value list = inline_list(world);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 5u);
    const struct {
        const char* key;
        const char* label;
        const char* icon;
        const char* description;
    } expected[] = {
        {"adb_reconnect", "Reconnect", "\xF0\x9F\x94\x8C",
         "Reconnect a network device or re-check USB/emulator availability"},
        {"launch_app", "Launch game", "\xF0\x9F\x9A\x80",
         "Open the game and bring it to the foreground"},
        {"force_stop_app", "Force stop game", "\xE2\x9B\x94", "Force-stop the game"},
        {"device_status", "Device status", "\xF0\x9F\x93\xA1", "Check ADB device connectivity"},
        {"find_package", "Find package", "\xF0\x9F\x94\x8D",
         "Search installed packages for the game's name"},
    };
    // Compares whole objects, so an extra key fails too. Nothing is stored yet, which gives an
    // empty device and the default package.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i], (Value{{"key", expected[i].key},
                                  {"label", expected[i].label},
                                  {"icon", expected[i].icon},
                                  {"description", expected[i].description},
                                  {"configured_device", ""},
                                  {"app_package", game}}));
    }
    // The comparison above does not look at the text form. Here the keys come out in alphabetical
    // order and the icon as raw UTF-8 bytes, not as an escape.
    EXPECT_EQ(list[2].dump(),
              R"({"app_package":"com.TechTreeGames.TheTower","configured_device":"",)"
              R"("description":"Force-stop the game","icon":")"
              "\xE2\x9B\x94"
              R"(","key":"force_stop_app","label":"Force stop game"})");

    world.set("adb_device", " 10.0.0.5:5555 ");
    // An empty package is stored text, so it is shown as it is and not replaced by the default.
    world.set("app_package", "");
    for (const auto& entry : inline_list(world)) {
        EXPECT_EQ(entry["configured_device"], "10.0.0.5:5555");
        EXPECT_EQ(entry["app_package"], "");
    }
    // Both lists came from the settings alone, with no adb call.
    EXPECT_TRUE(world.journal().empty());
}

TEST(ExecuteDeviceControl, ReconnectDisconnectsAndConnectsAReadyNetworkDevice) {
    DeviceFixture world;
    world.set("adb_device", "192.168.1.20:5555");
    world.adb.add_rule({"devices", "-l"}, {{"stdout", listing("192.168.1.20:5555 device")}});
    world.adb.add_rule({"disconnect", "192.168.1.20:5555"}, {{"stdout", "disconnected"}});
    // The server notices go to the error stream, and the expected `output` holds just the connect
    // line without its line break.
    world.adb.add_rule(
        {"connect", "192.168.1.20:5555"},
        {{"stdout", "connected to 192.168.1.20:5555\n"}, {"stderr", server_notices}});
    EXPECT_EQ(
        world.reply("execute_device_control", {{"action", "adb_reconnect"}}),
        R"({"connected":true,"device":"192.168.1.20:5555","message":"Reconnected to 192.168.1.20:5555","ok":true,"output":"connected to 192.168.1.20:5555","transport":"tcp"})");
    // The order matters: the device is looked up, its old link dropped, a new one made, and the
    // devices listed once more. One `devices -l` rule answers both listings.
    EXPECT_EQ(world.journal(),
              (std::vector<std::string>{"devices -l", "disconnect 192.168.1.20:5555",
                                        "connect 192.168.1.20:5555", "devices -l"}));
}

TEST(ExecuteDeviceControl, LaunchFollowsTheDryRunAndOnlyTheExactGlesWord) {
    {
        // No device and no adb rules are set up, because a dry run only tells what it would
        // launch.
        DeviceFixture world;
        world.set("dry_run", true);
        EXPECT_EQ(
            world.reply("execute_device_control", {{"action", "launch_app"}}),
            R"({"dry_run":true,"message":"Would launch com.TechTreeGames.TheTower","ok":true})");
        world.set("game_graphics_backend", "gles");
        EXPECT_EQ(world.reply("execute_device_control", {{"action", "launch_app"}}),
                  R"({"dry_run":true,"message":"Would launch game using OpenGL ES","ok":true})");
        EXPECT_TRUE(world.journal().empty());
    }
    // Only the text `gles`, in lower case and without spaces, forces OpenGL ES; another case, a
    // leading space or a number gives the ordinary launch. Each backend gets a new world, so that
    // no journal entry carries over.
    for (const Value& backend : {Value("GLES"), Value(" gles"), Value(1), Value("gles")}) {
        SCOPED_TRACE(backend.dump());
        DeviceFixture world;
        world.set("adb_device", "ABC123");
        world.set("game_graphics_backend", backend);
        world.adb.add_rule({"-s", "ABC123", "shell", "cmd", "package", "resolve-activity", "**"},
                           {{"stdout", std::string(game) + "/.Main\n"}});
        world.adb.add_rule({"-s", "ABC123", "shell", "am", "start", "**"},
                           {{"stdout", "Starting: Intent"}});
        const auto reply = world.call("execute_device_control", {{"action", "launch_app"}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["ok"], true) << *reply;
        const auto journal = world.journal();
        // One entry for resolve-activity and one for am start, so index 1 below is the launch
        // itself, and the ASSERT keeps that index in range.
        ASSERT_EQ(journal.size(), 2u);
        const bool forced = journal[1].find("-force-gles30") != std::string::npos;
        // The flag is read from the adb command and not from the reply, so the command and the
        // message are checked against each other. With ` gles`, both must be those of the ordinary
        // launch.
        EXPECT_EQ(forced, backend == Value("gles")) << journal[1];
        EXPECT_EQ((*reply)["message"],
                  forced ? "Launched game using OpenGL ES" : "Launched com.TechTreeGames.TheTower");
    }
}

TEST(ExecuteDeviceControl, ForceStopStopsEvenInADryRun) {
    DeviceFixture world;
    // The setting that turns a launch into a mere message has no effect here: the journal must
    // still hold the real force-stop command.
    world.set("dry_run", true);
    // No device is stored, so the command goes out without `-s`; where ABC123 is stored, the rules
    // expect `-s ABC123` in front.
    world.adb.add_rule({"shell", "am", "force-stop", game});
    EXPECT_EQ(world.reply("execute_device_control", {{"action", "force_stop_app"}}),
              R"({"message":"Force-stopped com.TechTreeGames.TheTower","ok":true})");
    EXPECT_EQ(world.journal(),
              std::vector<std::string>{"shell am force-stop com.TechTreeGames.TheTower"});
}

TEST(ExecuteDeviceControl, DeviceStatusIsTheLinksObject) {
    DeviceFixture world;
    world.set("adb_device", "ABC123");
    world.adb.add_rule(
        {"devices", "-l"},
        {{"stdout", listing("ABC123 device usb:1-1 model:Pixel_7")}, {"stderr", server_notices}});
    world.adb.add_rule({"-s", "ABC123", "shell", "wm", "size"},
                       {{"stdout", "Physical size: 1080x2400"}});
    // Other shell commands fail with exit 1, so the status must stay ok and connected even when
    // such details cannot be read.
    world.adb.add_rule({"-s", "ABC123", "shell", "**"}, {{"exit", 1}});
    const auto reply = world.call("execute_device_control", {{"action", "device_status"}});
    ASSERT_TRUE(reply);
    // The expected value comes from calling the adb function directly under the same rules, which
    // shows that the command passes its object on unchanged.
    EXPECT_EQ(*reply, adb::device_status("ABC123"));
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ((*reply)["connected"], true);
    EXPECT_EQ(reply->dump().find("daemon"), std::string::npos);
}

TEST(ExecuteDeviceControl, FindPackageSearchesTheLastNamePartAndNamesThePackage) {
    const struct {
        Value stored;  // app_package; null: absent
        const char* search;
        const char* package;
    } cases[] = {
        {nullptr, "TheTower", game},
        {"game", "game", "game"},
        {"com.x.", "", "com.x."},
    };
    // The search text is what follows the last dot: the default package gives `TheTower`, `game`
    // has no dot and is used whole, and `com.x.` ends in a dot and gives an empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        DeviceFixture world;
        if (!c.stored.is_null())
            world.set("app_package", c.stored);
        world.adb.add_rule({"shell", "pm", "list", "packages"},
                           {{"stdout", "package:com.TechTreeGames.TheTower\npackage:org.game\n"},
                            {"stderr", server_notices}});
        const auto reply = world.call("execute_device_control", {{"action", "find_package"}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["search"], c.search);
        EXPECT_EQ((*reply)["configured_package"], c.package);
        // Counts the packages listed, not those matched, so it is 2 for each search text; the
        // notices on the error stream add nothing.
        EXPECT_EQ((*reply)["total_packages"], 2);
        EXPECT_EQ((*reply)["ok"], true);
    }

    DeviceFixture world;
    // A failed listing is still a normal reply with `ok` false. Its error keeps the line that
    // follows the server notices, `matches` is empty, and there is no `total_packages` key.
    world.adb.add_rule(
        {"shell", "pm", "list", "packages"},
        {{"stderr", std::string(server_notices) + "error: no devices/emulators found"},
         {"exit", 1}});
    EXPECT_EQ(
        world.reply("execute_device_control", {{"action", "find_package"}}),
        R"({"configured_package":"com.TechTreeGames.TheTower","error":"Could not read installed packages: error: no devices/emulators found","matches":[],"ok":false,"search":"TheTower"})");
}

TEST(ExecuteDeviceControl, AnyOtherActionTextIsAnsweredWithoutAdb) {
    DeviceFixture world;
    // Actions are matched exactly, with no trimming and no change of case. The text is repeated as
    // given after the colon, so an empty action leaves nothing there.
    for (const char* action : {"Adb_reconnect", " launch_app", "launch_app ", ""}) {
        EXPECT_EQ(world.reply("execute_device_control", {{"action", action}}),
                  Value({{"error", std::string("Unknown device action: ") + action}, {"ok", false}})
                      .dump());
    }
    // A wrong type or a missing key rejects the call, while an unknown text above gets a normal
    // reply with `ok` false.
    EXPECT_EQ(world.reply("execute_device_control", {{"action", 5}}),
              "rejected: invalid args `action` for command `execute_device_control`: invalid "
              "type: integer `5`, expected a string");
    EXPECT_EQ(world.reply("execute_device_control"),
              "rejected: invalid args `action` for command `execute_device_control`: command "
              "execute_device_control missing required key action");
    // The calls above share one world, so this covers unknown, wrongly typed and missing actions
    // together.
    EXPECT_TRUE(world.journal().empty());
}

}  // namespace
}  // namespace corvane::commands
