#pragma once
// The templates of the menu-screen check: the page headings, each naming its scene, and the
// buttons that lead back to the game. Built once per process on first use and kept; a template
// missing then stays missing until the next start.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "game_state/scene.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::engine::runtime {

// A template file with the size of the screen it was cut from and the scene it names.
struct HeadingEntry {
    std::string_view file;
    game_state::Scene scene;
    std::int32_t reference_width;
    std::int32_t reference_height;
};

struct HeadingTemplate {
    game_state::Scene scene;
    vision::ScreenTemplate templ;
};

struct HeadingTemplates {
    std::vector<HeadingTemplate> headings;        // in table order; the first match decides
    std::vector<vision::ScreenTemplate> returns;  // tried in order
};

inline constexpr std::array<HeadingEntry, 5> heading_entries{{
    {"store_heading.png", game_state::Scene::store, 720, 1280},
    {"missions_heading.png", game_state::Scene::missions, 720, 1280},
    {"missions_heading_native.png", game_state::Scene::missions, 1080, 2400},
    {"event_heading.png", game_state::Scene::events, 720, 1280},
    {"guild_heading.png", game_state::Scene::guild, 720, 1600},
}};

inline constexpr std::array<std::string_view, 2> return_button_files{"store_return.png",
                                                                     "missions_return.png"};

// Each entry loaded from the templates folder at its reference size; a file that is missing,
// unreadable or empty is left out without a message.
std::vector<HeadingTemplate> load_templates_sized(std::span<const HeadingEntry> entries);

// The same for bare file names, each cut from a 720 x 1280 screen.
std::vector<vision::ScreenTemplate> load_templates_720x1280(
    std::span<const std::string_view> files);

// Both lists from the templates folder as it is now.
HeadingTemplates build_heading_templates();

// The process-wide set: built at the first call (concurrent first callers wait for that one
// build), then the same set for the rest of the process. The scale caches inside lock themselves.
std::shared_ptr<HeadingTemplates> heading_templates();

namespace testing {
// Forgets the process-wide set, so that the next call builds it from the folder again.
void reset_heading_templates();
}  // namespace testing

}  // namespace corvane::engine::runtime
