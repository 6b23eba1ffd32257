/*
 * Sends the export commands through a DeviceFixture and compares the reply text and the folders
 * they leave behind. A test first queues what the user does in the dialog with choose, dismiss or
 * fail, then sends the command; an error comes back as text starting with "rejected: ", a
 * dismissed dialog as an ordinary reply with "ok" false. Dialog requests are recorded, so a test
 * can show that bad input is refused before the user is asked. For the game save, rules on the
 * fake adb supply the device listing and the pulled bytes, and its journal shows which adb
 * commands ran. Destinations lie in temporary folders whose full listing is checked, which would
 * reveal a leftover working file.
 */
#include "commands/export_commands.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "commands/device_fixture.hpp"
#include "commands/reply_recorder.hpp"
#include "common/base64.hpp"
#include "platform/shell_dialogs.hpp"
#include "support/capture_frames/capture_frames.hpp"
#include "support/temp_dir.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::DeviceFixture;
using testing::make_call;
using namespace std::chrono;

// 2026-12-14T16:37:02Z; 23:30Z the same day is already 15 December in Kiritimati (UTC+14).
const common::WallTime log_instant =
    sys_days{year{2026} / 12 / 14} + hours{16} + minutes{37} + seconds{2};
// The share folder is expected to carry 2026-12-15 for this instant, so a name built from the UTC
// date would fail. The log's file name works the other way: log_instant gives 2026-12-14-163702,
// its UTC time, although the local day is already the 15th.
const common::WallTime late_evening = sys_days{year{2026} / 12 / 14} + hours{23} + minutes{30};

// Lists one level of the folder, hidden names included. The iterator gives no fixed order, so the
// names are sorted to compare with literal lists. A missing folder makes it throw, which fails the
// test.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- the activity log ----

TEST(ExportActivityLog, BlankTextOpensNoDialog) {
    // The third text is the UTF-8 form of the ideographic space U+3000, so a blank check that
    // knows only ASCII whitespace would let it through to the dialog.
    for (const char* text : {"", " \n\t", "\xE3\x80\x80"}) {
        DeviceFixture fixture;
        // The fixture is new for each text, so the empty request list below speaks for this text
        // alone.
        EXPECT_EQ(fixture.reply("export_activity_log", {{"text", text}}),
                  "rejected: There are no activity entries to export");
        EXPECT_TRUE(fixture.dialogs->requests().empty());
    }
}

// Covers the dialog's title, filter and proposed name together with the bytes written. The reply
// names the file the user chose, not the one proposed.
TEST(ExportActivityLog, WritesTheTextExactlyWhereTheUserChose) {
    DeviceFixture fixture;
    fixture.clock->set_wall(log_instant);
    test::TempDir dir;
    fixture.dialogs->choose(dir / "log.txt");
    // The spaces around "a" must survive: text is judged blank or not, but what gets written is
    // not trimmed.
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", " a "}}),
              R"({"filename":"log.txt","ok":true})");
    EXPECT_EQ(test::read_file(dir / "log.txt"), " a ");
    const auto requests = fixture.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "save");
    EXPECT_EQ(requests[0].title, "Save Activity Log");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "Text log");
    EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"txt"}));
    EXPECT_EQ(requests[0].name, "corvane-log-2026-12-14-163702.txt");

    // Line breaks and non-ASCII text are kept; a longer file there before is replaced.
    const std::string text = "line one\r\nzwei \xC3\xBC\n";
    // The old content is 1000 bytes, far longer than the new text, so a write that failed to cut
    // the file to its new length would leave a tail of x and fail the comparison.
    dir.write("old.txt", std::string(1000, 'x'));
    fixture.dialogs->choose(dir / "old.txt");
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", text}}),
              R"({"filename":"old.txt","ok":true})");
    EXPECT_EQ(test::read_file(dir / "old.txt"), text);

    // A file name that is not UTF-8 is shown with U+FFFD.
    fixture.dialogs->choose(dir / "log\xFF.txt");
    // A lone 0xFF byte cannot stand in UTF-8 JSON text, so the reply substitutes it. The file on
    // disk must still carry the raw byte, which the read below uses as its name.
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "x"}}),
              "{\"filename\":\"log\xEF\xBF\xBD.txt\",\"ok\":true}");
    EXPECT_EQ(test::read_file(dir / "log\xFF.txt"), "x");
}

