// The heading set and the menu-screen check over templates drawn into the test process's
// templates folder, and the model's moving-gem candidates.

#include "engine/runtime/heading_templates.hpp"

#include <array>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runtime/menu_check.hpp"
#include "support/screen_templates.hpp"
#include "support/test_frames.hpp"
#include "vision/scale_cache.hpp"

namespace corvane::engine::runtime {
namespace {

using game_state::Scene;

const cv::Size kHeadingSize{160, 48};
const cv::Size kReturnSize{120, 44};

// Every heading and return file of the set, drawn anew (and the given ones left out).
void write_all(const std::vector<std::string>& left_out = {}) {
    // Files stay in the folder from one test to the next, so everything is removed first.
    // Otherwise a left-out name could still be there from an earlier test.
    for (const HeadingEntry& entry : heading_entries)
        test::remove_template(entry.file);
    for (const std::string_view file : return_button_files)
        test::remove_template(file);
    // Compares whole file names, so leaving out missions_heading.png does not also drop
    // missions_heading_native.png.
    const auto wanted = [&](std::string_view file) {
        for (const std::string& out : left_out)
            if (out == file)
                return false;
        return true;
    };
    for (const HeadingEntry& entry : heading_entries)
        if (wanted(entry.file))
            test::write_template(entry.file, kHeadingSize);
    for (const std::string_view file : return_button_files)
        if (wanted(file))
            test::write_template(file, kReturnSize);
}

// Two things outlive a test: the scale table and the shared heading set. Both are reset before and
// after each test, so the order in which tests run does not matter.
class HeadingTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        vision::testing::reset_shared_scale_table();
        testing::reset_heading_templates();
    }
    void TearDown() override {
        vision::testing::reset_shared_scale_table();
        testing::reset_heading_templates();
    }
};

// Keeps the order and the duplicates, since missions has two headings and the order decides which
// page wins.
std::vector<Scene> scenes_of(const HeadingTemplates& set) {
    std::vector<Scene> scenes;
    for (const HeadingTemplate& heading : set.headings)
        scenes.push_back(heading.scene);
    return scenes;
}

TEST_F(HeadingTemplatesTest, LoadsTheFiveHeadingsInOrderWithTheirReferenceSizes) {
    write_all();
    const HeadingTemplates set = build_heading_templates();
    EXPECT_EQ(scenes_of(set), (std::vector<Scene>{Scene::store, Scene::missions, Scene::missions,
                                                  Scene::events, Scene::guild}));
    // Lines up with the scenes above by index. The two missions headings differ here: the first
    // refers to 720 x 1280, the native one to 1080 x 2400.
    const std::array<std::pair<int, int>, 5> sizes{
        {{720, 1280}, {720, 1280}, {1080, 2400}, {720, 1280}, {720, 1600}}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(set.headings[i].templ.reference_width, sizes[i].first) << i;
        EXPECT_EQ(set.headings[i].templ.reference_height, sizes[i].second) << i;
    }
    ASSERT_EQ(set.returns.size(), 2u);
    for (const vision::ScreenTemplate& templ : set.returns) {
        EXPECT_EQ(templ.reference_width, 720);
        EXPECT_EQ(templ.reference_height, 1280);
    }
    // store_return.png first.
    EXPECT_EQ(cv::norm(set.returns[0].image,
                       test::template_texture("store_return.png", kReturnSize), cv::NORM_INF),
              0.0);
}

TEST_F(HeadingTemplatesTest, AMissingHeadingIsLeftOutAndTheNativeOneStillNamesMissions) {
    write_all({"missions_heading.png"});
    HeadingTemplates set = build_heading_templates();
    EXPECT_EQ(scenes_of(set),
              (std::vector<Scene>{Scene::store, Scene::missions, Scene::events, Scene::guild}));

    test::ScreenFrame screen(1080, 2400);
    // Each texture is pasted for the reference width its template has: 720 for the return button,
    // 1080 for the native heading. On this 1080-wide screen the missions page is thus recognised
    // by the native heading alone.
    screen.paste(test::template_texture("missions_return.png", kReturnSize), 720, 400, 2000);
    screen.paste(test::template_texture("missions_heading_native.png", kHeadingSize), 1080, 300,
                 200);
    EXPECT_EQ(menu_scene_from_heading(set, screen.grey(), std::nullopt), Scene::missions);
}

TEST_F(HeadingTemplatesTest, AnEmptyFolderGivesTwoEmptyLists) {
    // Names all five headings and both return buttons. A file that cannot be found is left out and
    // is not an error, so the set still gets built.
    write_all({"store_heading.png", "missions_heading.png", "missions_heading_native.png",
               "event_heading.png", "guild_heading.png", "store_return.png",
               "missions_return.png"});
    const HeadingTemplates set = build_heading_templates();
    EXPECT_TRUE(set.headings.empty());
    EXPECT_TRUE(set.returns.empty());
}

