// The wave tracker fed with readings at explicit instants, its current tier and its status.

#include "wave_tracker/wave_tracker.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"

namespace corvane::wave_tracker {
namespace {

using std::nullopt;
using I64 = std::optional<std::int64_t>;
using U64 = std::optional<std::uint64_t>;

// Instants in these tests are offsets from this fixed point, so nothing depends on the real clock
// and ages come out exact to the millisecond. Being an hour past a default-constructed MonoTime,
// it keeps at(0) distinct from that default value.
const common::MonoTime base = common::MonoTime{} + std::chrono::hours(1);

common::MonoTime at(double seconds) {
    return base +
           std::chrono::duration_cast<common::Duration>(std::chrono::duration<double>(seconds));
}

WaveReading wave(std::int64_t w, I64 t = nullopt) {
    return WaveReading::read(w, t);
}
// A read that succeeded but found no wave. The tracker treats it differently from a failure: it
// clears the stored error instead of setting one, though both lapse the confirmation and break the
// run.
WaveReading no_wave(I64 t = nullopt) {
    return WaveReading::read(nullopt, t);
}
WaveReading failed(std::string message) {
    return WaveReading::ocr_failed(std::move(message));
}

// One reading fed to the tracker, then what the tracker holds and its status 0.5 s later.
struct Row {
    const char* note;
    WaveReading reading;
    // Seconds handed to at(). The offsets may go backwards within a scenario, which is how a
    // reading older than the stored one is fed.
    double at;
    // Passed to the update and also expected as wave_visible afterwards. When false, the
    // confirmations lapse and the row's reading is dropped.
    bool visible = true;
    // Fields.
    I64 wave = nullopt;
    // The last confirmed tier as the tracker stores it. It outlives its confirmation, so it can be
    // 12 here while current_tier below is null.
    I64 tier = nullopt;
    // The wave of the earlier reading in the confirming pair: 1500 followed by 1501 gives wave
    // 1501 and scheduled 1500, and 1500 followed by 1600 also gives 1500.
    I64 scheduled = nullopt;
    // Status at at + 0.5 s.
    I64 current_wave = nullopt;
    I64 shown_scheduled = nullopt;
    // A confirmed wave is not enough: when just one of the two readings carries a tier, the wave
    // is shown and this stays null.
    I64 current_tier = nullopt;
    // Milliseconds from the confirming reading to the status instant, null once the confirmation
    // has lapsed. A confirmation at 1 followed by a read not attempted at 2 is asked about at 2.5
    // and gives 1500.
    U64 confirmed_age = nullopt;
    std::optional<std::string> error = nullopt;
    // Defaults to 500 because a failure, or a reading without a wave, counts as a read too. The
    // rows with another value are ones whose reading is ignored, dropped or not attempted.
    U64 read_age = 500;
    // Warnings logged so far in the scenario.
    std::size_t warnings = 0;
};

// Each scenario gets a new tracker and log that its rows share, so a row's expectations rest on
// the rows before it and their order matters.
struct Scenario {
    const char* name;
    std::vector<Row> rows;
};

// Builds the complete status object rather than picking keys, so a key added to or missing from
// wave_status_json fails the comparison. wave_ocr_ms is fixed at null since feeding readings does
// not set it.
json::Value expected_status(const Row& row) {
    auto opt = [](const auto& value) { return value ? json::Value(*value) : json::Value(nullptr); };
    return json::Value{{"current_tier", opt(row.current_tier)},
                       {"current_wave", opt(row.current_wave)},
                       {"scheduled_wave", opt(row.shown_scheduled)},
                       {"wave_confirmed_age_ms", opt(row.confirmed_age)},
                       {"wave_ocr_error", opt(row.error)},
                       {"wave_ocr_ms", nullptr},
                       {"wave_read_age_ms", opt(row.read_age)},
                       {"wave_visible", row.visible}};
}

// Two consecutive readings confirm a wave when the second is at most 6.0 s later, its wave is
// higher by up to 100, and the two do not name different tiers. A reading that fails to confirm is
// still kept for comparison with the next: after 1500 at 0 and 1501 at 6.1, the reading 1502 at
// 12.1 is confirmed against 1501, so scheduled becomes 1501.
TEST(WaveTracker, ReadingsFedInOrder) {
    // Designated initializers leave out whatever matches the defaults of Row, so a row with just
    // note, reading and at expects nothing stored and nothing shown. After a confirmation the
    // stored fields are repeated in later rows, because they survive lower waves, failures and
    // hidden periods while the shown ones go back to null. In the visibility scenario the
    // confirmation at 1 ages to 1500 ms while no read is attempted, then lapses when hidden, and
    // the read age runs on to 2500 and 3000.
    const Scenario scenarios[] = {
        {"two readings a second apart confirm, a third keeps it confirmed",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "second",
              .reading = wave(1501),
              .at = 1,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
             {.note = "third",
              .reading = wave(1502),
              .at = 2,
              .wave = 1502,
              .scheduled = 1501,
              .current_wave = 1502,
              .shown_scheduled = 1501,
              .confirmed_age = 500},
         }},
        {"151 waves apart do not confirm",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "151 above", .reading = wave(1651), .at = 1},
         }},
        {"150 waves apart do not confirm",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "150 above", .reading = wave(1650), .at = 1},
         }},
        // A single reading up to 100 waves above the previous one confirms: kept as it is.
        {"100 waves apart confirm",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "100 above",
              .reading = wave(1600),
              .at = 1,
              .wave = 1600,
              .scheduled = 1500,
              .current_wave = 1600,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
         }},
        {"a lower wave ends the confirmation and starts a new run",
         {
             {.note = "first", .reading = wave(1499), .at = 0},
             {.note = "confirmed",
              .reading = wave(1500),
              .at = 1,
              .wave = 1500,
              .scheduled = 1499,
              .current_wave = 1500,
              .shown_scheduled = 1499,
              .confirmed_age = 500},
             {.note = "lower", .reading = wave(1200), .at = 2, .wave = 1500, .scheduled = 1499},
             {.note = "new run",
              .reading = wave(1201),
              .at = 3,
              .wave = 1201,
              .scheduled = 1200,
              .current_wave = 1201,
              .shown_scheduled = 1200,
              .confirmed_age = 500},
         }},
        {"a different tier clears both confirmations until two readings agree again",
         {
             {.note = "first", .reading = wave(1500, 12), .at = 0},
             {.note = "confirmed",
              .reading = wave(1501, 12),
              .at = 1,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .current_tier = 12,
              .confirmed_age = 500},
             {.note = "tier 13",
              .reading = wave(1502, 13),
              .at = 2,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500},
             {.note = "tier 13 again",
              .reading = wave(1503, 13),
              .at = 3,
              .wave = 1503,
              .tier = 13,
              .scheduled = 1502,
              .current_wave = 1503,
              .shown_scheduled = 1502,
              .current_tier = 13,
              .confirmed_age = 500},
         }},
        {"a tier read late is confirmed by the next agreeing reading",
         {
             {.note = "no tier", .reading = wave(1500), .at = 0},
             {.note = "tier 12",
              .reading = wave(1501, 12),
              .at = 1,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
             {.note = "tier 12 again",
              .reading = wave(1502, 12),
              .at = 2,
              .wave = 1502,
              .tier = 12,
              .scheduled = 1501,
              .current_wave = 1502,
              .shown_scheduled = 1501,
              .current_tier = 12,
              .confirmed_age = 500},
         }},
        {"two readings of different tiers do not confirm",
         {
             {.note = "tier 12", .reading = wave(1500, 12), .at = 0},
             {.note = "tier 13", .reading = wave(1501, 13), .at = 1},
         }},
        {"6.0 s apart confirm, 6.1 s apart do not",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "6.1 s later", .reading = wave(1501), .at = 6.1},
             {.note = "6.0 s later",
              .reading = wave(1502),
              .at = 12.1,
              .wave = 1502,
              .scheduled = 1501,
              .current_wave = 1502,
              .shown_scheduled = 1501,
              .confirmed_age = 500},
         }},
        {"a reading not later than the stored one is ignored",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "confirmed",
              .reading = wave(1501),
              .at = 1,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
             {.note = "same instant, lower wave",
              .reading = wave(1200),
              .at = 1,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
             {.note = "earlier failure",
              .reading = failed("boom"),
              .at = 0.5,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 0,
              .read_age = 0},
             {.note = "earlier, no wave",
              .reading = no_wave(),
              .at = 0.5,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 0,
              .read_age = 0},
             {.note = "the kept previous reading confirms the next",
              .reading = wave(1502),
              .at = 2,
              .wave = 1502,
              .scheduled = 1501,
              .current_wave = 1502,
              .shown_scheduled = 1501,
              .confirmed_age = 500},
         }},
        {"failures warn once per distinct message and lapse the confirmation",
         {
             {.note = "first", .reading = wave(1500), .at = 0},
             {.note = "confirmed",
              .reading = wave(1501),
              .at = 1,
              .wave = 1501,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .confirmed_age = 500},
             {.note = "boom",
              .reading = failed("boom"),
              .at = 2,
              .wave = 1501,
              .scheduled = 1500,
              .error = "boom",
              .warnings = 1},
             {.note = "boom again",
              .reading = failed("boom"),
              .at = 3,
              .wave = 1501,
              .scheduled = 1500,
              .error = "boom",
              .warnings = 1},
             {.note = "bang",
              .reading = failed("bang"),
              .at = 4,
              .wave = 1501,
              .scheduled = 1500,
              .error = "bang",
              .warnings = 2},
             {.note = "boom after bang",
              .reading = failed("boom"),
              .at = 5,
              .wave = 1501,
              .scheduled = 1500,
              .error = "boom",
              .warnings = 3},
             {.note = "a reading alone after a failure",
              .reading = wave(1502),
              .at = 6,
              .wave = 1501,
              .scheduled = 1500,
              .warnings = 3},
             {.note = "confirmed again",
              .reading = wave(1503),
              .at = 7,
              .wave = 1503,
              .scheduled = 1502,
              .current_wave = 1503,
              .shown_scheduled = 1502,
              .confirmed_age = 500,
              .warnings = 3},
             {.note = "boom once more",
              .reading = failed("boom"),
              .at = 8,
              .wave = 1503,
              .scheduled = 1502,
              .error = "boom",
              .warnings = 4},
             {.note = "no wave clears the error",
              .reading = no_wave(12),
              .at = 9,
              .wave = 1503,
              .scheduled = 1502,
              .warnings = 4},
             {.note = "a reading alone after no wave",
              .reading = wave(1504),
              .at = 10,
              .wave = 1503,
              .scheduled = 1502,
              .warnings = 4},
             {.note = "confirmed",
              .reading = wave(1505),
              .at = 11,
              .wave = 1505,
              .scheduled = 1504,
              .current_wave = 1505,
              .shown_scheduled = 1504,
              .confirmed_age = 500,
              .warnings = 4},
             {.note = "no wave lapses the confirmation",
              .reading = no_wave(),
              .at = 12,
              .wave = 1505,
              .scheduled = 1504,
              .warnings = 4},
         }},
        {"visibility",
         {
             {.note = "first", .reading = wave(1500, 12), .at = 0},
             {.note = "confirmed",
              .reading = wave(1501, 12),
              .at = 1,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .current_tier = 12,
              .confirmed_age = 500},
             {.note = "not attempted",
              .reading = WaveReading::not_attempted(),
              .at = 2,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500,
              .current_wave = 1501,
              .shown_scheduled = 1500,
              .current_tier = 12,
              .confirmed_age = 1500,
              .read_age = 1500},
             {.note = "not visible",
              .reading = WaveReading::not_attempted(),
              .at = 3,
              .visible = false,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500,
              .read_age = 2500},
             {.note = "not visible drops a reading",
              .reading = wave(1502, 12),
              .at = 3.5,
              .visible = false,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500,
              .read_age = 3000},
             {.note = "visible again: one reading confirms nothing",
              .reading = wave(1502, 12),
              .at = 4,
              .wave = 1501,
              .tier = 12,
              .scheduled = 1500},
             {.note = "confirmed",
              .reading = wave(1503, 12),
              .at = 5,
              .wave = 1503,
              .tier = 12,
              .scheduled = 1502,
              .current_wave = 1503,
              .shown_scheduled = 1502,
              .current_tier = 12,
              .confirmed_age = 500},
         }},
    };
    for (const auto& scenario : scenarios) {
        // Renewed for each scenario, so the warnings column starts from zero and is cumulative. A
        // message equal to the error already stored is not logged again: boom, boom, bang, boom
        // gives 1, 1, 2, 3.
        common::LogCapture log;
        WaveTracker tracker;
        for (const auto& row : scenario.rows) {
            SCOPED_TRACE(std::string(scenario.name) + " / " + row.note);
            update_wave_reading(tracker, row.visible, row.reading, at(row.at));
            EXPECT_EQ(tracker.wave, row.wave);
            EXPECT_EQ(tracker.tier, row.tier);
            EXPECT_EQ(tracker.scheduled_wave, row.scheduled);
            // Asked 0.5 s after the row's own instant, not after the newest one. For a row fed at
            // 0.5 against a confirmation at 1 this is exactly 1, so both ages are 0.
            EXPECT_EQ(wave_status_json(tracker, at(row.at + 0.5)), expected_status(row));
            // The first check counts the lines logged under this target and the second just the
            // warnings about wave OCR; equal totals rule out other output from the tracker.
            EXPECT_EQ(log.lines_of("app_lib::wave_tracker").size(), row.warnings);
            EXPECT_EQ(log.count(common::LogLevel::warn, "app_lib::wave_tracker", "Wave OCR"),
                      row.warnings);
        }
    }
}

