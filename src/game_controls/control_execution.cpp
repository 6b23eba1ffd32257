/*
 * Takes an action id down one of two routes. Run-screen actions and scrolls read the input epoch
 * and the clock, capture and decode a screenshot, let an observer find the target, check the
 * observation's age and send a gesture tied to that epoch. Other ids are looked up in the action
 * registry, matched by template on a grey screenshot and tapped at the best hit. Both routes build
 * their result from the device link's reply and end early with a failure reply when a step finds
 * nothing. No state is kept here between calls, so each control takes its own screenshot.
 */
#include "game_controls/control_execution.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detector/battle_stats.hpp"
#include "detector/gem_detector.hpp"
#include "game_controls/control_registry.hpp"
#include "game_controls/event_missions.hpp"
#include "game_controls/run_screen.hpp"
#include "missions/missions_reader.hpp"
#include "resources/resource_paths.hpp"
#include "resources/yaml_view.hpp"
#include "vision/png_image.hpp"
#include "vision/template_entry.hpp"
#include "vision/template_match.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;

constexpr double registry_threshold = 0.8;
// These ids also have registry entries, but execute_game_control_body tests this list first, so
// for them the observed target is tapped and the registry's templates are not searched.
constexpr std::array<std::string_view, 5> run_screen_actions = {"nuke", "surrender", "demon_mode",
                                                                "exit_battle", "restart_run"};
// A scroll id has to appear here or in event_scrolls as well as in the scroll_controls table; one
// that is only in the table is listed but falls through to the registry lookup and ends as an
// unknown action.
constexpr std::array<std::string_view, 4> mission_scrolls = {
    "missions_daily_up", "missions_daily_down", "missions_weekly_left", "missions_weekly_right"};
constexpr std::array<std::string_view, 2> event_scrolls = {"event_quests_up", "event_quests_down"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& ids, std::string_view action) {
    for (const auto id : ids)
        if (id == action)
            return true;
    return false;
}

json::Value failure(std::string text) {
    return json::Value{{"ok", false}, {"error", std::move(text)}};
}

// A key of the device link's reply, null when it has none.
json::Value reply_key(const json::Value& reply, const char* key) {
    // The type is checked first, so a reply that is not an object reads as null and the caller's
    // result still has all its keys.
    if (reply.is_object()) {
        if (const auto found = reply.find(key); found != reply.end())
            return *found;
    }
    return nullptr;
}

// The outcome is the link's, not this function's: a refused gesture passes on the link's own "ok"
// and "error", and a key the reply lacks appears as null.
json::Value scroll_reply(std::string_view action, const json::Value& sent,
                         const adb::InputAction& swipe) {
    return json::Value{{"action", std::string(action)},
                       {"dry_run", reply_key(sent, "dry_run")},
                       {"error", reply_key(sent, "error")},
                       {"input", adb::input_action_text(swipe)},
                       {"ok", reply_key(sent, "ok")}};
}

// The screenshot as colour and grey frames, or the failure reply.
struct Screenshot {
    cv::Mat colour;
    cv::Mat grey;
};

std::optional<json::Value> observe_screen(GameControlLink& link, std::string_view device,
                                          Screenshot& shot) {
    const auto png = link.capture_png(device);
    if (!png)
        return failure("Screen capture failed");
    auto colour = vision::decode_png(*png, cv::IMREAD_COLOR);
    shot.colour = colour ? std::move(*colour) : cv::Mat();
    if (shot.colour.empty())
        return failure("Could not decode screenshot");
    try {
        cv::cvtColor(shot.colour, shot.grey, cv::COLOR_BGR2GRAY);
    } catch (const cv::Exception&) {
        shot.grey.release();
    }
    if (shot.grey.empty())
        return failure("Could not read screenshot");
    return std::nullopt;
}

std::string not_available(std::string_view action) {
    return std::string(action) + " is not available in the current run view";
}