// Runs four ways of not saving on one fixture: dismissed, refused by the dialog, a folder as the
// target, and an argument of the wrong type. The check at the end covers them together, since
// nothing may appear in the folder.
TEST(ExportActivityLog, DismissedRefusedAndUnwritableChoices) {
    DeviceFixture fixture;
    test::TempDir dir;
    fixture.dialogs->dismiss();
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "x"}}),
              R"({"cancelled":true,"ok":false})");
    fixture.dialogs->fail(platform::kNotLocalLocation);
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "x"}}),
              std::string("rejected: ") + platform::kNotLocalLocation);
    // The folder itself is handed over as the file to write. The reply puts the system's error
    // text after a fixed lead-in.
    fixture.dialogs->choose(dir.path());
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "x"}}),
              "rejected: Could not save activity log: Is a directory");
    // No dialog answer is queued here, because the argument's type is refused before a dialog
    // would be needed.
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", 5}}),
              "rejected: invalid args `text` for command `export_activity_log`: invalid type: "
              "integer `5`, expected a string");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The chosen name is a link to a file in a second folder. Replacing the directory entry leaves the
// link's target alone, while opening the name for writing would have followed the link and
// overwritten outside.txt.
TEST(ExportActivityLog, ALinkAtTheChosenNameIsReplacedNotWrittenThrough) {
    DeviceFixture fixture;
    test::TempDir dir;
    test::TempDir elsewhere;
    const fs::path outside = elsewhere.write("outside.txt", "not yours");
    fs::create_symlink(outside, dir / "log.txt");
    fixture.dialogs->choose(dir / "log.txt");
    EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "the log"}}),
              R"({"filename":"log.txt","ok":true})");
    EXPECT_EQ(test::read_file(outside), "not yours");
    // symlink_status does not follow links, so this holds only if the entry itself became a
    // regular file. Plain status would also pass for a link to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "log.txt")));
    EXPECT_EQ(test::read_file(dir / "log.txt"), "the log");
    // A temporary file left beside the target would show up here as a second name.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"log.txt"});
}

// ---- the share images ----

std::string png_bytes() {
    // A small but real PNG, used wherever the image content is not what the test is about.
    return test::blank_grey_png(4, 4);
}

// Builds one share image record, its bytes wrapped as a PNG data URL. The name is passed on
// unchecked, so tests can also build records with names the command must refuse.
json::Value image(const std::string& name, const std::string& bytes = png_bytes()) {
    return {{"name", name}, {"data", "data:image/png;base64," + common::encode_base64(bytes)}};
}

// Gives count distinct, well-formed names, 01-a.png, 02-a.png and so on. The two-digit number
// matters, since a name such as 1-a.png is refused, and so does distinctness, since a repeated
// name is refused too.
json::Value images_named(int count) {
    json::Value images = json::Value::array();
    for (int i = 1; i <= count; ++i)
        images.push_back(image(fmt::format("{:02}-a.png", i)));
    return images;
}

