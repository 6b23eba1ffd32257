/*
 * Drives the fault policy through its two states: counting faults while the helper is in use, and
 * a period in which the Tesseract CLI replaces it. Each scenario builds its own FaultState and
 * passes it with hand-made time points to ocr_helper_fault, ocr_helper_answered and in_cli_period,
 * so nothing here sleeps or reads a clock. Returned log lines are compared with both level and
 * full text, so a change of wording fails these tests.
 */
#include "ocr_helper/fault_policy.hpp"

#include <gtest/gtest.h>

namespace corvane::ocr_helper {
namespace {

using namespace std::chrono_literals;
using L = common::LogLevel;

const common::MonoTime t0 = common::MonoTime{} + 1000h;

void expect_line(const FaultLogLine& line, L level, const std::string& text) {
    EXPECT_EQ(line.level, level) << text;
    EXPECT_EQ(line.text, text);
}

TEST(FaultPolicy, ThreeTimeoutsStartTheCommandLinePeriod) {
    FaultState state;
    expect_line(ocr_helper_fault(state, t0, "OCR helper timed out", L::debug), L::debug,
                "OCR helper timed out (1/3)");
    expect_line(ocr_helper_fault(state, t0 + 2s, "OCR helper timed out", L::debug), L::debug,
                "OCR helper timed out (2/3)");
    // The third fault is logged at warn although debug was passed in; the caller's level counts
    // only for the first two.
    expect_line(ocr_helper_fault(state, t0 + 4s, "OCR helper timed out", L::debug), L::warn,
                "OCR helper timed out; 3 faults in a row, using the Tesseract CLI and retrying the "
                "helper in 60s");
    EXPECT_EQ(state.fault_count, 0u);
    EXPECT_TRUE(in_cli_period(state, t0 + 4s));
    EXPECT_TRUE(in_cli_period(state, t0 + 63s));
    // The period ends at 4 + 60 = 64 s, and that moment itself is already outside it.
    EXPECT_FALSE(in_cli_period(state, t0 + 64s));  // retry_at counts from the failed request
}

TEST(FaultPolicy, FailedRetriesDoubleTheDelayUpTo1800) {
    FaultState state;
    for (int i = 0; i < 3; ++i)
        ocr_helper_fault(state, t0, "x", L::warn);
    const std::string reason = "OCR helper unavailable: OCR helper did not start";
    common::MonoTime now = t0;
    // The first period lasted 60 s, so the first failed retry gives 120; after 960 the doubled
    // 1920 is cut to 1800 and stays there.
    for (int expected : {120, 240, 480, 960, 1800, 1800, 1800}) {
        now = state.retry_at;
        expect_line(ocr_helper_fault(state, now, reason, L::warn), L::info,
                    reason + "; still using the Tesseract CLI, next helper retry in " +
                        std::to_string(expected) + "s");
        EXPECT_EQ(state.retry_at, now + std::chrono::seconds(expected));
        EXPECT_EQ(state.fault_count, 0u);
    }
}

TEST(FaultPolicy, AnswerEndsThePeriodAndTheNextPeriodDependsOnHowSoon) {
    struct Case {
        const char* name;
        common::Duration after_restore;
        int expected_secs;
    };
    // The failed retry left the delay at 120 s. A new period within 1800 s of the restore doubles
    // that to 240, while from exactly 1800 s on it starts again at 60.
    const Case cases[] = {
        {"soon after", 100s, 240},
        {"just before 1800 s", 1799s, 240},
        {"at 1800 s", 1800s, 60},
        {"clock earlier than the restore", -50s, 240},
    };
    for (const auto& c : cases) {
        FaultState state;
        for (int i = 0; i < 3; ++i)
            ocr_helper_fault(state, t0, "x", L::warn);
        ocr_helper_fault(state, state.retry_at, "x", L::warn);  // a failed retry: 120 s
        const common::MonoTime restored = state.retry_at;
        auto line = ocr_helper_answered(state, restored);
        ASSERT_TRUE(line) << c.name;
        expect_line(*line, L::info, "OCR helper works again; the Tesseract CLI is no longer used");
        EXPECT_FALSE(in_cli_period(state, restored)) << c.name;

        const common::MonoTime later = restored + c.after_restore;
        for (int i = 0; i < 2; ++i)
            ocr_helper_fault(state, later, "OCR helper failed: y", L::warn);
        expect_line(ocr_helper_fault(state, later, "OCR helper failed: y", L::warn), L::warn,
                    "OCR helper failed: y; 3 faults in a row, using the Tesseract CLI and retrying "
                    "the helper in " +
                        std::to_string(c.expected_secs) + "s");
    }
}

TEST(FaultPolicy, ATextReplyPutsTheCountBackToZero) {
    FaultState state;
    ocr_helper_fault(state, t0, "OCR helper failed: z", L::warn);
    ocr_helper_fault(state, t0, "OCR helper failed: z", L::warn);
    EXPECT_EQ(ocr_helper_answered(state, t0), std::nullopt);  // not in a period: nothing to log
    // Without the reset this would be the third fault and would start a period.
    expect_line(ocr_helper_fault(state, t0, "OCR helper failed: z", L::warn), L::warn,
                "OCR helper failed: z (1/3)");
}

}  // namespace
}  // namespace corvane::ocr_helper
