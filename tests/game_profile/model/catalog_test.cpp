// The built-in catalog against the tables written out here, its reader, lookups and the once-only
// value.

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_profile/model/catalog.hpp"

namespace corvane::game_profile::model {
namespace {

// Research maximum levels by value: each entry a level and its ids as ranges [first, last].
struct LevelRanges {
    // The maximum level shared by all ids of this entry.
    std::int64_t level;
    // Both ends belong to the range, so a single id is written twice: {26, 26} is id 26, and {40,
    // 41} is ids 40 and 41.
    std::vector<std::pair<int, int>> ids;
};

// Groups the ids by level to keep the table short; EqualsTheTables spreads it out again to one
// level per id. The table is built on the first call, and the reference stays valid afterwards. An
// id must stand in one range only: a second mention fails an assertion, and a missing id shows up
// as level -1.
const std::vector<LevelRanges>& research_levels() {
    static const std::vector<LevelRanges> table = {
        {1,
         {{26, 26},
          {38, 38},
          {40, 41},
          {51, 51},
          {54, 54},
          {57, 57},
          {62, 62},
          {72, 72},
          {80, 80},
          {82, 82},
          {85, 86},
          {91, 91},
          {93, 93},
          {95, 95},
          {99, 99},
          {132, 133},
          {148, 148},
          {150, 151},
          {252, 252}}},
        {2, {{39, 39}, {73, 74}, {84, 84}}},
        {3, {{196, 196}}},
        {4, {{37, 37}, {70, 70}, {194, 195}}},
        {5, {{106, 106}, {152, 152}}},
        {6, {{92, 92}}},
        {7, {{30, 30}, {145, 147}, {149, 149}, {197, 197}, {250, 250}}},
        {8, {{87, 87}}},
        {9, {{160, 189}, {200, 200}, {251, 251}}},
        {10,
         {{18, 18},
          {88, 88},
          {94, 94},
          {130, 130},
          {134, 134},
          {143, 143},
          {192, 193},
          {198, 199},
          {206, 215}}},
        {11, {{157, 157}}},
        {14, {{64, 64}}},
        {15, {{25, 25}}},
        {18, {{98, 98}}},
        {20,
         {{14, 15},
          {17, 17},
          {19, 19},
          {50, 50},
          {52, 52},
          {61, 61},
          {66, 69},
          {96, 97},
          {100, 101},
          {107, 109},
          {123, 125},
          {127, 127},
          {129, 129},
          {190, 190},
          {201, 205},
          {216, 219},
          {229, 229},
          {238, 241}}},
        {25, {{60, 60}, {83, 83}, {90, 90}, {102, 105}, {228, 228}}},
        {30,
         {{53, 53},
          {55, 56},
          {58, 59},
          {63, 63},
          {65, 65},
          {71, 71},
          {75, 75},
          {110, 122},
          {128, 128},
          {131, 131},
          {141, 142},
          {156, 156},
          {158, 159},
          {191, 191},
          {220, 226},
          {230, 237},
          {242, 248}}},
        {32, {{153, 153}}},
        {35, {{16, 16}}},
        {40, {{6, 6}}},
        {50, {{5, 5}, {13, 13}, {126, 126}, {135, 138}, {140, 140}}},
        {60, {{144, 144}}},
        {80, {{3, 3}}},
        {99,
         {{1, 2},
          {4, 4},
          {7, 9},
          {20, 24},
          {27, 29},
          {31, 36},
          {42, 49},
          {76, 79},
          {89, 89},
          {249, 249},
          {253, 259}}},
        {100, {{0, 0}, {10, 12}, {81, 81}, {139, 139}, {154, 155}, {227, 227}}},
    };
    return table;
}

// The position is the card id, so an entry can't be removed without shifting the later ones.
// nullptr stands for a card the catalog lists without a name, such as ids 8 and 9. There must be
// 40 entries, because the test indexes the list by catalog position.
const std::vector<const char*> card_names = {
    "Damage",
    "Attack Speed",
    "Health",
    "Health Regen",
    "Range",
    "Cash",
    "Coins",
    "Slow Aura",
    nullptr,
    nullptr,
    "Critical Chance",
    "Enemy Balance",
    "Extra Defense",
    "Fortress",
    nullptr,
    "Free Upgrades",
    "Extra Orb",
    nullptr,
    "Plasma Cannon",
    "Critical Coin",
    "Wave Skip",
    "Intro Sprint",
    "Land Mine Stun",
    "Recovery Package Chance",
    nullptr,
    "Death Ray",
    "Energy Net",
    "Super Tower",
    "Second Wind",
    "Demon Mode",
    "Energy Shield",
    "Wave Accelerator",
    "Berserker",
    "Ultimate Crit",
    "Nuke",
    "Area of Effect",
    nullptr,
    "Cells",
    nullptr,
    nullptr,
};

// Has no id of its own: the position in a table is the id that the catalog row must carry.
struct WorkshopRow {
    const char* name;
    std::int64_t max_level;
};
// Seventeen rows, ids 0 to 16. Range, for example, is the fifth row and so must have id 4 and
// maximum level 79.
const std::vector<WorkshopRow> attack_rows = {
    {"Damage", 6000},
    {"Attack Speed", 99},
    {"Critical Chance", 79},
    {"Critical Factor", 150},
    {"Range", 79},
    {"Damage / Meter", 200},
    {"Multishot Chance", 99},
    {"Multishot Targets", 7},
    {"Rapid Fire Chance", 85},
    {"Rapid Fire Duration", 99},
    {"Bounce Shot Chance", 85},
    {"Bounce Shot Targets", 7},
    {"Bounce Shot Range", 60},
    {"Super Crit Chance", 100},
    {"Super Crit Mult", 120},
    {"Rend Armor Chance", 299},
    {"Rend Armor Mult", 299},
};
// Two rows stand on each line and are read left to right, so Health is id 0, Health Regen id 1 and
// Defense % id 2. The ids end at 17.
const std::vector<WorkshopRow> defense_rows = {
    {"Health", 6000},         {"Health Regen", 6000},
    {"Defense %", 99},        {"Defense Absolute", 5000},
    {"Thorn Damage", 99},     {"Lifesteal", 80},
    {"Knockback Chance", 80}, {"Knockback Force", 40},
    {"Orb Speed", 38},        {"Orbs", 4},
    {"Shockwave Size", 35},   {"Shockwave Frequency", 40},
    {"Land Mine Chance", 50}, {"Land Mine Damage", 200},
    {"Land Mine Radius", 50}, {"Death Defy", 75},
    {"Wall Health", 1800},    {"Wall Rebuild", 300},
};
// Thirteen rows, ids 0 to 12.
const std::vector<WorkshopRow> utility_rows = {
    {"Cash Bonus", 149},
    {"Cash / Wave", 149},
    {"Coins / Kill Bonus", 149},
    {"Coins / Wave", 149},
    {"Free Attack Upgrade", 99},
    {"Free Defense Upgrade", 99},
    {"Free Utility Upgrade", 99},
    {"Interest / Wave", 99},
    {"Recovery Amount", 300},
    {"Max Recovery", 500},
    {"Package Chance", 60},
    {"Enemy Attack Level Skip", 699},
    {"Enemy Health Level Skip", 699},
};

// Compares position by position, so a row inserted in the middle fails for all rows after it that
// differ. The fatal size check keeps expected[i] in range, but it leaves this helper alone: the
// calling test goes on to its next section.
void expect_workshop(const std::vector<CatalogRow>& rows,
                     const std::vector<WorkshopRow>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].id, i);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].max_level, expected[i].max_level);
    }
}

