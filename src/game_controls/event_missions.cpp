/*
 * Turns one captured frame into an EventMissionsScreen, or into nothing when a needed landmark is
 * missing. observe_event_missions refuses small frames, takes the shared templates under their
 * lock and bundles the inputs into an Observation; observe then picks the menu reader or the
 * events-screen reader from the missions hint. The events reader works as a chain: the heading
 * places the tab search, the tab's height becomes the unit for the selection strip, the medal
 * counter and the list area, and the return button closes the list from below. Colour serves the
 * badge and the selection bar, grey the matching and OCR. Quest rows come last, and only with the
 * missions tab selected.
 */
#include "game_controls/event_missions.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game_controls/event_missions_templates.hpp"
#include "game_controls/event_text.hpp"
#include "game_controls/list_routines.hpp"
#include "game_controls/quest_rows.hpp"
#include "missions/regions.hpp"
#include "missions/template_search.hpp"
#include "vision/badges.hpp"
#include "vision/region_tests.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;
using common::Target;
using game_state::EventMissionsScreen;
using T = EventMissionsTemplate;

constexpr int min_width = 200;
constexpr int min_height = 300;
// This pair belongs to the find_checked calls; the find_bright calls pass their own numbers.
constexpr double checked_threshold = 0.85;
constexpr std::uint8_t checked_level = 200;
// Bright pixels the medal counter may hold beside a lone zero glyph.
constexpr long long zero_neighbours_allowed = 5;

// One frame's inputs, held by reference, so an Observation must not outlive the call that built
// it. Empty `detections` means template mode. An engaged but empty list is still model mode: the
// label is then not found and no template is tried in its place.
struct Observation {
    const cv::Mat& colour;
    const cv::Mat& grey;
    EventMissionsTemplates& templates;
    std::optional<std::span<const vision::ModelDetection>> detections;  // model mode
    const vision::OcrFunction& ocr;

    std::int32_t width() const { return grey.cols; }
    std::int32_t height() const { return grey.rows; }
    // The method is const, yet the slot stays mutable: the constness does not reach through the
    // reference member to the table.
    std::optional<vision::ScreenTemplate>& slot(T which) const {
        return entry_of(templates, which);
    }
    // The model's box of the label in model mode, else the checked match of the slot.
    std::optional<Target> landmark(std::string_view label, T which, const Bounds& area) const {
        if (detections)
            return missions::best_candidate(*detections, label, area);
        return missions::find_checked(slot(which), grey, missions::clipped(area, grey),
                                      checked_threshold, checked_level);
    }
};

// The events entry of the open menu and its badge.
std::optional<EventMissionsScreen> read_menu_case(const Observation& seen) {
    const std::int32_t w = seen.width();
    const std::int32_t h = seen.height();
    // The right half takes the odd column too: at a width of 721 it starts at 360 and is 361 wide,
    // so it reaches the frame's edge.
    const Bounds area{w / 2, 0, w - w / 2, h / 3};
    std::optional<Target> entry;
    if (seen.detections) {
        entry = missions::best_candidate(*seen.detections, "event_entry", area);
    } else {
        auto& star = seen.slot(T::menu_star);
        // An empty slot ends the read here, before anything dereferences it.
        if (!star)
            return std::nullopt;
        entry =
            missions::find_bright(star, seen.grey, missions::clipped(area, seen.grey), 0.94, 80);
    }
    if (!entry)
        return std::nullopt;
    // Widened to 64 bits so that the sums below cannot overflow before clip_span cuts them to the
    // frame.
    const std::int64_t x = entry->bounds.x;
    const std::int64_t y = entry->bounds.y;
    const std::int64_t ew = entry->bounds.width;
    const std::int64_t eh = entry->bounds.height;
    // The entry's box grown by one entry width on all four sides. A 40 x 40 entry at (600, 100)
    // gives x 560 to 680 and y 60 to 180.
    const auto badge_area = missions::clip_span(x - ew, y - ew, x + 2 * ew, y + eh + ew, w, h);
    EventMissionsScreen screen;
    screen.entry = entry;
    // With no badge area left inside the frame the notification reads false; the entry is reported
    // all the same.
    screen.notification =
        badge_area && vision::scan_colour_badge(seen.colour, entry->bounds, *badge_area, true);
    return screen;
}

