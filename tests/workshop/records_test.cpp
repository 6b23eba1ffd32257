/*
 * Checks the JSON form of workshop records and the label keys used to compare names. Most tests
 * fill a record, serialise it and compare the compact text as a whole, so a renamed, missing or
 * additional key fails them. The expected objects list their keys alphabetically, whatever order
 * the record was filled in. Absent optional values appear as null and are not left out.
 */
#include "workshop/records.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/value.hpp"

namespace corvane::workshop {
namespace {

TEST(WorkshopRecords, CategoryNames) {
    const struct {
        Category category;
        const char* name;
    } cases[] = {
        {Category::attack, "attack"},
        {Category::defense, "defense"},
        {Category::utility, "utility"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category_name(c.category), c.name);
        json::Value object = json::Value::object();
        ser_field_category(object, "category", c.category);
        EXPECT_EQ(json::to_compact_text(object), std::string(R"({"category":")") + c.name + "\"}");
    }
}

TEST(WorkshopRecords, RowWithoutPriceWritesNulls) {
    WorkshopRow row;
    row.name = "Damage";
    row.button = common::Bounds{540, 700, 400, 80};
    EXPECT_EQ(json::to_compact_text(workshop_row_json(row)),
              R"({"button":{"height":80,"width":400,"x":540,"y":700},"button_enabled":null,)"
              R"("maxed":false,"name":"Damage","price":null,"price_text":"","value":""})");

    // JSON has no notation for infinity, so a price that is set but not finite is written as null,
    // just like a missing one.
    row.price = std::numeric_limits<double>::infinity();
    row.button_enabled = false;
    row.maxed = true;
    row.price_text = "Max";
    row.value = "x1.50";
    EXPECT_EQ(json::to_compact_text(workshop_row_json(row)),
              R"({"button":{"height":80,"width":400,"x":540,"y":700},"button_enabled":false,)"
              R"("maxed":true,"name":"Damage","price":null,"price_text":"Max","value":"x1.50"})");
}

TEST(WorkshopRecords, PanelWritesTabsByNameAndRowsInOrder) {
    WorkshopPanel panel;
    panel.category = Category::utility;
    panel.viewport = common::Bounds{0, 100, 720, 600};
    EXPECT_EQ(json::to_compact_text(workshop_panel_json(panel)),
              R"({"cash":null,"category":"utility","complete":false,"tabs":{},"upgrades":[],)"
              R"("viewport":{"height":600,"width":720,"x":0,"y":100}})");

    // Utility is given first but attack is written first: tabs come out in the order of their
    // names, each point as an [x, y] pair.
    panel.tabs = {{Category::utility, {30, 40}}, {Category::attack, {10, 20}}};
    panel.cash = 1.5e6;
    panel.complete = true;
    WorkshopRow priced;
    // The names run against the alphabet, B before A, so sorting the rows would be noticed.
    priced.name = "B";
    priced.price = 10.0;
    WorkshopRow unpriced;
    unpriced.name = "A";
    panel.upgrades = {priced, unpriced};
    const json::Value written = workshop_panel_json(panel);
    EXPECT_EQ(json::to_compact_text(written["tabs"]), R"({"attack":[10,20],"utility":[30,40]})");
    // Comparing values rather than text leaves open how 1.5e6 is spelled in the output.
    EXPECT_EQ(written["cash"], json::Value(1.5e6));
    EXPECT_EQ(written["complete"], json::Value(true));
    ASSERT_EQ(written["upgrades"].size(), 2u);
    EXPECT_EQ(written["upgrades"][0]["name"], "B");
    EXPECT_EQ(written["upgrades"][0]["price"], json::Value(10.0));
    EXPECT_EQ(written["upgrades"][1]["name"], "A");
}

// Letters are lowercased, and spaces, slashes and hyphens drop out, so "Cash / Wave" and
// "cash/wave" share the key "cashwave". The percent sign stays, which keeps "Defense %" apart from
// a plain "Defense". An empty label gives an empty key.
TEST(WorkshopRecords, NormalizeLabelKeepsPercentDigitsAndLetters) {
    const struct {
        const char* label;
        const char* key;
    } cases[] = {
        {"Defense %", "defense%"},     {"Damage / Meter", "damagemeter"},
        {"Cash / Wave", "cashwave"},   {"cash/wave", "cashwave"},
        {"Crit Chance", "critchance"}, {"crit-chance", "critchance"},
        {"Orb Speed 2", "orbspeed2"},  {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_label(c.label), c.key) << c.label;
}

}  // namespace
}  // namespace corvane::workshop
