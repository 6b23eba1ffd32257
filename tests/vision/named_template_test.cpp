/*
 * Loads templates by name from the templates folder and checks that only a regular file with a
 * decodable image is accepted, and that it carries the given reference size and an empty scale
 * cache.
 */
#include "vision/named_template.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/templates_folder.hpp"
#include "support/test_frames.hpp"

namespace corvane::vision {
namespace {

namespace fs = std::filesystem;

TEST(LoadNamedTemplate, LoadsRegularImageFilesOnly) {
    const fs::path& templates = test::templates_folder();
    fs::create_directories(templates / "folder.png");
    fs::copy_file(test::fixture_path("icon.png"), templates / "icon.png",
                  fs::copy_options::overwrite_existing);
    // create_symlink fails when the path exists, so a link from an earlier run has to go first.
    fs::remove(templates / "link.png");
    fs::create_symlink(templates / "icon.png", templates / "link.png");
    {
        // Both streams are temporaries, closed at the end of their statements, so the files are
        // complete before loading.
        std::ofstream(templates / "garbage.png") << "not an image";
        std::ofstream(templates / "empty.png");
    }

    const auto loaded = load_named_template("icon.png", 1080, 2400);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.cols, 24);
    EXPECT_EQ(loaded->image.channels(), 1);
    EXPECT_EQ(loaded->reference_width, 1080);
    EXPECT_EQ(loaded->reference_height, 2400);
    EXPECT_EQ(loaded->cache.snapshot().state, ScaleState::empty);

    // link.png leads to the good icon, so only its being a link can get it refused.
    for (const char* name : {"missing.png", "folder.png", "link.png", "garbage.png", "empty.png"}) {
        EXPECT_FALSE(load_named_template(name, 1080, 2400)) << name;
    }
}

}  // namespace
}  // namespace corvane::vision
