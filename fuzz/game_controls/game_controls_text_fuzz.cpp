// Arbitrary text as the event-missions screen's OCR output: the medal count and tier readers, and
// the quest-row reader on one fixed drawn list whose OCR answers the text as its word table. The
// reader must keep every claim's medals in 1..5000 and every tier in 1..tiers <= 3.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "game_controls/event_missions_templates.hpp"
#include "game_controls/event_text.hpp"
#include "game_controls/quest_rows.hpp"

namespace {

using namespace corvane;
using game_controls::EventMissionsTemplate;

cv::Mat texture(int width, int height, std::uint64_t seed) {
    cv::Mat image(height, width, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 40, 180);
    image(cv::Rect(0, height / 3, width, height / 3)).setTo(cv::Scalar(240));
    image(cv::Rect(width / 4, height / 3, 2, height / 3)).setTo(cv::Scalar(90));
    return image;
}

// A 720 x 1280 list with one row (20, 400, 680, 200), a claim word at (400, 520) and its medal at
// (540, 525), and the templates of both.
struct Fixture {
    cv::Mat grey{1280, 720, CV_8UC1, cv::Scalar(20)};
    game_controls::EventMissionsTemplates templates;

    Fixture() {
        const cv::Mat word = texture(80, 40, 1);
        const cv::Mat medal = texture(30, 30, 2);
        word.copyTo(grey(cv::Rect(400, 520, 80, 40)));
        medal.copyTo(grey(cv::Rect(540, 525, 30, 30)));
        cv::rectangle(grey, cv::Rect(20, 400, 680, 200), cv::Scalar(230), 2);
        add(EventMissionsTemplate::claim_word, word);
        add(EventMissionsTemplate::claim_medal, medal);
    }
    void add(EventMissionsTemplate slot, const cv::Mat& image) {
        auto& entry = game_controls::entry_of(templates, slot);
        entry.emplace();
        entry->image = image;
        entry->reference_width = 720;
        entry->reference_height = 1280;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)game_controls::parse_medal_count(text);
    if (const auto tier = game_controls::parse_tier_text(text)) {
        if (tier->tier < 1 || tier->tier > tier->tiers || tier->tiers > 3)
            std::abort();
    }

    static Fixture fixture;
    const vision::OcrFunction ocr = [&](const cv::Mat&, std::string_view) {
        return common::Result<std::string>(text);
    };
    game_state::EventMissionsScreen screen;
    game_controls::read_quest_rows(screen, fixture.grey, common::Bounds{0, 320, 720, 790}, 40,
                                   fixture.templates, ocr);
    for (const auto& quest : screen.quests) {
        if (quest.tier < 1 || quest.tier > quest.tiers || quest.tiers > 3 || quest.key.empty())
            std::abort();
        if (quest.claim && (quest.claim->medals < 1 || quest.claim->medals > 5000))
            std::abort();
    }
    return 0;
}
