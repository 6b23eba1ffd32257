/*
 * Runs observe_browser from the first foreground check to the finished page against a fake device,
 * scripted OCR answers and a clock moved by hand. The fixture holds a default screen; a test edits
 * it or a copy, registers it through add_browser_screen and then observes. Failures are told apart
 * by their error text, and the recorded adb and OCR calls show which later steps did not run. The
 * input epoch outlives a fixture, so it is reset around each test.
 */
#include "browser/observe_browser.hpp"

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adb/input_coordinator.hpp"
#include "adb/ui_snapshot.hpp"
#include "browser/hosts.hpp"
#include "json/value.hpp"
#include "page_fixtures.hpp"
#include "support/browser_scenario.hpp"
#include "support/env_guard.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/recording_control_writer.hpp"
#include "support/temp_dir.hpp"

namespace corvane::browser {
namespace {

using namespace std::chrono_literals;
using common::Bounds;
using test::tsv_text;
using test::tsv_word;
using namespace testing;

// Age and changed input share this one text, so a test that expects it has to rule out the other
// cause, for example by leaving the clock still.
constexpr std::string_view expired = "Browser observation expired or input changed";

class ObserveBrowser : public ::testing::Test {
protected:
    ObserveBrowser() {
        adb::testing::reset_input_coordinator();
        env_.set("TMPDIR", tmp_.path().string());
        screen.screenshot = cv::Mat(2400, 1080, CV_8UC1, cv::Scalar(255));
        clock.set_auto_advance(false);
    }
    // A test may leave a changed epoch or a gesture still held down, and the next one must not
    // start with it.
    ~ObserveBrowser() override { adb::testing::reset_input_coordinator(); }

    void page(std::string_view address_bar, const std::vector<std::string>& content) {
        screen.hierarchy = test::browser_page_xml(address_bar, content);
    }
    void full_screen_reads(const std::vector<Line>& lines) {
        ocr.answer("11", full_screen, screen_tsv(lines));
    }

    // Registers the screen in its present state, so a test finishes its edits first. Tests that
    // need several screens or rules of their own call observe_browser directly.
    common::Result<BrowserPage> observe() {
        test::add_browser_screen(adb, screen);
        return observe_browser(screen.serial, ocr.engine(), clock);
    }

