/*
 * Finds the quest rows in the list area and reads each one's key, tier and optional medal claim.
 * Bright panels give the row boxes, one OCR pass over the whole list area gives the words, and
 * boxes measured in tab heights pick out the words of each part of a row. Tier and claim digits
 * have a second way of reading for when those words do not parse. read_quest_rows drives the steps
 * and writes its results into the screen; its caller must already have set the viewport and the
 * pixel fingerprint, which stay in place where nothing better is read.
 */
#include "game_controls/quest_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "game_controls/list_routines.hpp"
#include "missions/box_predicates.hpp"
#include "missions/regions.hpp"
#include "missions/template_search.hpp"
#include "vision/region_tests.hpp"

namespace corvane::game_controls {
namespace {

using common::Bounds;
using common::Target;
using T = EventMissionsTemplate;

constexpr double row_threshold = 195.0;
// A claim must read 1 to 5000; any other number is taken as a misreading.
constexpr std::uint64_t most_claim_medals = 5000;

std::optional<Bounds> clipped_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                   std::int64_t height, const cv::Mat& grey) {
    return missions::clip_rect(x, y, width, height, grey.cols, grey.rows);
}

// The words of the viewport's one OCR read that are centred in `area`; none for no area.
std::vector<std::string> words_in(const std::vector<vision::OcrWord>& words, const Bounds& viewport,
                                  const std::optional<Bounds>& area) {
    if (!area)
        return {};
    // Word boxes are relative to the crop that OCR read, while `area` is in frame pixels.
    // `viewport` must therefore be the area that was read, not the narrowed one stored in the
    // screen.
    return words_centred_in(words, viewport.x, viewport.y, *area);
}

// The claim of the first claim word in the row's lower part whose medal and digits read.
std::optional<game_state::MedalClaim> read_claim(EventMissionsTemplates& templates,
                                                 const cv::Mat& grey, const Bounds& row,
                                                 const std::vector<Target>& claim_words,
                                                 const std::vector<vision::OcrWord>& words,
                                                 const Bounds& viewport,
                                                 const vision::OcrFunction& ocr) {
    // The claim words come from all rows together, so each is first tested against this row. A
    // word that fails any later step is passed over and the next one tried.
    for (const auto& word : claim_words) {
        if (!missions::in_lower_part(word.bounds, row))
            continue;
        const std::int64_t cx = word.bounds.x;
        const std::int64_t cy = word.bounds.y;
        const std::int64_t cw = word.bounds.width;
        const std::int64_t ch = word.bounds.height;
        // The medal is searched right of the word, one and a half word widths wide and two word
        // heights tall, centred on the word. A 60 x 20 word at (400, 500) gives x 460 to 550 and y
        // 490 to 530.
        const auto medal_area = missions::clip_span(cx + cw, cy - ch / 2, cx + cw + 3 * cw / 2,
                                                    cy - ch / 2 + 2 * ch, grey.cols, grey.rows);
        const auto medal =
            missions::find_bright(entry_of(templates, T::claim_medal), grey, medal_area, 0.85, 200);
        if (!medal || !common::wholly_inside(medal->bounds, row))
            continue;
        const std::int64_t mx = medal->bounds.x;
        const std::int64_t my = medal->bounds.y;
        const std::int64_t mw = medal->bounds.width;
        const std::int64_t mh = medal->bounds.height;
        // Word and medal must sit on one line: their centres may differ by at most half the word's
        // height, 10 pixels for a height of 20.
        if (std::llabs((my + mh / 2) - (cy + ch / 2)) > ch / 2)
            continue;
        // The digits stand between the word's right edge and the medal's left edge, at the word's
        // height.
        const auto digits_area =
            missions::clip_span(cx + cw, cy, mx, cy + ch, grey.cols, grey.rows);
        if (!digits_area)
            continue;
        const auto digits = words_in(words, viewport, digits_area);
        // The words already read are tried first; a further OCR call on this small area is made
        // only if they give no count.
        const auto medals = medal_digits_fallback(parse_medal_count(join_without_separator(digits)),
                                                  grey, *digits_area, ocr);
        if (!medals || *medals < 1 || *medals > most_claim_medals)
            continue;
        // std::min returns its first argument when that is NaN, because the comparison is false.
        // Without this test a NaN word score would become the claim's confidence.
        const double confidence = std::isnan(word.confidence)
                                      ? medal->confidence
                                      : std::min(word.confidence, medal->confidence);
        // Spans from the word's left edge to the medal's right edge, with the upper top and the
        // larger height of the two. A word at y 500, 20 high, and a medal at y 496, 28 high, give
        // y 496 and height 28.
        const Bounds bounds{word.bounds.x, static_cast<std::int32_t>(std::min(my, cy)),
                            static_cast<std::int32_t>(mx + mw - cx),
                            static_cast<std::int32_t>(std::max(ch, mh))};
        return game_state::MedalClaim{Target{bounds, confidence}, *medals};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Bounds> find_quest_rows(const cv::Mat& grey, const Bounds& viewport, std::int32_t th) {
    // Tested ahead of the crop, since OpenCV throws for a rectangle that leaves the image.
    if (viewport.width <= 0 || viewport.height <= 0 ||
        !common::wholly_inside(viewport, Bounds{0, 0, grey.cols, grey.rows})) {
        return {};
    }
    try {
        const cv::Mat view(grey, cv::Rect(viewport.x, viewport.y, viewport.width, viewport.height));
        cv::Mat binary;
        // Strictly brighter than 195 becomes white, so a row shows as one bright panel with its
        // dark text as holes.
        cv::threshold(view, binary, row_threshold, 255.0, cv::THRESH_BINARY);
        std::vector<std::vector<cv::Point>> contours;
        // Outer contours only: text and icons inside a panel add no boxes of their own. Nothing
        // relies on the contour order, as the quests are sorted at the end.
        cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        return quest_row_boxes(contours, viewport, th);
    } catch (const cv::Exception&) {
        return {};
    }
}

std::optional<QuestTier> tier_from_templates(const std::optional<QuestTier>& parsed,
                                             EventMissionsTemplates& templates, const cv::Mat& grey,
                                             const Bounds& row, std::int32_t th) {
    // A tier read from text wins, and no template is matched then.
    if (parsed)
        return parsed;
    const std::int64_t t = th;
    // The row's top right corner, two and a half tab heights wide and one and a half tall. With th
    // 40, a row at x 20 and 680 wide gives x 600 to 700, 60 pixels tall.
    const auto area = clipped_rect(std::int64_t{row.x} + row.width - 5 * t / 2, row.y, 5 * t / 2,
                                   3 * t / 2, grey);
    if (!area)
        return std::nullopt;
    std::optional<QuestTier> best;
    double best_score = 0.0;
    const std::pair<T, std::uint32_t> marks[] = {{T::tier_1, 1}, {T::tier_2, 2}, {T::tier_3, 3}};
    for (const auto& [slot, tier] : marks) {
        const auto hit = missions::find_bright(entry_of(templates, slot), grey, area, 0.94, 200);
        // Equal scores go to the higher tier, which comes later.
        if (hit && (!best || hit->confidence >= best_score)) {
            // The marks stand for one, two and three of three, so the total is fixed at 3.
            best = QuestTier{tier, 3};
            best_score = hit->confidence;
        }
    }
    return best;
}

std::optional<std::uint64_t> medal_digits_fallback(const std::optional<std::uint64_t>& parsed,
                                                   const cv::Mat& grey, const Bounds& digits_area,
                                                   const vision::OcrFunction& ocr) {
    if (parsed)
        return parsed;
    // Reads the digits' area alone. A failed read and a read without words both end as no count,
    // since an empty text does not parse.
    const auto words = vision::ocr_rect_text(grey, digits_area, "7", ocr);
    if (!words)
        return std::nullopt;
    return parse_medal_count(concat_word_texts(*words));
}

void read_quest_rows(game_state::EventMissionsScreen& screen, const cv::Mat& grey,
                     const Bounds& viewport, std::int32_t th, EventMissionsTemplates& templates,
                     const vision::OcrFunction& ocr) {
    const std::int64_t t = th;
    const std::vector<Bounds> rows = find_quest_rows(grey, viewport, th);
    if (!rows.empty()) {
        // The reported viewport shrinks sideways to the span of the rows and keeps its top and
        // height: rows at x 20 to 700 and 24 to 696 give x 20 and width 680. Rows dropped further
        // down count here as well.
        std::int64_t left = rows.front().x;
        std::int64_t right = std::int64_t{rows.front().x} + rows.front().width;
        for (const auto& row : rows) {
            left = std::min<std::int64_t>(left, row.x);
            right = std::max<std::int64_t>(right, std::int64_t{row.x} + row.width);
        }
        screen.viewport = Bounds{static_cast<std::int32_t>(left), viewport.y,
                                 static_cast<std::int32_t>(right - left), viewport.height};
    }
    // With the boost heading in the list area no quests are read; the narrowed viewport and the
    // pixel fingerprint stay.
    if (missions::find_bright(entry_of(templates, T::boost_heading), grey, viewport, 0.94, 140))
        return;

    // One read serves all rows. If it fails the word list is empty, so no row gets a key and no
    // quest is reported.
    const std::vector<vision::OcrWord> words =
        vision::ocr_rect_text(grey, viewport, "11", ocr).value_or(std::vector<vision::OcrWord>{});

    std::vector<Target> claim_words;
    // Without this template there are no claim words; the quests are still read, each without a
    // claim.
    if (auto& claim = entry_of(templates, T::claim_word)) {
        std::vector<Bounds> lower_halves;
        for (const auto& row : rows) {
            // Subtracting the rounded half keeps the last pixel row when the height is odd.
            if (const auto lower = clipped_rect(row.x, std::int64_t{row.y} + row.height / 2,
                                                row.width, row.height - row.height / 2, grey))
                lower_halves.push_back(*lower);
        }
        claim_words = template_hits_in_regions(*claim, grey, lower_halves);
    }

    std::vector<game_state::EventQuest> quests;
    for (const auto& row : rows) {
        const std::int64_t x = row.x;
        const std::int64_t y = row.y;
        const std::int64_t w = row.width;
        // The key's area ends three and a half tab heights short of the row's right edge and the
        // tier's starts at two and a half, so no word falls into both. With th 40 and a row at x
        // 20, 680 wide, the key spans x 40 to 560 and the tier x 600 to 700.
        const auto key_words = words_in(
            words, viewport, clipped_rect(x + t / 2, y + t / 2, w - 4 * t, 5 * t / 2, grey));
        // The same corner in which tier_from_templates looks for its marks; a change to one
        // belongs in the other.
        const auto tier_words = words_in(
            words, viewport, clipped_rect(x + w - 5 * t / 2, y, 5 * t / 2, 3 * t / 2, grey));
        const auto tier = tier_from_templates(parse_tier_text(join_without_separator(tier_words)),
                                              templates, grey, row, th);
        std::string key = join_with_blanks(key_words);
        // A row is reported only with both parts, as quest_layout builds each quest's identity
        // from key and tier.
        if (!tier || key.empty())
            continue;
        game_state::EventQuest quest;
        quest.key = std::move(key);
        quest.tier = tier->tier;
        quest.tiers = tier->tiers;
        quest.bounds = row;
        quest.claim = read_claim(templates, grey, row, claim_words, words, viewport, ocr);
        quests.push_back(std::move(quest));
    }
    // Must come before quest_layout: the same quests in another order would hash differently.
    sort_quests_top_down(quests);
    // Hashing an empty list would give one constant for all such frames, so the pixel fingerprint
    // is kept then.
    if (!quests.empty())
        screen.layout = quest_layout(quests);
    screen.quests = std::move(quests);
}

}  // namespace corvane::game_controls