// Pins the limit from both sides: 41 images are refused and 40 are written. An empty list and a
// map in place of the list are refused as well, all three before a folder is asked for.
TEST(ExportShareImages, CountsAreCheckedBeforeAnyDialog) {
    DeviceFixture fixture;
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", json::Value::array()}}),
              "rejected: There are no profile images to export");
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", images_named(41)}}),
              "rejected: Too many profile images (41)");
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", json::Value{{"name", "x"}}}}),
              "rejected: invalid args `images` for command `export_share_images`: invalid type: "
              "map, expected a sequence");
    EXPECT_TRUE(fixture.dialogs->requests().empty());

    // The accepted call does reach the dialog, so it needs a folder to be chosen first.
    test::TempDir dir;
    fixture.dialogs->choose(dir.path());
    const auto written = fixture.call("export_share_images", {{"images", images_named(40)}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ((*written)["count"], 40);
    EXPECT_EQ(names_in((*written)["path"].get<std::string>()).size(), 40u);
}

// A record may be an object with name and data, or a two-element array holding them in that order.
// The first half shows malformed records failing as argument errors, the second half both accepted
// forms in one call.
TEST(ExportShareImages, EachImageIsAShareImageRecord) {
    const std::string prefix =
        "rejected: invalid args `images` for command `export_share_images`: ";
    // The message column holds just the part that differs; the common lead-in for the images
    // argument is put in front when the rows are checked.
    const struct {
        const char* name;
        json::Value images;
        std::string message;
    } refused[] = {
        {"no data", json::Value::array({{{"name", "a.png"}}}), "missing field `data`"},
        {"three values", json::Value::array({json::Value::array({"a.png", "x", "y"})}),
         "invalid length 3, expected fewer elements in array"},
        {"a number for the name", json::Value::array({{{"name", 5}, {"data", "x"}}}),
         "invalid type: integer `5`, expected a string"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        DeviceFixture fixture;
        EXPECT_EQ(fixture.reply("export_share_images", {{"images", row.images}}),
                  prefix + row.message);
        EXPECT_TRUE(fixture.dialogs->requests().empty());
    }

    // A key the record does not know is ignored rather than refused, so this image is still
    // written.
    json::Value extra = image("01-a.png");
    extra["z"] = "skipped";
    // The positional form: the name first, then the same data URL that the object form would
    // carry.
    const json::Value pair = json::Value::array({"02-b.png", image("02-b.png")["data"]});
    DeviceFixture fixture;
    test::TempDir dir;
    fixture.dialogs->choose(dir.path());
    const auto written =
        fixture.call("export_share_images", {{"images", json::Value::array({extra, pair})}});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ((*written)["count"], 2);
    EXPECT_EQ(names_in((*written)["path"].get<std::string>()),
              (std::vector<std::string>{"01-a.png", "02-b.png"}));
}

// These lists have the right shape but hold a bad name, bad base64, bytes that are not PNG, or too
// much data. Each must be refused with its exact message before the folder dialog opens.
TEST(ExportShareImages, TheDecodersTextsPassThroughWithNothingOnDisk) {
    std::vector<std::uint8_t> jpeg;
    // A genuine JPEG that goes out under a PNG name and a PNG data URL, so the refusal has to come
    // from looking at the bytes.
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 255)), jpeg));
    const std::string jpeg_text(jpeg.begin(), jpeg.end());
    std::string non_canonical = common::encode_base64("ab");  // "YWI="
    non_canonical[2] = 'J';                                   // spare bits set
    // The base64 messages are taken from decode_base64_strict itself, so its wording is not
    // repeated here. The row with a JPEG prefix expects the error for the prefix text, as only the
    // PNG prefix is stripped before decoding. The last row holds 22,369,625 characters, one more
    // than 16 MiB of data needs in base64.
    const struct {
        json::Value images;
        std::string message;
    } cases[] = {
        {json::Value::array({image("01-A.png")}), R"(Invalid profile image name: "01-A.png")"},
        {json::Value::array({image("1-a.png")}), R"(Invalid profile image name: "1-a.png")"},
        {json::Value::array({image("01-a.PNG")}), R"(Invalid profile image name: "01-a.PNG")"},
        {json::Value::array({image("01-.png")}), R"(Invalid profile image name: "01-.png")"},
        {json::Value::array({image("01-../x.png")}),
         R"(Invalid profile image name: "01-../x.png")"},
        {json::Value::array({image("01-a.png"), image("01-a.png")}),
         R"(Invalid profile image name: "01-a.png")"},
        {json::Value::array({image("01-a.png", jpeg_text)}), "01-a.png is not a PNG image"},
        {json::Value::array({{{"name", "01-a.png"}, {"data", "data:image/png;base64,"}}}),
         "01-a.png is not a PNG image"},
        {json::Value::array(
             {{{"name", "01-a.png"},
               {"data", "data:image/jpeg;base64," + common::encode_base64(png_bytes())}}}),
         "01-a.png is not valid base64: " +
             common::decode_base64_strict("data:image/jpeg;base64,").error()},
        {json::Value::array({{{"name", "01-a.png"}, {"data", non_canonical}}}),
         "01-a.png is not valid base64: " + common::decode_base64_strict(non_canonical).error()},
        {json::Value::array({{{"name", "01-a.png"}, {"data", std::string(22'369'625, 'A')}}}),
         "01-a.png is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        DeviceFixture fixture;
        EXPECT_EQ(fixture.reply("export_share_images", {{"images", c.images}}),
                  "rejected: " + c.message);
        EXPECT_TRUE(fixture.dialogs->requests().empty());
    }
}

