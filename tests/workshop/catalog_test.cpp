// The built-in upgrade catalog: its names, its document, one read for all threads, the fatal path.

#include "workshop/catalog.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "common/text.hpp"

namespace corvane::workshop {
namespace {

TEST(WorkshopCatalog, NamesPerCategory) {
    struct Case {
        Category category;
        std::size_t count;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{Category::defense, 18, "Health", "Wall Rebuild"},
                          Case{Category::attack, 17, "Damage", "Rend Armor Mult"},
                          Case{Category::utility, 13, "Cash Bonus", "Enemy Health Level Skip"}}) {
        const auto& names = workshop_catalog_names(c.category);
        ASSERT_EQ(names.size(), c.count) << category_name(c.category);
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
    }
    const auto& utility = workshop_catalog_names(Category::utility);
    EXPECT_EQ(utility[1], "Cash / Wave");
    // The catalog spells this name with spaces round the slash, and name_key gives both spellings
    // the same key.
    EXPECT_EQ(common::name_key("Cash/Wave"), common::name_key(utility[1]));
    EXPECT_EQ(workshop_catalog_names(Category::attack)[5], "Damage / Meter");
    EXPECT_EQ(workshop_catalog_names(Category::defense)[2], "Defense %");
}

TEST(WorkshopCatalog, DocumentFormAndReading) {
    const std::string_view document = builtin_catalog_document();
    EXPECT_TRUE(document.starts_with("{\n  \"sources\": {\n    \"attack\": "));
    EXPECT_TRUE(document.ends_with("]\n}\n"));
    std::size_t last = 0;
    for (const char* key : {"sources", "verified_on", "attack", "defense", "utility"}) {
        // The LF and two spaces in front limit the match to top-level keys: attack also occurs
        // under sources, but indented by four. Positions must rise, the first being 1, just after
        // the brace.
        const std::size_t at = document.find("\n  \"" + std::string(key) + "\": ");
        ASSERT_NE(at, std::string_view::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(document.find("\"verified_on\": \"2026-10-08\""), std::string_view::npos);
    EXPECT_EQ(document.find('\t'), std::string_view::npos);

    auto read =
        read_catalog(R"({"extra": 1, "utility": ["c"], "defense": ["b"], "attack": ["a"]})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->attack, std::vector<std::string>{"a"});
    EXPECT_EQ(read->defense, std::vector<std::string>{"b"});
    EXPECT_EQ(read->utility, std::vector<std::string>{"c"});
    // The error has to name the absent key. Unknown keys and a different order, as in the document
    // read above, are accepted.
    auto missing = read_catalog(R"({"attack": [], "defense": []})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("utility"), std::string::npos) << missing.error();
}

TEST(WorkshopCatalog, ManyThreadsShareOneRead) {
    std::vector<std::thread> threads;
    std::vector<const Catalog*> seen(16);
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed; the
    // joins come before the slots are read.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &builtin_workshop_catalog(); });
    for (auto& thread : threads)
        thread.join();
    for (const Catalog* catalog : seen)
        EXPECT_EQ(catalog, seen[0]);
    // Equal addresses alone would not show that the document was read once; the counter does.
    EXPECT_EQ(builtin_catalog_reads(), 1u);
}

TEST(WorkshopCatalogDeathTest, UnreadableDocumentEndsTheProcess) {
    // This style starts the test binary afresh for the child instead of just forking, which
    // matters in a process whose tests also start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes if the child ends with a nonzero exit code or a signal and its stderr matches the
    // text.
    EXPECT_DEATH((void)catalog_or_exit(R"({"attack": [], "defense": []})"),
                 "Bundled workshop upgrade catalog must be valid");
}

}  // namespace
}  // namespace corvane::workshop
