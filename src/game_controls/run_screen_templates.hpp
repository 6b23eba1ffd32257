#pragma once
// The run-screen observer's template set: its thirteen files in slot order and the process's one
// instance, used under its lock for a whole observation. A reader that failed while holding the
// lock leaves the set as it was, so the next observation takes the lock over (with the screen
// readers' one warning) rather than going blind for the rest of the process.

#include <array>
#include <cstddef>
#include <optional>

#include "missions/template_set.hpp"

namespace corvane::game_controls {

enum class RunScreenTemplate : std::size_t {
    nuke,
    ready_small,
    ready_native,
    glyph_small,
    glyph_native,
    exit,
    end_round,
    exit_heading,
    surrender,
    exit_close,
    results_heading,
    results_heading_tall,
    retry,
};

inline constexpr std::array<missions::TemplateFile, 13> run_screen_template_files = {{
    {"nuke.png", 1080, 2400},
    {"demon_ready.png", 720, 1600},
    {"demon_ready_native.png", 1080, 2400},
    {"demon_glyph.png", 720, 1600},
    {"demon_glyph_native.png", 1080, 2400},
    {"run_exit.png", 720, 1600},
    {"end_round.png", 1080, 2400},
    {"run_exit_heading.png", 720, 1600},
    {"run_surrender.png", 720, 1600},
    {"run_exit_close.png", 720, 1600},
    {"run_results_heading.png", 720, 1600},
    {"run_results_heading_169.png", 720, 1280},
    {"run_retry.png", 720, 1600},
}};

using RunScreenTemplates = missions::TemplateTable<run_screen_template_files.size()>;
using RunScreenTemplateSet = missions::TemplateSetInstance<run_screen_template_files.size()>;

inline std::optional<vision::ScreenTemplate>& entry_of(RunScreenTemplates& set,
                                                       RunScreenTemplate slot) {
    return set[static_cast<std::size_t>(slot)];
}

// Built on its first read; reset_for_tests() makes the next read load the folder again.
RunScreenTemplateSet& run_screen_templates();

}  // namespace corvane::game_controls