// Holds the parsed built-in catalog against the tables above. Card names and workshop rows are
// compared in full; research is compared by id and maximum level, with its names sorted into
// empty, missing and present.
TEST(BuiltinCatalog, EqualsTheTables) {
    const Catalog& catalog = profile_catalog();
    EXPECT_EQ(catalog.revision, "corvane-2026-10-09");
    EXPECT_EQ(catalog.source_version, "0.11.0");
    EXPECT_EQ(catalog.source, "https://catalog.invalid/");

    ASSERT_EQ(catalog.cards.size(), 40u);
    for (std::size_t i = 0; i < catalog.cards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(catalog.cards[i].id, i);
        // The null pointer needs its own branch, because comparing a string with a null char
        // pointer is undefined.
        if (card_names[i] == nullptr)
            EXPECT_EQ(catalog.cards[i].name, std::nullopt);
        else
            EXPECT_EQ(catalog.cards[i].name, card_names[i]);
        // No card has a maximum level in the catalog, not even those with a name.
        EXPECT_EQ(catalog.cards[i].max_level, std::nullopt);
    }

    ASSERT_EQ(catalog.research.size(), 260u);
    // -1 marks an id that no range has set yet. It serves the check for doubles here and exposes
    // gaps in the comparison below.
    std::vector<std::int64_t> levels(260, -1);
    for (const auto& entry : research_levels()) {
        for (const auto& [first, last] : entry.ids) {
            for (int id = first; id <= last; ++id) {
                // The range {150, 151} under level 1 sets ids 150 and 151 to 1. If another entry
                // named 151 again, the slot would no longer be -1 and the test would stop here
                // instead of quietly taking the later level.
                ASSERT_EQ(levels[id], -1) << "id " << id << " twice in the table";
                levels[id] = entry.level;
            }
        }
    }
    // These rows have a name that is the empty text, which the catalog keeps apart from having no
    // name at all.
    const std::set<int> empty_names = {7,  8,  9,  27, 28, 29, 42, 43, 44, 45,
                                       46, 47, 48, 49, 76, 77, 78, 79, 89};
    // These rows have no name. Together with the 19 empty ones they leave 233 ids that must have a
    // real name.
    const std::set<int> null_names = {249, 253, 254, 255, 256, 257, 258, 259};
    for (int id = 0; id < 260; ++id) {
        SCOPED_TRACE(id);
        const CatalogRow& row = catalog.research[id];
        EXPECT_EQ(row.id, static_cast<std::uint64_t>(id));
        // An id missing from the ranges still has -1 here, so a gap in the table fails as a wrong
        // level.
        EXPECT_EQ(row.max_level, levels[id]);
        if (empty_names.contains(id))
            EXPECT_EQ(row.name, "");
        else if (null_names.contains(id))
            EXPECT_EQ(row.name, std::nullopt);
        else
            EXPECT_TRUE(row.name && !row.name->empty());
    }
    // The loop asks no more of a named row than some text, so these few pin actual names, the
    // first id among them. They would catch names shifted against their ids.
    EXPECT_EQ(catalog.research[0].name, "Damage");
    EXPECT_EQ(catalog.research[102].name, "Flame Bot - Cooldown");
    EXPECT_EQ(catalog.research[160].name, "Damage Mastery");
    EXPECT_EQ(catalog.research[210].name, "Fast's Ultimate");
    EXPECT_EQ(catalog.research[252].name, "Global Presets");

    // With exactly three sections, the three calls below cover the whole workshop.
    ASSERT_EQ(catalog.workshop.size(), 3u);
    expect_workshop(catalog_workshop_rows(catalog, "attack"), attack_rows);
    expect_workshop(catalog_workshop_rows(catalog, "defense"), defense_rows);
    expect_workshop(catalog_workshop_rows(catalog, "utility"), utility_rows);
    // Section names are matched with their case, and an unknown one gives an empty list, not an
    // error.
    EXPECT_TRUE(catalog_workshop_rows(catalog, "Attack").empty());
    EXPECT_TRUE(catalog_workshop_rows(catalog, "").empty());
}

