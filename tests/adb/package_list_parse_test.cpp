/*
 * Checks that package lines are taken by their exact prefix and that name filtering ignores case,
 * accented letters included.
 */
#include "adb/package_list_parse.hpp"

#include <gtest/gtest.h>

namespace corvane::adb {
namespace {

using Texts = std::vector<std::string>;

TEST(PackageList, InstalledAndMatchingPackages) {
    // The leading blank and the capital P each rule a line out.
    const auto names = installed_packages(
        " package:com.example\npackage:com.example.app  \r\npackage:\nPackage:x\n"
        "package:com.Example.App\n");
    EXPECT_EQ(names, (Texts{"com.example.app", "", "com.Example.App"}));
    EXPECT_EQ(matching_packages(names, "example"), (Texts{"com.example.app", "com.Example.App"}));
    EXPECT_EQ(matching_packages(names, ""), names);
    EXPECT_EQ(matching_packages({"COM.GAME.ÉTÉ"}, "été"), (Texts{"COM.GAME.ÉTÉ"}));
}

}  // namespace
}  // namespace corvane::adb
