/*
 * Reads the upgrade panel from a screenshot: category, cash, tab positions and a row per card.
 * read_panel works from fixed landmarks inwards: the tab icons give the lower edge, the coloured
 * header bar the upper one, and card outlines are sought between them. One OCR pass over that
 * whole strip is shared by the cards through Reader, and read_card runs further OCR on a small
 * area where the shared words do not suffice. A missing landmark or a failed OCR call fails the
 * whole read, while a card with an unreadable name merely marks the panel incomplete.
 */
#include "workshop/panel_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <opencv2/imgproc.hpp>

#include "common/work_pool.hpp"
#include "vision/opencv_error.hpp"
#include "vision/side_by_side.hpp"
#include "vision/template_match.hpp"
#include "workshop/pixel_routines.hpp"
#include "workshop/text_routines.hpp"

namespace corvane::workshop {

namespace {

// The expected order from left to right. The indices also tie together the per-icon arrays in
// read_panel.
constexpr Category tab_order[] = {Category::attack, Category::defense, Category::utility};

cv::Rect rect_of(const common::Bounds& b) {
    return {b.x, b.y, b.width, b.height};
}

// Truncated toward zero, saturating at the i32 limits.
std::int32_t truncate_to_i32(double value) {
    // NaN would pass through the clamp, and its conversion to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int32_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

bool has_ascii_digit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The read's state shared by the card steps.
struct Reader {
    // Frame and context are held by reference, so both must outlive the reader.
    Reader(const cv::Mat& frame_in, const WorkshopReadContext& context_in)
        : frame(frame_in), context(context_in) {}

    const cv::Mat& frame;
    const WorkshopReadContext& context;
    cv::Mat gray;
    int width = 0;
    int height = 0;
    // Frame width relative to 1080 pixels, handed to the template searches as their expected
    // scale.
    double s0 = 1.0;
    // Grows with the frame width and keeps card borders out of the areas that are read; 6 at a
    // width of 1080.
    int margin = 2;  // s
    // Word positions are in frame coordinates, so card areas can be looked up directly.
    std::vector<OcrTsvWord> card_words;
    // This template and the next are set just before the first card is read.
    cv::Mat upgrade_currency;
    cv::Mat upgrade_max;

    // The words of `area` of gray, thresholded inverted at 130, read at `psm`.
    common::Result<RegionText> inverted_text(const common::Bounds& area, std::string_view psm) {
        cv::Mat binary;
        // Pixels brighter than 130 turn black and the rest white, so light lettering becomes dark
        // text on a white ground.
        cv::threshold(gray(rect_of(area)), binary, 130, 255, cv::THRESH_BINARY_INV);
        auto words = ocr_workshop_text(binary, psm, context.ocr);
        if (!words)
            return common::fail(words.error());
        return text_in_region(*words, {0, 0, area.width, area.height});
    }

    common::Result<RegionText> light_text(const common::Bounds& area) {
        auto words = ocr_light_text(frame, area, context.ocr);
        if (!words)
            return common::fail(words.error());
        return text_in_region(*words, {0, 0, area.width, area.height});
    }

    // The light-text test for "Max" at falling brightness levels.
    common::Result<bool> light_max(const common::Bounds& button) {
        const int s = margin;
        for (int level : {80, 70, 60}) {
            // The mask starts white and the loops skip a margin of s rows and 2 * s columns, so
            // the button's border cannot show up as strokes.
            cv::Mat mask(button.height, button.width, CV_8UC1, cv::Scalar(255));
            for (int r = s; r < button.height - s; ++r) {
                for (int c = 2 * s; c < button.width - 2 * s; ++c) {
                    const auto& pixel = frame.at<cv::Vec3b>(button.y + r, button.x + c);
                    const auto [low, high] = std::minmax({pixel[0], pixel[1], pixel[2]});
                    // Keeps near-grey pixels that are bright enough. A pixel of 75, 70 and 90 has
                    // a low of 70 and a spread of 20: it is left out at level 80 and drawn at 70.
                    if (low >= level && high - low <= 35)
                        mask.at<std::uint8_t>(r, c) = 0;
                }
            }
            auto words = ocr_workshop_text(mask, "7", context.ocr);
            if (!words)
                return common::fail(words.error());
            const RegionText text = text_in_region(*words, {0, 0, mask.cols, mask.rows});
            if (text.confident && normalize_label(text.text) == "max")
                return true;
        }
        return false;
    }

    // One card; nothing when its name cannot be read.
    common::Result<std::optional<WorkshopRow>> read_card(const common::Bounds& card) {
        const int s = margin;
        const int x = card.x;
        const int y = card.y;
        const int w = card.width;
        const int h = card.height;
        const int hw = w / 2;

        // The left half of the card holds the name, the right half the value above the button. For
        // a card at 30, 1000 of 480 by 200 with s = 6, the name area is 228 by 188 at 36, 1006 and
        // the button 234 by 74 at 270, 1120.
        const common::Bounds name_area{x + s, y + s, hw - 2 * s, h - 2 * s};
        RegionText name = text_in_region(card_words, name_area);
        if (!name.confident) {
            auto second = inverted_text(name_area, "6");
            if (!second)
                return common::fail(second.error());
            name = std::move(*second);
        }
        // A name with a digit is treated as a misreading; the empty result makes the caller mark
        // the panel incomplete.
        if (!name.confident || has_ascii_digit(name.text))
            return std::optional<WorkshopRow>();

        const common::Bounds button{x + hw, y + 3 * h / 5, hw - s, 2 * h / 5 - s};
        auto state = read_button_state(frame, button);
        if (!state)
            return common::fail(state.error());
        // Empty when the state could not be told. Such a button fails both `enabled == false` and
        // `enabled == true`, so it is read like an enabled one below but still gets the light
        // "Max" test.
        const std::optional<bool> enabled = *state;

        RegionText price = text_in_region(card_words, button);
        // The shared words are good enough if they mention "max" or form a dollar amount that
        // parses; anything else gets a second OCR of the button alone.
        const bool accepted =
            price.confident && (ascii_lower(price.text).find("max") != std::string::npos ||
                                (price.text.starts_with('$') && parse_amount(price.text)));
        if (!accepted) {
            common::Result<RegionText> again =
                enabled == false ? light_text(button)
                                 : inverted_text({button.x + 2 * s, button.y + s,
                                                  button.width - 4 * s, button.height - 2 * s},
                                                 "7");
            if (!again)
                return common::fail(again.error());
            price = std::move(*again);
        }

        // Three tests for "Max", cheapest first: the text already read, then the template, then up
        // to three more OCR runs. The last is skipped for an enabled button or when a price was
        // parsed.
        bool maxed = price.confident && normalize_label(price.text) == "max";
        if (!maxed && vision::find_template_box(gray(rect_of(button)), upgrade_max, 0.9, s0))
            maxed = true;
        if (!maxed && enabled != true && !parse_amount(price.text)) {
            auto found = light_max(button);
            if (!found)
                return common::fail(found.error());
            maxed = *found;
        }

        WorkshopRow row;
        row.name = std::move(name.text);
        row.maxed = maxed;
        row.button = button;
        if (maxed) {
            row.price_text = "Max";
        } else {
            // The text is kept as read even when it is not confident; the numeric price may then
            // come from the amount beside the currency icon.
            row.price_text = price.text;
            if (price.confident && price.text.starts_with('$')) {
                row.price = parse_amount(price.text);
            } else {
                const common::Bounds beside{button.x + s, button.y + s, button.width - 2 * s,
                                            button.height - 2 * s};
                // The lower threshold of 60 is for the dimmer lettering of a disabled button.
                auto amount = read_amount_beside_icon(gray(rect_of(beside)), upgrade_currency, s0,
                                                      enabled == false ? 60 : 130, context.ocr);
                if (!amount)
                    return common::fail(amount.error());
                row.price = *amount;
            }
        }

        // Ends exactly where the button begins, at 3 * h / 5. With h = 200 it covers the rows from
        // 56 up to, but not including, 120 of the card.
        const common::Bounds value_area{button.x + s, y + 7 * h / 25, button.width - 2 * s,
                                        3 * h / 5 - 7 * h / 25};
        RegionText value = text_in_region(card_words, value_area);
        // An unread value is retried only if the card can still be upgraded; on a maxed card it
        // stays empty.
        if (!value.confident && !maxed) {
            auto light = light_text(value_area);
            if (!light)
                return common::fail(light.error());
            value = std::move(*light);
        }
        row.value = value.confident ? std::move(value.text) : std::string();
        // A maxed card is reported as not enabled whatever its button looked like.
        row.button_enabled = maxed ? std::optional<bool>(false) : enabled;
        return std::optional<WorkshopRow>(std::move(row));
    }
};

common::Result<PanelRead> read_panel(const cv::Mat& frame, const WorkshopReadContext& context) {
    Reader reader(frame, context);
    cv::cvtColor(frame, reader.gray, cv::COLOR_BGR2GRAY);
    const int W = frame.cols;
    const int H = frame.rows;
    if (W < 200 || H < 300)
        return common::fail("Screen is too small to read upgrade cards reliably");
    reader.width = W;
    reader.height = H;
    reader.s0 = W / 1080.0;
    const cv::Mat& gray = reader.gray;

    // Starts at the frame's bottom and is pulled up by each icon found, ending at the highest icon
    // top.
    int tab_top = H;
    TabPoints tabs;
    const cv::Mat lower = gray(cv::Rect(0, H / 2, W, H - H / 2));
    const vision::HalvedImage halved_lower(lower);
    // The three icons' sweeps are independent searches of one shared half image: they run side by
    // side, and the loop below takes their results in its own order.
    std::array<const cv::Mat*, std::size(tab_order)> icons{};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto found = context.templates.tabs.find(tab_order[i]);
        if (found != context.templates.tabs.end() && found->second && !found->second->empty())
            icons[i] = &*found->second;
    }
    std::array<std::optional<vision::TemplateMatch>, std::size(tab_order)> icon_matches;
    std::array<vision::MatchCallCounts, std::size(tab_order)> icon_counts{};
    // Each task writes its own element, so no lock is needed. The flag is set last, which leaves
    // it false if the sweep throws.
    std::array<bool, std::size(tab_order)> icon_made{};
    vision::side_by_side(icons.size(), common::work_pool_size(), [&](std::size_t i) {
        if (icons[i] == nullptr)
            return;
        // The counters are saved, run from zero for this sweep and then restored, so
        // icon_counts[i] holds this sweep alone. The loop below adds it on the calling thread.
        const vision::MatchCallCounts before = vision::match_call_counts();
        vision::reset_match_call_counts();
        icon_matches[i] = match_tab_icon(halved_lower, *icons[i], reader.s0);
        icon_counts[i] = vision::match_call_counts();
        vision::reset_match_call_counts();
        vision::detail::add_match_call_counts(before);
        icon_made[i] = true;
    });
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const Category category = tab_order[i];
        const auto found = context.templates.tabs.find(category);
        if (found == context.templates.tabs.end())
            continue;
        const TemplateImage& icon = found->second;
        // Template errors are reported here, in tab order, not from the parallel part.
        if (!icon)
            return common::fail(icon.error());
        if (icon->empty())
            continue;
        // A sweep that failed on its thread is run here, where its failure is the read's.
        if (!icon_made[i])
            icon_matches[i] = match_tab_icon(halved_lower, *icon, reader.s0);
        vision::detail::add_match_call_counts(icon_counts[i]);
        if (auto match = icon_matches[i]) {
            tabs[category] = {match->x, match->y + H / 2};
            // The matched crop is three quarters of the icon's height, so dividing by 0.75
            // recovers the full height, and 0.55 of that is taken off the match's y. With H =
            // 2400, y = 500 and height 61, the top is 500 + 1200 - 44 = 1656.
            const std::int64_t top =
                std::int64_t{match->y} + H / 2 - truncate_to_i32(match->height * 0.55 / 0.75);
            tab_top = static_cast<int>(std::clamp<std::int64_t>(
                std::min<std::int64_t>(tab_top, top), std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max()));
        }
    }
    if (tabs.size() < 3)
        return common::fail("Workshop tabs are not confidently visible");
    // All three keys exist by now, so the indexing inserts nothing. Icons out of order point to a
    // false match.
    if (!(tabs[Category::attack].first < tabs[Category::defense].first &&
          tabs[Category::defense].first < tabs[Category::utility].first)) {
        return common::fail("Ambiguous workshop tab icons");
    }