// Checks the text itself, before any parsing: ASCII, no tabs, two spaces of indentation and a
// newline at the end.
TEST(BuiltinCatalog, DocumentForm) {
    const std::string_view text = builtin_catalog_text();
    // Has to be fatal, since back() on an empty view is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\t'), std::string_view::npos);
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    for (const char c : text)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // The first 19 characters fix the opening brace on its own line, the indentation, the space
    // after the colon and revision as the first key.
    EXPECT_EQ(text.substr(0, 19), "{\n  \"revision\": \"co");
}

// The lookup goes by the row's id and answers with a pointer, null when no row has it.
TEST(FindCatalogRow, FirstRowOfTheId) {
    const Catalog& catalog = profile_catalog();
    const CatalogRow* damage = find_catalog_row(catalog.research, 0);
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->name, "Damage");
    EXPECT_EQ(damage->max_level, 100);
    // The ids run from 0 to 259, so 260 is the first one past the end.
    EXPECT_EQ(find_catalog_row(catalog.research, 260), nullptr);
    // Card 8 exists without a name. A caller has to tell this from an unknown id: the pointer is
    // valid and the name is what is missing.
    const CatalogRow* unnamed = find_catalog_row(catalog.cards, 8);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->name, std::nullopt);
    // Two rows with the same id are allowed here, and the earlier one is returned.
    const std::vector<CatalogRow> twice = {{4, "first", 1}, {4, "second", 2}};
    EXPECT_EQ(find_catalog_row(twice, 4)->name, "first");
    // The largest unsigned 64-bit id is looked up like any other and simply isn't found.
    EXPECT_EQ(find_catalog_row(twice, 18446744073709551615ULL), nullptr);
}

