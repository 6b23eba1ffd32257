// The template-set locks of the three readers: a reader that fails while holding its set leaves
// the lock poisoned; the next reads take it over, and the recovery is logged once per process.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "daily_gems/store_reader.hpp"
#include "guild_rewards/guild_reader.hpp"
#include "missions/detector_lock.hpp"
#include "missions/missions_reader.hpp"
#include "support/fake_browser_ocr.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::missions {
namespace {

constexpr const char* warning =
    "A shared screen detector lock was poisoned; recovering and continuing";

TEST(MissionsDetectorLock, HandsOutThePoisonedValueAndWarnsOnce) {
    common::LogCapture capture;
    // The warning is given once per process, so a test that ran earlier could have used it up.
    testing::reset_poison_warning();
    common::PoisonMutex<int> first(1);
    common::PoisonMutex<int> second(2);
    for (auto* mutex : {&first, &second}) {
        try {
            // The guard is still alive when the throw unwinds the block, and its destruction
            // during the exception poisons the mutex.
            auto guard = missions_detector_lock(*mutex);
            *guard += 10;
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(mutex->is_poisoned());
    }
    // The change made before the failure is kept, not rolled back: 1 + 10 = 11 and 2 + 10 = 12.
    // Taking the first lock again gives the same 11.
    EXPECT_EQ(*missions_detector_lock(first), 11);
    EXPECT_EQ(*missions_detector_lock(second), 12);
    EXPECT_EQ(*missions_detector_lock(first), 11);
    // Two poisoned mutexes and three reads add up to a single warning.
    EXPECT_EQ(capture.count(common::LogLevel::warn, log_target, warning), 1u);
    EXPECT_EQ(capture.lines_of(log_target).size(), 1u);
}

TEST(MissionsDetectorLock, ReadersGoOnAfterAFailureInsideAHeldRead) {
    for (const auto& file : missions_template_files)
        test::write_template(file.name);
    for (const auto& file : daily_gems::store_template_files)
        test::write_template(file.name);
    // The sets are built on first use, so they are dropped here to be built from the files just
    // written.
    missions_full_templates().reset_for_tests();
    guild_rewards::guild_templates_a().reset_for_tests();
    daily_gems::store_templates().reset_for_tests();
    vision::testing::reset_shared_scale_table();

    test::ScreenFrame frame(720, 1280);
    frame.paste(test::template_texture("missions_menu_closed.png"), 720, 600, 300);
    frame.paste(test::template_texture("store_cart.png"), 720, 100, 100);
    MissionsScreen hint;
    // No skip control is pasted into the frame; the guild reader is handed one through this hint,
    // and its later result must carry reward_skip.
    hint.reward_skip = common::Target{{600, 100, 60, 40}, 0.9};
    test::FakeBrowserOcr ocr;

    common::LogCapture capture;
    testing::reset_poison_warning();
    // Arms one failure in each set, so the first read of each reader throws and the second one
    // runs normally.
    missions_full_templates().fail_next_read_for_tests();
    guild_rewards::guild_templates_a().fail_next_read_for_tests();
    daily_gems::store_templates().fail_next_read_for_tests();
    EXPECT_THROW(read_missions_screen(frame.colour(), frame.grey(), std::nullopt, ocr.engine()),
                 std::runtime_error);
    EXPECT_THROW(guild_rewards::read_guild_screen(frame.colour(), frame.grey(), hint),
                 std::runtime_error);
    EXPECT_THROW(daily_gems::read_store_screen(frame.colour(), frame.grey()), std::runtime_error);
    // The failing reads only poison the locks; the warning belongs to the read that next takes one
    // over.
    EXPECT_EQ(capture.count(common::LogLevel::warn, log_target, warning), 0u);

    const auto missions =
        read_missions_screen(frame.colour(), frame.grey(), std::nullopt, ocr.engine());
    ASSERT_TRUE(missions && missions->menu);
    const auto guild = guild_rewards::read_guild_screen(frame.colour(), frame.grey(), hint);
    ASSERT_TRUE(guild && guild->reward_skip);
    const auto store = daily_gems::read_store_screen(frame.colour(), frame.grey());
    ASSERT_TRUE(store && store->cart);
    EXPECT_TRUE(read_missions_screen(frame.colour(), frame.grey(), std::nullopt, ocr.engine()));
    // Three locks were recovered and the missions set was read once more, yet the warning count
    // stays at one for all readers together.
    EXPECT_EQ(capture.count(common::LogLevel::warn, log_target, warning), 1u);
}

}  // namespace
}  // namespace corvane::missions