    cv::Mat bright;
    cv::threshold(gray, bright, 200, 255, cv::THRESH_BINARY);

    // Thinner runs are dropped before merging, so specks cannot bridge two bars. The minimum is 12
    // rows at a width of 1080 and never below 3.
    const int min_run = W / 90 < 4 ? 3 : W / 90;
    std::vector<std::pair<int, int>> kept;
    for (const auto& run : find_coloured_row_runs(frame, W, H / 2, tab_top)) {
        if (run.second - run.first + 1 < min_run)
            continue;
        // Joins runs split by the header's lettering. With H = 2400 the gap must be under 80 rows:
        // 1210-1222 and 1260-1275 become 1210-1275, which also passes the header test of more than
        // 24.
        if (!kept.empty() && run.first - kept.back().second < H / 30)
            kept.back().second = run.second;
        else
            kept.push_back(run);
    }
    const auto header = std::find_if(kept.begin(), kept.end(), [H](const auto& run) {
        return run.second - run.first > H / 100;
    });
    if (header == kept.end())
        return common::fail("Upgrade header bar is not visible");
    const int header_top = header->first;
    const int header_end = header->second;

    const int k = W / 180;
    // The kernel side is made odd so that it has a centre pixel: k = 6 gives 7. Closing bridges
    // small breaks in the card outlines.
    const int kernel_side = k < 4 ? 3 : (k | 1);
    cv::Mat closed;
    cv::morphologyEx(bright(cv::Rect(0, header_end + 1, W, tab_top - header_end - 1)), closed,
                     cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, {kernel_side, kernel_side}),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    std::vector<std::vector<cv::Point>> contours;
    // The offset puts the contour points back into frame coordinates, as the search ran on a crop.
    cv::findContours(closed, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE,
                     cv::Point(0, header_end + 1));
    std::vector<common::Bounds> candidates;
    for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        const double area = cv::contourArea(contour);
        // Keeps card-sized, nearly rectangular shapes. On a 1080 by 2400 frame that means 271 to
        // 809 wide, 81 to 479 high and more than 85 % of the bounding box filled.
        if (W / 4 < box.width && box.width < 3 * W / 4 && H / 30 < box.height &&
            box.height < H / 5 && area > 0.85 * box.width * box.height) {
            candidates.push_back({box.x, box.y, box.width, box.height});
        }
    }
    const std::vector<common::Bounds> cards = accept_card_outlines(std::move(candidates), W, H);