// The observed target of a run-screen action, when its requirement holds.
std::optional<common::Target> run_target(std::string_view action,
                                         const game_state::RunScreen& run) {
    using game_state::DemonState;
    using game_state::NukeState;
    // A ready nuke is not enough: the battle must be visible and the button located. A failed
    // condition drops through to the empty result, which the caller reports as not available.
    if (action == "nuke" && run.nuke_target && run.battle_visible && run.nuke == NukeState::ready)
        return run.nuke_target;
    if (action == "demon_mode" && run.battle_visible && run.demon == DemonState::ready &&
        run.demon_target)
        return run.demon_target;
    if (action == "surrender" && run.surrender)
        return run.surrender;
    if (action == "exit_battle" && run.menu_open && run.battle_visible && run.exit_battle)
        return run.exit_battle;
    if (action == "restart_run" && run.results && run.restart)
        return run.restart;
    return std::nullopt;
}

json::Value run_screen_control(std::string_view action, const Screenshot& shot,
                               const std::optional<missions::MissionsScreen>& missions,
                               std::string_view device, std::uint64_t epoch, bool dry_run,
                               const std::function<bool()>& expired, GameControlLink& link) {
    // Built for this one call from an empty YAML value; its only use here is to decide whether the
    // battle stats are on the grey frame, which the observer takes as an input.
    const detector::GemDetector gems = detector::build_detector(resources::YamlValue());
    const bool in_battle = detector::battle_stats_visible(gems, shot.grey);
    const auto run =
        observe_run_screen(shot.colour, shot.grey, in_battle, missions, true, std::nullopt);
    // Age is tested after the observers have run, so their time counts, and before the empty
    // result is looked at, so a stale screenshot is reported as expired and not as an unavailable
    // action.
    if (expired())
        return failure("Run observation expired; request a new control");
    if (!run)
        return failure(not_available(action));
    const auto target = run_target(action, *run);
    if (!target)
        return failure(not_available(action));
    const adb::Tap tap = target_centre(target->bounds);
    const json::Value sent = link.execute_gesture(device, epoch, tap, dry_run);
    return json::Value{{"action", std::string(action)},
                       {"confidence", target->confidence},
                       {"dry_run", reply_key(sent, "dry_run")},
                       {"error", reply_key(sent, "error")},
                       {"ok", reply_key(sent, "ok")},
                       {"x", tap.x},
                       {"y", tap.y}};
}

}  // namespace

// Turns a region into a drag at fixed fractions of its size. For x 0, y 100, width 1080 and height
// 1000, daily up drags at x 90 from y 300 to 800, and weekly left drags at y 600 from x 216 to
// 864. The sums are done in 64 bits because 7 * h or 4 * w could pass the 32-bit range, and are
// narrowed only when the swipe is built.
std::optional<adb::Swipe> mission_swipe(std::string_view action, const Bounds& region) {
    const std::int64_t x = region.x;
    const std::int64_t y = region.y;
    const std::int64_t w = region.width;
    const std::int64_t h = region.height;
    const auto swipe = [](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        return adb::Swipe{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                          static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2),
                          scroll_duration_ms};
    };
    const std::int64_t column = x + w / 12;
    const std::int64_t row = y + h / 2;
    // The content follows the finger: dragging down the screen brings back earlier rows, so up
    // runs from the upper point to the lower one and down is the reverse.
    if (action == "missions_daily_up")
        return swipe(column, y + h / 5, column, y + 7 * h / 10);
    if (action == "missions_daily_down")
        return swipe(column, y + 7 * h / 10, column, y + h / 5);
    if (action == "missions_weekly_left")
        return swipe(x + w / 5, row, x + 4 * w / 5, row);
    if (action == "missions_weekly_right")
        return swipe(x + 4 * w / 5, row, x + w / 5, row);
    return std::nullopt;
}

