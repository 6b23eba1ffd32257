#pragma once
// The search for a table key and displacement pairs under which every key has its own slot, with
// the lookup rule of app_context/table_index.hpp. Deterministic: the candidate keys come from a
// fixed seed, so one set of keys always gives one layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_context/table_index.hpp"

namespace corvane::asset_packer {

struct TableLayout {
    std::vector<app_context::DisplacementPair> pairs;
    std::vector<std::size_t> slot_of;  // slot_of[i]: the slot of keys[i]
};

// Places `keys` (distinct) under `table_key`: ceil(N / 5) pairs, N slots, none empty. Nothing
// when no pair works for some bucket.
std::optional<TableLayout> place_keys(std::uint64_t table_key,
                                      const std::vector<std::string>& keys);

struct PlacedTables {
    std::uint64_t table_key = 0;
    TableLayout assets;
    TableLayout pages;
    int tries = 0;  // candidate keys drawn, the successful one included
};

inline constexpr std::uint64_t kTableKeySeed = 0x436f7276616e6521ull;  // "Corvane!"

// Draws table keys from the seed until one places both key sets; nothing after `max_tries`.
std::optional<PlacedTables> place_tables(const std::vector<std::string>& asset_keys,
                                         const std::vector<std::string>& page_keys,
                                         int max_tries = 10000);

}  // namespace corvane::asset_packer
