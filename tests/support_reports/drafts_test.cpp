/*
 * Runs prepare_support_report_draft against scripted device, capture and health sources, and
 * checks both the JSON reply and the draft kept in SupportReports. A test sets the fixture's
 * input, the source answers and sometimes an engine, then calls prepare(), which reads that state
 * afresh on each call. Preparation takes the reports lock and, when an engine is shared, the
 * engine's lock, so a test's own guards have to go out of scope before it prepares again. Refusals
 * are compared as whole error replies, and several tests also check that a refusal leaves the
 * earlier draft in place.
 */
#include "support_reports/drafts.hpp"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "db/settings.hpp"
#include "engine/control.hpp"
#include "engine/engine_fixture.hpp"
#include "game_state/tracker.hpp"
#include "support/env_guard.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"
#include "support/uuid_shape.hpp"
#include "support_reports/report_document.hpp"

namespace corvane::support_reports {
namespace {

// The PNG signature and an IHDR chunk of `width` x `height` (the CRC left zero: only the header
// is read), padded with zero bytes to `size`.
std::string png_of(std::uint32_t width, std::uint32_t height, std::size_t size = 33) {
    // The length 16 is passed because the literal holds zero bytes, at which a plain C string
    // would end. It covers the 8-byte signature, the 4-byte chunk length (13) and the 4-byte chunk
    // type.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores each side as four bytes, highest first: 1080 is 0x438 and becomes 00 00 04 38.
    for (const std::uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((side >> shift) & 0xFF));
    // Bit depth 8, colour type 6 and three zero method bytes complete the 13 bytes of IHDR: two
    // sides of 4 bytes plus these 5.
    bytes.append("\x08\x06\0\0\0", 5);
    // 16 + 8 + 5 makes 29 bytes, so the default size of 33 adds just the four CRC bytes. A size
    // below 29 would cut the header short.
    bytes.resize(size, '\0');
    return bytes;
}

// A well-formed address of `total` bytes (250 to 255): a 64-byte local part and three labels.
std::string address_of(std::size_t total) {
    // The fixed parts take 64 + 1 + 63 + 1 + 63 + 1 = 193 bytes, and the last label fills the
    // rest: 61 bytes for a total of 254, 62 for 255. A total below 193 would wrap the unsigned
    // subtraction.
    return std::string(64, 'l') + "@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(total - 193, 'd');
}

// The code is pasted into the JSON text unescaped, so it must hold no quote or backslash. Tests
// compare the whole reply with this value, so an extra key in a refusal fails them too.
json::Value error_reply(const char* code) {
    return json::Value::parse(std::string(R"({"error":{"code":")") + code + R"("},"ok":false})");
}

// Keeps the order of the reply, so callers check the sequence of attachments as well as their
// presence.
std::vector<std::string> attachment_names(const json::Value& reply) {
    std::vector<std::string> names;
    for (const json::Value& summary : reply.at("attachments"))
        names.push_back(summary.at("name").get<std::string>());
    return names;
}

// Holds the reports lock on another thread until released (a thread may not try a mutex it holds).
class HeldElsewhere {
public:
    // Returns only once the other thread has the lock; without this wait a test could call
    // prepare() before the lock is taken and miss the busy case.
    explicit HeldElsewhere(SupportReports& reports) {
        std::promise<void> taken;
        auto taken_future = taken.get_future();
        holder_ = std::thread([&reports, &taken, this] {
            auto guard = reports.lock();
            taken.set_value();
            // The guard lives in this lambda, so blocking here is what keeps the lock held until
            // the destructor sets the promise.
            release_.get_future().wait();
        });
        taken_future.wait();
    }
    ~HeldElsewhere() {
        // Release comes before join, since the holder waits for it and a join first would never
        // return. After the join the guard is gone and the lock is free again.
        release_.set_value();
        holder_.join();
    }
    // The running thread uses this object through its captured `this`, so the object must stay
    // where it was built.
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;

private:
    std::promise<void> release_;
    std::thread holder_;
};

// Scripted device and health sources over the engine fixture's real store, with a log file and a
// configuration in its folder; every source call is counted.
class Preparation : public ::testing::Test {
protected:
    // Clears the variables that name the user or a home folder, so that results do not depend on
    // the account running the tests; the redaction test sets HOME itself.
    Preparation() {
        for (const char* name :
             {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "USER", "USERNAME"})
            env.unset(name);
        sources.database = engines.database;
        sources.clock = engines.clock;
        sources.log_file = engines.files.dir.write("Corvane.log", "started\n");
        sources.config_file = engines.files.dir / "config.yaml";
        // The sources capture `this` and read the fixture's fields when called, so a test can
        // change device, png or health between two prepare() calls without rebuilding them.
        sources.resolve_device =
            [this](std::string_view configured) -> common::Result<std::string> {
            ++calls;
            // Keeps the serial that preparation asked for, which lets tests tell a configured
            // device from none configured.
            resolved_for = std::string(configured);
            if (!device)
                return common::fail("No ADB device is connected.");
            return *device;
        };
        sources.device_info = [this](std::string_view) {
            ++calls;
            return adb::DeviceInfo{"Pixel 7", "14"};
        };
        sources.capture_png = [this](std::string_view) {
            ++calls;
            return png;
        };
        sources.health_snapshot = [this] {
            ++calls;
            return health;
        };
        sources.os_version = [this] {
            ++calls;
            return std::string("Debian GNU/Linux 12 6.1.0");
        };
        input.description = "The claim button is never pressed.";
        input.diagnostics_summary = "engine idle";
        input.activity_log = "10:00 started";
        input.locale = "en-US";
    }

    json::Value prepare() { return prepare_support_report_draft(input, sources, reports); }

    // The kept draft's id, or "none".
    std::string draft_id() {
        // Takes the reports lock itself, so the caller must not already hold a guard on it.
        auto guard = reports.lock();
        const std::optional<SupportReportDraft>& draft = **guard;
        return draft ? draft->id : "none";
    }

    // The pointer reaches into the kept draft and outlives the guard taken here, so it must not be
    // used after another prepare() replaces that draft. A draft must exist, because the optional
    // is dereferenced unchecked.
    const ReportAttachment* attachment(std::string_view name) {
        auto guard = reports.lock();
        for (const ReportAttachment& kept : (**guard)->attachments)
            if (kept.name == name)
                return &kept;
        return nullptr;
    }

    test::EnvGuard env;
    engine::testing::EngineFixture engines;
    PrepareSources sources;
    SupportReports reports;
    ReportInput input;
    // Engaged by default so that device lookup and capture succeed; a test resets either one to
    // script that failure. This serial is reported with the transport "usb", the address with a
    // port used further down with "network".
    std::optional<std::string> device = std::string("R58M123ABC");
    std::optional<std::string> png = png_of(1080, 2400);
    std::optional<std::string> health;
    std::string resolved_for;
    // Atomic, so the count stays right even if a source is called from another thread.
    std::atomic<int> calls{0};
};

// The reports lock is held elsewhere for the whole loop, so a check made after locking would
// answer "busy" instead of "validation_failed". The reply itself thus shows that the input is
// checked first.
TEST_F(Preparation, RefusedRequestsTakeNoLockAndCallNoSource) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the input passed in.
        void (*change)(ReportInput&);
    };
    const std::vector<Case> cases = {
        {"blank description", [](ReportInput& in) { in.description = " \n \t "; }},
        {"carriage return inside", [](ReportInput& in) { in.description = "a\rb"; }},
        {"U+0085 inside", [](ReportInput& in) { in.description = "a\u0085b"; }},
        {"DEL inside",
         [](ReportInput& in) {
             // The literal is split because a hex escape takes every hex digit that follows it:
             // "\x7fb" would be read as one escape instead of DEL and then b.
             in.description =
                 "a\x7f"
                 "b";
         }},
        {"4001 characters", [](ReportInput& in) { in.description = std::string(4001, 'd'); }},
        {"diagnostics of 131,073 bytes",
         [](ReportInput& in) { in.diagnostics_summary = std::string(131073, 'x'); }},
        {"activity log of 8,388,609 bytes",
         [](ReportInput& in) { in.activity_log = std::string(8388609, 'x'); }},
        {"address without consent", [](ReportInput& in) { in.contact_email = "ana@example.com"; }},
        {"empty address",
         [](ReportInput& in) {
             // Consent is given here and in the rows below, so that the address itself is the
             // reason for the refusal and not the missing consent.
             in.contact = true;
             in.contact_email = "";
         }},
        {"address with a leading blank",
         [](ReportInput& in) {
             in.contact = true;
             in.contact_email = " ana@example.com";
         }},
        {"domain without a dot",
         [](ReportInput& in) {
             in.contact = true;
             in.contact_email = "ana@localhost";
         }},
        {"local part of 65 bytes",
         [](ReportInput& in) {
             in.contact = true;
             in.contact_email = std::string(65, 'a');
             in.contact_email->append("@example.com");
         }},
        {"address of 255 bytes",
         [](ReportInput& in) {
             in.contact = true;
             // Each label and the local part keep to their own lengths, so the total of 255 is
             // what is tested; the same shape passes with 254 in the next test.
             in.contact_email = address_of(255);
         }},
    };
    HeldElsewhere held(reports);
    for (const Case& row : cases) {
        // Each row starts again from a small input with nothing to refuse, so one row's change
        // cannot carry over into the next.
        input = ReportInput{"ok", std::nullopt, false, false, true, "", "", "en"};
        row.change(input);
        EXPECT_EQ(prepare(), error_reply("validation_failed")) << row.what;
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(Preparation, LimitsAtTheirEdgesPass) {
    struct Case {
        const char* what;
        void (*change)(ReportInput&);
    };
    // 4000 characters but 8000 bytes, which shows that the description limit counts characters and
    // not bytes.
    std::string two_byte;
    for (int i = 0; i < 4000; ++i)
        two_byte += "\u00e9";
    // Each row sits on the last accepted value, one step below a row refused above. The trimmed
    // row is 4007 characters long and has carriage returns at its ends, so it passes only if
    // trimming comes before both the count and the control character check.
    const std::vector<Case> cases = {
        {"4000 two-byte characters",
         [](ReportInput& in) {
             in.description.clear();
             for (int i = 0; i < 4000; ++i)
                 in.description += "\u00e9";
         }},
        {"ends trimmed",
         [](ReportInput& in) { in.description = "\r\n  " + std::string(4000, 'd') + " \r\n"; }},
        {"diagnostics of 131,072 bytes",
         [](ReportInput& in) { in.diagnostics_summary = std::string(131072, 'x'); }},
        {"activity log of 8,388,608 bytes",
         [](ReportInput& in) { in.activity_log = std::string(8388608, 'x'); }},
        {"dotted local part, three labels, an inner hyphen",
         [](ReportInput& in) {
             in.contact = true;
             in.contact_email = "a.b@x-y.example.org";
         }},
        {"address of 254 bytes",
         [](ReportInput& in) {
             in.contact = true;
             in.contact_email = address_of(254);
         }},
    };
    for (const Case& row : cases) {
        input = ReportInput{"ok", std::nullopt, false, false, true, "", "", "en"};
        row.change(input);
        const json::Value reply = prepare();
        EXPECT_EQ(reply.value("ok", false), true) << row.what << ": " << reply.dump();
    }
    // Checks that the report carries the trimmed text, not just that the limits were applied to
    // it.
    input =
        ReportInput{"\n  " + two_byte + "\t \r\n", std::nullopt, false, false, true, "", "", "en"};
    const json::Value reply = prepare();
    EXPECT_EQ(reply.at("report").at("description"), two_byte);
}

TEST_F(Preparation, AHeldOrBrokenDraftLockIsBusyAtOnce) {
    {
        // The inner scope ends the hold before the lock is poisoned, so the second "busy" comes
        // from the broken lock and not from the holder.
        HeldElsewhere held(reports);
        EXPECT_EQ(prepare(), error_reply("busy"));
    }
    EXPECT_EQ(calls, 0);
    test::poison(reports);
    EXPECT_EQ(prepare(), error_reply("busy"));
    // The count covers both attempts: a reports lock that cannot be had stops preparation before
    // any source is called.
    EXPECT_EQ(calls, 0);
}

// A first successful preparation leaves a draft to lose; the same id after the failure shows that
// the failed attempt did not replace or clear it.
TEST_F(Preparation, ABrokenEngineLockIsUnavailableAndKeepsTheDraft) {
    sources.engine = engine::share_engine(engines.build());
    ASSERT_EQ(prepare().at("ok"), true);
    const std::string first = draft_id();
    test::poison(*sources.engine);
    EXPECT_EQ(prepare(), error_reply("unavailable"));
    EXPECT_EQ(draft_id(), first);
}

TEST_F(Preparation, ScreenshotWithoutDeviceOrImageFailsAndKeepsTheDraft) {
    ASSERT_EQ(prepare().at("ok"), true);
    const std::string first = draft_id();
    input.screenshot = true;
    // Two different failures share one code: first no device is resolved, then a device is there
    // but the capture gives no image.
    device.reset();
    EXPECT_EQ(prepare(), error_reply("capture_failed"));
    device = "R58M123ABC";
    png.reset();
    EXPECT_EQ(prepare(), error_reply("capture_failed"));
    EXPECT_EQ(draft_id(), first);
}

TEST_F(Preparation, ScreenshotHeaderTests) {
    struct Case {
        const char* what;
        std::string bytes;
        bool passes;
    };
    // The explicit length keeps the zero byte inside the literal. Padding to 64 bytes puts the
    // data above the 33-byte minimum, so it is refused for its signature and not for being short.
    std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
    jpeg.resize(64, '\0');
    // The rows bracket the limits from both sides: 4096 against 4097 for each side, 33 bytes
    // against 32, and 4,194,304 against 4,194,305 in total. Each refusal gives the same code, even
    // for an image that is too short or of another format.
    const std::vector<Case> cases = {
        {"4096 x 4096", png_of(4096, 4096, 5000), true},
        {"signature and IHDR only", png_of(1, 1), true},
        {"4,194,304 bytes", png_of(10, 10, 4194304), true},
        {"width 4097", png_of(4097, 10), false},
        {"height 4097", png_of(10, 4097), false},
        {"width 0", png_of(0, 10), false},
        {"32 bytes", png_of(10, 10).substr(0, 32), false},
        {"JPEG", jpeg, false},
        {"4,194,305 bytes", png_of(10, 10, 4194305), false},
    };
    input.screenshot = true;
    for (const Case& row : cases) {
        png = row.bytes;
        const json::Value reply = prepare();
        if (row.passes) {
            EXPECT_EQ(reply.value("ok", false), true) << row.what << ": " << reply.dump();
            ASSERT_TRUE(reply.at("screenshot").is_string()) << row.what;
            // Comparing with the encoding of the full input shows that the image is passed on
            // unchanged, padding included.
            EXPECT_EQ(reply.at("screenshot"), common::encode_base64(row.bytes)) << row.what;
        } else {
            EXPECT_EQ(reply, error_reply("screenshot_too_large")) << row.what;
        }
    }
}

TEST_F(Preparation, CaptureSizeFromTheScreenshotElseTheEngineFrame) {
    sources.engine = engine::share_engine(engines.build());
    {
        // Feeds the tracker a 1080 x 2400 frame under both locks, the engine's first because the
        // tracker is reached through it. The scope frees them before prepare(), which needs the
        // engine.
        auto engine = sources.engine->lock();
        auto tracker = (*engine)->game_state_tracker->lock();
        const auto now = engines.clock->now_mono();
        ASSERT_TRUE(game_state::evaluate_game_state(**tracker, 1080, 2400, now, now, {}));
    }
    json::Value reply = prepare();
    EXPECT_EQ(reply.at("report").at("device").at("capture_size"), "1080x2400");
    EXPECT_TRUE(reply.at("screenshot").is_null());

    input.screenshot = true;
    // A size unlike the engine's frame, so the result shows which of the two was used: the
    // screenshot wins while both are present.
    png = png_of(720, 1280);
    reply = prepare();
    EXPECT_EQ(reply.at("report").at("device").at("capture_size"), "720x1280");

    // With neither an engine nor a screenshot there is no size to report, and the field is null
    // rather than missing.
    sources.engine.reset();
    input.screenshot = false;
    reply = prepare();
    EXPECT_TRUE(reply.at("report").at("device").at("capture_size").is_null());
}

TEST_F(Preparation, TheReplyTheDraftAndTheirOrder) {
    sources.engine = engine::share_engine(engines.build());
    health = R"({"summaries":[]})";
    input.screenshot = true;
    input.contact = true;
    input.contact_email = "ana@example.com";
    const json::Value reply = prepare();
    std::vector<std::string> keys;
    for (const auto& [key, value] : reply.items())
        keys.push_back(key);
    // The full list is compared, so a key added to the reply or dropped from it fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"attachments", "can_send", "draft_id", "ok", "report",
                                              "screenshot", "warnings"}));
    EXPECT_EQ(
        attachment_names(reply),
        (std::vector<std::string>{"activity_log", "app_log", "settings", "health", "screenshot"}));
    // 33 is the size of the raw image from png_of; its base64 text would be 44 bytes, so the
    // summary counts the content and not the encoded form.
    EXPECT_EQ(reply.at("attachments").at(4),
              json::Value::parse(R"({"bytes":33,"name":"screenshot"})"));
    EXPECT_EQ(reply.at("can_send"), true);
    EXPECT_EQ(reply.at("warnings"), json::Value::array());
    EXPECT_EQ(reply.at("screenshot"), common::encode_base64(png_of(1080, 2400)));