// The blue pixels of the strip; nothing when the colour frame cannot be read there.
std::optional<long long> blue_pixels(const cv::Mat& colour, const Bounds& strip) {
    // The strip was clipped to the grey frame, so the colour frame's size needs its own test. The
    // type matters as well: the Vec3b pointer below steps three bytes a pixel and would misread
    // any other layout.
    if (colour.type() != CV_8UC3 ||
        !common::wholly_inside(strip, Bounds{0, 0, colour.cols, colour.rows})) {
        return std::nullopt;
    }
    long long count = 0;
    for (int row = strip.y; row < strip.y + strip.height; ++row) {
        const cv::Vec3b* p = colour.ptr<cv::Vec3b>(row);
        for (int col = strip.x; col < strip.x + strip.width; ++col) {
            if (selection_blue(p[col][0], p[col][1], p[col][2]))
                ++count;
        }
    }
    return count;
}

// Fewer than five pixels of the area outside the zero's box are brighter than 190.
bool zero_isolated(const cv::Mat& grey, const Bounds& area, const Bounds& zero) {
    // False means "not proven to be a lone zero", so an unreadable area leaves the medal count
    // unset instead of making it 0.
    if (grey.type() != CV_8UC1 ||
        !common::wholly_inside(area, Bounds{0, 0, grey.cols, grey.rows})) {
        return false;
    }
    long long bright = 0;
    for (int row = area.y; row < area.y + area.height; ++row) {
        const std::uint8_t* p = grey.ptr<std::uint8_t>(row);
        for (int col = area.x; col < area.x + area.width; ++col) {
            // The zero's box is in frame pixels, like the area, and is left out because the
            // glyph's own strokes are bright.
            const bool in_zero = col >= zero.x && col < zero.x + zero.width && row >= zero.y &&
                                 row < zero.y + zero.height;
            if (!in_zero && p[col] > 190)
                ++bright;
        }
    }
    return bright < zero_neighbours_allowed;
}

// The medal counter beside its icon, right of the heading.
void read_medals(const Observation& seen, const Target& heading, std::int32_t th,
                 EventMissionsScreen& screen) {
    // Each early return in this function leaves `medals` unset and does not reject the screen: the
    // counter is optional.
    auto& icon_slot = seen.slot(T::medal_icon);
    if (!icon_slot)
        return;
    const std::int32_t w = seen.width();
    const std::int32_t h = seen.height();
    const std::int64_t t = th;
    // The right half of the frame, from half a tab height above the heading's top and two tab
    // heights tall. A heading at y 40 with th 40 gives y 20 to 100.
    const auto icon_area =
        missions::clip_rect(w / 2, std::int64_t{heading.bounds.y} - t / 2, w - w / 2, 2 * t, w, h);
    const auto icon = missions::find_bright(icon_slot, seen.grey, icon_area, 0.94, 200);
    if (!icon)
        return;
    const Bounds& i = icon->bounds;
    // The counter lies between the icon's right edge and a quarter tab height short of the frame's
    // right edge, at the icon's own height.
    const auto area = missions::clip_span(std::int64_t{i.x} + i.width, i.y, w - t / 4,
                                          std::int64_t{i.y} + i.height, w, h);
    if (!area)
        return;
    std::string text;
    if (const auto words = vision::ocr_rect_text(seen.grey, *area, "7", seen.ocr))
        text = concat_word_texts(*words);
    // Kept even when it does not parse as a count, so the raw reading survives beside an unset
    // `medals`.
    if (!text.empty())
        screen.medal_display = text;
    screen.medals = parse_medal_count(text);
    if (screen.medals)
        return;
    // Tried only when OCR gave no valid count. The glyph may also match the 0 inside a longer
    // number such as 1,250, so a hit counts as zero only if almost nothing bright stands around
    // it.
    if (const auto zero =
            missions::find_bright(seen.slot(T::medal_zero), seen.grey, area, 0.94, 200)) {
        if (zero_isolated(seen.grey, *area, zero->bounds))
            screen.medals = 0;
    }
}

