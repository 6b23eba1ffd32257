#pragma once
// The store reader's record for the daily free gems, with its JSON form.

#include <cstdint>
#include <optional>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::daily_gems {

struct StoreScreen {
    std::optional<common::Target> cart;  // the store's cart button, seen outside the store
    bool notification = false;
    bool in_store = false;
    std::optional<common::Target> free_offer;  // the offer button's lower three fifths
    std::optional<common::Target> reward_claim;
    std::optional<common::Target> return_to_game;
    bool unavailable = false;                // the offer's countdown was read
    std::optional<std::int64_t> gem_amount;  // offered, or granted by the reward popup
    std::optional<std::uint64_t> available_in_secs;
    std::optional<common::Target> website;  // the website gift's claim button
    std::optional<std::uint64_t> website_available_in_secs;
    std::optional<common::Bounds> store_viewport;  // between heading and return button
    std::optional<std::uint64_t> store_layout;     // fingerprint of that area
};

json::Value store_screen_json(const StoreScreen& screen);

}  // namespace corvane::daily_gems