    const int s = k >= 3 ? k : 2;
    reader.margin = s;
    // Blanks a band reaching s pixels to either side of each card's edge, so that the outlines are
    // not read as characters. This has to follow the contour search, which needs the outlines, and
    // precede the inversion for OCR.
    for (const auto& card : cards) {
        for (int row = std::max(0, card.y - s); row < std::min(H, card.y + card.height + s);
             ++row) {
            auto* line = bright.ptr<std::uint8_t>(row);
            const bool inner_row = row >= card.y + s && row < card.y + card.height - s;
            for (int col = std::max(0, card.x - s); col < std::min(W, card.x + card.width + s);
                 ++col) {
                if (!(inner_row && col >= card.x + s && col < card.x + card.width - s))
                    line[col] = 0;
            }
        }
    }

    cv::Mat inverted;
    cv::bitwise_not(bright, inverted);
    auto card_words = ocr_workshop_text(inverted(cv::Rect(0, header_top, W, tab_top - header_top)),
                                        "11", context.ocr);
    if (!card_words)
        return common::fail(card_words.error());
    // The crop began at header_top but at column 0, so the tops need shifting and the lefts do
    // not.
    for (auto& word : *card_words)
        word.top = common::round_to_pixel(static_cast<double>(word.top) + header_top);
    reader.card_words = std::move(*card_words);
    const auto& words = reader.card_words;

