/*
 * Reads a frame into a MissionsScreen that describes an overlay's close button, the menu, a reward
 * screen or the missions screen. Both public readers run inside a template set's read call;
 * find_missions_entry tries the overlay, then the menu, and read_missions_screen goes on to
 * analyse_missions_screen only when that finds nothing. Later searches use regions measured from
 * earlier hits, so their order matters. Detections, when given, replace several of the template
 * searches. No result means that nothing was recognised, the frame is under 200 x 300, or OpenCV
 * failed.
 */
#include "missions/missions_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "missions/completed_count.hpp"
#include "missions/regions.hpp"
#include "missions/template_search.hpp"
#include "vision/badges.hpp"
#include "vision/frame_regions.hpp"
#include "vision/region_tests.hpp"

namespace corvane::missions {

namespace {

using common::Bounds;
using common::Target;
using T = MissionsTemplate;

constexpr std::int32_t min_width = 200;
constexpr std::int32_t min_height = 300;
constexpr std::array<std::uint32_t, 7> weekly_milestones = {5, 10, 15, 20, 25, 30, 35};

bool too_small(const cv::Mat& grey) {
    return grey.cols < min_width || grey.rows < min_height;
}

// Looks for a settings or disclaimer heading in the middle half of the frame's upper half, then
// for the close mark to its right. A heading at x 200, y 100, sized 300 x 40, gives a search from
// x 500 to the right edge and from y 60 to 180. A heading without a close mark gives nothing.
std::optional<Target> overlay_close(MissionsTemplates& set, const cv::Mat& grey) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    const auto heading_rect = clipped(Bounds{w / 4, 0, w / 2, h / 2}, grey);
    auto heading = find_checked(entry_of(set, T::settings_heading), grey, heading_rect, 0.75, 200);
    if (!heading)
        heading = find_checked(entry_of(set, T::disclaimer_heading), grey, heading_rect, 0.75, 200);
    if (!heading)
        return std::nullopt;
    const Bounds& b = heading->bounds;
    const auto close_rect = clip_span(std::int64_t{b.x} + b.width, std::int64_t{b.y} - b.height, w,
                                      std::int64_t{b.y} + 2 * std::int64_t{b.height}, w, h);
    return find_checked(entry_of(set, T::menu_close), grey, close_rect, 0.85, 200);
}

// The detected button only tells where to look: a close mark around it means that the menu is
// open, and its absence that the menu is closed. Without a detected button the result is empty,
// and the templates are not tried over the whole region.
std::optional<MissionsScreen> menu_from_detections(MissionsTemplates& set, const cv::Mat& colour,
                                                   const cv::Mat& grey,
                                                   const std::vector<vision::ModelDetection>& dets,
                                                   const Bounds& menu_region) {
    const auto button = best_candidate(dets, "menu_button", menu_region);
    if (!button)
        return std::nullopt;
    MissionsScreen screen;
    const auto close = find_checked(entry_of(set, T::menu_close), grey,
                                    around_box(button->bounds, grey), 0.85, 200);
    if (close) {
        const auto entry = best_candidate(dets, "missions_entry", menu_region);
        screen.menu = close;
        screen.menu_open = true;
        screen.missions_entry = entry;
        // An open menu without a detected entry is still reported; the check on entry guards the
        // dereference and leaves the notification false.
        screen.missions_notification = entry && vision::badge_near_point(colour, entry->bounds);
        return screen;
    }
    screen.menu = button;
    screen.menu_notification = vision::badge_near_point(colour, button->bounds);
    return screen;
}

// The open state is tested before the closed one. A close mark without the menu icon still reports
// an open menu, just without an entry.
std::optional<MissionsScreen> menu_from_templates(MissionsTemplates& set, const cv::Mat& colour,
                                                  const cv::Mat& grey,
                                                  const std::optional<Bounds>& menu_region) {
    MissionsScreen screen;
    if (const auto close =
            find_checked(entry_of(set, T::menu_close), grey, menu_region, 0.85, 200)) {
        screen.menu = close;
        screen.menu_open = true;
        if (const auto icon =
                find_checked(entry_of(set, T::menu_icon), grey, menu_region, 0.85, 80)) {
            // The entry box is estimated from the icon: one at x 600, y 200, sized 60 x 60, gives
            // x 580, y 170, sized 100 x 120.
            const Bounds& i = icon->bounds;
            // Not clipped: the entry reaches past the icon on the right and below.
            const Bounds entry{std::max(0, i.x - i.width / 3), std::max(0, i.y - i.height / 2),
                               5 * i.width / 3, 2 * i.height};
            screen.missions_entry = Target{entry, icon->confidence};
            screen.missions_notification = vision::badge_near_point(colour, entry);
        }
        return screen;
    }
    if (const auto closed =
            find_checked(entry_of(set, T::menu_closed), grey, menu_region, 0.85, 200)) {
        screen.menu = closed;
        screen.menu_notification = vision::badge_near_point(colour, closed->bounds);
        return screen;
    }
    return std::nullopt;
}

// With detections, the detector's box counts only if the bright template is also found around it,
// and the detector's box is what is returned. Without them the template alone searches the region.
std::optional<Target> reward_skip(MissionsTemplates& set, const cv::Mat& grey,
                                  const Detections& detections, const Bounds& skip_region) {
    auto& skip_template = entry_of(set, T::reward_skip);
    if (!detections)
        return find_bright(skip_template, grey, clipped(skip_region, grey), 0.94, 200);
    const auto skip = best_candidate(*detections, "reward_skip", skip_region);
    if (!skip || !find_bright(skip_template, grey, around_box(skip->bounds, grey), 0.94, 200)) {
        return std::nullopt;
    }
    return skip;
}

// The second template is searched only when the first has no hit, so the first wins if both would
// match.
std::optional<Target> heading_pair(MissionsTemplates& set, T first, T second, const cv::Mat& grey,
                                   const std::optional<Bounds>& rect) {
    if (auto hit = find_checked(entry_of(set, first), grey, rect, 0.75, 200))
        return hit;
    return find_checked(entry_of(set, second), grey, rect, 0.75, 200);
}

// The tests run in the order claimed, locked, available, and the first hit decides. Each attempt
// overwrites target, so it ends as the deciding hit, or empty when the state is unknown.
RewardState weekly_state(MissionsTemplates& set, const cv::Mat& grey,
                         const std::optional<Bounds>& box, std::optional<Target>& target) {
    if ((target = find_bright(entry_of(set, T::weekly_claimed), grey, box, 0.94, 200)))
        return RewardState::claimed;
    if ((target = find_bright(entry_of(set, T::weekly_locked), grey, box, 0.90, 140)))
        return RewardState::locked;
    if ((target = find_bright(entry_of(set, T::weekly_available), grey, box, 0.94, 200)))
        return RewardState::available;
    return RewardState::unknown;
}

// Reads the numbers in the band, keeps those that are milestones, and judges each reward by the
// box above its number, from box_top down to the band. A number read twice gives two rewards, and
// failed OCR gives an empty list.
std::vector<WeeklyReward> weekly_rewards(MissionsTemplates& set, const cv::Mat& grey,
                                         const Bounds& band, std::int64_t box_top, std::int64_t wh,
                                         const vision::OcrFunction& ocr) {
    std::vector<WeeklyReward> rewards;
    const auto words = vision::ocr_rect_text(grey, band, "7", ocr);
    if (!words)
        return rewards;
    const std::int64_t w = grey.cols;
    for (const auto& word : *words) {
        const auto milestone = parse_u32(word.text);
        if (!milestone || std::find(weekly_milestones.begin(), weekly_milestones.end(),
                                    *milestone) == weekly_milestones.end()) {
            continue;
        }
        // Word positions are relative to the band, so its left edge is added to get a frame
        // position.
        const std::int64_t cx = std::int64_t{band.x} + word.left + word.width / 2;
        // A box that would cross the frame's side is skipped, not cut. With wh 30 and a width of
        // 720, centres from 60 to 660 pass.
        if (cx - 2 * wh < 0 || cx + 2 * wh > w)
            continue;
        const auto box =
            clip_rect(cx - 2 * wh, box_top, 4 * wh, band.y - box_top, grey.cols, grey.rows);
        WeeklyReward reward;
        reward.milestone = *milestone;
        reward.state = weekly_state(set, grey, box, reward.target);
        reward.x = static_cast<std::int32_t>(cx);
        rewards.push_back(reward);
    }
    // OCR order need not be left to right; equal centres keep the order in which they were read.
    std::stable_sort(rewards.begin(), rewards.end(),
                     [](const WeeklyReward& a, const WeeklyReward& b) { return a.x < b.x; });
    return rewards;
}

// Finds the marker in the right half, within four wh below the heading's top, then reads the text
// line that starts at the marker. Any step that fails leaves the count empty without rejecting the
// screen.
std::optional<std::uint32_t> completed_count(MissionsTemplates& set, const cv::Mat& grey,
                                             const Target& heading, std::int64_t wh,
                                             const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const auto marker_rect =
        clip_rect(w / 2, heading.bounds.y, w - w / 2, 4 * wh, grey.cols, grey.rows);
    const auto marker = find_checked(entry_of(set, T::completed), grey, marker_rect, 0.75, 140);
    if (!marker)
        return std::nullopt;
    // The strip starts a quarter of wh above the marker and is one and a half wh tall: with wh 40
    // and a marker at y 300 it runs from 290 to 350.
    const std::int64_t top = std::int64_t{marker->bounds.y} - wh / 4;
    const auto line_rect = clip_span(std::max<std::int64_t>(0, marker->bounds.x), top, w,
                                     top + 3 * wh / 2, grey.cols, grey.rows);
    if (!line_rect)
        return std::nullopt;
    const auto line = vision::ocr_rect_line(grey, *line_rect, ocr);
    if (!line)
        return std::nullopt;
    return parse_completed_count(*line);
}

// Tries the reward screen first, then needs the return button as the lower anchor for everything
// else. The weekly heading's top and height set the scale of the remaining regions.
std::optional<MissionsScreen> analyse_missions_screen(MissionsTemplates& set, const cv::Mat& grey,
                                                      const Detections& detections,
                                                      const vision::OcrFunction& ocr) {
    if (too_small(grey))
        return std::nullopt;
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    const Bounds skip_region{w / 2, 0, w - w / 2, h / 3};
    const Bounds bottom_region{0, 2 * h / 3, w, h - 2 * h / 3};

    // Both the skip and the next template must be seen; a skip hit alone falls through to the
    // missions checks.
    if (const auto skip = reward_skip(set, grey, detections, skip_region)) {
        if (find_bright(entry_of(set, T::reward_next), grey, bottom_region, 0.94, 200)) {
            MissionsScreen screen;
            screen.reward_skip = skip;
            return screen;
        }
    }

    const auto ret =
        detections ? best_candidate(*detections, "return_to_game", bottom_region)
                   : find_checked(entry_of(set, T::return_button), grey, bottom_region, 0.85, 200);
    if (!ret)
        return std::nullopt;

    const auto heading = heading_pair(set, T::heading, T::heading_native, grey,
                                      clipped(Bounds{0, 0, w, h / 3}, grey));
    const auto weekly = heading_pair(set, T::weekly_heading, T::weekly_heading_native, grey,
                                     clipped(Bounds{0, 0, w, h / 2}, grey));
    // The headings and the button must stand in this order from top to bottom. Otherwise only the
    // button is reported and in_missions is not set.
    if (!heading || !weekly ||
        !(heading->bounds.y < weekly->bounds.y && weekly->bounds.y < ret->bounds.y)) {
        MissionsScreen screen;
        screen.return_to_game = ret;
        return screen;
    }
    const std::int64_t wy = weekly->bounds.y;
    const std::int64_t wh = weekly->bounds.height;
    const std::int64_t ret_y = ret->bounds.y;

    // With wy 200, wh 40, the button at 1200 and a height of 1280, the number band is 400 to 460,
    // the daily list 540 to 1180 and the ribbon 260 to 460.
    const std::int64_t band_top = std::max<std::int64_t>(0, wy + 5 * wh);
    const std::int64_t band_bottom = std::min(ret_y, wy + 5 * wh + 3 * wh / 2);
    // A return button no more than five heading heights below the weekly heading's top leaves no
    // band, and the whole reading is dropped.
    if (band_bottom <= band_top)
        return std::nullopt;
    const std::int64_t list_top = std::max<std::int64_t>(0, band_bottom + 2 * wh);
    const std::int64_t list_bottom = std::min<std::int64_t>(h, ret_y - wh / 2);
    if (list_bottom <= list_top)
        return std::nullopt;
    const Bounds daily{0, static_cast<std::int32_t>(list_top), w,
                       static_cast<std::int32_t>(list_bottom - list_top)};
    const std::int64_t ribbon_top = wy + 3 * wh / 2;
    const Bounds ribbon{0, static_cast<std::int32_t>(ribbon_top), w,
                        static_cast<std::int32_t>(band_bottom - ribbon_top)};

    const auto daily_rect = clipped(daily, grey);
    auto claim = detections
                     ? best_candidate(*detections, "claim_button", daily)
                     : find_bright(entry_of(set, T::daily_claim), grey, daily_rect, 0.94, 200);
    // This fallback also runs when detections were given but held no claim button. It searches the
    // four wh above the return button, 1040 to 1200 in the example, and so reaches below the end
    // of the daily list.
    if (!claim) {
        const std::int64_t top = std::max<std::int64_t>(0, ret_y - 4 * wh);
        const auto top_rect = clip_span(0, top, w, std::min<std::int64_t>(h, ret_y), w, h);
        claim = find_bright(entry_of(set, T::daily_claim_top_native), grey, top_rect, 0.94, 200);
    }

    MissionsScreen screen;
    screen.in_missions = true;
    screen.return_to_game = ret;
    screen.daily_claim = claim;
    screen.daily_viewport = daily;
    screen.daily_layout = vision::region_fingerprint(grey, daily);
    screen.weekly_ribbon = ribbon;
    screen.completed = completed_count(set, grey, *heading, wh, ocr);
    const Bounds band{0, static_cast<std::int32_t>(band_top), w,
                      static_cast<std::int32_t>(band_bottom - band_top)};
    // The ribbon's top serves as the top of the reward boxes, so in the example each covers y 260
    // to 400.
    screen.weekly_rewards = weekly_rewards(set, grey, band, ribbon_top, wh, ocr);
    return screen;
}

}  // namespace