// The accepted side of the size limit; the refused side is the last row of the test above.
TEST(ExportShareImages, SixteenMebibytesOfImagePassTheSizeCheck) {
    std::string big = png_bytes();
    // The real PNG stays at the front and filler brings the total to 16,777,216 bytes. The
    // signature is therefore intact although the file as a whole is not a clean image.
    big.resize(16u * 1024 * 1024, '\x7f');
    json::Value one = image("01-big.png", big);
    // Base64 turns each started group of 3 bytes into 4 characters: 16,777,216 bytes make
    // 5,592,406 groups, hence 22,369,624 characters. The other 22 are the prefix
    // "data:image/png;base64,". This guards the test's own arithmetic before the limit is tried.
    ASSERT_EQ(one["data"].get<std::string>().size(), 22 + 22'369'624u);
    DeviceFixture fixture;
    test::TempDir dir;
    fixture.dialogs->choose(dir.path());
    const auto written =
        fixture.call("export_share_images", {{"images", json::Value::array({one})}});
    ASSERT_TRUE(written) << written.error();
    // Comparing the whole content shows that the decoded bytes are stored as they came, filler
    // included, and not encoded anew.
    EXPECT_EQ(test::read_file(fs::path((*written)["path"].get<std::string>()) / "01-big.png"), big);
}

// Exports three times into one parent on one date. The first folder takes the plain dated name,
// the next two get -2 and -3, and earlier folders are left in place.
TEST(ExportShareImages, WritesANewLocalDatedFolderEachTime) {
    DeviceFixture fixture;
    fixture.clock->set_wall(late_evening);
    test::TempDir dir;
    // The second image is just the eight-byte PNG signature followed by "zz". It is accepted, so
    // the check looks at the signature and does not decode the picture.
    const json::Value images =
        json::Value::array({image("01-a.png"), image("02-b.png", "\x89PNG\r\n\x1a\nzz")});
    std::vector<std::string> folders;
    for (int i = 0; i < 3; ++i) {
        fixture.dialogs->choose(dir.path());
        folders.push_back(fixture.reply("export_share_images", {{"images", images}}));
    }
    // The UTC date is still the 14th at this instant; the 15th is the local day.
    const std::string base = (dir / "corvane-stats-2026-12-15").string();
    // The replies are spelled out as text with the path pasted in unescaped, which works as long
    // as the temporary folder's path has no character that JSON would escape.
    EXPECT_EQ(folders, (std::vector<std::string>{
                           R"({"count":2,"ok":true,"path":")" + base + R"("})",
                           R"({"count":2,"ok":true,"path":")" + base + R"(-2"})",
                           R"({"count":2,"ok":true,"path":")" + base + R"(-3"})",
                       }));
    EXPECT_EQ(names_in(base), (std::vector<std::string>{"01-a.png", "02-b.png"}));
    EXPECT_EQ(test::read_file(fs::path(base) / "01-a.png"), png_bytes());
    EXPECT_EQ(test::read_file(fs::path(base + "-3") / "02-b.png"), "\x89PNG\r\n\x1a\nzz");
    const auto requests = fixture.dialogs->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, "pick_folder");
    EXPECT_EQ(requests[0].title, "Choose where to save your profile images");

    // A dismissed dialog must not leave an empty dated folder behind, so the count stays at the
    // three made above.
    fixture.dialogs->dismiss();
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", images}}),
              R"({"cancelled":true,"ok":false})");
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
}