    const auto upgrades_word = std::find_if(words.begin(), words.end(), [&](const OcrTsvWord& w) {
        return w.top <= header_end && w.conf >= 80 && normalize_label(w.text) == "upgrades";
    });
    if (upgrades_word == words.end())
        return common::fail("Upgrade header is unreadable");
    std::optional<Category> category;
    for (const auto& word : words) {
        // The category must stand on the same line as "Upgrades" and to its left: the tops differ
        // by less than that word's height. The first word that names a category is taken.
        if (std::llabs(std::int64_t{word.top} - upgrades_word->top) >= upgrades_word->height ||
            word.left >= upgrades_word->left || !(word.conf >= 80)) {
            continue;
        }
        const std::string key = normalize_label(word.text);
        for (Category candidate : tab_order) {
            if (key == category_name(candidate))
                category = candidate;
        }
        if (category)
            break;
    }
    if (!category)
        return common::fail("Upgrade category is unreadable");

    if (tab_top - (header_end + 1) < H / 15)
        return common::fail("Upgrade scroll area is too short");

    auto corner_words =
        ocr_workshop_text(inverted(cv::Rect(0, 0, W / 2, H / 6)), "11", context.ocr);
    if (!corner_words)
        return common::fail(corner_words.error());

    PanelRead read;
    read.header_top = header_top;
    WorkshopPanel& panel = read.panel;
    panel.category = *category;
    panel.cash = find_cash_amount(*corner_words);
    panel.viewport = {s, header_end + 1, W - 2 * s, tab_top - header_end - 1};
    panel.tabs = tabs;
    // With no cards the panel is returned as incomplete, before the currency and "Max" templates
    // are looked at, so a template that failed to load does not matter there.
    panel.complete = false;
    if (cards.empty())
        return read;