// A vertical drag a twelfth of the width in from the left edge, between a quarter and 13/20 of the
// height. For y 200 and height 1000 the ends are 450 and 850; up drags from 450 to 850 and down
// goes back.
std::optional<adb::Swipe> event_swipe(std::string_view action, const Bounds& viewport) {
    const std::int64_t column = std::int64_t{viewport.x} + viewport.width / 12;
    const std::int64_t upper = std::int64_t{viewport.y} + viewport.height / 4;
    const std::int64_t lower = std::int64_t{viewport.y} + 13 * std::int64_t{viewport.height} / 20;
    const auto swipe = [&](std::int64_t from, std::int64_t to) {
        return adb::Swipe{static_cast<std::int32_t>(column), static_cast<std::int32_t>(from),
                          static_cast<std::int32_t>(column), static_cast<std::int32_t>(to),
                          scroll_duration_ms};
    };
    if (action == "event_quests_up")
        return swipe(upper, lower);
    if (action == "event_quests_down")
        return swipe(lower, upper);
    return std::nullopt;
}

adb::Tap target_centre(const Bounds& bounds) {
    return adb::Tap{static_cast<std::int32_t>(std::int64_t{bounds.x} + bounds.width / 2),
                    static_cast<std::int32_t>(std::int64_t{bounds.y} + bounds.height / 2)};
}

double round_confidence(double score) {
    return std::round(score * 1000.0) / 1000.0;
}

// Relies on the caller for freshness: it does not look at the observation's age itself, only
// passes the epoch on. A missing screen and a visible screen with no readable region give
// different errors.
json::Value scroll_missions(std::string_view action,
                            const std::optional<missions::MissionsScreen>& missions,
                            std::string_view device, std::uint64_t epoch, bool dry_run,
                            GameControlLink& link) {
    if (!missions || !missions->in_missions)
        return failure("Daily missions screen is not visible");
    const bool weekly = action.starts_with("missions_weekly_");
    const std::optional<Bounds>& region =
        weekly ? missions->weekly_ribbon : missions->daily_viewport;
    if (!region)
        return failure("Mission scroll region is unreadable");
    const auto swipe = mission_swipe(action, *region);
    if (!swipe)
        return failure("Mission scroll region is unreadable");
    return scroll_reply(action, link.execute_gesture(device, epoch, *swipe, dry_run), *swipe);
}

json::Value scroll_event_quests(std::string_view action,
                                const std::optional<game_state::EventMissionsScreen>& events,
                                std::string_view device, std::uint64_t epoch, bool dry_run,
                                GameControlLink& link) {
    if (!events || !events->in_events || !events->missions_selected)
        return failure("Event Missions screen is not visible");
    if (!events->viewport)
        return failure("Event quest list is unreadable");
    const auto swipe = event_swipe(action, *events->viewport);
    if (!swipe)
        return failure("Unknown Event scroll");
    return scroll_reply(action, link.execute_gesture(device, epoch, *swipe, dry_run), *swipe);
}

