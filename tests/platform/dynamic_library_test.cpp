/*
 * Checks that opening a shared library gives either a usable handle or the loader's message, and
 * that symbol lookup reports failure the same way. The first test needs glibc's libm.so.6 on the
 * machine.
 */
#include "platform/dynamic_library.hpp"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(DynamicLibrary, OpensByNameAndFindsSymbols) {
    auto library = DynamicLibrary::open("libm.so.6");
    ASSERT_TRUE(library) << library.error();
    auto cosine = library->symbol("cos");
    ASSERT_TRUE(cosine) << cosine.error();
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cosine)(0.0), 1.0);

    auto missing = library->symbol("corvane_no_such_symbol");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("undefined symbol: corvane_no_such_symbol"), std::string::npos)
        << missing.error();

    // Moving empties the source and keep_loaded empties the object it is called on, so both answer
    // later lookups with an error instead of using a stale handle.
    DynamicLibrary moved = std::move(*library);
    EXPECT_TRUE(moved.symbol("cos"));
    EXPECT_EQ(library->symbol("cos").error(), "library not loaded");
    moved.keep_loaded();
    EXPECT_EQ(moved.symbol("cos").error(), "library not loaded");
}

TEST(DynamicLibrary, MissingFileGivesTheLoadersText) {
    auto library = DynamicLibrary::open("/nonexistent/libcorvane_none.so");
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error(),
              "/nonexistent/libcorvane_none.so: cannot open shared object file: No such file or "
              "directory");
}

}  // namespace
}  // namespace corvane::platform
