#include "vision/named_template.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "vision/test_frames.hpp"

namespace corvane::vision {
namespace {

namespace fs = std::filesystem;

TEST(LoadNamedTemplate, LoadsRegularImageFilesOnly) {
    test::TempDir dir;
    const fs::path templates = dir / "templates";
    fs::create_directories(templates / "folder.png");
    fs::copy_file(test::fixture_path("icon.png"), templates / "icon.png");
    fs::create_symlink(templates / "icon.png", templates / "link.png");
    dir.write("templates/garbage.png", "not an image");
    dir.write("templates/empty.png", "");
    test::EnvGuard env;
    env.set("VANTOR_TEMPLATE_DIR", templates.string());

    const auto loaded = load_named_template("icon.png", 1080, 2400);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.cols, 24);
    EXPECT_EQ(loaded->image.channels(), 1);
    EXPECT_EQ(loaded->reference_width, 1080);
    EXPECT_EQ(loaded->reference_height, 2400);
    EXPECT_EQ(loaded->cache.snapshot().state, ScaleState::empty);

    for (const char* name : {"missing.png", "folder.png", "link.png", "garbage.png", "empty.png"}) {
        EXPECT_FALSE(load_named_template(name, 1080, 2400)) << name;
    }
}

}  // namespace
}  // namespace corvane::vision
