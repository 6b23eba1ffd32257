#pragma once
// The event-missions observer's record: the events entry, the events screen with its missions
// tab, the medal count and the quest rows with their claims. Defined here, where the snapshot can
// carry it; its observer uses it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "common/target.hpp"
#include "json/value.hpp"

namespace corvane::game_state {

// A row's claimable reward.
struct MedalClaim {
    common::Target target;  // from the claim word to the medal icon
    std::uint64_t medals = 0;
};

// One quest row of the list.
struct EventQuest {
    std::string key;  // the row's words joined by single blanks
    std::uint32_t tier = 0;
    std::uint32_t tiers = 0;
    common::Bounds bounds;
    std::optional<MedalClaim> claim;
};

struct EventMissionsScreen {
    std::optional<common::Target> entry;  // the menu case only
    bool notification = false;
    bool in_events = false;
    bool missions_selected = false;
    std::optional<common::Target> missions_tab;
    std::optional<std::uint64_t> medals;
    std::optional<std::string> medal_display;  // the raw text, when not empty
    std::optional<common::Target> return_to_game;
    std::optional<common::Bounds> viewport;
    std::uint64_t layout = 0;        // fingerprint of what the list shows
    std::vector<EventQuest> quests;  // top to bottom
};

// {"medals","target"}
json::Value medal_claim_json(const MedalClaim& claim);
// {"bounds","claim","key","tier","tiers"}
json::Value event_quest_json(const EventQuest& quest);
json::Value event_missions_screen_json(const EventMissionsScreen& screen);

void ser_field_medal_claim(json::Value& object, std::string_view key,
                           const std::optional<MedalClaim>& claim);
void ser_field_event_quests(json::Value& object, std::string_view key,
                            const std::vector<EventQuest>& quests);

}  // namespace corvane::game_state