TEST_F(HeadingTemplatesTest, TheSharedSetIsBuiltOnceAndKept) {
    write_all();
    std::vector<std::future<std::shared_ptr<HeadingTemplates>>> users;
    // std::launch::async gives each call its own thread, so the four may race for the first build.
    // They still have to end up with one and the same object.
    for (int i = 0; i < 4; ++i)
        users.push_back(std::async(std::launch::async, [] { return heading_templates(); }));
    const std::shared_ptr<HeadingTemplates> first = users.front().get();
    // The loop starts at 1 because the first future has already given up its value, and a
    // std::future can be read only once.
    for (std::size_t i = 1; i < users.size(); ++i)
        EXPECT_EQ(users[i].get().get(), first.get());

    // Changes the folder behind the set's back. Reading it again would give four headings and a
    // store heading 90 wide; the kept set still has five and a width of 160.
    test::remove_template("guild_heading.png");
    test::write_template("store_heading.png", {90, 30});
    const std::shared_ptr<HeadingTemplates> later = heading_templates();
    EXPECT_EQ(later.get(), first.get());
    EXPECT_EQ(later->headings.size(), 5u);
    EXPECT_EQ(later->headings.front().templ.image.cols, kHeadingSize.width);
}

// A 720 x 1280 menu page: the return button near the bottom, the given heading near the top.
test::ScreenFrame page_720(std::string_view heading, int heading_y = 100) {
    // The return button covers rows 1150 to 1193, well inside the bottom third. An empty heading
    // name leaves a page with the button alone.
    test::ScreenFrame screen(720, 1280);
    screen.paste(test::template_texture("store_return.png", kReturnSize), 720, 300, 1150);
    if (!heading.empty())
        screen.paste(test::template_texture(heading, kHeadingSize), 720, 280, heading_y);
    return screen;
}

// Here x and y are the top left corner. The default score of 0.9 is for tests in which the score
// plays no part.
vision::ModelDetection box(std::string label, int x, int y, int w, int h, float score = 0.9f) {
    return vision::ModelDetection{std::move(label), score, x, y, w, h};
}

TEST_F(HeadingTemplatesTest, TooSmallFramesAreNeverMatched) {
    write_all();
    HeadingTemplates set = build_heading_templates();
    // Each size is one pixel short of a limit in one direction, 200 wide or 300 high, and large
    // enough in the other, so both limits are tested apart.
    for (const cv::Size size : {cv::Size(199, 1280), cv::Size(720, 299)}) {
        const cv::Mat grey = test::noise_frame(size.width, size.height, 3);
        EXPECT_EQ(menu_scene_from_heading(set, grey, std::nullopt), std::nullopt);
    }
    // Noise gives no scene even when it is searched, so the result alone cannot show that matching
    // was skipped. The untouched caches do.
    for (const vision::ScreenTemplate& templ : set.returns)
        EXPECT_EQ(templ.cache.snapshot().state, vision::ScaleState::empty);
    // A frame of a size that is matched does leave its trace in the caches.
    EXPECT_EQ(menu_scene_from_heading(set, test::noise_frame(720, 1280, 3), std::nullopt),
              std::nullopt);
    EXPECT_NE(set.returns.front().cache.snapshot().state, vision::ScaleState::empty);
}

TEST_F(HeadingTemplatesTest, TheBandsSplitTheFrameInThirds) {
    write_all();
    // The model's return box counts from its centre's row 853 down; the heading only inside the
    // top 426 rows.
    const auto with_return_at = [](int centre_y) {
        // The box is 40 high, so starting 20 rows above centre_y puts its centre exactly there:
        // 833 + 20 = 853. The bounds come from 1280 * 2 / 3 and 1280 / 3, cut to whole rows.
        return automations::FrameDetections{{box("return_to_game", 300, centre_y - 20, 120, 40)}};
    };
    {
        // Every block builds its own set, so a scale cached by one match cannot help or hinder the
        // next.
        HeadingTemplates set = build_heading_templates();
        EXPECT_EQ(
            menu_scene_from_heading(set, page_720("store_heading.png").grey(), with_return_at(853)),
            Scene::store);
    }
    {
        HeadingTemplates set = build_heading_templates();
        // One row higher and the box no longer counts. The page also has a return button drawn at
        // row 1150, but once the model has answered, the template for it is not consulted.
        EXPECT_EQ(
            menu_scene_from_heading(set, page_720("store_heading.png").grey(), with_return_at(852)),
            std::nullopt);
    }
    {
        HeadingTemplates set = build_heading_templates();
        // Rows 378 to 425: still inside the top band.
        EXPECT_EQ(menu_scene_from_heading(set, page_720("guild_heading.png", 378).grey(),
                                          with_return_at(900)),
                  Scene::guild);
    }
    {
        // The heading is 48 high and starts at row 402, so its last 24 rows lie outside the band
        // of 426.
        HeadingTemplates set = build_heading_templates();
        // Rows 402 to 449: half of it below the band (a template match tolerates a row or two of
        // scale, so the edge itself is shown by the model's box above).
        EXPECT_EQ(menu_scene_from_heading(set, page_720("guild_heading.png", 402).grey(),
                                          with_return_at(900)),
                  std::nullopt);
    }
}

