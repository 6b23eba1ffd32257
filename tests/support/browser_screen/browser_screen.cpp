/*
 * Builds everything a fake adb needs to play one browser screen, from plain text dumps and XML
 * fixtures to a PNG. browser_screen_rules ties it together: it turns the fields of a BrowserScreen
 * into rules, each an argument pattern with its answer, and puts the bulky answers into files that
 * the rules name. The other public functions mostly prepare values for those fields, so a caller
 * runs them first and stores their results in the screen. Nothing is kept between calls.
 */
#include "browser_screen.hpp"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zlib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "browser/hosts.hpp"
#include "test_paths.hpp"

namespace corvane::test {

namespace {

using nlohmann::json;
using Argv = std::vector<std::string>;

// Binary mode keeps the bytes as they are on disk. A missing fixture throws with its full path, so
// a misspelt name does not pass as an empty page.
std::string read_fixture(std::string_view name) {
    const std::string path = std::string(CORVANE_BROWSER_FIXTURES) + "/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes behind the inserted value, so a value that contains its own token is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view token, std::string_view value) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// Brings grey and BGR images to four channels with an opaque alpha; any other channel count is
// encoded as it is. The image must not be empty: an empty Mat counts as one channel, and cvtColor
// throws on it.
std::string encode_png(const cv::Mat& screenshot) {
    cv::Mat colour;
    if (screenshot.channels() == 1) {
        cv::cvtColor(screenshot, colour, cv::COLOR_GRAY2BGRA);
    } else if (screenshot.channels() == 3) {
        cv::cvtColor(screenshot, colour, cv::COLOR_BGR2BGRA);
    } else {
        colour = screenshot;
    }
    std::vector<std::uint8_t> bytes;
    // Level 1: a device's screencap writes fast, lightly compressed PNGs too.
    if (!cv::imencode(".png", colour, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1})) {
        throw std::runtime_error("PNG encoding failed");
    }
    return std::string(bytes.begin(), bytes.end());
}

// Big-endian, as PNG stores its numbers. Each byte becomes unsigned before it is widened, since a
// plain char may be signed and 0xff would then spread ones over the higher bytes. The caller makes
// sure that four bytes follow `at`.
std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])};
}

// The counterpart of read_u32: the highest byte goes first, with shifts of 24, 16, 8 and 0. It
// overwrites four existing bytes and does not grow the string.
void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

void draw_text(cv::Mat& image, std::string_view text, int left, int baseline, int colour) {
    cv::putText(image, std::string(text), cv::Point(left, baseline), cv::FONT_HERSHEY_DUPLEX, 2.2,
                cv::Scalar(colour), 4, cv::LINE_AA);
}

json answer_text(std::string text) {
    return {{"stdout", std::move(text)}};
}

}  // namespace

std::string browser_page_xml(std::string_view address_bar,
                             const std::vector<std::string>& content) {
    std::string page = read_fixture("frame.xml");
    std::string web;
    for (const auto& piece : content)
        web += read_fixture(piece);
    // The fixtures go in before the host tokens are replaced, so that tokens inside the address
    // bar or the web content are filled in too.
    replace_all(page, "@ADDRESS_BAR@", read_fixture(address_bar));
    replace_all(page, "@WEB_CONTENT@", web);
    replace_all(page, "@STORE_HOST@", browser::store_host);
    replace_all(page, "@REWARD_HOST@", browser::reward_host);
    return page;
}

