/*
 * Checks the hook slot shared by the process: the first hook installed receives the records, and a
 * later one is refused.
 */
#include "vision/fallback_hook.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::vision {
namespace {

class FallbackHookTest : public ::testing::Test {
protected:
    // Without the reset a hook from an earlier test would hold the slot, and the next install
    // would return false.
    void SetUp() override { reset_fallback_hook_for_test(); }
    void TearDown() override { reset_fallback_hook_for_test(); }
};

TEST_F(FallbackHookTest, FirstHookStaysAndALaterOneIsReleased) {
    auto first_records = std::make_shared<std::vector<json::Value>>();
    auto second_records = std::make_shared<std::vector<json::Value>>();
    EXPECT_TRUE(install_fallback_hook(
        [first_records](const json::Value& record) { first_records->push_back(record); }));
    EXPECT_FALSE(install_fallback_hook(
        [second_records](const json::Value& record) { second_records->push_back(record); }));
    // The test's own pointer is the one owner left; a stored second hook would hold another copy.
    EXPECT_EQ(second_records.use_count(), 1) << "the ignored hook is released";

    call_fallback_hook(json::Value{{"stage", "runtime"}});
    ASSERT_EQ(first_records->size(), 1u);
    EXPECT_EQ((*first_records)[0]["stage"], "runtime");
    EXPECT_TRUE(second_records->empty());
}

TEST_F(FallbackHookTest, WithoutAHookTheRecordIsDropped) {
    call_fallback_hook(json::Value{{"stage", "locate"}});
    SUCCEED();
}

}  // namespace
}  // namespace corvane::vision
