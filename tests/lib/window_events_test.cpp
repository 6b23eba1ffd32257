#include "lib/window_events.hpp"

#include <gtest/gtest.h>

#include "support/fake_application.hpp"

namespace corvane::lib {
namespace {

TEST(ExitOnCloseListener, CloseIsAllowedAndBothEventsExitWithZero) {
    test::FakeApplication fake;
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

}  // namespace
}  // namespace corvane::lib
