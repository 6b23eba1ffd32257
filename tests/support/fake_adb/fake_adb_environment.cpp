// Every device test runs adb as the built fake_adb. The program path is set once per process, so
// it is set before the first test, whatever order the tests run in.

#include <gtest/gtest.h>

#include "adb/adb_path.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"

namespace corvane::test {
namespace {

class FakeAdbEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        adb::set_adb_path(FakeAdbScenario::program().string());
        ASSERT_EQ(adb::adb_program(), FakeAdbScenario::program().string());
    }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new FakeAdbEnvironment);

}  // namespace
}  // namespace corvane::test
