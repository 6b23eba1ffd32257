// The store reader on screens composed of generated templates.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daily_gems/store_reader.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/region_tests.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::daily_gems {
namespace {

using common::Bounds;
using missions::Detections;
using vision::ModelDetection;

// Gives the reader a filled Detections, as against the std::nullopt that read() passes by default.
Detections model(std::vector<ModelDetection> boxes) {
    return Detections(std::move(boxes));
}

class StoreReaderTest : public ::testing::Test {
protected:
    // The catch-all OCR answer is an empty table for images of whatever size. A test then adds an
    // answer for the exact size it expects, so a rectangle cut or scaled wrongly reads as no text
    // and the test fails.
    void SetUp() override {
        for (const auto& file : store_template_files)
            test::write_template(file.name);
        // Comes after the files are written, so the templates in use are the ones just generated.
        fresh_sets();
        ocr.answer("7", std::nullopt, test::tsv_text({}));
    }

    // Both tables are shared between reads, so a scale or template kept from an earlier test could
    // otherwise decide the result of this one.
    static void fresh_sets() {
        store_templates().reset_for_tests();
        vision::testing::reset_shared_scale_table();
    }

    // Takes the reference width from the reader's own table, so that the texture is drawn on the
    // same terms as it is searched; a name not in the table falls back to 720. The returned box is
    // where the texture landed on the frame.
    Bounds paste(std::string_view name, int x, int y) {
        int reference = 720;
        for (const auto& file : store_template_files) {
            if (file.name == name)
                reference = file.reference_width;
        }
        return frame.paste(test::template_texture(name), reference, x, y);
    }

    // Heading at y 100, return button at y 1150: the viewport is {0, 160, 720, 950}.
    void store() {
        // With templates 40 high, the viewport starts one and a half heading heights down, at 100
        // + 60 = 160. It ends one button height above the return button, at 1150 - 40 = 1110,
        // which leaves 950 rows.
        paste("store_heading.png", 300, 100);
        ret = paste("store_return.png", 300, 1150);
    }

    // Without boxes from the model, the result rests on template matches and the canned OCR
    // answers alone.
    std::optional<StoreScreen> read(const Detections& dets = std::nullopt) {
        return read_store_screen(frame.colour(), frame.grey(), dets, ocr.engine());
    }

    // At 720 wide the frame is read unscaled, so pasted and reported coordinates can be compared
    // exactly.
    test::ScreenFrame frame{720, 1280};
    test::FakeBrowserOcr ocr;
    Bounds ret;
};

TEST_F(StoreReaderTest, CartInTheTopThirdEndsTheRead) {
    store();
    const Bounds cart = paste("store_cart.png", 100, 100);
    // The dot overlaps the cart's top left corner, which is what sets the notification flag.
    frame.badge_dot(106, 106, 7);
    const auto screen = read();
    ASSERT_TRUE(screen && screen->cart);
    EXPECT_EQ(screen->cart->bounds, cart);
    EXPECT_TRUE(screen->notification);
    // The heading and the return button are both on the frame, yet neither shows in the result,
    // because the cart stops the read before the store is looked at.
    EXPECT_FALSE(screen->in_store);
    EXPECT_FALSE(screen->return_to_game);

    // A model cart whose top lies at or below H/3 is passed over.
    const ModelDetection low{"store_cart", 0.9f, 100, 426, 50, -2};
    // The cart's height of -2 is deliberate. Its centre, 426 - 1 = 425, lies inside the top third,
    // while its top, 426, does not lie above 1280 / 3 = 426, so only the rule on the top can turn
    // it down.
    const ModelDetection r{"return_to_game", 0.9f, 300, 1150, 64, 40};
    const auto passed = read(model({low, r}));
    ASSERT_TRUE(passed);
    EXPECT_FALSE(passed->cart);
    EXPECT_TRUE(passed->in_store);
}

TEST_F(StoreReaderTest, RewardPopupWithItsGemAmount) {
    const Bounds claim = paste("daily_reward_claim.png", 300, 800);
    paste("daily_reward_gems_label.png", 300, 700);
    // The amount rectangle: x 262 to 300, y 692 over 56, read at 100 / 56.
    ocr.answer("7", cv::Size(68, 100), test::tsv_text({test::tsv_word("x50", 5, 5, 50, 40)}));
    // The rectangle is 38 wide, and 38 * 100 / 56 rounds to 68, the width the canned answer is
    // tied to.
    const auto screen = read();
    ASSERT_TRUE(screen && screen->reward_claim);
    EXPECT_EQ(screen->reward_claim->bounds, claim);
    EXPECT_EQ(screen->gem_amount, 50);
    EXPECT_FALSE(screen->in_store);

    // The label must sit above the claim button.
    frame = test::ScreenFrame(720, 1280);
    // The same two templates with their heights swapped: a claim button without a label above it
    // gives no screen at all.
    paste("daily_reward_claim.png", 300, 700);
    paste("daily_reward_gems_label.png", 300, 800);
    EXPECT_FALSE(read());
}

TEST_F(StoreReaderTest, InsideTheStoreNeedsTheHeadingHighAndTheReturnButtonLow) {
    store();
    const auto screen = read();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->in_store);
    EXPECT_EQ(screen->return_to_game->bounds, ret);
    EXPECT_EQ(screen->store_viewport, (Bounds{0, 160, 720, 950}));
    // The layout value is the fingerprint of the viewport's pixels in the grey frame, so it covers
    // nothing above or below the viewport.
    EXPECT_EQ(screen->store_layout, vision::region_fingerprint(frame.grey(), {0, 160, 720, 950}));
    EXPECT_FALSE(screen->unavailable);
    // With no label or icon on the frame there is no rectangle to read, so OCR is not called.
    EXPECT_EQ(ocr.call_count(), 0u);

