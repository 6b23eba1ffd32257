#pragma once
// Drawn workshop frames (1080 x 2400 BGR unless told): a dark screen, the tab icons in the lower
// half, the coloured header bar, white card outlines with a blue buy button, light name and value
// text, and the cash in the top-left corner; and the canned OCR rows that go with them.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/fake_browser_ocr.hpp"
#include "support/workshop/canned_rows.hpp"
#include "test_paths.hpp"
#include "workshop/read_context.hpp"

namespace corvane::test {

using workshop::Category;

inline cv::Mat workshop_fixture(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(CORVANE_WORKSHOP_FIXTURES) / name;
    return cv::imread(path.string(), cv::IMREAD_GRAYSCALE);
}

inline cv::Mat tab_fixture(Category category) {
    return workshop_fixture(std::string(workshop::category_name(category)) + "_ws.png");
}

// The six fixture templates, read straight from the fixture folder.
inline workshop::WorkshopTemplates fixture_templates() {
    workshop::WorkshopTemplates templates;
    for (Category category : {Category::attack, Category::defense, Category::utility})
        templates.tabs.emplace(category, tab_fixture(category));
    templates.cash_currency = workshop_fixture("cash_currency.png");
    templates.upgrade_currency = workshop_fixture("upgrade_currency.png");
    templates.upgrade_max = workshop_fixture("upgrade_max.png");
    return templates;
}

inline const cv::Scalar panel_dark(25, 25, 25);
inline const cv::Scalar header_colour(40, 90, 200);
inline const cv::Scalar button_blue(220, 120, 40);
inline const cv::Scalar text_light(235, 235, 235);
inline const cv::Scalar text_white(255, 255, 255);
inline const cv::Scalar text_grey(150, 150, 150);

// Where the default frame puts things: tab icons 120 px wide with their tops at row 2150, so the
// icons' centre crops give tab_top 2144; the header bar's first row 1300.
inline constexpr int tab_icon_top = 2150;
inline constexpr int default_tab_top = 2144;
inline constexpr int default_header_top = 1300;

struct CardSpec {
    common::Bounds box{190, 1400, 700, 200};
    std::string name = "Damage";
    std::string value = "x2.50";
    std::string price = "$1.5M";
    enum class ButtonText { white, grey, none } button_text = ButtonText::white;
    bool max_marker = false;     // upgrade_max.png pasted in the button area
    bool currency_icon = false;  // upgrade_currency.png at the button area's left
    bool nested = false;         // a second outline 12 px inside the first
    int price_left = 40;         // where the price text starts, right of the button area's left

    // The card's margin s is 6 on a 1080-wide frame; the button area B of the reader.
    common::Bounds button() const {
        const int hw = box.width / 2;
        return {box.x + hw, box.y + 3 * box.height / 5, hw - 6, 2 * box.height / 5 - 6};
    }
};

struct PanelSpec {
    int width = 1080;
    int height = 2400;
    std::vector<Category> tabs = {Category::attack, Category::defense, Category::utility};
    int tab_left = 140;  // the first tab icon's left column
    int tab_gap = 340;   // from one tab icon's left column to the next
    std::vector<std::pair<int, int>> bands = {{default_header_top, 40}};  // first row, rows
    std::string header = "Attack Upgrades";
    double header_scale = 1.0;
    std::vector<CardSpec> cards;
    std::string cash = "$1.5K";
};

inline void paste_grey(cv::Mat& frame, const cv::Mat& grey, cv::Point at) {
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    bgr.copyTo(frame(cv::Rect(at, bgr.size())));
}

inline cv::Mat draw_panel(const PanelSpec& spec) {
    cv::Mat frame(spec.height, spec.width, CV_8UC3, panel_dark);
    for (std::size_t i = 0; i < spec.tabs.size(); ++i)
        paste_grey(frame, tab_fixture(spec.tabs[i]),
                   {spec.tab_left + spec.tab_gap * static_cast<int>(i), tab_icon_top});
    for (const auto& [first, rows] : spec.bands)
        frame.rowRange(first, first + rows).setTo(header_colour);
    if (!spec.bands.empty()) {
        cv::putText(frame, spec.header, {300, spec.bands[0].first + 32}, cv::FONT_HERSHEY_DUPLEX,
                    spec.header_scale, text_white, 2);
    }
    cv::putText(frame, spec.cash, {40, 120}, cv::FONT_HERSHEY_DUPLEX, 2.0, text_white, 4);
    for (const auto& card : spec.cards) {
        // The outline is filled exactly, 3 px wide, so its outer bounds are the card's box.
        const cv::Rect box(card.box.x, card.box.y, card.box.width, card.box.height);
        auto outline = [&frame](const cv::Rect& r) {
            frame(r).setTo(text_white);
            frame(cv::Rect(r.x + 3, r.y + 3, r.width - 6, r.height - 6)).setTo(panel_dark);
        };
        outline(box);
        if (card.nested)
            outline(cv::Rect(box.x + 12, box.y + 12, box.width - 24, box.height - 24));
        const common::Bounds b = card.button();
        cv::rectangle(frame, cv::Rect(b.x, b.y, b.width, b.height), button_blue, cv::FILLED);
        cv::putText(frame, card.name, {box.x + 30, box.y + 80}, cv::FONT_HERSHEY_DUPLEX, 1.4,
                    text_light, 3);
        cv::putText(frame, card.value, {b.x + 40, box.y + 100}, cv::FONT_HERSHEY_DUPLEX, 1.2,
                    text_light, 2);
        if (card.button_text != CardSpec::ButtonText::none) {
            const cv::Scalar colour =
                card.button_text == CardSpec::ButtonText::white ? text_white : text_grey;
            cv::putText(frame, card.price, {b.x + card.price_left, b.y + 52},
                        cv::FONT_HERSHEY_DUPLEX, 1.3, colour, 3);
        }
        if (card.max_marker)
            paste_grey(frame, workshop_fixture("upgrade_max.png"), {b.x + 140, b.y + 25});
        if (card.currency_icon)
            paste_grey(frame, workshop_fixture("upgrade_currency.png"), {b.x + 20, b.y + 20});
    }
    return frame;
}

// The size an image of this size reaches the OCR with after the workshop's enlargement.
inline cv::Size workshop_ocr_size(int width, int height) {
    const double factor = std::clamp(1600.0 / width, 1.0, 4.0);
    return {cvRound(width * factor), cvRound(height * factor)};
}

struct PlacedWord {
    std::string text;
    common::Bounds box;  // frame pixels
    double conf = 95;
};

// Word rows for an OCR of the frame rectangle `crop`, enlarged as the workshop enlarges it.
inline std::string rows_for_crop(const std::vector<PlacedWord>& words, const common::Bounds& crop) {
    const double factor = std::clamp(1600.0 / crop.width, 1.0, 4.0);
    std::vector<std::string> rows;
    for (const auto& word : words) {
        rows.push_back(tsv_word_scaled(word.text, word.box.x - crop.x, word.box.y - crop.y,
                                       word.box.width, word.box.height, factor, word.conf));
    }
    return tsv_text(rows);
}

}  // namespace corvane::test
