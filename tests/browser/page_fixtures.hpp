#pragma once
// The browser page fixtures' geometry (tests/fixtures/browser/README.md), the sizes at which
// their OCR crops reach the OCR, and full-screen OCR answers made of whole lines.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "support/fake_browser_ocr.hpp"

namespace corvane::browser::testing {

inline constexpr std::string_view recognition_failed =
    "Browser hierarchy or pixel recognition failed";
inline const cv::Size full_screen(1080, 2400);

// Fixture geometry (tests/fixtures/browser/README.md) and the sizes its OCR crops come out at.
inline const common::Bounds claim_button{240, 1200, 600, 120};  // inset 500 x 72, read at 444 x 64
inline const cv::Size claim_read(444, 64);
inline const common::Bounds claim_now_button{290, 900, 500,
                                             120};  // inset 418 x 72, read at 372 x 64
inline const cv::Size claim_now_read(372, 64);
inline const cv::Size heading_read(640, 64);  // the 800 x 80 heading node
inline const cv::Size badge_read(491, 320);   // the box above the weekly line below
inline const common::Bounds viewport{0, 210, 1080, 2190};

struct Line {
    std::string text;
    int left, top, width, height;
};

// Each line one block of one word row holding the line's whole text.
inline std::string screen_tsv(const std::vector<Line>& lines) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        rows.push_back(test::tsv_word(l.text, l.left, l.top, l.width, l.height, 91.5,
                                      static_cast<int>(i) + 1));
    }
    return test::tsv_text(rows);
}

inline const Line store_title{"Store", 60, 280, 170, 50};
inline const Line gems_line{"250 gems", 300, 1000, 240, 60};
inline const Line weekly_line{"Claim a free gift weekly!", 200, 1100, 680, 60};
inline const Line free_line{"Free!", 700, 900, 150, 50};

inline std::string ocr_reads(const std::string& text) {
    return test::tsv_text({test::tsv_word(text, 2, 2, 60, 40)});
}

}  // namespace corvane::browser::testing
