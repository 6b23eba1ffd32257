// The workshop buyer's list routines: the selection text's split, the form's options, the usable
// categories and the priority map read from a settings object.

#include "automations/upkeep/workshop_lists.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::automations {
namespace {

using Names = std::vector<std::string>;

// Commas and line breaks both separate names, blank entries vanish, and trimming covers Unicode
// spaces such as U+00A0 and U+2003. Duplicates stay, in their order.
TEST(WorkshopLists, SplitUpgradeList) {
    const struct {
        std::string text;
        Names names;
    } cases[] = {
        {"Damage, Attack Speed\n\n Health,", {"Damage", "Attack Speed", "Health"}},
        {",,\n", {}},
        {"Damage\r\nHealth", {"Damage", "Health"}},
        {"Damage,Damage", {"Damage", "Damage"}},
        {"\u00a0Damage\u2003", {"Damage"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_upgrade_list(c.text), c.names) << c.text;
}

TEST(WorkshopLists, OptionsAndUsableCategories) {
    EXPECT_EQ(json::to_compact_text(upgrade_options({})), "[]");
    EXPECT_EQ(json::to_compact_text(upgrade_options({"Orbs"})),
              R"([{"label":"Orbs","value":"Orbs"}])");
    // The predicate is asked by category index, and the indices it accepts are what comes back.
    EXPECT_EQ(usable_categories([](std::size_t index) { return index == 1; }),
              std::vector<std::size_t>{1});
    EXPECT_TRUE(usable_categories([](std::size_t) { return false; }).empty());
}

TEST(WorkshopLists, PriorityMapKeepsOnlyCatalogNamesAtTwoToTen) {
    const auto read = [](const char* text) {
        auto value = json::parse_json_value(text);
        EXPECT_TRUE(value.has_value()) << text;
        return workshop_priority_map(*value, workshop::Category::attack);
    };
    // Damage alone survives: 1 and -2 are too low, 11 is too high, 2.5 is no whole number, "4" is
    // a string and Health belongs to another category.
    EXPECT_EQ(read(R"({"Damage":3,"Attack Speed":1,"Range":11,"Critical Chance":2.5,)"
                   R"("Multishot Chance":-2,"Rapid Fire Chance":"4","Health":5})"),
              (PriorityMap{{"damage", 3}}));
    EXPECT_EQ(read(R"({"Damage":10,"Range":2})"), (PriorityMap{{"damage", 10}, {"range", 2}}));
    // Both spellings share the key "damage", so they fill one entry and the 5 replaces the 3.
    EXPECT_EQ(read(R"({"Damage":3,"damage":5})"), (PriorityMap{{"damage", 5}}));
    EXPECT_EQ(read(R"({"damage / meter":4})"), (PriorityMap{{"damagemeter", 4}}));
    EXPECT_EQ(read("{}"), PriorityMap{});
    // A value that is not an object gives no map at all, which callers can tell from the empty map
    // of "{}".
    EXPECT_FALSE(read("[]"));
    EXPECT_FALSE(read(R"("x")"));
}

}  // namespace
}  // namespace corvane::automations