// Two exports look for a free folder name at about the same time. Creating the folder has to
// settle who gets a name; a separate check for existence followed by a create could give both the
// same one.
TEST(ExportShareImages, TwoExportsReleasedTogetherGetTwoFolders) {
    DeviceFixture fixture;
    fixture.clock->set_wall(late_evening);
    test::TempDir dir;
    // The second argument holds the answer back until release is called, which keeps both dialogs
    // open at once.
    fixture.dialogs->choose(dir.path(), true);
    fixture.dialogs->choose(dir.path(), true);
    auto first = make_call("export_share_images", {{"images", images_named(3)}});
    auto second = make_call("export_share_images", {{"images", images_named(3)}});
    ASSERT_TRUE(fixture.dispatcher->dispatch(std::move(first.call)));
    ASSERT_TRUE(fixture.dispatcher->dispatch(std::move(second.call)));
    // Both commands must be waiting in their dialogs before the release. Otherwise the first could
    // finish before the second begins, and the two would not compete.
    ASSERT_TRUE(fixture.dialogs->wait_for_requests(2));
    fixture.dialogs->release(2);
    const auto one = first.recorder->wait();
    const auto two = second.recorder->wait();
    // Two things are checked per export: that a reply arrived before the wait gave up, and that it
    // was a success.
    ASSERT_TRUE(one && *one && two && *two);
    // Which export wins the plain name is left to timing, so the test requires only that the paths
    // differ.
    EXPECT_NE((**one)["path"], (**two)["path"]);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"corvane-stats-2026-12-15", "corvane-stats-2026-12-15-2"}));
}

// Two ways in which creating the folder fails for good: the names up to -100 are taken, or the
// chosen parent does not exist.
TEST(ExportShareImages, FolderNamesRunOutAndMissingParents) {
    DeviceFixture fixture;
    fixture.clock->set_wall(late_evening);
    test::TempDir dir;
    // The plain name and the suffixes 2 to 100 make 100 folders, which uses up the names the
    // command tries. The error then names the last one, ending in -100.
    fs::create_directory(dir / "corvane-stats-2026-12-15");
    for (int n = 2; n <= 100; ++n)
        fs::create_directory(dir / fmt::format("corvane-stats-2026-12-15-{}", n));
    fixture.dialogs->choose(dir.path());
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", images_named(1)}}),
              "rejected: Could not create " + (dir / "corvane-stats-2026-12-15-100").string() +
                  ": File exists");
    // A missing parent is not created, and a further suffix could not help, so the error names the
    // plain folder at once.
    fixture.dialogs->choose(dir / "missing");
    EXPECT_EQ(fixture.reply("export_share_images", {{"images", images_named(1)}}),
              "rejected: Could not create " +
                  (dir / "missing" / "corvane-stats-2026-12-15").string() +
                  ": No such file or directory");
    EXPECT_EQ(names_in(dir.path()).size(), 100u);
}

// A process whose files may not grow past 1 MiB, so the third image's write fails part-way. The
// child makes the whole call and reports what its chosen folder holds afterwards: a death test's
// child runs the test body again, so the parent's own folders are never the child's.
TEST(ExportShareImagesDeathTest, AFailedWriteRemovesTheNewFolder) {
    // The threadsafe style starts the test program afresh for the child instead of going on from a
    // bare fork, which would carry over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto export_five = [] {
        // Declared outside the inner block so that it outlives the fixture and the folder. _exit
        // runs no destructors, so the block's end is what cleans up the child's temporary folder.
        std::string outcome;
        {
            DeviceFixture fixture;
            test::TempDir dir;
            fixture.dialogs->choose(dir.path());
            json::Value images = json::Value::array();
            for (const char* name : {"01-a.png", "02-b.png", "03-c.png", "04-d.png", "05-e.png"}) {
                // 2u << 20 is 2 MiB, twice the limit set below, while the other images stay near
                // 1000 bytes. Two images are thus already written when the third one fails.
                const std::size_t filler = std::string_view(name) == "03-c.png" ? 2u << 20 : 1000;
                images.push_back(image(name, png_bytes() + std::string(filler, '\x07')));
            }
            const rlimit limit{1u << 20, 1u << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // By default SIGXFSZ ends the process when a write passes the limit. With it ignored
            // the write returns an error instead, the "File too large" in the expected text, and
            // the command gets to clean up.
            std::signal(SIGXFSZ, SIG_IGN);
            outcome = fixture.reply("export_share_images", {{"images", images}});
            // Zero entries means that the dated folder went away along with the two images that
            // had been saved in it.
            outcome += "; entries left: " + std::to_string(names_in(dir.path()).size());
        }
        // EXPECT_EXIT matches its pattern against the child's stderr, so the result has to be
        // printed there.
        std::fprintf(stderr, "%s\n", outcome.c_str());
        // _exit skips the usual flushing of streams, so the text is pushed out first.
        std::fflush(stderr);
        ::_exit(0);
    };
    // The child exits with 0 whatever the command replied, so the verdict rests on the pattern. It
    // is anchored at both ends, and other output on stderr would make it fail too.
    EXPECT_EXIT(export_five(), ::testing::ExitedWithCode(0),
                "^rejected: Could not save 03-c\\.png: File too large; entries left: 0\n$");
}

