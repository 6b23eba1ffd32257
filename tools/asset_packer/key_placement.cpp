/*
 * Finds a layout in which a key's slot can be computed from its hashes and one small pair of
 * numbers. place_keys sorts the keys into buckets by hash, then searches for each bucket a
 * displacement pair that sends its keys to free slots. place_tables repeats this with successive
 * candidate table keys until a single one works for both the asset keys and the page keys.
 */
#include "asset_packer/key_placement.hpp"

#include <algorithm>
#include <numeric>

namespace corvane::asset_packer {
namespace {

// splitmix64: a small, fixed generator, so the same seed gives the same candidate keys everywhere.
std::uint64_t next_candidate(std::uint64_t& state) {
    // Only the state advances by the fixed step; the mixing works on a copy. Unsigned overflow
    // wraps by definition, so the sequence is the same on every platform.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

std::optional<TableLayout> place_keys(std::uint64_t table_key,
                                      const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    TableLayout layout;
    layout.slot_of.assign(n, 0);
    if (n == 0)
        return layout;
    const std::size_t pair_count = app_context::displacement_pair_count(n);
    layout.pairs.assign(pair_count, {});

    std::vector<app_context::KeyHashes> hashes;
    std::vector<std::vector<std::size_t>> buckets(pair_count);
    for (const std::string& key : keys) {
        // hashes.size() is the current key's index only because its hashes are added afterwards;
        // swapping the two lines would shift every index by one.
        buckets[app_context::key_hashes(table_key, key).g % pair_count].push_back(hashes.size());
        hashes.push_back(app_context::key_hashes(table_key, key));
    }
    // The fullest buckets first, while most slots are free; ties in bucket order.
    std::vector<std::size_t> order(pair_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    std::vector<bool> taken(n, false);
    std::vector<std::size_t> trial;
    for (std::size_t bucket : order) {
        const auto& members = buckets[bucket];
        // The order runs by falling size, so the first empty bucket means the rest are empty too,
        // and their pairs stay zero.
        if (members.empty())
            break;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                trial.clear();
                bool fits = true;
                for (std::size_t key : members) {
                    std::size_t slot = app_context::displaced_index(hashes[key], {d1, d2}, n);
                    // taken covers earlier buckets and trial covers this one. Two equal keys would
                    // always meet in trial, so no pair could fit them.
                    if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                        fits = false;
                        break;
                    }
                    trial.push_back(slot);
                }
                if (!fits)
                    continue;
                layout.pairs[bucket] = {d1, d2};
                // Slots are claimed only once the whole bucket fits, so a failed pair leaves
                // nothing to undo.
                for (std::size_t k = 0; k < members.size(); ++k) {
                    taken[trial[k]] = true;
                    layout.slot_of[members[k]] = trial[k];
                }
                placed = true;
            }
        }
        if (!placed)
            return std::nullopt;
    }
    return layout;
}

std::optional<PlacedTables> place_tables(const std::vector<std::string>& asset_keys,
                                         const std::vector<std::string>& page_keys, int max_tries) {
    std::uint64_t state = kTableKeySeed;
    for (int attempt = 1; attempt <= max_tries; ++attempt) {
        std::uint64_t key = next_candidate(state);
        auto assets = place_keys(key, asset_keys);
        if (!assets)
            continue;
        auto pages = place_keys(key, page_keys);
        if (!pages)
            continue;
        return PlacedTables{key, std::move(*assets), std::move(*pages), attempt};
    }
    return std::nullopt;
}

}  // namespace corvane::asset_packer