// The events screen: heading, missions tab and its selection, return button, list area, medals and
// (with the tab selected) the quest rows.
std::optional<EventMissionsScreen> read_events_screen(const Observation& seen) {
    // The heading is matched by template in both modes, so without its template no events screen
    // is read, even with detections at hand.
    if (!seen.slot(T::heading))
        return std::nullopt;
    const std::int32_t w = seen.width();
    const std::int32_t h = seen.height();
    const auto heading = missions::find_checked(
        seen.slot(T::heading), seen.grey, missions::clipped(Bounds{0, 0, w, h / 4}, seen.grey),
        checked_threshold, checked_level);
    if (!heading)
        return std::nullopt;
    const auto tab = seen.landmark("event_missions_tab", T::missions_tab,
                                   Bounds{0, heading->bounds.y, w, h / 3});
    // The search area starts at the heading's top, so a hit level with the heading is possible and
    // is refused here.
    if (!tab || tab->bounds.y <= heading->bounds.y)
        return std::nullopt;
    // The tab's height is the unit for all distances below, which lets the layout follow the
    // frame's scale.
    const std::int32_t th = tab->bounds.height;
    const std::int64_t t = th;
    const Bounds& tb = tab->bounds;
    // The selection bar is looked for a fifth of a tab height below the tab, in a strip a third of
    // a tab height tall. A tab at y 200 with height 40 gives y 248 to 261.
    const std::int64_t strip_top = std::int64_t{tb.y} + t + t / 5;
    const auto strip = missions::clip_span(tb.x, strip_top, std::int64_t{tb.x} + tb.width,
                                           strip_top + t / 3, w, h);
    if (!strip)
        return std::nullopt;
    // An unreadable strip ends the read; taking it as "not selected" would report a state that was
    // never seen.
    const auto blue = blue_pixels(seen.colour, *strip);
    if (!blue)
        return std::nullopt;
    const long long strip_area = static_cast<long long>(strip->width) * strip->height;
    // Three quarters of the strip must be blue, rounded down: a strip of 150 x 13 has 1950 pixels
    // and needs 1462.
    const bool selected = *blue >= strip_area * 3 / 4;

    // Subtracting the rounded start keeps the area down to the last row: at a height of 1280 it
    // starts at 853 and is 427 tall.
    const auto ret =
        seen.landmark("return_to_game", T::return_button, Bounds{0, 2 * h / 3, w, h - 2 * h / 3});
    if (!ret)
        return std::nullopt;
    // The list runs from one tab height below the tab to one above the return button. With the tab
    // at y 200, th 40 and the button at y 1180 it spans y 280 to 1140.
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{tb.y} + 2 * t);
    const std::int64_t bottom = std::min<std::int64_t>(h, std::int64_t{ret->bounds.y} - t);
    if (bottom <= top)
        return std::nullopt;
    const Bounds viewport{0, static_cast<std::int32_t>(top), w,
                          static_cast<std::int32_t>(bottom - top)};

    EventMissionsScreen screen;
    screen.in_events = true;
    screen.missions_selected = selected;
    screen.missions_tab = tab;
    screen.return_to_game = ret;
    screen.viewport = viewport;
    // A fingerprint of the pixels first; read_quest_rows replaces it with one of the quests once
    // at least one quest is read.
    screen.layout = vision::region_fingerprint(seen.grey, viewport);
    read_medals(seen, *heading, th, screen);
    // With another tab selected this area is not the quest list, so the viewport is withdrawn
    // while the fingerprint and the medals stay.
    if (!selected) {
        screen.viewport.reset();
        return screen;
    }
    read_quest_rows(screen, seen.grey, viewport, th, seen.templates, seen.ocr);
    return screen;
}

std::optional<EventMissionsScreen> observe(const Observation& seen,
                                           const std::optional<missions::MissionsScreen>& hint) {
    // A hint with neither a menu button nor an open menu falls through to the events screen, as a
    // missing hint does.
    if (hint) {
        if (hint->menu && !hint->menu_open)
            return std::nullopt;
        if (hint->menu_open)
            return read_menu_case(seen);
    }
    return read_events_screen(seen);
}

}  // namespace

// Whole-number form of "blue is more than 1.3 times red and green". (200, 150, 60) passes with
// 2000 against 1950 and 780; a green of 154 gives 2002 and fails. The floors of 55 keep out a pure
// blue such as (255, 0, 0).
bool selection_blue(int blue, int green, int red) {
    return blue > 130 && green > 55 && red > 55 && 10 * blue > 13 * red && 10 * blue > 13 * green;
}

std::optional<EventMissionsScreen> observe_event_missions(
    const cv::Mat& colour, const cv::Mat& grey,
    const std::optional<missions::MissionsScreen>& missions, const missions::Detections& detections,
    const vision::OcrFunction& ocr) {
    // An empty image has no columns and ends here, before the template lock is taken.
    if (grey.cols < min_width || grey.rows < min_height)
        return std::nullopt;
    return event_missions_templates().read(
        [&](EventMissionsTemplates& templates) -> std::optional<EventMissionsScreen> {
            Observation seen{colour, grey, templates, std::nullopt, ocr};
            if (detections)
                seen.detections = std::span<const vision::ModelDetection>(*detections);
            // Image data never leaves an exception behind the shared lock.
            try {
                return observe(seen, missions);
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
        });
}

}  // namespace corvane::game_controls
