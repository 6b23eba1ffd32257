// The default context end to end: the templates from the test process's templates folder and the
// real run_ocr through the built corvane as the OCR helper.

#include <thread>

#include <gtest/gtest.h>

#include "ocr_helper/ocr_client.hpp"
#include "resources/resource_paths.hpp"
#include "support/env_guard.hpp"
#include "support/workshop/panel_frames.hpp"
#include "workshop/panel_reader.hpp"
#include "workshop/recognition_step.hpp"

// The test process's templates folder helper, wherever the shared test support keeps it.
#if __has_include("support/templates_folder.hpp")
#include "support/templates_folder.hpp"
#else
#include "test_paths.hpp"
#include "vision/templates_folder.hpp"
#endif

namespace corvane::workshop {
namespace {

// The default template set is read once per process, so the fixtures go into the process's
// templates folder before any test runs.
class DefaultContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"attack_ws.png", "defense_ws.png", "utility_ws.png",
                                 "cash_currency.png", "upgrade_currency.png", "upgrade_max.png"}) {
            std::filesystem::copy_file(std::filesystem::path(CORVANE_WORKSHOP_FIXTURES) / name,
                                       test::templates_folder() / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        resources::process_resources().ocr_runtime_dir.set(CORVANE_BUILT_OCR_DIR);
        ocr_helper::set_ocr_helper_exe(CORVANE_EXECUTABLE);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new DefaultContextEnvironment);

TEST(DefaultWorkshopContext, TemplatesFromTheTemplatesFolder) {
    const auto tabs = find_closed_workshop_tabs(test::draw_panel([] {
        test::PanelSpec spec;
        spec.bands = {};
        return spec;
    }()));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->at(Category::utility), (TabPoint{880, 2210}));
    const WorkshopTemplates& templates = default_workshop_context().templates;
    ASSERT_TRUE(templates.upgrade_max);
    EXPECT_EQ(templates.upgrade_max->size(), cv::Size(60, 24));
}

// A run that misses the OCR deadline on a busy machine says nothing about the reading; it is
// repeated. A misreading fails at once.
common::Result<PanelRead> read_patiently(const cv::Mat& frame) {
    common::Result<PanelRead> read = common::fail("not run");
    std::thread([&] {
        ocr_helper::thread_ocr_client().greeting_timeout = std::chrono::seconds(60);
        read = read_workshop_panel(frame);
        for (int attempt = 1;
             attempt < 4 && !read && read.error().find("timed out") != std::string::npos;
             ++attempt) {
            read = read_workshop_panel(frame);
        }
    }).join();
    return read;
}

TEST(RealWorkshopOcr, AttackPanelWithTwoCards) {
    test::EnvGuard env;
    env.unset("CORVANE_OCR_HELPER");
    env.unset("VANTOR_TESSERACT");
    test::PanelSpec spec;
    spec.bands = {{test::default_header_top, 50}};
    spec.header_scale = 1.3;
    test::CardSpec damage;
    damage.price = "$1.5K";
    test::CardSpec speed;
    speed.box = {190, 1700, 700, 200};
    speed.name = "Attack Speed";
    speed.value = "x1.20";
    speed.price = "Max";
    spec.cards = {damage, speed};
    auto read = read_patiently(test::draw_panel(spec));
    ASSERT_TRUE(read) << read.error();
    const WorkshopPanel& panel = read->panel;
    EXPECT_EQ(panel.category, Category::attack);
    ASSERT_EQ(panel.upgrades.size(), 2u);
    EXPECT_EQ(panel.upgrades[0].name, "Damage");
    EXPECT_EQ(panel.upgrades[0].price, 1500);
    EXPECT_FALSE(panel.upgrades[0].maxed);
    EXPECT_EQ(panel.upgrades[1].name, "Attack Speed");
    EXPECT_TRUE(panel.upgrades[1].maxed);
    EXPECT_TRUE(panel.complete);
    for (const auto& row : panel.upgrades) {
        std::cout << "read: name \"" << row.name << "\" value \"" << row.value << "\" price_text \""
                  << row.price_text << "\"\n";
    }
    std::cout << "read: cash " << (panel.cash ? std::to_string(*panel.cash) : "none") << "\n";
}

}  // namespace
}  // namespace corvane::workshop