namespace {

struct BestMatch {
    std::string name;
    double score = 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is checked after the copy, so an empty file yields an empty string
    // while a read error yields nothing.
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// The configured static-gem entries tried after the registry's own templates.
void match_configured_gems(const cv::Mat& grey, double& threshold, std::optional<BestMatch>& best) {
    // `threshold` and `best` carry over from the registry's templates, so a configured entry must
    // beat the score found there. With no readable or parsable configuration both stay as they
    // were.
    const auto text = read_text_file(resources::config_path());
    if (!text)
        return;
    const auto document = resources::YamlValue::parse(*text);
    if (!document)
        return;
    for (const auto& entry : document->get("static_gem").get("templates").items()) {
        std::vector<vision::TemplateEntry> loaded;
        detector::load_template_entry(entry, loaded);
        if (loaded.empty())
            continue;
        const auto hit = vision::find_template_entry(grey, loaded, threshold, true);
        if (hit && hit->score > threshold) {
            best = BestMatch{hit->label, hit->score, hit->x, hit->y};
            threshold = hit->score;
        }
    }
}

// One grey capture serves every template of the entry; the highest score wins and its point is
// tapped. The observation's age is not checked on this route.
json::Value registry_control(std::string_view action, const json::Value& entry,
                             std::string_view device, bool dry_run, GameControlLink& link) {
    const auto png = link.capture_png(device);
    if (!png)
        return failure("Screen capture failed. Check ADB device status.");
    auto decoded = vision::decode_png(*png, cv::IMREAD_GRAYSCALE);
    const cv::Mat grey = decoded ? std::move(*decoded) : cv::Mat();
    if (grey.empty())
        return failure("Could not decode screenshot");

    double threshold = registry_threshold;
    std::optional<BestMatch> best;
    for (const auto& name : control_template_names(entry)) {
        const auto path =
            resources::resolve_template_path(std::filesystem::path("templates") / name);
        auto loaded = vision::read_png_file(path, cv::IMREAD_GRAYSCALE);
        if (!loaded)
            continue;
        const cv::Mat templ = std::move(*loaded);
        const auto hit = vision::find_template_ref1080(grey, templ, threshold);
        // Raising the bar to each accepted score makes the last accepted hit the best one. With
        // scores 0.84, 0.84 and 0.91 the first is taken, the second fails the strict comparison
        // and the third replaces it.
        if (hit && hit->score > threshold) {
            best = BestMatch{name, hit->score, hit->x, hit->y};
            threshold = hit->score;
        }
    }
    if (action == "claim_gems")
        match_configured_gems(grey, threshold, best);

    // A missing label is null in the reply, and the not-found text then uses the action id
    // instead.
    const json::Value label = entry.contains("label") ? entry["label"] : json::Value(nullptr);
    if (!best) {
        const std::string shown =
            label.is_string() ? label.get<std::string>() : std::string(action);
        return failure(shown + " not found on screen");
    }
    const json::Value sent = link.adb_tap(device, best->x, best->y, dry_run);
    return json::Value{{"action", std::string(action)},
                       {"confidence", round_confidence(best->score)},
                       {"dry_run", dry_run},
                       {"error", reply_key(sent, "error")},
                       {"label", label},
                       {"ok", reply_key(sent, "ok")},
                       {"template", best->name},
                       {"x", best->x},
                       {"y", best->y}};
}

}  // namespace

json::Value execute_game_control_body(std::string_view action, std::string_view device,
                                      bool dry_run, GameControlLink& link) {
    const bool run_action = one_of(run_screen_actions, action);
    const bool event_scroll = one_of(event_scrolls, action);
    if (run_action || event_scroll || one_of(mission_scrolls, action)) {
        // The clock is read before the capture, so `expired` counts the time for capturing,
        // decoding and observing. The lambda holds references to `link` and `started`, so it may
        // be used only while this call runs.
        const std::uint64_t epoch = link.current_input_epoch();
        const common::MonoTime started = link.now();
        const auto expired = [&] { return link.now() - started > observation_age_limit; };
        Screenshot shot;
        if (auto failed = observe_screen(link, device, shot))
            return std::move(*failed);
        // Read for all three kinds of action: the run-screen and event observers take the missions
        // result as an input, and the mission scrolls use it directly.
        const auto missions = missions::read_missions_screen(shot.colour, shot.grey, std::nullopt);
        if (run_action)
            return run_screen_control(action, shot, missions, device, epoch, dry_run, expired,
                                      link);
        if (event_scroll) {
            const auto events =
                observe_event_missions(shot.colour, shot.grey, missions, std::nullopt);
            if (expired())
                return failure("Mission observation expired; request a new control");
            return scroll_event_quests(action, events, device, epoch, dry_run, link);
        }
        if (expired())
            return failure("Mission observation expired; request a new control");
        return scroll_missions(action, missions, device, epoch, dry_run, link);
    }
    // `entry` points into this object, so it has to live until registry_control returns.
    const json::Value registry = parsed_action_registry();
    const auto entry = registry.find(std::string(action));
    if (entry == registry.end())
        return failure("Unknown game action: " + std::string(action));
    return registry_control(action, *entry, device, dry_run, link);
}

}  // namespace corvane::game_controls