    // The rule ids of the device calls, in order.
    std::vector<std::string> rules_run() const {
        std::vector<std::string> ids;
        for (const auto& call : adb.calls())
            ids.push_back(call.rule.value_or("<none>"));
        return ids;
    }
    // Asks the fake for its calls afresh each time, so it can be polled while another thread is
    // still using the device.
    bool ran(std::string_view id) const {
        for (const auto& rule : rules_run()) {
            if (rule == id)
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so env_ goes before the directory that TMPDIR points
    // to.
    test::TempDir tmp_;
    test::EnvGuard env_;
    test::FakeAdbScenario adb;
    test::FakeBrowserOcr ocr;
    common::FakeClock clock;
    test::BrowserScreen screen;
};

TEST_F(ObserveBrowser, NoBrowserInFrontStopsBeforeTheSnapshot) {
    screen.foreground = {""};
    page("address_bar_store.xml", {"store.xml"});
    const auto result = observe();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Browser foreground unavailable");
    EXPECT_FALSE(ran("push-helper"));
    EXPECT_FALSE(ran("hierarchy"));
    EXPECT_FALSE(ran("screenshot"));
}

TEST_F(ObserveBrowser, SnapshotErrorsArePassedOnUnchanged) {
    // The first part of each pair is the failing helper's output, the second the error expected
    // from observe_browser. The idle state has a message of its own; the other output gets the
    // general one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ERROR: could not get idle state.", "Android accessibility did not become idle"},
        {"error: closed", "Android accessibility snapshot failed or timed out"},
    };
    for (const auto& [output, error] : cases) {
        test::FakeAdbScenario scenario;
        test::BrowserScreen failing = screen;
        failing.snapshot_failure = output;
        test::add_browser_screen(scenario, failing);
        scenario.allow_unmatched_calls();
        const auto result = observe_browser(failing.serial, ocr.engine(), clock);
        ASSERT_FALSE(result) << output;
        EXPECT_EQ(result.error(), error);
        for (const auto& call : scenario.calls())
            EXPECT_NE(call.rule, "screenshot") << output;
    }
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(ObserveBrowser, AFailedScreenshotAndUndecodableImageData) {
    page("address_bar_store.xml", {"store.xml"});
    {
        test::FakeAdbScenario scenario;
        test::BrowserScreen failing = screen;
        // Here the screenshot itself fails; in the second block it arrives but does not decode to
        // an image, which has a different error. Each scenario ends with its block.
        failing.fail_screenshot = true;
        test::add_browser_screen(scenario, failing);
        scenario.allow_unmatched_calls();
        const auto result = observe_browser(failing.serial, ocr.engine(), clock);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Browser screenshot unavailable");
    }
    {
        test::FakeAdbScenario scenario;
        test::BrowserScreen broken = screen;
        broken.break_image_data = true;
        test::add_browser_screen(scenario, broken);
        const auto result = observe_browser(broken.serial, ocr.engine(), clock);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Browser screenshot decode failed");
    }
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(ObserveBrowser, AHierarchyWithADoctypeIsARecognitionFailure) {
    page("address_bar_store.xml", {"store.xml"});
    // The DOCTYPE goes in front of the root element, where XML allows it, so the refusal is due to
    // the DOCTYPE and not to broken syntax.
    const auto at = screen.hierarchy.find("<hierarchy");
    screen.hierarchy.insert(at, "<!DOCTYPE hierarchy [<!ENTITY x \"y\">]>");
    const auto result = observe();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), recognition_failed);
}

TEST_F(ObserveBrowser, WithoutOneRecognisedSiteThePageIsUnknownAndNothingIsRead) {
    screen.stack_list = test::freeform_stack_list(test::browser_package, 31, 96, 412, 0.5);
    adb::testing::set_input_epoch(41);
    for (const char* bar : {"address_bar_other.xml", "address_bar_both.xml"}) {
        test::FakeAdbScenario scenario;
        test::BrowserScreen unknown = screen;
        // With the store's address bar this same content makes an available gift, as a later test
        // shows, so the address bar alone decides here. Viewport, popup and epoch are filled in
        // nevertheless.
        unknown.hierarchy =
            test::browser_page_xml(bar, {"store.xml", "store_gift.xml", "claim_free_gift.xml"});
        test::add_browser_screen(scenario, unknown);
        const auto result = observe_browser(unknown.serial, ocr.engine(), clock);
        ASSERT_TRUE(result) << bar << ": " << result.error();
        EXPECT_EQ(result->page, Page::unknown) << bar;
        EXPECT_FALSE(result->origin) << bar;
        EXPECT_FALSE(result->evidence) << bar;
        EXPECT_FALSE(result->claim) << bar;
        EXPECT_FALSE(result->gem_amount) << bar;
        EXPECT_EQ(result->viewport, viewport) << bar;
        ASSERT_TRUE(result->popup) << bar;
        EXPECT_EQ(result->popup->root_task, 31);
        EXPECT_EQ(result->input_epoch, 41u);
    }
    EXPECT_EQ(ocr.call_count(), 0u);
}

TEST_F(ObserveBrowser, APlainStorePage) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    const auto result = observe();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->page, Page::store);
    EXPECT_EQ(result->origin, std::string(store_host));
    ASSERT_TRUE(result->evidence);
    EXPECT_FALSE(result->evidence->weekly_text);
    EXPECT_FALSE(result->evidence->free_badge);
    // A Claim button alone does not make a gift: with neither weekly text nor badge the page stays
    // store.
    EXPECT_EQ(result->evidence->controls,
              (std::vector<UiControl>{{"Claim", Bounds{700, 400, 300, 80}, true, true, true}}));
    EXPECT_FALSE(result->popup);

