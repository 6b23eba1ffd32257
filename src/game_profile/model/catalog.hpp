#pragma once
// The built-in profile catalog: display names and maximum levels of the game's cards, research
// projects and workshop upgrades by their index in the save, compiled in from profile_catalog.json
// (cmake/EmbedText.cmake) and parsed once per process on first use.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::game_profile::model {

struct CatalogRow {
    std::uint64_t id = 0;
    std::optional<std::string> name;  // the empty text is a name
    std::optional<std::int64_t> max_level;
};

struct Catalog {
    std::string revision;
    std::string source;
    std::string source_version;
    std::vector<CatalogRow> cards;
    std::vector<CatalogRow> research;
    std::map<std::string, std::vector<CatalogRow>> workshop;  // category key to its rows
};

// Reads a catalog document (object or six-element array form); texts end " at line {L} column {C}".
common::Result<Catalog> read_catalog_json(std::string_view text);

// The catalog's `workshop` value: an object of category keys to row lists (a key met twice keeps
// the later list); anything else fails with "invalid type: {found}, expected a map".
common::Result<std::map<std::string, std::vector<CatalogRow>>> read_catalog_workshop(
    const json::Value& value);

// The text of the built-in document.
std::string_view builtin_catalog_text();

// Reads the built-in document; only the process's CatalogOnce calls it.
common::Result<Catalog> load_builtin_catalog();

// A catalog parsed from its text on the first get(): concurrent first callers wait, later calls
// take no lock. A text that does not read is a fault of the build: every get() raises the internal
// error "bundled profile catalog: {reader error}" (std::logic_error), parsing only once.
class CatalogOnce {
public:
    explicit CatalogOnce(std::string_view text) : text_(text) {}
    CatalogOnce(const CatalogOnce&) = delete;
    CatalogOnce& operator=(const CatalogOnce&) = delete;

    const Catalog& get() const;
    // How many times the text was parsed (0 or 1), for tests.
    int parse_count() const { return parses_.load(); }

private:
    std::string_view text_;
    mutable std::once_flag once_;
    mutable std::optional<Catalog> catalog_;
    mutable std::string failure_;
    mutable std::atomic<int> parses_{0};
};

// The process's catalog over the built-in text.
const Catalog& profile_catalog();

// The first row of that id, or none.
const CatalogRow* find_catalog_row(const std::vector<CatalogRow>& rows, std::uint64_t id);

// The rows of one workshop category by its exact key; empty when the catalog lacks it.
const std::vector<CatalogRow>& catalog_workshop_rows(const Catalog& catalog,
                                                     std::string_view category);

}  // namespace corvane::game_profile::model