    const std::string id = reply.at("draft_id").get<std::string>();
    EXPECT_TRUE(test::has_uuid_v4_shape(id)) << id;
    const json::Value& report = reply.at("report");
    EXPECT_EQ(report.at("client_report_id"), id);
    EXPECT_EQ(report.at("contact_email"), "ana@example.com");
    EXPECT_EQ(report.at("consent"), json::Value::parse(R"({"contact":true,"screenshot":true})"));
    EXPECT_EQ(report.at("app").at("os_version"), "Debian GNU/Linux 12 6.1.0");
    EXPECT_EQ(report.at("app").at("locale"), "en-US");
    EXPECT_EQ(report.at("device"), json::Value::parse(R"({"adb_serial":"R58M123ABC",
        "android_version":"14","capture_size":"1080x2400","emulator":null,"model":"Pixel 7",
        "transport":"usb"})"));
    {
        // The expected map is built from the same engine, under its lock; the scope ends before
        // the second prepare() below, which takes that lock again.
        auto engine = sources.engine->lock();
        json::Value descriptors = json::Value::array();
        for (json::Value& descriptor : engine::list_automation_descriptors(**engine))
            descriptors.push_back(std::move(descriptor));
        EXPECT_EQ(report.at("automations"), automation_enabled_map(descriptors));
    }
    EXPECT_EQ(report.at("diagnostics_summary"), "engine idle");
    // No adb_device setting is stored in this test, so the resolver is asked with an empty serial.
    EXPECT_EQ(resolved_for, "");