TEST_F(HeadingTemplatesTest, AReturnButtonAndAHeadingNameThePage) {
    write_all();
    // Empty `detections` means no model answer, so the return button is looked for by template.
    // With a list, only a return_to_game box counts, whatever is drawn.
    struct Case {
        const char* name;
        std::vector<std::string> headings;
        automations::FrameDetections detections;
        bool draw_return;
        std::optional<Scene> expected;
    };
    // In store_before_missions the missions heading is drawn further left and still loses, because
    // the order of the set decides and not the position on the screen.
    const std::vector<Case> cases{
        {"templates", {"event_heading.png"}, std::nullopt, true, Scene::events},
        {"store_before_missions",
         {"missions_heading.png", "store_heading.png"},
         std::nullopt,
         true,
         Scene::store},
        {"no_return_button", {"store_heading.png"}, std::nullopt, false, std::nullopt},
        {"model_without_return_box",
         {"store_heading.png"},
         automations::FrameDetections{{box("static_gem_button", 300, 1150, 120, 44)}},
         true,
         std::nullopt},
        {"model_return_box_without_template",
         {"store_heading.png"},
         automations::FrameDetections{{box("return_to_game", 300, 1150, 120, 44)}},
         false,
         Scene::store},
    };
    for (const Case& c : cases) {
        // The cases share one test, so SetUp does not run between them. The scale table has to be
        // cleared here, and the set built anew.
        vision::testing::reset_shared_scale_table();
        HeadingTemplates set = build_heading_templates();
        test::ScreenFrame screen(720, 1280);
        // The missions return button is used under other headings too, so either button opens the
        // check and only the heading names the page.
        if (c.draw_return)
            screen.paste(test::template_texture("missions_return.png", kReturnSize), 720, 300,
                         1150);
        // Steps of 200 keep the 160-wide headings apart: the first covers columns 20 to 179, the
        // second 220 to 379.
        int x = 20;
        for (const std::string& heading : c.headings) {
            screen.paste(test::template_texture(heading, kHeadingSize), 720, x, 120);
            x += 200;
        }
        EXPECT_EQ(menu_scene_from_heading(set, screen.grey(), c.detections), c.expected) << c.name;
    }
}

// The store heading is visibly on the page, but the set has no template for it. A return button
// says that this is a menu page, not which one.
TEST_F(HeadingTemplatesTest, ModelReturnBoxWithoutHeadingTemplatesGivesNone) {
    write_all({"store_heading.png", "missions_heading.png", "missions_heading_native.png",
               "event_heading.png", "guild_heading.png"});
    HeadingTemplates set = build_heading_templates();
    test::ScreenFrame screen = page_720("");
    screen.paste(test::template_texture("store_heading.png", kHeadingSize), 720, 280, 100);
    EXPECT_EQ(menu_scene_from_heading(
                  set, screen.grey(),
                  automations::FrameDetections{{box("return_to_game", 300, 1150, 120, 44)}}),
              std::nullopt);
}

TEST(MovingGemCandidates, OnlyMovingGemBoxesBestFirst) {
    // The two boxes with other labels outscore both gems, so filtering by score alone would show
    // up. The weaker gem comes first, so keeping the input order would show up as well.
    const std::vector<vision::ModelDetection> detections{
        box("moving_gem", 10, 10, 40, 40, 0.6f), box("static_gem_button", 100, 100, 40, 40, 0.99f),
        box("moving_gem", 1000, 2300, 40, 40, 0.9f), box("return_to_game", 5, 5, 10, 10, 0.95f)};
    // cv::Mat takes rows before columns, so this is a frame 1080 wide and 2400 high. Its pixels
    // are not set, so the test rests on its size alone.
    const std::vector<vision::ModelCandidate> found =
        moving_gem_candidates(cv::Mat(2400, 1080, CV_8UC1), detections);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].box.x, 1000);
    // Compared as floats because 0.9f widened to double is not equal to 0.9.
    EXPECT_FLOAT_EQ(static_cast<float>(found[0].score), 0.9f);
    EXPECT_EQ(found[1].box.x, 10);
    EXPECT_TRUE(moving_gem_candidates(cv::Mat(2400, 1080, CV_8UC1), {detections[1], detections[3]})
                    .empty());
}

}  // namespace
}  // namespace corvane::engine::runtime
