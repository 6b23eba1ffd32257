/*
 * Checks which text panic_message draws from a caught exception, and when it falls back.
 */
#include "common/panic_message.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace corvane::common {
namespace {

// Throwing by value keeps the argument's own type; a literal arrives as const char*, a separate
// case from std::string.
std::string message_of_thrown(auto thrown) {
    try {
        throw thrown;
    } catch (...) {
        return panic_message(std::current_exception());
    }
}

TEST(PanicMessage, TextsOfTheThrownKinds) {
    EXPECT_EQ(message_of_thrown(std::runtime_error("x")), "x");
    EXPECT_EQ(message_of_thrown("lit"), "lit");
    EXPECT_EQ(message_of_thrown(std::string("owned")), "owned");
    EXPECT_EQ(message_of_thrown(42), "unknown panic");
    // A null pointer gets the same fallback as an unknown type.
    EXPECT_EQ(panic_message(nullptr), "unknown panic");
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(panic_message(std::current_exception(), "non-string panic payload"),
                  "non-string panic payload");
    }
}

}  // namespace
}  // namespace corvane::common