cv::Mat draw_store_gift_page(int gems, std::string_view button_text) {
    cv::Mat page(2400, 1080, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, cv::Rect(0, 0, 1080, 210), cv::Scalar(230), cv::FILLED);  // browser bar
    draw_text(page, "Store", 60, 330, 0);
    draw_text(page, "Free!", 700, 940, 0);
    draw_text(page, std::to_string(gems) + " gems", 300, 1050, 0);
    draw_text(page, "Claim a free gift weekly!", 90, 1150, 0);
    // The button shows "Claim" while its node reads "Claim Free Gift".
    const cv::Rect button(240, 1200, 600, 120);
    cv::rectangle(page, button, cv::Scalar(60), cv::FILLED);
    int baseline = 0;
    const std::string text(button_text);
    // Centres the label from its measured size. putText takes the left end of the baseline, not
    // the top, so half the label's height is added: a label 200 wide and 44 high starts at x = 240
    // + 200 = 440 with its baseline at y = 1200 + 82 = 1282, leaving 38 px above and below.
    const cv::Size label = cv::getTextSize(text, cv::FONT_HERSHEY_DUPLEX, 2.2, 4, &baseline);
    draw_text(page, text, button.x + (button.width - label.width) / 2,
              button.y + (button.height + label.height) / 2, 255);
    return page;
}

std::string window_dump_with_focus(std::string_view package) {
    std::string dump =
        "WINDOW MANAGER WINDOWS (dumpsys window windows)\n"
        "  Window #0 Window{8e1c u0 com.android.systemui.ImageWallpaper}:\n"
        "    mDisplayId=0 rootTaskId=1 mSession=Session{3a uid 10087}\n";
    if (package.empty())
        return dump + "  mCurrentFocus=null\n  mFocusedApp=null\n";
    // The focus line spells the package out twice, as in "a.b/a.b.Main", while the focused app
    // uses the short form "a.b/.Main".
    const std::string p(package);
    return dump + "  mCurrentFocus=Window{1f2e3d u0 " + p + "/" + p + ".Main}\n" +
           "  mFocusedApp=ActivityRecord{4c1 u0 " + p + "/.Main t31}\n";
}

std::string break_png_image_data(std::string png) {
    // Walks the chunks from behind the 8-byte signature. A chunk is a length, a type, the data and
    // a CRC, so it takes 12 bytes more than its data: IHDR with 13 data bytes starts at 8, and the
    // next chunk at 33.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = read_u32(png, at);
        const std::string type = png.substr(at + 4, 4);
        // An IDAT of 8 bytes or fewer is passed over, which leaves at least seven bytes to
        // overwrite behind the two of the zlib header.
        if (type == "IDAT" && length > 8) {
            // Keep the zlib header; what follows is no deflate stream any more.
            for (std::size_t i = at + 8 + 2; i < at + 8 + length; ++i)
                png[i] = static_cast<char>(0xff);
            // The CRC covers the type and the data but not the length, hence the start at `at + 4`
            // and the 4 + length bytes. It has to be computed after the overwriting, or the chunk
            // itself would look damaged instead of only its image data.
            const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + at + 4);
            write_u32(png, at + 8 + length,
                      static_cast<std::uint32_t>(crc32(0L, chunk, static_cast<uInt>(4 + length))));
            return png;
        }
        at += 12 + length;
    }
    throw std::runtime_error("no IDAT chunk to break");
}

// Lists a fullscreen game first and the freeform task second, so a reader has to pick the right
// entry. The lower right corner is fixed at (1008,1900); `left` and `top` move only the upper left
// one. `root_task` serves as the id of both the root task and the task in it.
std::string freeform_stack_list(std::string_view package, int root_task, int left, int top,
                                double scale) {
    const std::string p(package);
    const std::string id = std::to_string(root_task);
    const std::string corner = "[" + std::to_string(left) + "," + std::to_string(top) + "]";
    std::ostringstream scale_text;
    // Default stream formatting drops trailing zeros: 0.5 is written as "0.5" and 1.0 as "1".
    scale_text << scale;
    return "RootTask id=1 bounds=[0,0][1080,2400] displayId=0 userId=0\n"
           " configuration={1.0 winConfig={ mWindowingMode=fullscreen mActivityType=standard}}\n"
           "  taskId=12: com.example.game/.MainActivity bounds=[0,0][1080,2400] userId=0 "
           "visible=true "
           "topActivity=ComponentInfo{com.example.game/com.example.game.MainActivity}\n"
           "RootTask id=" +
           id + " bounds=" + corner + "[1008,1900] displayId=0 userId=0\n" +
           " configuration={1.0 winConfig={ mWindowingMode=freeform mActivityType=standard "
           "mWindowingScale=" +
           scale_text.str() + "}}\n" + "  taskId=" + id + ": " + p + "/.Main bounds=" + corner +
           "[1008,1900] userId=0 " + "visible=true topActivity=ComponentInfo{" + p + "/" + p +
           ".Main}\n";
}

