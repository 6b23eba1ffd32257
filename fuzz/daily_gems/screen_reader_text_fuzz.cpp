// Arbitrary text as OCR output and as screen text: the screen readers' countdown, count and
// amount parsers and their row walks must take anything.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "daily_gems/store_text.hpp"
#include "guild_rewards/duration.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "guild_rewards/reset_countdown.hpp"
#include "missions/completed_count.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)guild_rewards::parse_duration_secs(text);
    (void)guild_rewards::parse_countdown(text, size % 2 == 0, daily_gems::website_countdown_cap);
    (void)missions::parse_completed_count(text);
    (void)guild_rewards::contribution_from_text(text);
    (void)guild_rewards::reset_from_text(text);

    // The same text as the answer of a fake OCR, through the readers' own walks.
    const vision::OcrFunction fake = [&](const cv::Mat&, std::string_view) {
        return common::Result<std::string>(text);
    };
    static const cv::Mat image(24, 48, CV_8UC1, cv::Scalar(90));
    (void)daily_gems::read_store_countdown(image, daily_gems::daily_countdown_cap, fake);
    (void)daily_gems::read_gem_amount(image, fake);
    (void)guild_rewards::ocr_region_words(image, common::Bounds{0, 0, 48, 24}, fake);
    return 0;
}