TEST(WaveTracker, FailureWarningsQuoteTheMessage) {
    common::LogCapture log;
    WaveTracker tracker;
    update_wave_reading(tracker, true, failed("boom"), at(1));
    update_wave_reading(tracker, true, failed("boom"), at(2));
    update_wave_reading(tracker, true, failed("bang"), at(3));
    update_wave_reading(tracker, true, failed(""), at(4));
    std::vector<std::string> messages;
    for (const auto& line : log.lines_of("app_lib::wave_tracker"))
        messages.push_back(line.message);
    // Four failures give three lines, because the second boom matches the error already stored.
    // Order and exact wording are both compared.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Wave OCR unavailable: boom", "Wave OCR unavailable: bang",
                                        "Wave OCR unavailable: "}));
}

TEST(WaveTracker, CurrentTierNeedsBothConfirmationsFresh) {
    WaveTracker tracker;
    update_wave_reading(tracker, true, wave(1500, 12), at(0));
    update_wave_reading(tracker, true, wave(1501, 12), at(1));  // wave and tier confirmed at 1
    struct Case {
        double now;
        I64 tier;
    };
    // A confirmation is current from its own instant to 6 s later, both ends included. Confirmed
    // at 1, the tier holds at 1 and at 7 and is gone at 7.001; at 0.999 the confirmation still
    // lies ahead and does not count.
    for (const Case& c : {Case{1, 12}, Case{7, 12}, Case{7.001, nullopt}, Case{0.999, nullopt}}) {
        EXPECT_EQ(current_tier(tracker, at(c.now)), c.tier) << c.now;
    }

    // The wave confirmed again at 5 without a tier: the tier's confirmation stays at 1.
    update_wave_reading(tracker, true, wave(1502), at(5));
    // Both values are still stored, but with different confirmation times, the wave at 5 and the
    // tier at 1. The checks below depend on that split.
    ASSERT_EQ(tracker.wave, 1502);
    ASSERT_EQ(tracker.tier, 12);
    EXPECT_EQ(current_tier(tracker, at(7)), 12);
    // The tier is now 6.5 s old and has lapsed, while the wave, at 2.5 s, is still shown by the
    // status.
    EXPECT_EQ(current_tier(tracker, at(7.5)), nullopt);
    EXPECT_EQ(wave_status_json(tracker, at(7.5))["current_wave"], 1502);
    // A wave confirmation after now is not current either, nor is its wave.
    EXPECT_EQ(current_tier(tracker, at(4.9)), nullopt);
    // 4.9 lies before the wave's confirmation at 5, although the tier confirmed at 1 is just 3.9 s
    // old. The wave's earlier confirmation at 1 was replaced and does not stand in.
    EXPECT_EQ(wave_status_json(tracker, at(4.9))["current_wave"], nullptr);
    EXPECT_EQ(wave_status_json(tracker, at(4.9))["scheduled_wave"], nullptr);
}