std::string catalog_text(const std::string& rows, const std::string& extra = "") {
    return R"({"revision":"r","source":"s","source_version":"v","cards":[)" + rows +
           R"(],"research":[],"workshop":{})" + extra + "}";
}

std::string read_outcome(const std::string& text) {
    const auto read = read_catalog_json(text);
    return read ? "reads" : read.error();
}

TEST(ReadCatalogJson, Rows) {
    // A failed read is reported here and answered with a default row, so the remaining checks
    // still run.
    const auto row = [](const std::string& text) {
        const auto read = read_catalog_json(catalog_text(text));
        EXPECT_TRUE(read) << read.error();
        return read ? read->cards.at(0) : CatalogRow{};
    };
    // A missing name and a name of null both count as no name; the id is the one member a row
    // can't do without.
    EXPECT_EQ(row(R"({"id":3})").name, std::nullopt);
    EXPECT_EQ(row(R"({"id":3,"name":null,"max_level":null})").max_level, std::nullopt);
    // The empty name is kept as a text, a negative maximum level is accepted, and the unknown key
    // category is passed over.
    EXPECT_EQ(row(R"({"id":3,"name":"","max_level":-5,"category":null})").name, "");
    // A row may also be an array in the order id, name, maximum level. The numbers are the largest
    // that the unsigned id and the signed level can hold.
    EXPECT_EQ(row(R"([18446744073709551615,"x",9223372036854775807])").id, 18446744073709551615ULL);
    // error is the start of the message up to the column, so a row does not depend on the exact
    // position. 3.0 and 3e0 are both refused as floating point and reported alike as 3.0. A known
    // key given twice is an error, both in a row and at the top.
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } rows[] = {
        {"no id", catalog_text(R"({"name":"x"})"), "missing field `id` at line 1 column "},
        {"a negative id", catalog_text(R"({"id":-1})"),
         "invalid value: integer `-1`, expected u64 at line 1 column "},
        {"id 3.0", catalog_text(R"({"id":3.0})"),
         "invalid type: floating point `3.0`, expected u64 at line 1 column "},
        {"id 3e0", catalog_text(R"({"id":3e0})"),
         "invalid type: floating point `3.0`, expected u64 at line 1 column "},
        {"max_level 3.0", catalog_text(R"({"id":1,"max_level":3.0})"),
         "invalid type: floating point `3.0`, expected i64 at line 1 column "},
        {"a key twice in a row", catalog_text(R"({"id":1,"id":2})"),
         "duplicate field `id` at line 1 column "},
        {"a key twice at the top", catalog_text("", R"(,"source":"t")"),
         "duplicate field `source` at line 1 column "},
        {"a row of two elements", catalog_text("[1,null]"),
         "invalid length 2, expected struct CatalogRow with 3 elements at line 1 column "},
        {"workshop an array",
         R"({"revision":"r","source":"s","source_version":"v","cards":[],"research":[],"workshop":[]})",
         "invalid type: sequence, expected a map at line 1 column "},
        {"five elements", R"(["r","s","v",[],[]])",
         "invalid length 5, expected struct Catalog with 6 elements at line 1 column "},
        {"a letter after the closing brace", catalog_text("") + "x",
         "trailing characters at line 1 column "},
        {"null for revision",
         R"({"revision":null,"source":"s","source_version":"v","cards":[],"research":[],"workshop":{}})",
         "invalid type: null, expected a string at line 1 column "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string outcome = read_outcome(row.text);
        // Compares as many characters as the expected start has, and prints the whole message if
        // they differ.
        EXPECT_EQ(outcome.substr(0, row.error.size()), row.error) << outcome;
    }
}

