/*
 * Exercises the single backend report that the whole process shares: it is stored, read back as
 * JSON and given an outcome text. Until a report is stored the reader gives null, and an outcome
 * set that early is lost. The fixture resets the shared state around each test, and the test that
 * makes the lock unusable does so in a child process.
 */
#include "vision/backend_report.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::vision {
namespace {

class BackendReportTest : public ::testing::Test {
protected:
    void SetUp() override { reset_vision_backend_report_for_test(); }
    void TearDown() override { reset_vision_backend_report_for_test(); }
};

// A report of a model that is chosen and running; fallback, outcome, mean time and retry time stay
// unset.
VisionBackendReport serving_report() {
    VisionBackendReport report;
    report.chosen = Backend::model;
    report.active = Backend::model;
    report.model = "0123456789ab";
    report.version = "1.0";
    report.check_ms = 12.5;
    return report;
}

TEST_F(BackendReportTest, NullUntilStoredThenEveryKeyWithNulls) {
    EXPECT_TRUE(vision_backend_report().is_null());
    store_backend_report(serving_report());
    // Unset values are written as null, so the set of keys stays the same whatever the report
    // holds.
    EXPECT_EQ(json::to_compact_text(vision_backend_report()),
              R"({"active":"model","check_ms":12.5,"chosen":"model","fallback":null,)"
              R"("mean_ms":null,"model":"0123456789ab","report":null,"retry_at_ms":null,)"
              R"("version":"1.0"})");

    VisionBackendReport fallen = serving_report();
    fallen.active = Backend::legacy;
    fallen.fallback = "model error: boom";
    fallen.mean_ms = 333.3;
    fallen.retry_at_ms = 1700000600000;
    store_backend_report(fallen);
    const json::Value stored = vision_backend_report();
    EXPECT_EQ(stored["active"], "legacy");
    EXPECT_EQ(stored["fallback"], "model error: boom");
    EXPECT_EQ(stored["mean_ms"], 333.3);
    // This value does not fit in 32 bits, so a narrower field on the way would change it.
    EXPECT_EQ(stored["retry_at_ms"], 1700000600000u);
}

TEST_F(BackendReportTest, OutcomeNeedsAStoredReportAndSurvivesAKeepingStore) {
    set_vision_report_outcome("Automatic reports are off");
    EXPECT_TRUE(vision_backend_report().is_null());

    store_backend_report(serving_report());
    set_vision_report_outcome("Report sent");
    EXPECT_EQ(vision_backend_report()["report"], "Report sent");

    VisionBackendReport next = serving_report();
    // The keeping store puts the outcome already stored in place of this text.
    next.report = "ignored";
    store_backend_report_keeping_outcome(next);
    EXPECT_EQ(vision_backend_report()["report"], "Report sent");

    store_backend_report(serving_report());  // a plain store replaces everything
    EXPECT_TRUE(vision_backend_report()["report"].is_null());
}

TEST_F(BackendReportTest, PoisonedLockReadsNullAndDropsWrites) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child stores a report, then an exception thrown under the lock poisons it. From then on
    // writes are dropped and the reader gives null, although a report was stored before. The exit
    // code carries the result to the parent, whose own lock stays usable.
    EXPECT_EXIT(
        {
            store_backend_report(serving_report());
            try {
                hold_vision_lock_for_test([] { throw std::runtime_error("boom"); });
            } catch (const std::runtime_error&) {
            }
            store_backend_report(serving_report());
            store_backend_report_keeping_outcome(serving_report());
            set_vision_report_outcome("Report sent");
            std::_Exit(vision_backend_report().is_null() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::vision