    {
        auto guard = reports.lock();
        const std::optional<SupportReportDraft>& draft = **guard;
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->id, id);
        EXPECT_EQ(draft->report, report);
        EXPECT_EQ(draft->created, engines.clock->now_mono());
        EXPECT_FALSE(draft->send_result);
        // Asserted because the lines below index the list, in the order checked above: 0 is the
        // activity log, 3 the health snapshot and 4 the screenshot.
        ASSERT_EQ(draft->attachments.size(), 5u);
        EXPECT_EQ(draft->attachments[3].content, R"({"summaries":[]})");
        EXPECT_EQ(draft->attachments[3].content_type, "application/json");
        EXPECT_EQ(draft->attachments[4].content, png_of(1080, 2400));
        EXPECT_EQ(draft->attachments[4].content_type, "image/png");
        EXPECT_EQ(draft->attachments[0].content_type, "text/plain; charset=utf-8");
    }

    // The same input prepared again gets a new id, and its draft takes the place of the first.
    const json::Value second = prepare();
    ASSERT_EQ(second.at("ok"), true);
    EXPECT_NE(second.at("draft_id"), id);
    EXPECT_EQ(draft_id(), second.at("draft_id").get<std::string>());
}

TEST_F(Preparation, MissingEvidenceGivesItsWarningOrNothing) {
    // No log file, no health day (asked for, and left to its default): warnings for the log only.
    sources.log_file = engines.files.dir / "absent" / "Corvane.log";
    // The missing health snapshot leaves no trace in the warnings, while the missing log does.
    json::Value reply = prepare();
    EXPECT_EQ(attachment_names(reply), (std::vector<std::string>{"activity_log", "settings"}));
    EXPECT_EQ(reply.at("warnings"),
              json::Value::array({"Application log unavailable; Activity Log is included."}));
    // An unset log path gives the same single warning as a path to a file that does not exist.
    sources.log_file.reset();
    EXPECT_EQ(prepare().at("warnings").size(), 1u);

    // Settings over their limit; health not asked for is not read.
    ASSERT_TRUE(db::set_setting(*engines.database, "app_package", std::string(70000, 'p')));
    // A snapshot is available but not asked for, so a health attachment or a fourth source call
    // below would show that the flag was ignored.
    input.health = false;
    health = "{}";
    const int before = calls;
    reply = prepare();
    EXPECT_EQ(attachment_names(reply), (std::vector<std::string>{"activity_log"}));
    EXPECT_EQ(reply.at("warnings"),
              json::Value::array({"Application log unavailable; Activity Log is included.",
                                  "Settings exceeded the attachment limit and were omitted."}));
    EXPECT_EQ(calls - before, 3);  // resolve, device info, OS text
}