    const auto object = browser_page_json(*result);
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"claim", "evidence", "gem_amount", "input_epoch",
                                           "navigation", "origin", "page", "popup", "viewport"}));
    const std::string text = json::to_compact_text(object);
    // The prefix relies on the keys being written in alphabetical order: claim, then evidence,
    // whose first key is controls.
    EXPECT_TRUE(text.starts_with(R"({"claim":null,"evidence":{"controls":[)")) << text;
    for (const char* part : {R"("free_badge":false,"weekly_text":false})", R"("gem_amount":null)",
                             R"("page":"store")", R"("popup":null)", R"("navigation":null)",
                             R"("viewport":{"height":2190,"width":1080,"x":0,"y":210})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    // Searching the text also covers nested objects, which the set of top-level keys above would
    // not notice.
    EXPECT_EQ(text.find("captured_at"), std::string::npos);
}

TEST_F(ObserveBrowser, AnAvailableGiftThroughTheWholeObservation) {
    page("address_bar_store.xml", {"store.xml", "store_gift.xml", "claim_free_gift.xml"});
    full_screen_reads({store_title, gems_line, weekly_line, free_line});
    ocr.answer("7", claim_read, ocr_reads("Claim"));
    adb::testing::set_input_epoch(7);
    const auto result = observe();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->page, Page::available);
    EXPECT_EQ(result->gem_amount, 250);
    ASSERT_TRUE(result->claim);
    EXPECT_EQ(result->claim->bounds, claim_button);
    EXPECT_EQ(result->input_epoch, 7u);
    EXPECT_EQ(result->viewport, viewport);
    // One full-screen pass and one confirmation.
    const auto calls = ocr.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mode, "11");
    EXPECT_EQ(calls[0].size, full_screen);
    EXPECT_EQ(calls[1].mode, "7");
    EXPECT_EQ(calls[1].size, claim_read);
}

TEST_F(ObserveBrowser, AnObservationExpiresTwoSecondsAfterTheMiddleOfItsScreenshot) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    test::add_browser_screen(adb, screen);
    // The clock stands still outside the callback, so an observation's age is exactly the time
    // added during its OCR pass. The limit is exclusive: 1999 ms is still fresh and 2000 ms has
    // expired. The clock is not set back between rounds, which does no harm because each round
    // takes a new screenshot.
    for (const auto& [spent, fresh] : std::vector<std::pair<std::chrono::milliseconds, bool>>{
             {1999ms, true}, {2000ms, false}, {5000ms, false}}) {
        ocr.on_call([&, spent = spent](const test::FakeOcrCall&) { clock.advance(spent); });
        const auto result = observe_browser(screen.serial, ocr.engine(), clock);
        EXPECT_EQ(result.has_value(), fresh) << spent.count();
        if (!result) {
            EXPECT_EQ(result.error(), expired);
        }
    }
}

TEST_F(ObserveBrowser, AnInputSentDuringTheObservationMakesItStale) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    // The id lets the last check prove that the gesture reached the device.
    adb.add_rule({"-s", screen.serial, "shell", "input", "tap", "**"}, {{"id", "tap"}});
    test::add_browser_screen(adb, screen);
    // The callback runs after the screenshot and before the final checks. It reads the epoch at
    // that moment, so the gesture itself is accepted, and sending it makes the epoch the
    // observation began with out of date. The clock does not move, so age is not the cause.
    ocr.on_call([&](const test::FakeOcrCall&) {
        const auto sent = adb::execute_gesture(screen.serial, adb::current_input_epoch(),
                                               adb::Tap{10, 20}, false);
        EXPECT_EQ(sent.value("ok", false), true) << sent.dump();
    });
    const auto result = observe_browser(screen.serial, ocr.engine(), clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expired);
    EXPECT_TRUE(ran("tap"));
}