    // A heading below the top third, or no return button: no store.
    frame = test::ScreenFrame(720, 1280);
    // This heading spans y 400 to 440, across the edge of the top third at 426, and is not
    // accepted.
    paste("store_heading.png", 300, 400);
    paste("store_return.png", 300, 1150);
    EXPECT_FALSE(read());
    frame = test::ScreenFrame(720, 1280);
    paste("store_heading.png", 300, 100);
    EXPECT_FALSE(read());
}

TEST_F(StoreReaderTest, WebsiteOfferClaimOrCountdown) {
    store();
    const Bounds label = paste("weekly_website_label.png", 100, 300);
    // The countdown rectangle is placed from the label, so a change in the template's size is
    // caught here and not as an unexplained OCR miss.
    ASSERT_EQ(label, (Bounds{100, 300, 64, 40}));
    // Without the claim button: the countdown rectangle {112, 370, 38, 40}, read at 100 / 40.
    ocr.answer("7", cv::Size(95, 100), test::tsv_text({test::tsv_word("6d23h", 5, 5, 80, 40)}));
    const auto countdown = read();
    ASSERT_TRUE(countdown);
    EXPECT_FALSE(countdown->website);
    // That is 601200 seconds, which the daily cap of two days would refuse; the website countdown
    // has a longer cap.
    EXPECT_EQ(countdown->website_available_in_secs, 6u * 86'400 + 23 * 3'600);

    // The canned countdown is still in place, so its absence below shows that a claim button takes
    // precedence over it.
    const Bounds claim = paste("weekly_website_claim.png", 100, 380);
    const auto claimable = read();
    ASSERT_TRUE(claimable && claimable->website);
    EXPECT_EQ(claimable->website->bounds, claim);
    EXPECT_FALSE(claimable->website_available_in_secs);
}

TEST_F(StoreReaderTest, WebsiteLabelInItsCurrentLookIsSearchedOnlyWhenTheFirstMisses) {
    // A table of the test's own, so its scale caches start empty and can be inspected.
    auto set = missions::load_template_table(store_template_files);
    auto& first = entry_of(set, StoreTemplate::website_label);
    auto& second = entry_of(set, StoreTemplate::website_label_current);
    const Bounds current = paste("weekly_website_label_current.png", 100, 300);
    auto hit = first_template_match(first, second, frame.grey());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->bounds, current);
    // With the first absent, only the second is searched.
    std::optional<vision::ScreenTemplate> absent;
    EXPECT_TRUE(first_template_match(absent, second, frame.grey()));
    EXPECT_FALSE(first_template_match(absent, absent, frame.grey()));
    // With the first giving a hit, the second is never searched: its scale cache stays empty.
    auto fresh = missions::load_template_table(store_template_files);
    // The current look is still on the frame at y 300, so both templates could match now and the
    // hit's place tells which one was used.
    const Bounds old_look = paste("weekly_website_label.png", 400, 600);
    hit = first_template_match(entry_of(fresh, StoreTemplate::website_label),
                               entry_of(fresh, StoreTemplate::website_label_current), frame.grey());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->bounds, old_look);
    EXPECT_EQ(entry_of(fresh, StoreTemplate::website_label_current)->cache.snapshot().state,
              vision::ScaleState::empty);
}