BrowserRules browser_screen_rules(const BrowserScreen& screen) {
    BrowserRules out;
    const std::string& serial = screen.serial;
    // Stores the argument pattern inside the answer, so that a rule is one JSON object;
    // add_browser_screen takes it out again.
    const auto rule = [&](Argv argv, json answer) {
        answer["argv"] = std::move(argv);
        out.rules.push_back(std::move(answer));
    };

    json reads = json::array();
    for (const auto& package : screen.foreground)
        reads.push_back(answer_text(window_dump_with_focus(package)));
    // One answer per entry of `foreground`, used up read by read. With {"a", "b"} the first read
    // shows a, the second b, and "repeat_last" keeps b for later ones.
    rule({"-s", serial, "shell", "dumpsys", "window"},
         {{"id", "foreground"}, {"sequence", reads}, {"after", "repeat_last"}});
    rule({"-s", serial, "shell", "dumpsys", "activity", "activities"},
         {{"id", "activities"},
          {"stdout", "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)\n"}});

    // The snapshot helper: pushed, made read-only, run, removed.
    rule({"-s", serial, "push", "**"}, {{"id", "push-helper"}, {"stdout", "1 file pushed"}});
    rule({"-s", serial, "shell", "chmod", "**"}, {{"id", "chmod-helper"}});
    // A failing snapshot needs both ways to fail: the helper under exec-out and the uiautomator
    // command. Only the second carries the text of the screen. Push, chmod and rm succeed in
    // either case.
    if (screen.snapshot_failure) {
        rule({"-s", serial, "exec-out", "env", "**"},
             {{"id", "hierarchy"}, {"stderr", "Exception in thread main"}, {"exit", 1}});
        rule({"-s", serial, "shell", "uiautomator", "**"},
             {{"id", "uiautomator"}, {"stderr", *screen.snapshot_failure}, {"exit", 1}});
    } else {
        // From a file: fake adb reads the scenario on every call, so long texts stay out of it.
        out.files.emplace_back("hierarchy.xml", screen.hierarchy);
        const json answer = {{"stdout_file", "hierarchy.xml"}};
        // Only the first answer carries the delay. The second is the same file without it and
        // repeats, so later runs are not slowed down.
        json first = answer;
        first["delay_ms"] = screen.first_helper_delay_ms;
        rule({"-s", serial, "exec-out", "env", "**"}, {{"id", "hierarchy"},
                                                       {"sequence", json::array({first, answer})},
                                                       {"after", "repeat_last"}});
    }
    rule({"-s", serial, "shell", "rm", "**"}, {{"id", "remove"}});

    if (screen.fail_screenshot) {
        rule({"-s", serial, "**", "screencap", "-p"},
             {{"id", "screenshot"}, {"stderr", "error: closed"}, {"exit", 1}});
    } else {
        // The screenshot is encoded only here, so a screen with fail_screenshot set may leave it
        // empty. Breaking comes after encoding because it works on the finished PNG's chunks.
        std::string png = encode_png(screen.screenshot);
        if (screen.break_image_data)
            png = break_png_image_data(std::move(png));
        out.files.emplace_back("screen.png", std::move(png));
        rule({"-s", serial, "exec-out", "screencap", "-p"},
             {{"id", "screenshot"}, {"stdout_file", "screen.png"}});
    }
    rule({"-s", serial, "shell", "am", "stack", "list"},
         {{"id", "stack-list"}, {"stdout", screen.stack_list}});
    rule({"-s", serial, "shell", "wm", "density"}, {{"id", "density"}, {"stdout", screen.density}});
    return out;
}

}  // namespace corvane::test