TEST(ReadCatalogJson, FormsAndCategories) {
    // The whole catalog may be an array of six: revision, source, source version, cards, research
    // and workshop, in that order. The row of five in the test above shows that none may be left
    // out.
    const auto six = read_catalog_json(R"(["r","s","v",[[0,"a",null]],[],{"attack":[]}])");
    ASSERT_TRUE(six) << six.error();
    EXPECT_EQ(six->cards.at(0).name, "a");
    // A category without rows is still a category and is not dropped.
    EXPECT_EQ(six->workshop.count("attack"), 1u);

    // A repeated workshop category is no error, unlike a repeated field: the later list replaces
    // the earlier one. The first has one row and the second two, so a size of 2 rules out both
    // keeping the first and joining them to three. Unknown keys are ignored and the order of the
    // known ones is free.
    const auto later = read_catalog_json(
        R"({"source_sha256":{"a":"b"},"workshop":{"attack":[{"id":0}],"attack":[{"id":1},{"id":2}]},)"
        R"("revision":"r","source":"s","source_version":"v","cards":[],"research":[],"unknown":[1,{"x":null}]})");
    ASSERT_TRUE(later) << later.error();
    ASSERT_EQ(later->workshop.at("attack").size(), 2u);
    EXPECT_EQ(later->workshop.at("attack")[0].id, 1u);

    // Reads the workshop from a value already parsed. The document has b before a, yet a comes
    // first, so categories are ordered by name.
    const auto workshop =
        read_catalog_workshop(*json::parse_json_value(R"({"b":[{"id":1}],"a":[]})"));
    ASSERT_TRUE(workshop) << workshop.error();
    EXPECT_EQ(workshop->begin()->first, "a");
    // There is no text at hand here, so the message ends without a line and column.
    EXPECT_EQ(read_catalog_workshop(json::Value::array()).error(),
              "invalid type: sequence, expected a map");
}

// A failed parse is remembered like a successful one: later calls throw the same message without
// parsing again.
TEST(CatalogOnce, ABrokenTextFailsEveryTimeParsingOnce) {
    // The trailing comma breaks the text. The object is built outside the try block, so the error
    // is expected from get() and not from construction.
    const CatalogOnce broken(R"({"revision":"r",})");
    std::string first;
    try {
        broken.get();
        // Reached if get() returns. It does not stop the test, and the checks on the empty text
        // below then fail too.
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        first = error.what();
    }
    // Position 0 makes rfind a test for how the message starts: it looks nowhere else in the text.
    EXPECT_EQ(first.rfind("bundled profile catalog: ", 0), 0u) << first;
    EXPECT_NE(first.find(" at line 1 column "), std::string::npos) << first;
    EXPECT_THROW(broken.get(), std::logic_error);
    try {
        broken.get();
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), first);
    }
    // get() was called three times by now, and the text was still parsed once.
    EXPECT_EQ(broken.parse_count(), 1);
}

// Eight threads ask for the value at about the same moment and must all receive the same object
// from one parse.
TEST(CatalogOnce, ConcurrentFirstCallersShareOneParse) {
    // Uses an instance of its own, so it is certain that nobody has parsed it before the threads
    // start.
    const CatalogOnce once(builtin_catalog_text());
    std::vector<const Catalog*> seen(8, nullptr);
    // Holds the threads back until all are created; otherwise the first could finish parsing
    // before the last one exists, and nothing would overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // i is copied because the loop goes on changing it. The rest is taken by reference, which
        // holds because the threads are joined before those locals end. Each thread writes its own
        // element of a vector that no longer grows, so no lock is needed.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &once.get();
        });
    }
    go = true;
    // Joining comes before reading seen: it makes the writes of the threads visible here.
    for (auto& thread : threads)
        thread.join();
    // Compares addresses, not contents, so two equal catalogs from two parses would fail.
    for (const Catalog* catalog : seen)
        EXPECT_EQ(catalog, seen[0]);
    EXPECT_EQ(once.parse_count(), 1);
    // Confirms that the shared object is the complete catalog, with its 260 research rows.
    EXPECT_EQ(seen[0]->research.size(), 260u);
}

}  // namespace
}  // namespace corvane::game_profile::model