TEST_F(StoreReaderTest, DailyOfferAvailableOrItsCountdown) {
    store();
    paste("daily_gem_icon.png", 400, 300);
    paste("daily_free_label.png", 400, 350);
    // Without the offer button: the countdown rectangle {381, 470, 102, 80}, read at 100 / 80.
    const auto countdown_size = cv::Size(128, 100);
    // The width 102 * 100 / 80 = 127.5 rounds up to 128.
    ocr.answer("7", countdown_size, test::tsv_text({test::tsv_word("23h 59m", 5, 5, 80, 40)}));
    const auto waiting = read();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->available_in_secs, 86'340u);
    EXPECT_TRUE(waiting->unavailable);
    EXPECT_FALSE(waiting->free_offer);

    // 1d2h is 93600 seconds and so under the daily cap, but a daily countdown with days in it is
    // refused. The unavailable flag follows a countdown that was read, so it stays false too.
    ocr.answer("7", countdown_size, test::tsv_text({test::tsv_word("1d2h", 5, 5, 80, 40)}));
    const auto unreadable = read();
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->available_in_secs);
    EXPECT_FALSE(unreadable->unavailable);

    const Bounds offer = paste("daily_free_offer.png", 400, 400);
    // The amount between the icon and the offer: {400, 340, 64, 60}, read at 100 / 60.
    ocr.answer("7", cv::Size(107, 100), test::tsv_text({test::tsv_word("x50", 5, 5, 80, 40)}));
    const auto available = read();
    ASSERT_TRUE(available && available->free_offer);
    // The reported box leaves out the top 16 of the offer's 40 rows and keeps the lower 24.
    EXPECT_EQ(available->free_offer->bounds, (Bounds{offer.x, offer.y + 16, offer.width, 24}));
    EXPECT_EQ(available->gem_amount, 50);
    EXPECT_FALSE(available->unavailable);
    EXPECT_FALSE(available->available_in_secs);
}

TEST_F(StoreReaderTest, WideFramesAreReadAtWidth720AndScaledBack) {
    frame = test::ScreenFrame(1080, 2400);
    const Bounds heading = paste("store_heading.png", 450, 150);
    ret = paste("store_return.png", 450, 2200);
    const auto screen = read();
    ASSERT_TRUE(screen && screen->store_viewport);
    // Going down to width 720 and back by 1.5 rounds twice, so the boxes may differ by up to two
    // pixels.
    const auto near = [](const Bounds& a, const Bounds& b) {
        return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 &&
               std::abs(a.width - b.width) <= 2 && std::abs(a.height - b.height) <= 2;
    };
    EXPECT_TRUE(near(screen->return_to_game->bounds, ret));
    // The same rule as at width 720: one and a half heading heights below the heading's top, down
    // to one button height above the return button.
    EXPECT_TRUE(near(*screen->store_viewport,
                     Bounds{0, heading.y + 3 * heading.height / 2, 1080,
                            ret.y - ret.height - (heading.y + 3 * heading.height / 2)}));
}

TEST_F(StoreReaderTest, FrameSizesAndTheModelsBoxes) {
    // 1280 x 720 is read at 720 x 405: the cart box goes there and back, rounded both ways.
    frame = test::ScreenFrame(1280, 720);
    const ModelDetection cart{"store_cart", 0.9f, 100, 10, 128, 72};
    auto screen = read(model({cart}));
    ASSERT_TRUE(screen && screen->cart);
    // The factor is 0.5625. The y of 10 becomes 5.6, so 6, and returns as 10.7, so 11; the height
    // of 72 becomes 40.5, so 41, and returns as 72.9, so 73. The x and the width come back
    // unchanged.
    EXPECT_EQ(screen->cart->bounds, (Bounds{100, 11, 128, 73}));

    // 720 wide: read as it is.
    frame = test::ScreenFrame(720, 1280);
    // Odd numbers, because a trip through another scale would be likely to shift them.
    const ModelDetection odd{"store_cart", 0.9f, 101, 11, 61, 31};
    screen = read(model({odd}));
    ASSERT_TRUE(screen && screen->cart);
    EXPECT_EQ(screen->cart->bounds, (Bounds{101, 11, 61, 31}));

    // At 1080 x 2400 a miss at width 720 is final: this cart centres on the top third's edge
    // there (y 527 + 13 / 2 = 533), though it lies inside it at full size (799 < 800).
    frame = test::ScreenFrame(1080, 2400);
    // The factor is 2 / 3: 790 becomes 527 and 19 becomes 13. The top third of the 1600 rows ends
    // at 533, and a centre on that edge is already outside.
    const ModelDetection edge{"store_cart", 0.9f, 100, 790, 60, 19};
    EXPECT_FALSE(read(model({edge})));
}

}  // namespace
}  // namespace corvane::daily_gems