// ---- the game save ----

constexpr const char* no_devices =
    "No ADB devices found. Connect a USB device with debugging enabled, or enter an IP:port in ADB "
    "Device settings.";
// The dots and the colon are useful here: they must turn into hyphens in the proposed file name
// but stay unchanged in the adb arguments.
constexpr const char* network_serial = "192.168.1.20:5555";
constexpr const char* tool_export_path =
    "/sdcard/Android/data/com.TechTreeGames.TheTower/files/tool_export.json";

// Imitates the output of "adb devices": a heading, one line per device and a closing blank line.
// With no rows it stands for a listing without devices.
std::string listing(const std::vector<std::string>& rows) {
    std::string text = "List of devices attached\n";
    for (const auto& row : rows)
        text += row + "\n";
    return text + "\n";
}

// Sets up both things the game save needs to settle on a device: the serial in the settings and a
// listing that shows the same serial in the state "device".
void device_ready(DeviceFixture& fixture, const std::string& serial = network_serial) {
    fixture.set("adb_device", serial);
    fixture.adb.add_rule({"devices", "-l"}, {{"stdout", listing({serial + " device"})}});
}

// Makes the fake pull succeed by writing the given bytes to the file named by the last argument,
// index -1. That local path is chosen by the command, so the rule accepts any text in its place.
void tool_export_holds(DeviceFixture& fixture, const std::string& bytes,
                       const std::string& serial = network_serial) {
    fixture.adb.add_rule({"-s", serial, "pull", tool_export_path, "*"},
                         {{"write_file", {{"arg", -1}, {"text", bytes}}}});
}

TEST(FileNameSafe, KeepsOnlyAsciiLettersDigitsUnderscoreAndHyphen) {
    // One hyphen stands for one character, not one byte: the two-byte letter gives one, and the
    // four-byte character plus slash, two dots and backslash gives five. Bytes that are not UTF-8
    // count singly. The literal before "b" is split because the hex escape would otherwise swallow
    // the b as another digit.
    const struct {
        std::string_view text, safe;
    } cases[] = {
        {"192.168.1.20:5555", "192-168-1-20-5555"},
        {"emulator-5554", "emulator-5554"},
        {"\xC3\xA9_x", "-_x"},
        {"\xF0\x9F\x93\xA1/..\\", "-----"},
        {"a\xFF\xFE"
         "b",
         "a--b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_name_safe(c.text), c.safe) << c.text;
}

// Having no device is an ordinary reply with "ok" false and a message, not a rejected call. It is
// found out before the dialog, so the user is not asked for a destination in vain.
TEST(ExportGameSave, NoDeviceIsAReplyWithoutADialog) {
    DeviceFixture fixture;
    fixture.adb.add_rule({"devices", "-l"}, {{"stdout", listing({})}});
    EXPECT_EQ(fixture.reply("export_game_save_to_file"),
              json::Value({{"error", no_devices}, {"ok", false}}).dump());
    EXPECT_TRUE(fixture.dialogs->requests().empty());
}

// The device is settled before the dialog opens because its serial is part of the proposed name.
// The transfer waits for the answer, so after a dismissal the journal holds the listing and
// nothing else.
TEST(ExportGameSave, ProposesTheDevicesNameAndPullsNothingWhenDismissed) {
    DeviceFixture fixture;
    device_ready(fixture);
    fixture.dialogs->dismiss();
    EXPECT_EQ(fixture.reply("export_game_save_to_file"), R"({"cancelled":true,"ok":false})");
    const auto requests = fixture.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "save");
    EXPECT_EQ(requests[0].title, "Export game save");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "JSON");
    EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"json"}));
    EXPECT_EQ(requests[0].name, "tool_export-192-168-1-20-5555.json");
    EXPECT_EQ(fixture.journal(), (std::vector<std::string>{"devices -l"}));
}