TEST(WaveTracker, StatusTextAgesAndClear) {
    // Compared as text, so the order of the keys and the absence of spaces are checked too.
    const std::string fresh =
        R"({"current_tier":null,"current_wave":null,"scheduled_wave":null,"wave_confirmed_age_ms":null,"wave_ocr_error":null,"wave_ocr_ms":null,"wave_read_age_ms":null,"wave_visible":false})";
    WaveTracker tracker;
    EXPECT_EQ(json::to_compact_text(wave_status_json(tracker, at(0))), fresh);

    update_wave_reading(tracker, true, wave(1500, 3), at(0));
    update_wave_reading(tracker, true, wave(1501, 3), at(1));
    // Set by hand, as feeding readings does not fill it. Unlike last_job_at, it appears in the
    // status.
    tracker.ocr_ms = 812;
    tracker.last_job_at = at(1);
    // Ages are cut down to whole milliseconds, not rounded: 2.9996 s less 1 s is 1999.6 ms and
    // prints as 1999.
    EXPECT_EQ(
        json::to_compact_text(wave_status_json(tracker, at(2.9996))),
        R"({"current_tier":3,"current_wave":1501,"scheduled_wave":1500,"wave_confirmed_age_ms":1999,"wave_ocr_error":null,"wave_ocr_ms":812,"wave_read_age_ms":1999,"wave_visible":true})");
    // An instant before the read and the confirmation gives age 0 instead of wrapping round in an
    // unsigned number.
    const auto before = wave_status_json(tracker, at(0.5));
    EXPECT_EQ(before["wave_confirmed_age_ms"], 0u);
    EXPECT_EQ(before["wave_read_age_ms"], 0u);

    tracker.clear();
    EXPECT_EQ(json::to_compact_text(wave_status_json(tracker, at(2))), fresh);
    EXPECT_FALSE(tracker.last_job_at);
    EXPECT_FALSE(tracker.previous);
    // Nothing of the old run is left to confirm with.
    update_wave_reading(tracker, true, wave(1502, 3), at(3));
    // 1502 at 3 comes 2 s after 1501 at 1 with the same tier, so it would have confirmed if clear
    // had left the previous reading behind.
    EXPECT_FALSE(tracker.wave);
}

}  // namespace
}  // namespace corvane::wave_tracker