std::optional<MissionsScreen> find_missions_entry(MissionsTemplates& set, const cv::Mat& colour,
                                                  const cv::Mat& grey,
                                                  const Detections& detections) {
    if (too_small(grey))
        return std::nullopt;
    // An overlay ends the reading here, before the menu is looked at.
    if (const auto close = overlay_close(set, grey)) {
        MissionsScreen screen;
        screen.settings_close = close;
        return screen;
    }
    const std::int32_t w = grey.cols;
    // Subtracting keeps the last column of an odd width: 721 gives a start of 360 and a width of
    // 361.
    const Bounds menu_region{w / 2, 0, w - w / 2, grey.rows / 3};
    // A list that is present but empty also takes this path and finds no menu.
    if (detections)
        return menu_from_detections(set, colour, grey, *detections, menu_region);
    return menu_from_templates(set, colour, grey, clipped(menu_region, grey));
}

std::optional<MissionsScreen> read_missions_entry(const cv::Mat& colour, const cv::Mat& grey,
                                                  const Detections& detections) {
    return missions_entry_templates().read(
        [&](MissionsTemplates& set) -> std::optional<MissionsScreen> {
            vision::FrameRegions regions(grey);
            // Declared after regions, so it is destroyed first and does not outlive the object it
            // was given.
            const vision::FrameRegionsScope scope(regions);
            try {
                // OpenCV errors are caught inside the callback, so they become an empty result and
                // do not pass through read; other exceptions still do.
                return find_missions_entry(set, colour, grey, detections);
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
        });
}

std::optional<MissionsScreen> read_missions_screen(const cv::Mat& colour, const cv::Mat& grey,
                                                   const Detections& detections,
                                                   const vision::OcrFunction& ocr) {
    return missions_full_templates().read(
        [&](MissionsTemplates& set) -> std::optional<MissionsScreen> {
            vision::FrameRegions regions(grey);
            const vision::FrameRegionsScope scope(regions);
            try {
                // Any overlay or menu hit is returned at once, so the missions screen is analysed
                // only when neither shows.
                if (auto entry = find_missions_entry(set, colour, grey, detections))
                    return entry;
                return analyse_missions_screen(set, grey, detections, ocr);
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
        });
}

}  // namespace corvane::missions