// Changes the configured device while the dialog is open. The save must come from the device whose
// name the user was shown, so the serial may not be read again after the dialog.
TEST(ExportGameSave, ThePullNamesTheDeviceResolvedBeforeTheDialog) {
    DeviceFixture fixture;
    device_ready(fixture);
    tool_export_holds(fixture, "{}");
    test::TempDir dir;
    fixture.dialogs->choose(dir / "save.json", true);
    auto made = make_call("export_game_save_to_file");
    ASSERT_TRUE(fixture.dispatcher->dispatch(std::move(made.call)));
    // Once the request is there the device has been resolved; changing the setting earlier could
    // alter which device gets picked.
    ASSERT_TRUE(fixture.dialogs->wait_for_requests(1));
    fixture.set("adb_device", "OTHER1");
    fixture.dialogs->release();
    const auto reply = made.recorder->wait();
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ((**reply)["device"], network_serial);
    // The 28 characters are "-s " (3), the serial (17), " pull " (6) and "/s" (2). The comparison
    // stops there because the local path at the end of the line differs from run to run.
    EXPECT_EQ(fixture.journal().back().substr(0, 28), "-s 192.168.1.20:5555 pull /s");
}

TEST(ExportGameSave, OnlyOneWholeJsonDocumentIsWritten) {
    // An empty reply column marks content that must be accepted. A bare number or string is a
    // whole JSON document too, and a final newline is allowed. A cut-off document, two in a row or
    // a leading byte order mark count as a half-written export, while an empty file has its own
    // message.
    const struct {
        std::string bytes;
        std::string reply;  // "{}" placeholders: the success reply is checked apart
    } cases[] = {
        {"{\"a\":1}\n", ""},
        {"42", ""},
        {"\"x\"", ""},
        {"{\"a\":", "rejected: The game was writing its export. Try again in a moment."},
        {"{}{}", "rejected: The game was writing its export. Try again in a moment."},
        {"\xEF\xBB\xBF{}", "rejected: The game was writing its export. Try again in a moment."},
        {"", "rejected: The save file is empty. Try again after the game saves."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        DeviceFixture fixture;
        device_ready(fixture);
        tool_export_holds(fixture, c.bytes);
        test::TempDir dir;
        const fs::path destination = dir / "save.json";
        fixture.dialogs->choose(destination);
        const std::string reply = fixture.reply("export_game_save_to_file");
        if (!c.reply.empty()) {
            EXPECT_EQ(reply, c.reply);
            // The pulled content is checked before it takes the destination's name, so a refusal
            // leaves neither the file nor a working copy.
            EXPECT_TRUE(names_in(dir.path()).empty());
            continue;
        }
        // The expected reply is built and dumped rather than typed, so that the path is escaped
        // the same way. "bytes" counts the raw file: the first case gives 8, with its newline.
        EXPECT_EQ(reply, json::Value({{"bytes", c.bytes.size()},
                                      {"device", network_serial},
                                      {"ok", true},
                                      {"path", destination.string()}})
                             .dump());
        EXPECT_EQ(test::read_file(destination), c.bytes);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"save.json"}));
    }
}

