/*
 * Checks the JSON form of a StoreScreen through its compact text, first with nothing set and then
 * with numbers at the ends of their ranges.
 */
#include "daily_gems/records.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::daily_gems {
namespace {

// Absent values are written as null instead of being left out, so a consumer finds the same keys
// on an empty screen.
TEST(StoreRecords, DefaultScreenWritesEveryKey) {
    EXPECT_EQ(json::to_compact_text(store_screen_json(StoreScreen{})),
              R"({"available_in_secs":null,"cart":null,"free_offer":null,"gem_amount":null,)"
              R"("in_store":false,"notification":false,"return_to_game":null,"reward_claim":null,)"
              R"("store_layout":null,"store_viewport":null,"unavailable":false,"website":null,)"
              R"("website_available_in_secs":null})");
}

TEST(StoreRecords, NumbersKeepTheirSigns) {
    StoreScreen screen;
    screen.gem_amount = -1;
    screen.available_in_secs = 3600;
    // This is the largest 64-bit value: going through a signed integer would print -1, and a
    // double would lose the last digits.
    screen.store_layout = 0xFFFF'FFFF'FFFF'FFFFull;
    screen.store_viewport = common::Bounds{0, 200, 720, 900};
    const json::Value written = store_screen_json(screen);
    EXPECT_EQ(json::to_compact_text(written["gem_amount"]), "-1");
    EXPECT_EQ(json::to_compact_text(written["available_in_secs"]), "3600");
    EXPECT_EQ(json::to_compact_text(written["store_layout"]), "18446744073709551615");
    EXPECT_EQ(json::to_compact_text(written["store_viewport"]),
              R"({"height":900,"width":720,"x":0,"y":200})");
}

}  // namespace
}  // namespace corvane::daily_gems
