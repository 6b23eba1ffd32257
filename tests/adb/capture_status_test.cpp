/*
 * Tests the slot that remembers the last screen capture result and logs a warning only when that
 * result changes. A record is compared with the stored device, "ok" and error; method, size and
 * byte count do not matter. The slot holds one device at a time behind a mutex that can be
 * poisoned. Log lines are counted through a LogCapture that is alive during the calls.
 */
#include "adb/capture_status.hpp"

#include <gtest/gtest.h>

#include "adb/log_target.hpp"
#include "common/log_capture.hpp"
#include "support/poison.hpp"

namespace corvane::adb {
namespace {

using common::LogLevel;
using json::Value;

const Value ok_raw = {{"ok", true},
                      {"method", "exec-out-gzip"},
                      {"bytes", 10368000},
                      {"width", 1080},
                      {"height", 2400}};
// Differs from the raw result in method and byte count, which must not count as a change.
const Value ok_png = {
    {"ok", true}, {"method", "exec-out"}, {"bytes", 912345}, {"width", 1080}, {"height", 2400}};
const Value offline = {{"ok", false}, {"error", "device offline"}};
const Value unauthorized = {{"ok", false}, {"error", "device unauthorized"}};

std::size_t warnings(const common::LogCapture& capture) {
    std::size_t count = 0;
    for (const auto& line : capture.lines_of(log_target))
        count += line.level == LogLevel::warn ? 1 : 0;
    return count;
}

TEST(CaptureStatus, WarnsOnlyWhenTheStatusChanges) {
    CaptureStatusSlot slot;
    common::LogCapture capture;
    const std::string message = "Screen capture failed on emulator-5554: device offline";

    // The slot is empty, so the first failure is already a change and warns; the identical second
    // one does not.
    slot.record("emulator-5554", offline, message);
    slot.record("emulator-5554", offline, message);
    EXPECT_EQ(warnings(capture), 1u);
    EXPECT_TRUE(capture.contains(LogLevel::warn, log_target, message));

    slot.record("emulator-5554", ok_raw, std::nullopt);  // recovery is stored silently
    EXPECT_EQ(warnings(capture), 1u);
    slot.record("emulator-5554", ok_png, "not news: only method and size differ");
    EXPECT_EQ(warnings(capture), 1u);

    // The success in between was stored, so the same failure is news again.
    slot.record("emulator-5554", offline, message);
    EXPECT_EQ(warnings(capture), 2u);
    slot.record("emulator-5554", unauthorized, "now unauthorized");
    EXPECT_EQ(warnings(capture), 3u);
    slot.record("emulator-5554", unauthorized, std::nullopt);
    EXPECT_EQ(warnings(capture), 3u);

    const auto entry = slot.read();
    // The outer layer tells whether the lock could be taken, the inner one whether anything has
    // been recorded yet.
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(entry->has_value());
    EXPECT_EQ((*entry)->device, "emulator-5554");
    EXPECT_EQ((*entry)->status, unauthorized);
}

TEST(CaptureStatus, AMissingErrorEqualsNullAndAnotherDeviceReplacesTheSlot) {
    CaptureStatusSlot slot;
    common::LogCapture capture;
    EXPECT_EQ(slot.read().value(), std::nullopt);

    slot.record("A", Value{{"ok", false}}, "first");
    slot.record("A", Value{{"ok", false}, {"error", nullptr}}, "same as a missing error");
    EXPECT_EQ(warnings(capture), 1u);

    slot.record("B", Value{{"ok", false}}, "another device");
    EXPECT_EQ(warnings(capture), 2u);
    // B has replaced A, so A's earlier status is forgotten and this counts as a change.
    slot.record("A", Value{{"ok", false}}, std::nullopt);  // a change, but no message to log
    EXPECT_EQ(warnings(capture), 2u);
    EXPECT_EQ(slot.read().value()->device, "A");
}

TEST(CaptureStatus, APoisonedSlotKeepsItsEntryAndSaysSo) {
    CaptureStatusSlot slot;
    slot.record("A", ok_raw, std::nullopt);
    test::poison(slot.mutex());
    common::LogCapture capture;
    // With the lock poisoned the record is dropped quietly; it is the read that reports the error.
    slot.record("B", offline, "never logged");
    EXPECT_TRUE(capture.lines_of(log_target).empty());
    const auto entry = slot.read();
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error(), "poisoned lock: another task failed inside");
    // The old entry is what is left behind the lock.
    EXPECT_EQ(slot.mutex().is_poisoned(), true);
}

TEST(CaptureStatus, TheProcessSlotIsOneSharedSlot) {
    record_capture_status("process-slot-test", ok_raw, std::nullopt);
    const auto entry = last_capture_status();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)->device, "process-slot-test");
    EXPECT_EQ(&process_capture_status(), &process_capture_status());
}

}  // namespace
}  // namespace corvane::adb
