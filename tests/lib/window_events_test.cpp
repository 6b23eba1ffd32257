/*
 * Checks the listener that lets the window close at once and asks it to exit with 0 on both the
 * close request and the destruction. It reaches the application through a getter, which may give
 * null before start-up. After a real setup_app, the first of the two events also ends the health
 * run stored in the database.
 */
#include "lib/window_events.hpp"

#include <gtest/gtest.h>

#include "db/health_days.hpp"
#include "db/settings.hpp"
#include "health/counts.hpp"
#include "lib/setup.hpp"
#include "lib/startup_fixture.hpp"
#include "support/fake_application.hpp"

namespace corvane::lib {
namespace {

TEST(ExitOnCloseListener, CloseIsAllowedAndBothEventsExitWithZero) {
    test::FakeApplication fake;
    test::ProfileWorkerStop worker(fake.app);
    ExitOnCloseListener listener([&] { return fake.app; });
    EXPECT_EQ(listener.on_close_requested(), platform::CloseDecision::allow);
    listener.on_destroyed();
    EXPECT_EQ(fake.window.calls(),
              (std::vector<std::string>{"request_exit(0)", "request_exit(0)"}));
}

TEST(ExitOnCloseListener, NothingToAskBeforeTheApplicationExists) {
    ExitOnCloseListener listener([] { return std::shared_ptr<Application>(); });
    EXPECT_EQ(listener.on_close_requested(), platform::CloseDecision::allow);
    EXPECT_NO_THROW(listener.on_destroyed());
}

TEST(ExitOnCloseListener, TheCloseEndsTheHealthRunOnce) {
    test::StartupEnvironment startup;
    test::FakeApplication fake;
    // Declared after startup, so it is destroyed first and the worker ends while the temporary
    // folders still exist.
    test::ProfileWorkerStop worker(fake.app);
    ASSERT_TRUE(setup_app(fake.app).has_value());
    const auto database = fake.app->services.db;
    ASSERT_EQ(db::get_setting(*database, "health_running").value(), json::Value(true));

    ExitOnCloseListener listener([&] { return fake.app; });
    EXPECT_EQ(listener.on_close_requested(), platform::CloseDecision::allow);
    EXPECT_EQ(db::get_setting(*database, "health_running").value(), json::Value(false));
    const auto rows = db::list_health_days(*database).value();
    ASSERT_EQ(rows.size(), 1u);
    const auto counts = health::read_counts_text(rows[0].state_json).value();
    EXPECT_EQ(counts.app_starts, 1u);
    EXPECT_TRUE(counts.memory.private_start.empty());  // the last reading is no run's first

    // The window's destruction after the close does not end the run again.
    ASSERT_TRUE(db::set_setting(*database, "health_running", true));
    // The setting was put back to true by hand, so a second end of the run would show as false
    // below.
    listener.on_destroyed();
    EXPECT_EQ(db::get_setting(*database, "health_running").value(), json::Value(true));
}

}  // namespace
}  // namespace corvane::lib