    const TemplateImage& cash_currency = context.templates.cash_currency;
    const TemplateImage& upgrade_currency = context.templates.upgrade_currency;
    if (!cash_currency)
        return common::fail(cash_currency.error());
    if (!upgrade_currency)
        return common::fail(upgrade_currency.error());
    // The second attempt looks for the currency icon in a taller area, the top third of the frame
    // instead of the top sixth.
    if (!panel.cash) {
        auto cash = read_amount_beside_icon(gray(cv::Rect(0, 0, W / 2, H / 3)), *cash_currency,
                                            reader.s0, 130, context.ocr);
        if (!cash)
            return common::fail(cash.error());
        panel.cash = *cash;
    }
    const TemplateImage& upgrade_max = context.templates.upgrade_max;
    if (!upgrade_max)
        return common::fail(upgrade_max.error());
    // Copying a cv::Mat shares its pixels, so the reader must not write to these templates.
    reader.upgrade_currency = *upgrade_currency;
    reader.upgrade_max = *upgrade_max;

    panel.complete = true;
    for (const auto& card : cards) {
        auto row = reader.read_card(card);
        if (!row)
            return common::fail(row.error());
        if (*row)
            panel.upgrades.push_back(std::move(**row));
        else
            panel.complete = false;
    }
    return read;
}

}  // namespace

std::optional<vision::TemplateMatch> match_tab_icon(const vision::HalvedImage& grey_lower_half,
                                                    const cv::Mat& icon, double width_ratio) {
    const int tw = icon.cols;
    const int th = icon.rows;
    // Uses the middle half of the width and three quarters of the height, leaving out the icon's
    // edges; an 80 by 64 icon gives 40 by 48 at 20, 8. The tab-top calculation in read_panel
    // depends on the 3/4.
    const cv::Mat centre = icon(cv::Rect(tw / 4, th / 8, tw / 2, th * 3 / 4));
    const auto scales = vision::scale_candidates(width_ratio);
    return vision::match_template_scales(grey_lower_half, centre, 0.82, scales);
}

// Reduces overlapping outlines of one card to the largest and returns the cards from top to
// bottom, then left to right. Sorting by area first makes the largest box the one the others are
// compared with. On a 1080 by 2400 frame, a box at 35, 1005 is dropped if a larger one at 30, 1000
// was accepted, since the corners differ by less than 36 and 80 pixels. The areas are multiplied
// in 64 bits to rule out overflow.
std::vector<common::Bounds> accept_card_outlines(std::vector<common::Bounds> candidates, int width,
                                                 int height) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const common::Bounds& a, const common::Bounds& b) {
                         return std::int64_t{a.width} * a.height > std::int64_t{b.width} * b.height;
                     });
    std::vector<common::Bounds> accepted;
    for (const auto& candidate : candidates) {
        const bool near = std::any_of(accepted.begin(), accepted.end(), [&](const auto& card) {
            return std::llabs(std::int64_t{candidate.x} - card.x) < width / 30 &&
                   std::llabs(std::int64_t{candidate.y} - card.y) < height / 30;
        });
        if (!near)
            accepted.push_back(candidate);
    }
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const common::Bounds& a, const common::Bounds& b) {
                         return a.y != b.y ? a.y < b.y : a.x < b.x;
                     });
    return accepted;
}

common::Result<PanelRead> read_workshop_panel(const cv::Mat& frame,
                                              const WorkshopReadContext& context) {
    try {
        return read_panel(frame, context);
    } catch (const cv::Exception& error) {
        // Crops that fall outside the frame end up here too, so impossible geometry is a failed
        // read and not an exception for the caller.
        return common::fail(vision::opencv_error_text(error));
    }
}

common::Result<PanelRead> read_workshop_panel(const cv::Mat& frame) {
    return read_workshop_panel(frame, default_workshop_context());
}

}  // namespace corvane::workshop