TEST_F(ObserveBrowser, AnObservationBegunWhileAManualGestureIsHeldIsNeverCurrent) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    test::add_browser_screen(adb, screen);
    test::RecordingControlWriter writer;
    ASSERT_TRUE(send_manual_control(writer, "touch down", true));
    // While the gesture is held the epoch is the same at the start and the end of the observation,
    // so comparing the two would find no change; no_input_epoch has to be refused for itself.
    ASSERT_EQ(adb::current_input_epoch(), adb::no_input_epoch);
    const auto result = observe_browser(screen.serial, ocr.engine(), clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expired);
}

TEST_F(ObserveBrowser, TheBrowserMustStillBeInFrontAtTheEnd) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    // The entries are the answers to successive foreground reads: the first lets the observation
    // begin, the second is seen at the end. Another app and an empty answer count alike as a
    // change.
    for (const std::vector<std::string>& reads :
         {std::vector<std::string>{std::string(test::browser_package), "com.example.game"},
          std::vector<std::string>{std::string(test::browser_package), ""}}) {
        test::FakeAdbScenario scenario;
        test::BrowserScreen changing = screen;
        changing.foreground = reads;
        test::add_browser_screen(scenario, changing);
        const auto result = observe_browser(changing.serial, ocr.engine(), clock);
        ASSERT_FALSE(result) << reads.back();
        EXPECT_EQ(result.error(), "Browser foreground changed during observation");
    }
}

TEST_F(ObserveBrowser, TheBrowsersFreeformWindowIsThePopup) {
    page("address_bar_other.xml", {"store.xml"});
    struct Case {
        std::string stack_list;
        std::optional<adb::BrowserTask> popup;
    };
    // At 420 dpi, 80 dp are 80 * 420 / 160 = 210 px and 20 dp are 52.5 px. At scale 0.5 that makes
    // 105 and 26.25, so the point is 96 + 105 = 201 and 412 + 26 = 438. A freeform window of
    // another package gives no popup.
    const std::vector<Case> cases = {
        // 80 dp right and 20 dp below the corner at 420 dpi, halved by the window's scale.
        {test::freeform_stack_list(test::browser_package, 31, 96, 412, 0.5),
         adb::BrowserTask{std::string(test::browser_package), 31, std::pair{201, 438}}},
        {test::freeform_stack_list("org.sample.notes", 40, 96, 412, 0.5), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        test::FakeAdbScenario scenario;
        test::BrowserScreen popup = screen;
        popup.stack_list = c.stack_list;
        test::add_browser_screen(scenario, popup);
        const auto result = observe_browser(popup.serial, ocr.engine(), clock);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->popup, c.popup);
    }
}

TEST_F(ObserveBrowser, ASecondObservationDuringAnotherSnapshotFails) {
    page("address_bar_store.xml", {"store.xml"});
    full_screen_reads({store_title});
    screen.first_helper_delay_ms = 4000;
    test::add_browser_screen(adb, screen);
    // launch::async forces a thread of its own; under the default policy the capture might not
    // start before get, and the wait below would run out.
    auto other =
        std::async(std::launch::async, [&] { return adb::capture_ui_hierarchy(screen.serial); });
    // Wait until the other capture runs its helper, so it holds the snapshot lock.
    for (int i = 0; i < 500 && !ran("hierarchy"); ++i)
        std::this_thread::sleep_for(5ms);
    // The wait gives up after 500 rounds of at least 5 ms. Without the helper running there would
    // be no lock to meet, and the second observation would prove nothing.
    ASSERT_TRUE(ran("hierarchy"));
    const auto result = observe_browser(screen.serial, ocr.engine(), clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Android accessibility snapshot failed or timed out");
    // get waits for the first capture, which must still succeed: the refused observation may not
    // disturb it.
    EXPECT_TRUE(other.get());
}

}  // namespace
}  // namespace corvane::browser
