// Steps 8 and 9: the Demon Mode button with its pink ring, or its glyph while it is active.

#include "game_controls/ring_test.hpp"
#include "game_controls/run_screen_steps.hpp"
#include "missions/template_search.hpp"
#include "vision/region_tests.hpp"

namespace corvane::game_controls::detail {
namespace {

using game_state::DemonState;

constexpr double hit_threshold = 0.8;
// A ready hit of 0.94 or more goes straight to the ring test; a weaker one, say 0.88, must first
// be found again by the checked search.
constexpr double direct_score = 0.94;
constexpr std::uint8_t glyph_level = 210;
constexpr double glyph_enough = 0.97;
// On the template route a glyph from the 0.8 hit threshold up to just under 0.9 only places the
// marker; the state stays as it was.
constexpr double glyph_active = 0.9;

// A bright hit of one template in `rect`.
std::optional<common::Target> bright_hit(vision::ScreenTemplate& templ, const cv::Mat& grey,
                                         const common::Bounds& rect, std::uint8_t level) {
    auto hit = vision::match_in_rect(templ, grey, rect, hit_threshold);
    if (!hit || !vision::bright_region(grey, hit->bounds, level))
        return std::nullopt;
    return hit;
}

struct GlyphSearch {
    bool ran = false;  // at least one glyph template exists
    std::optional<common::Target> best;
};

// The native glyph, then the small one; a later hit wins only when strictly higher unless
// `later_wins_ties`; with `stop_early` the search ends once the best reaches 0.97.
GlyphSearch search_glyph(const Observation& seen, const common::Bounds& rect, bool later_wins_ties,
                         bool stop_early) {
    GlyphSearch search;
    for (const RunScreenTemplate slot :
         {RunScreenTemplate::glyph_native, RunScreenTemplate::glyph_small}) {
        auto& glyph = seen.slot(slot);
        if (!glyph)
            continue;
        search.ran = true;
        auto hit = bright_hit(*glyph, seen.grey, rect, glyph_level);
        // If both sizes score 0.92, template_demon keeps the native glyph, while model_demon lets
        // the later, small one replace it.
        if (hit && (!search.best || hit->confidence > search.best->confidence ||
                    (later_wins_ties && hit->confidence == search.best->confidence)))
            search.best = hit;
        if (stop_early && search.best && search.best->confidence >= glyph_enough)
            break;
    }
    return search;
}

// State and target are set together because run_target offers the button only when the state is
// ready and a target exists.
void take_ready(game_state::RunScreen& screen, const common::Target& button) {
    screen.demon = DemonState::ready;
    screen.demon_target = button;
    screen.demon_marker = button.bounds;
}

void template_demon(const Observation& seen, game_state::RunScreen& screen) {
    const auto lower = missions::clipped(seen.lower_area(), seen.grey);
    if (!lower)
        return;
    // The box of the first bright hit that failed a later test; it becomes the marker if no
    // template passes.
    std::optional<common::Bounds> remembered;
    for (const RunScreenTemplate slot :
         {RunScreenTemplate::ready_native, RunScreenTemplate::ready_small}) {
        auto& ready = seen.slot(slot);
        if (!ready)
            continue;
        const auto hit = bright_hit(*ready, seen.grey, *lower, checked_level);
        if (!hit)
            continue;
        std::optional<common::Target> taken = hit;
        if (hit->confidence < direct_score)
            taken =
                missions::find_checked(ready, seen.grey, lower, checked_threshold, checked_level);
        if (taken && ring_colour_test(seen.colour, taken->bounds, pink_rule)) {
            take_ready(screen, *taken);
            return;
        }
        if (!remembered)
            remembered = hit->bounds;
    }
    // A button that matched but failed the checked search or the ring test ends the work here: the
    // marker is set, the state is left untouched and the glyph is not tried.
    if (remembered) {
        screen.demon_marker = remembered;
        return;
    }
    const GlyphSearch glyph = search_glyph(seen, *lower, false, true);
    // With no glyph template to search for, a miss proves nothing, so the button is not called
    // absent.
    if (!glyph.ran)
        return;
    if (!glyph.best) {
        // While the menu is open, a miss is not taken as proof that the button is gone.
        if (!screen.menu_open)
            screen.demon = DemonState::absent;
        return;
    }
    screen.demon_marker = glyph.best->bounds;
    if (glyph.best->confidence >= glyph_active)
        screen.demon = DemonState::active;
}

void model_demon(const Observation& seen, std::span<const vision::ModelDetection> detections,
                 game_state::RunScreen& screen) {
    const auto button = missions::best_candidate(detections, "demon_button", seen.lower_area());
    const auto marker = missions::best_candidate(detections, "demon_marker", seen.lower_area());
    if (!button && !marker) {
        if (!screen.menu_open)
            screen.demon = DemonState::absent;
        return;
    }
    std::optional<common::Bounds> last_failed;
    // The button is tried before the marker. At least one of them is present here, so when neither
    // passes, last_failed holds a box, the marker's if there was one, and can be dereferenced
    // below.
    for (const auto* candidate : {&button, &marker}) {
        if (!*candidate)
            continue;
        if (ring_colour_test(seen.colour, (*candidate)->bounds, pink_rule)) {
            take_ready(screen, **candidate);
            return;
        }
        last_failed = (*candidate)->bounds;
    }
    screen.demon_marker = last_failed;
    const auto around = missions::around_box(*last_failed, seen.grey);
    if (!around)
        return;
    // Both glyph sizes are compared here, with no early stop, and only around the failed box. A
    // weak or missing glyph leaves the state alone and does not make it absent.
    const GlyphSearch glyph = search_glyph(seen, *around, true, false);
    if (glyph.best && glyph.best->confidence >= glyph_active)
        screen.demon = DemonState::active;
}

}  // namespace

// Detections that are present decide the route even when they name no demon button; the template
// search is not a fallback for them.
void read_demon(const Observation& seen, game_state::RunScreen& screen) {
    if (seen.detections)
        model_demon(seen, *seen.detections, screen);
    else
        template_demon(seen, screen);
}

}  // namespace corvane::game_controls::detail
