/*
 * Turns one frame into a GuildScreen through a chain of checks, each of which can end the reading.
 * read_guild_screen picks the scale and the template set, observe_with runs the reading inside
 * that set, and observe_guild_screen decides between the side menu, the reward skip and the guild
 * screen itself. On the members page the words of one band above the heading feed the
 * contribution, the reset countdown and the chests. The contribution has to be read before the
 * chests, because it decides which of them count as available.
 */
#include "guild_rewards/guild_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/text_case.hpp"
#include "guild_rewards/duration.hpp"
#include "guild_rewards/guild_lists.hpp"
#include "guild_rewards/reset_countdown.hpp"
#include "missions/completed_count.hpp"
#include "missions/frame_scaling.hpp"
#include "missions/regions.hpp"
#include "missions/template_search.hpp"
#include "vision/badges.hpp"
#include "vision/frame_regions.hpp"
#include "vision/region_tests.hpp"

namespace corvane::guild_rewards {

namespace {

using common::Bounds;
using common::Target;
using missions::best_candidate;
using missions::clipped;
using missions::find_bright;
using missions::find_checked;
using G = GuildTemplate;

constexpr std::array<std::uint32_t, 4> chest_milestones = {100, 250, 500, 750};

// Gives a value only for a number that is one of the four milestones, so other numbers in the
// band, such as the contribution score, do not become chests unless they equal one.
std::optional<std::uint32_t> chest_milestone(std::string_view text) {
    const auto value = missions::parse_u32(text);
    if (!value || std::find(chest_milestones.begin(), chest_milestones.end(), *value) ==
                      chest_milestones.end()) {
        return std::nullopt;
    }
    return value;
}

// A word of the band's list, its box in band pixels.
bool word_in_label(const vision::OcrWord& word, const Bounds& band, const Bounds& label) {
    // Tests the word's horizontal centre and its top edge, both moved to frame pixels. The ranges
    // are half-open: for a label at x 70 of width 80, a centre of 149 is inside and 150 is not.
    const std::int64_t cx = std::int64_t{band.x} + word.left + word.width / 2;
    const std::int64_t top = std::int64_t{band.y} + word.top;
    return cx >= label.x && cx < std::int64_t{label.x} + label.width && top >= label.y &&
           top < std::int64_t{label.y} + label.height;
}

// Finds the first hit that a milestone word belongs to: the centres lie less than one hit width
// apart, and the word's top lies from three quarters of the hit's height to just under twice its
// height below the hit's top. For a hit at y 600 of height 40 that is 630 to 679. The pointer
// refers into `hits`, so the vector must stay unchanged while it is used.
const Target* matching_hit(const std::vector<Target>& hits, std::int64_t cx, std::int64_t top) {
    for (const auto& hit : hits) {
        const Bounds& b = hit.bounds;
        if (std::llabs(missions::centre_x(b) - cx) < b.width &&
            std::int64_t{b.y} + 3 * std::int64_t{b.height} / 4 <= top &&
            top < std::int64_t{b.y} + 2 * std::int64_t{b.height}) {
            return &hit;
        }
    }
    return nullptr;
}

// Collects milestone words first and judges chests afterwards. Labels under the hits that the band
// reading missed are read again one by one and added to `words`, which is why the list is taken by
// value.
std::vector<GuildChest> read_chests(GuildTemplates& set, const cv::Mat& grey, const Bounds& band,
                                    std::vector<vision::OcrWord> words,
                                    std::optional<std::uint32_t> contribution,
                                    const vision::OcrFunction& ocr) {
    std::vector<Target> available;
    std::vector<Target> checked;
    // A template that is not loaded leaves its hit list empty, so the chests are then judged
    // without that kind of hit.
    if (auto& t = entry_of(set, G::chest_available))
        available = vision::find_all_templates(*t, grey, band);
    if (auto& t = entry_of(set, G::chest_check))
        checked = vision::find_all_templates(*t, grey, band);

    for (const auto& label : guild_value_regions(available, checked, grey.cols, grey.rows)) {
        // The test also sees words added for earlier labels, so overlapping labels need not be
        // read twice.
        const bool known = std::any_of(words.begin(), words.end(), [&](const auto& word) {
            return chest_milestone(word.text) && word_in_label(word, band, label);
        });
        if (known)
            continue;
        if (const auto read = vision::ocr_rect_text(grey, label, "7", ocr)) {
            for (auto word : *read) {
                // The label's words arrive in label pixels, while the rest of `words` is in band
                // pixels. With the label at x 70 and the band at x 0, a word at 5 becomes 75;
                // unshifted, it would match the wrong hit or none.
                word.left += label.x - band.x;
                word.top += label.y - band.y;
                words.push_back(std::move(word));
            }
        }
    }

    std::vector<GuildChest> chests;
    for (const auto& word : words) {
        const auto milestone = chest_milestone(word.text);
        if (!milestone)
            continue;
        const std::int64_t cx = std::int64_t{band.x} + word.left + word.width / 2;
        const std::int64_t top = std::int64_t{band.y} + word.top;
        const Target* check = matching_hit(checked, cx, top);
        const Target* open = matching_hit(available, cx, top);
        GuildChest chest;
        chest.milestone = *milestone;
        // An available chest needs its own hit, no check mark and a known contribution that
        // reaches the milestone. With a contribution of 300, an unchecked hit at 250 is available,
        // while one at 500 stays unknown. A check mark wins over an available hit.
        if (open && !check && contribution && *contribution >= *milestone) {
            chest.state = missions::RewardState::available;
            chest.target = *open;
        } else if (check) {
            chest.state = missions::RewardState::claimed;
        } else {
            chest.state = missions::RewardState::unknown;
        }
        chests.push_back(chest);
    }
    // Sorting brings equal milestones together for std::unique, which keeps the first of each run.
    // Because the sort is stable, that is the one read earliest, so a word of the band goes before
    // one from a label reading.
    std::stable_sort(chests.begin(), chests.end(),
                     [](const auto& a, const auto& b) { return a.milestone < b.milestone; });
    chests.erase(
        std::unique(chests.begin(), chests.end(),
                    [](const auto& a, const auto& b) { return a.milestone == b.milestone; }),
        chests.end());
    return chests;
}

// Fills the members part of `screen` step by step. An early return leaves the later fields at
// their defaults, so members_selected can be true with no contribution, countdown or chests.
void read_members_page(GuildTemplates& set, const cv::Mat& grey, const Target& members_tab,
                       GuildScreen& screen, const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    const Bounds& m = members_tab.bounds;
    // The heading is searched for from the lower edge of the members tab down to three quarters of
    // the frame height.
    const auto page =
        missions::clip_span(0, std::max<std::int64_t>(0, std::int64_t{m.y} + m.height), w,
                            3 * std::int64_t{h} / 4, w, h);
    const auto heading = find_checked(entry_of(set, G::members_heading), grey, page, 0.85, 200);
    if (!heading)
        return;
    screen.members_selected = true;
    const Bounds& mh = heading->bounds;
    // The band is the full-width strip of six heading heights directly above the heading: for a
    // heading at y 700 of height 30, y 520 to 700.
    const auto band = missions::clip_span(
        0, std::max<std::int64_t>(0, std::int64_t{mh.y} - 6 * std::int64_t{mh.height}), w,
        std::min<std::int64_t>(h, mh.y), w, h);
    if (!band)
        return;
    auto words = vision::ocr_rect_text(grey, *band, "11", ocr);
    if (!words)
        return;
    // Both text readers search for lower-case phrases without spaces, so "Reset in" has to become
    // "resetin" here.
    const std::string text = common::ascii_lower(join_word_texts(*words));
    screen.contribution = contribution_from_text(text);
    screen.reset_in_secs = reset_from_text(text);
    if (!screen.reset_in_secs) {
        // The second attempt reads a strip one heading height tall in the left half of the frame.
        // For the heading at y 700 of height 30 it starts 52 pixels higher, at 648, and ends at
        // 678.
        const std::int64_t top = std::int64_t{mh.y} - 7 * std::int64_t{mh.height} / 4;
        const auto reset_rect =
            missions::clip_span(0, std::max<std::int64_t>(0, top), w / 2,
                                std::min<std::int64_t>(h, top + mh.height), w, h);
        if (reset_rect)
            screen.reset_in_secs = ocr_region_words(grey, *reset_rect, ocr);
    }
    // The words are handed over here, so `text` has to be built from them before this point.
    screen.chests = read_chests(set, grey, *band, std::move(*words), screen.contribution, ocr);
}

// Brings the boxes of a reading at working width back to full-frame pixels. `entry` and
// `reward_skip` are left out because they are set only from a hint, and the reading that comes
// through here is made without one.
std::optional<GuildScreen> scaled_back(std::optional<GuildScreen> screen,
                                       const missions::WidthNormalisation& norm) {
    if (!screen)
        return screen;
    screen->members_tab = norm.scale_back(screen->members_tab);
    screen->chat_tab = norm.scale_back(screen->chat_tab);
    screen->return_to_game = norm.scale_back(screen->return_to_game);
    for (auto& chest : screen->chests)
        chest.target = norm.scale_back(chest.target);
    return screen;
}

std::optional<GuildScreen> observe_with(GuildTemplateSet& instance, const cv::Mat& colour,
                                        const cv::Mat& grey,
                                        const std::optional<missions::MissionsScreen>& hint,
                                        const missions::Detections& detections,
                                        const vision::OcrFunction& ocr) {
    // The return type is spelled out because the two returns inside, an optional and std::nullopt,
    // would not give one deduced type.
    return instance.read([&](GuildTemplates& set) -> std::optional<GuildScreen> {
        vision::FrameRegions regions(grey);
        // Declared after `regions`, so the scope ends before the object it refers to is destroyed.
        const vision::FrameRegionsScope scope(regions);
        try {
            return observe_guild_screen(set, colour, grey, hint, detections, ocr);
        } catch (const cv::Exception&) {
            // An OpenCV failure counts as "nothing read"; other exception types pass on to the
            // caller.
            return std::nullopt;
        }
    });
}

}  // namespace

std::optional<std::uint32_t> contribution_from_text(std::string_view text) {
    constexpr std::string_view word = "contribution";
    const auto at = text.find(word);
    if (at == std::string_view::npos)
        return std::nullopt;
    // The phrase was found, so this offset is at most the text's length and substr cannot throw; a
    // phrase at the very end leaves an empty rest.
    std::string_view rest = text.substr(at + word.size());
    while (rest.starts_with(':'))
        rest.remove_prefix(1);
    return missions::parse_u32(rest);
}

std::optional<std::uint64_t> reset_from_text(std::string_view text) {
    constexpr std::string_view phrase = "resetin";
    const auto at = text.find(phrase);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(at + phrase.size());
    // parse_duration_secs takes the whole text or nothing, so what follows the countdown must be
    // cut off. "resetin2d3htotalcontribution:450" leaves "2d3h", which is 2 * 86400 + 3 * 3600 =
    // 183600 seconds.
    if (const auto total = rest.find("total"); total != std::string_view::npos)
        rest = rest.substr(0, total);
    return parse_duration_secs(rest);
}

// Tries the cases in a fixed order: open side menu, reward skip, then the guild screen, which
// needs its heading, both tabs and the return button. When `detections` is present, its boxes
// replace the template search for the entry, tabs and return button, and a box absent there is not
// looked for with templates. The heading is checked by template either way.
std::optional<GuildScreen> observe_guild_screen(GuildTemplates& set, const cv::Mat& colour,
                                                const cv::Mat& grey,
                                                const std::optional<missions::MissionsScreen>& hint,
                                                const missions::Detections& detections,
                                                const vision::OcrFunction& ocr) {
    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    if (w < 200 || h < 300)
        return std::nullopt;

    // A menu hint settles the result here: a closed menu or an entry that is not found gives
    // nothing and does not fall through to the guild screen checks.
    if (hint && hint->menu) {
        if (!hint->menu_open)
            return std::nullopt;
        // w - w / 2 rather than w / 2 keeps the last column of an odd width: 721 gives x 360 and
        // width 361.
        const Bounds entry_region{w / 2, 0, w - w / 2, h / 2};
        const auto entry = detections ? best_candidate(*detections, "guild_entry", entry_region)
                                      : find_checked(entry_of(set, G::menu_banner), grey,
                                                     clipped(entry_region, grey), 0.85, 200);
        if (!entry)
            return std::nullopt;
        GuildScreen screen;
        screen.entry = entry;
        screen.notification = vision::badge_in_box(colour, entry->bounds);
        return screen;
    }
    if (hint && hint->reward_skip) {
        GuildScreen screen;
        screen.reward_skip = hint->reward_skip;
        return screen;
    }

    const Bounds top_third{0, 0, w, h / 3};
    if (!find_checked(entry_of(set, G::heading), grey, clipped(top_third, grey), 0.85, 200))
        return std::nullopt;

    const auto members = detections ? best_candidate(*detections, "guild_members_tab", top_third)
                                    : find_checked(entry_of(set, G::members_tab), grey,
                                                   clipped(top_third, grey), 0.85, 200);
    const Bounds chat_region{w / 2, 0, w - w / 2, h / 3};
    const auto chat = detections ? best_candidate(*detections, "guild_chat_tab", chat_region)
                                 : find_checked(entry_of(set, G::chat_tab), grey,
                                                clipped(chat_region, grey), 0.85, 200);
    if (!members || !chat)
        return std::nullopt;
    // The two tabs must sit in one row, their centres at most one members tab height apart;
    // otherwise one of the matches is taken to be something else.
    if (std::llabs(missions::centre_y(members->bounds) - missions::centre_y(chat->bounds)) >
        members->bounds.height) {
        return std::nullopt;
    }

    const Bounds bottom_region{0, 2 * h / 3, w, h - 2 * h / 3};
    const auto ret = detections ? best_candidate(*detections, "return_to_game", bottom_region)
                                : find_checked(entry_of(set, G::return_button), grey,
                                               clipped(bottom_region, grey), 0.85, 200);
    if (!ret)
        return std::nullopt;

    GuildScreen screen;
    screen.in_guild = true;
    screen.members_tab = members;
    screen.chat_tab = chat;
    screen.chat_notification = vision::badge_near_point(colour, chat->bounds) ||
                               vision::badge_in_box(colour, chat->bounds);
    screen.return_to_game = ret;

    const Bounds bottom_quarter{0, 3 * h / 4, w, h - 3 * h / 4};
    // The chat input marks the chat page, so the members page and its OCR are skipped.
    if (find_bright(entry_of(set, G::chat_input), grey, clipped(bottom_quarter, grey), 0.94, 50)) {
        screen.chat_selected = true;
        return screen;
    }
    read_members_page(set, grey, *members, screen, ocr);
    return screen;
}

// Chooses the frame size for the reading. The hint matters only through its menu and reward skip,
// so once both are ruled out the remaining readings are made without it.
std::optional<GuildScreen> read_guild_screen(const cv::Mat& colour, const cv::Mat& grey,
                                             const std::optional<missions::MissionsScreen>& hint,
                                             const missions::Detections& detections,
                                             const vision::OcrFunction& ocr) {
    // These readings stay at full size: the reward skip box is copied from the hint, which is
    // already in the pixels of this frame, and must not be scaled back.
    if (hint && (hint->menu || hint->reward_skip))
        return observe_with(guild_templates_a(), colour, grey, hint, detections, ocr);

    const std::int32_t w = grey.cols;
    const std::int32_t h = grey.rows;
    if (w >= 721 && w <= h) {
        const auto norm = missions::width_normalisation(w, h);
        const auto small_colour = missions::resize_to_working(colour, norm);
        const auto small_grey = missions::resize_to_working(grey, norm);
        // A failed resize ends the reading; the full-size retry below is only for a small frame
        // that was read without result.
        if (!small_colour || !small_grey)
            return std::nullopt;
        missions::Detections small_detections;
        // The detected boxes must shrink with the frame, since they are compared with regions of
        // the small one. Without detections this stays empty and templates are used.
        if (detections)
            small_detections = missions::scale_detections(*detections, norm.sx(), norm.sy());
        auto screen = observe_with(guild_templates_a(), *small_colour, *small_grey, std::nullopt,
                                   small_detections, ocr);
        if (screen)
            return scaled_back(std::move(screen), norm);
        return observe_with(guild_templates_b(), colour, grey, std::nullopt, detections, ocr);
    }
    return observe_with(guild_templates_a(), colour, grey, std::nullopt, detections, ocr);
}

}  // namespace corvane::guild_rewards