TEST_F(Preparation, TextsAreRedactedAndCutToTheirLimits) {
    env.set("HOME", "/home/ana");
    ASSERT_TRUE(db::set_setting(*engines.database, "adb_device", "CONFIGURED1"));
    // Differs from the configured serial on purpose: both the serial in the settings and the one
    // resolved have to be replaced in the log.
    device = "192.168.1.20:5555";
    sources.log_file = engines.files.dir.write(
        "Corvane.log", "token=abc from /home/ana/x via 192.168.1.20:5555 and CONFIGURED1\n");
    input.description = "mail me at ana@example.com, password=hunter2";
    input.diagnostics_summary = "device CONFIGURED1 at 10.0.0.7, api_token=t";
    // Lines of words: one word of megabytes is more than the redaction's search can hold, and
    // is withheld instead (see ReplaceAllMatches).
    std::string lines;
    // Stops at 3 MiB, under the 8 MiB at which the input is refused but well over what the
    // attachment keeps, so the text is accepted and then cut.
    while (lines.size() < (3u << 20))
        lines += std::string(63, 'a') + "\n";
    input.activity_log = lines;
    const json::Value reply = prepare();
    ASSERT_EQ(reply.at("ok"), true) << reply.dump();
    EXPECT_EQ(resolved_for, "CONFIGURED1");
    const json::Value& report = reply.at("report");
    // The description passes credential redaction only; the serial shown stays.
    EXPECT_EQ(report.at("description"), "mail me at ana@example.com, [redacted]");
    // The configured serial becomes [device], while an address that belongs to no known device
    // becomes [ip].
    EXPECT_EQ(report.at("diagnostics_summary"), "device [device] at [ip], [redacted]");
    EXPECT_EQ(report.at("device").at("adb_serial"), "192.168.1.20:5555");
    EXPECT_EQ(report.at("device").at("transport"), "network");

    const ReportAttachment* app_log = attachment("app_log");
    ASSERT_NE(app_log, nullptr);
    // The resolved serial is itself an address with a port, yet it is replaced whole as [device]
    // and not in part as [ip].
    EXPECT_EQ(app_log->content, "[redacted] from <appdata>/x via [device] and [device]\n");
    const ReportAttachment* settings = attachment("settings");
    ASSERT_NE(settings, nullptr);
    // The settings attachment keeps the configured serial as stored, unlike the log and the
    // diagnostics.
    EXPECT_EQ(json::Value::parse(settings->content).at("adb_device"), "CONFIGURED1");
    const ReportAttachment* activity = attachment("activity_log");
    ASSERT_NE(activity, nullptr);
    // The cut falls inside a line, after 16,383 lines of 64 bytes and 32 more. With the 12-byte
    // marker the result is 1,048,556 bytes, still under 1 MiB (1,048,576).
    EXPECT_EQ(activity->content, lines.substr(0, 1048544) + "\n[truncated]");
}

TEST_F(Preparation, ADocumentOverItsLimitIsRefused) {
    // Control characters pass the diagnostics checks and are written as six-byte escapes.
    input.diagnostics_summary = std::string(16000, '\x01');
    EXPECT_EQ(prepare(), error_reply("payload_too_large"));
    // No draft was kept before, and the refused one is not stored either.
    EXPECT_EQ(draft_id(), "none");
}

}  // namespace
}  // namespace corvane::support_reports