TEST(ExportGameSave, TheLinksPullOutcomes) {
    // adb's error text picks the message shown to the user. Lines about the daemon starting may
    // come first and must neither hide the real error nor be repeated: the last case quotes just
    // "error: closed".
    const struct {
        json::Value answer;
        std::string reply;
    } cases[] = {
        {{{"stderr",
           "* daemon not running; starting now at tcp:5037\n* daemon started "
           "successfully\nadb: error: remote object '/sdcard/x' does not exist\n"},
          {"exit", 1}},
         "rejected: The game hasn't written its tool export on this device. In the game, open "
         "Settings and tap your Player ID five times."},
        {{{"stderr", "adb: error: failed to stat remote object: Permission denied\n"}, {"exit", 1}},
         "rejected: Android denied ADB access to tool_export.json. Check file access on the "
         "device."},
        {{{"stderr",
           "* daemon not running; starting now at tcp:5037\n* daemon started "
           "successfully\nerror: closed\n"},
          {"exit", 1}},
         "rejected: Save transfer failed. Check Device Status or Reconnect ADB. error: closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        DeviceFixture fixture;
        device_ready(fixture);
        // This rule takes whatever follows "pull" and writes no file, as a failed transfer would.
        fixture.adb.add_rule({"-s", network_serial, "pull", "**"}, c.answer);
        test::TempDir dir;
        fixture.dialogs->choose(dir / "save.json");
        EXPECT_EQ(fixture.reply("export_game_save_to_file"), c.reply);
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// Three destinations on one fixture: a bare name, a name held by a folder, and an existing file
// that gets replaced.
TEST(ExportGameSave, DestinationsWithoutParentOrBlockedByAFolder) {
    DeviceFixture fixture;
    device_ready(fixture);
    tool_export_holds(fixture, "{\"a\":1}");
    // A bare file name has an empty parent path, so there is no folder to put a temporary file in.
    // The command refuses instead of falling back on the working directory.
    fixture.dialogs->choose("x.json");
    EXPECT_EQ(fixture.reply("export_game_save_to_file"),
              "rejected: Save destination has no parent folder");

    test::TempDir dir;
    // Writing save.json/inside makes save.json a folder that is not empty, so a file cannot take
    // its place.
    dir.write("save.json/inside", "kept");
    fixture.dialogs->choose(dir / "save.json");
    EXPECT_EQ(fixture.reply("export_game_save_to_file"),
              "rejected: Could not write game save: Is a directory");
    // The folder is still there, and the temporary file made for the failed attempt is gone.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"save.json"}));

    dir.write("old.json", std::string(5000, 'o'));
    fixture.dialogs->choose(dir / "old.json");
    const auto replaced = fixture.call("export_game_save_to_file");
    ASSERT_TRUE(replaced) << replaced.error();
    // The content {"a":1} is 7 bytes long. The 5000 bytes that were there before must leave no
    // trace in the size or in the file.
    EXPECT_EQ((*replaced)["bytes"], 7);
    EXPECT_EQ(test::read_file(dir / "old.json"), "{\"a\":1}");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"old.json", "save.json"}));
}

// ---- every writer that goes through a temporary file beside the target ----

TEST(TemporaryFileWriters, WriteEveryNameTheFileSystemAccepts) {
    // 85 characters of 3 bytes each make 255 bytes, the usual limit for one file name. The limit
    // counts bytes, so a name that looks short can be full, and shortening it at an arbitrary byte
    // could split a character.
    std::string euros;
    for (int i = 0; i < 85; ++i)
        euros += "\xE2\x82\xAC";
    // At 255 bytes there is no room to build a temporary name by adding a suffix to the target's,
    // and at 245 there is room for 10 more bytes. The temporary name must therefore not grow with
    // the target's.
    const std::vector<std::string> names = {std::string(200, 'n'), std::string(245, 'n'),
                                            std::string(255, 'n'), euros};
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        DeviceFixture fixture;
        device_ready(fixture);
        tool_export_holds(fixture, "{\"a\":1}");
        // One folder per writer, so that each listing must show exactly the target and nothing
        // left over by another writer.
        test::TempDir log_dir, backup_dir, save_dir;

        fixture.dialogs->choose(log_dir / name);
        EXPECT_EQ(fixture.reply("export_activity_log", {{"text", "x"}}),
                  json::to_compact_text(json::Value{{"filename", name}, {"ok", true}}));
        EXPECT_EQ(test::read_file(log_dir / name), "x");
        EXPECT_EQ(names_in(log_dir.path()), std::vector<std::string>{name});

        fixture.dialogs->choose(backup_dir / name);
        const auto backup = fixture.call("export_database_to_file");
        ASSERT_TRUE(backup) << backup.error();
        // The backup's content depends on the database, so it is only checked to be complete JSON,
        // which a cut-off write would not be.
        EXPECT_TRUE(json::check_json_text(test::read_file(backup_dir / name)));
        EXPECT_EQ(names_in(backup_dir.path()), std::vector<std::string>{name});

        fixture.dialogs->choose(save_dir / name);
        const auto save = fixture.call("export_game_save_to_file");
        ASSERT_TRUE(save) << save.error();
        EXPECT_EQ(test::read_file(save_dir / name), "{\"a\":1}");
        EXPECT_EQ(names_in(save_dir.path()), std::vector<std::string>{name});
    }
}

}  // namespace
}  // namespace corvane::commands
