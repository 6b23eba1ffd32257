/*
 * Checks lookup and reading against the fixture table and the source files it was packed from. A
 * path goes through find_asset to an entry, and read_asset turns the entry's stored bytes back
 * into the body or an error. Page hashes and page scripts are checked apart from the assets, as
 * they are reached by other ways. The fixture table is shared by the tests, which do not change
 * it.
 */
#include "app_context/asset_table.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_packer/packer.hpp"
#include "corvane_fixture_assets.hpp"
#include "counting_new.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::app_context {
namespace {
namespace fs = std::filesystem;

const fs::path kFixtureTree = CORVANE_FIXTURE_ASSETS;
const fs::path kExtras = CORVANE_FIXTURE_EXTRAS;
// Two spellings of the same visible name: here é is one code point (C3 A9), below it is an e
// followed by a combining accent (CC 81). Just the first is a key, since lookup compares bytes
// without normalising.
const std::string kCafeNfc = "/notes/caf\xC3\xA9.txt";
const std::string kCafeNfd = "/notes/cafe\xCC\x81.txt";

TEST(AssetLookup, FindsExactlyTheStoredKeys) {
    const AssetTable& table = fixture_assets();
    struct Case {
        std::string path;
        bool found;
    };
    // The explicit length 12 keeps the NUL in the path: /index.html has 11 characters. Code that
    // stopped at the NUL would find the page.
    const std::vector<Case> cases = {
        {"/index.html", true},
        {"/nested/deeper/data.json", true},
        {kCafeNfc, true},
        {"/vendor/kit.js.sha256", true},
        {"/Index.html", false},
        {"index.html", false},
        {"/index.html/", false},
        {"/index.htm", false},
        {"/", false},
        {"", false},
        {"/index.html?x=1", false},
        {std::string("/index.html\0", 12), false},
        {kCafeNfd, false},
        {"/.hidden", false},
    };
    for (const auto& c : cases) {
        const AssetEntry* entry = find_asset(table, c.path);
        EXPECT_EQ(entry != nullptr, c.found) << c.path;
        if (entry) {
            EXPECT_EQ(entry->key, c.path);
        }
    }
}

// Builds the expected keys by walking the tree and compares them with the table as sets, so both a
// missing and a surplus entry fail.
TEST(AssetLookup, EveryEntryReadsBackAsItsSourceFile) {
    const AssetTable& table = fixture_assets();
    std::set<std::string> source_keys;
    for (auto it = fs::recursive_directory_iterator(kFixtureTree);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().native().starts_with('.')) {
            // Skipping a hidden folder's own name is not enough; without this the walk would still
            // go down into it.
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            source_keys.insert("/" + fs::relative(it->path(), kFixtureTree).string());
    }
    // This entry comes from the extras folder, so the walk above cannot find it.
    source_keys.insert("/extra/entry.json");
    std::set<std::string> table_keys;
    for (const AssetEntry& entry : table.entries) {
        table_keys.insert(std::string(entry.key));
        auto bytes = read_asset(entry);
        ASSERT_TRUE(bytes.has_value()) << entry.key << ": " << bytes.error();
        // substr(1) drops the leading slash: joining a path with an absolute one would discard the
        // fixture folder.
        fs::path source = entry.key == "/extra/entry.json"
                              ? kExtras / "entry.json"
                              : kFixtureTree / std::string(entry.key).substr(1);
        EXPECT_EQ(*bytes, test::read_file(source)) << entry.key;
    }
    EXPECT_EQ(table_keys, source_keys);

    const AssetEntry* empty = find_asset(table, "/empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(read_asset(*empty).value(), "");
    const AssetEntry* noise = find_asset(table, "/noise.bin");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->size, 4096u);
    EXPECT_GT(noise->stored_size, noise->size);  // incompressible: stored a little larger
    const AssetEntry* styles = find_asset(table, "/styles.css");
    ASSERT_NE(styles, nullptr);
    // Stored size must be under 30 percent, in whole numbers: a file of 1000 bytes has to take
    // fewer than 300.
    EXPECT_LT(styles->stored_size * 100, styles->size * 30);
}

TEST(AssetLookup, AllocatesNothing) {
    const AssetTable& table = fixture_assets();
    // Built before counting starts, because the strings and the vector may allocate.
    const std::vector<std::string> paths = {"/index.html", kCafeNfc, "/missing.css", ""};
    test_alloc::start_counting();
    std::size_t found = 0;
    for (int i = 0; i < 10000; ++i)
        found += find_asset(table, paths[i % paths.size()]) != nullptr;
    EXPECT_EQ(test_alloc::stop_counting(), 0);
    // Two of the four paths exist, and 10000 calls go through the list 2500 times: 2500 * 2 =
    // 5000.
    EXPECT_EQ(found, 5000u);
}

TEST(AssetLookup, ADamagedEntryIsAnErrorNeverAWrongBody) {
    const std::string body = "hello, asset table";
    const std::string stream = asset_packer::brotli_compress(body);
    const std::string truncated = stream.substr(0, stream.size() - 1);
    const std::string trailing = stream + "x";
    auto entry_of = [](const std::string& bytes, std::uint64_t size) {
        // The entry points into the string's buffer without copying it, so the string must outlive
        // the entry; hence the named locals above.
        return AssetEntry{"/hand-made.txt", reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size(), size};
    };
    struct Case {
        const std::string* bytes;
        std::uint64_t size;
    };
    const std::string garbage = "not brotli at all";
    // The body has 18 bytes, so the intact stream is tried with the sizes 17, 19 and 0. Then come
    // a cut stream, one with a byte too many, and bytes that are no stream.
    for (const Case& c : {Case{&stream, body.size() - 1}, Case{&stream, body.size() + 1},
                          Case{&stream, 0}, Case{&truncated, body.size()},
                          Case{&trailing, body.size()}, Case{&garbage, garbage.size()}}) {
        auto read = read_asset(entry_of(*c.bytes, c.size));
        ASSERT_FALSE(read.has_value()) << c.size;
        EXPECT_EQ(read.error(), "asset /hand-made.txt is damaged");
    }
    // The same helper with the right size reads back, so the failures above come from the damage.
    EXPECT_EQ(read_asset(entry_of(stream, body.size())).value(), body);
}

TEST(AssetLookup, PageHashesExistForHtmlKeysOnly) {
    const AssetTable& table = fixture_assets();
    const auto* hashes = find_page_hashes(table, "/index.html");
    // Null means that there is no such page, while an empty list means a page without script
    // hashes; callers have to tell the two apart.
    ASSERT_NE(hashes, nullptr);
    EXPECT_TRUE(hashes->empty());
    EXPECT_EQ(find_page_hashes(table, "/styles.css"), nullptr);
    EXPECT_EQ(find_page_hashes(table, "/missing.html"), nullptr);
    ASSERT_EQ(table.page_pairs.size(), 1u);
    EXPECT_EQ(table.page_pairs[0].d1, 0u);
    EXPECT_EQ(table.page_pairs[0].d2, 0u);
    EXPECT_TRUE(table.global_script_hashes.empty());
}

TEST(AssetLookup, PageScriptsComeUncompressedInTheirOrder) {
    const AssetTable& table = fixture_assets();
    ASSERT_EQ(table.page_scripts.size(), 2u);
    EXPECT_EQ(table.page_scripts[0].name, "first");
    EXPECT_EQ(table.page_scripts[0].text(), test::read_file(kExtras / "first.js"));
    EXPECT_EQ(table.page_scripts[1].name, "second");
    EXPECT_EQ(table.page_scripts[1].text(), test::read_file(kExtras / "second.js"));
    EXPECT_EQ(find_asset(table, "/first.js"), nullptr) << "a page script is not an asset";
}

}  // namespace
}  // namespace corvane::app_context
