#pragma once
// Game states the claim automations are stepped with: a scene with one screen reader's record,
// its targets built with test::target_at. The stepper fills in the frame, the capture instant and
// the foreground visibility.

#include <optional>
#include <utility>

#include "browser/page_records.hpp"
#include "daily_gems/records.hpp"
#include "game_state/event_missions_screen.hpp"
#include "game_state/game_state.hpp"
#include "game_state/run_screen.hpp"
#include "game_state/scene.hpp"
#include "guild_rewards/records.hpp"
#include "missions/records.hpp"
#include "support/game_state/builders.hpp"

namespace corvane::test {

// Only the observed scene.
inline game_state::GameState scene_state(game_state::Scene scene) {
    game_state::GameState state;
    state.observed_scene = scene;
    state.scene = scene;
    state.reason = std::string(game_state::reasons::observed);
    return state;
}

inline game_state::GameState with_store(daily_gems::StoreScreen store,
                                        game_state::Scene scene = game_state::Scene::store) {
    game_state::GameState state = scene_state(scene);
    state.daily_gems = std::move(store);
    return state;
}

inline game_state::GameState with_missions(missions::MissionsScreen missions,
                                           game_state::Scene scene = game_state::Scene::missions) {
    game_state::GameState state = scene_state(scene);
    state.missions = std::move(missions);
    return state;
}

inline game_state::GameState with_guild(guild_rewards::GuildScreen guild,
                                        game_state::Scene scene = game_state::Scene::guild) {
    game_state::GameState state = scene_state(scene);
    state.guild_rewards = std::move(guild);
    return state;
}

inline game_state::GameState with_events(game_state::EventMissionsScreen events,
                                         game_state::Scene scene = game_state::Scene::events) {
    game_state::GameState state = scene_state(scene);
    state.event_rewards = std::move(events);
    return state;
}

inline game_state::GameState with_run(game_state::RunScreen run,
                                      game_state::Scene scene = game_state::Scene::battle) {
    game_state::GameState state = scene_state(scene);
    state.run_controls = std::move(run);
    return state;
}

inline game_state::GameState with_browser(browser::BrowserPage page,
                                          game_state::Scene scene = game_state::Scene::unknown) {
    game_state::GameState state = scene_state(scene);
    state.browser = std::move(page);
    return state;
}

// The game's main screen with the store's cart (badged when `badge`).
inline daily_gems::StoreScreen store_cart(bool badge = true) {
    daily_gems::StoreScreen store;
    store.cart = target_at(960, 160);
    store.notification = badge;
    return store;
}

// Inside the store with its return control, the free offer when `offer` and its gem amount.
inline daily_gems::StoreScreen store_inside(bool offer = true,
                                            std::optional<std::int64_t> gem_amount = 60) {
    daily_gems::StoreScreen store;
    store.in_store = true;
    store.return_to_game = target_at(60, 2200);
    if (offer)
        store.free_offer = target_at(500, 1190);
    store.gem_amount = gem_amount;
    store.store_viewport = common::Bounds{0, 300, 1080, 1800};
    return store;
}

// The reward popup over the store, with its claim control.
inline daily_gems::StoreScreen store_reward_popup(std::optional<std::int64_t> gem_amount = 60) {
    daily_gems::StoreScreen store;
    store.reward_claim = target_at(500, 1400);
    store.gem_amount = gem_amount;
    return store;
}

// Inside the store with the free offer used up and its countdown.
inline daily_gems::StoreScreen store_offer_spent(std::uint64_t available_in_secs) {
    daily_gems::StoreScreen store = store_inside(false);
    store.unavailable = true;
    store.available_in_secs = available_in_secs;
    return store;
}

inline missions::MissionsScreen missions_open() {
    missions::MissionsScreen missions;
    missions.in_missions = true;
    missions.return_to_game = target_at(60, 2200);
    return missions;
}

inline guild_rewards::GuildScreen guild_open() {
    guild_rewards::GuildScreen guild;
    guild.in_guild = true;
    guild.return_to_game = target_at(60, 2200);
    return guild;
}

inline game_state::EventMissionsScreen events_open() {
    game_state::EventMissionsScreen events;
    events.in_events = true;
    return events;
}

}  // namespace corvane::test
