#pragma once
// The built fake_adb started directly through the process runner, for the fake's own tests.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/run_with_timeout.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::test {

inline process::ProcessOutput run_fake(std::vector<std::string> args,
                                       std::optional<std::string> input = std::nullopt) {
    auto result = process::run_with_timeout({FakeAdbScenario::program().string(), std::move(args)},
                                            std::move(input), std::chrono::seconds(20));
    EXPECT_TRUE(result.has_value()) << result.error().text;
    return result ? *result : process::ProcessOutput{};
}

}  // namespace corvane::test
