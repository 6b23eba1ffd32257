/*
 * Tests the pure half of the browser popup handling, with text and numbers in and no adb. A task
 * listing is cut into root tasks, and a freeform root with a visible task becomes a FreeformTask.
 * That record and the screen density then give a BrowserTask with the point to tap for maximizing,
 * which is finally turned into JSON. Lookup by package works on the parsed list.
 */
#include "adb/browser_tasks_parse.hpp"

#include <gtest/gtest.h>

#include "adb_fixtures.hpp"

namespace corvane::adb {
namespace {

// One root task of "am stack list" with the parts the reader looks at.
std::string root(std::string_view id, std::string_view config, std::string_view task_lines) {
    // The corner is fixed at 12,34, which is why the expected tasks below end in these two numbers
    // unless a row writes its own bounds.
    return "RootTask id=" + std::string(id) + " bounds=[12,34][1000,900] displayId=0\n" +
           " configuration={winConfig={ " + std::string(config) + "}}\n" + std::string(task_lines);
}

constexpr const char* visible_browser =
    "  taskId=7: org.sample.browser/.A bounds=[12,34][1000,900] visible=true "
    "topActivity=ComponentInfo{org.sample.browser/org.sample.browser.A}\n";

TEST(FreeformTasks, ListingFixture) {
    const auto tasks = parse_freeform_tasks(testing::adb_fixture("am_stack_list_freeform.txt"));
    // The fullscreen root is skipped although its task is visible; the notes root shows that the
    // first visible task line is taken, not the first task line.
    ASSERT_EQ(tasks.size(), 2u);
    // The fields are package, scale, root task id, left and top.
    EXPECT_EQ(tasks[0], (FreeformTask{"org.sample.browser", 0.5, 31, 96, 412}));
    EXPECT_EQ(tasks[1], (FreeformTask{"org.sample.notes", 1.0, 40, 10, 20}));
}

// Each listing holds at most one root task, and a part that is present but unreadable drops that
// root instead of taking a default. A missing scale does mean 1.0, but 0.05, 1.5 and 1.2.3 give no
// task. Ids stop at 2147483647; one more is refused and not wrapped. A line that does not begin
// with taskId= is passed over, whereas a bad package in the first visible task ends the root even
// though a good line follows.
TEST(FreeformTasks, PieceRules) {
    struct Case {
        const char* name;
        std::string listing;
        std::optional<FreeformTask> task;
    } cases[] = {
        {"freeform, no scale", root("7", "mWindowingMode=freeform", visible_browser),
         FreeformTask{"org.sample.browser", 1.0, 7, 12, 34}},
        {"other windowing mode", root("7", "mWindowingMode=fullscreen", visible_browser),
         std::nullopt},
        {"scale 0.1 and 1.0 are inside",
         root("7", "mWindowingMode=freeform mWindowingScale=0.1", visible_browser),
         FreeformTask{"org.sample.browser", 0.1, 7, 12, 34}},
        {"scale 0.05", root("7", "mWindowingMode=freeform mWindowingScale=0.05", visible_browser),
         std::nullopt},
        {"scale 1.5", root("7", "mWindowingMode=freeform mWindowingScale=1.5", visible_browser),
         std::nullopt},
        {"empty scale", root("7", "mWindowingMode=freeform mWindowingScale=x", visible_browser),
         std::nullopt},
        {"scale 1.2.3", root("7", "mWindowingMode=freeform mWindowingScale=1.2.3", visible_browser),
         std::nullopt},
        {"bounds without a pair",
         "RootTask id=7 bounds=[12][1000,900]\n mWindowingMode=freeform\n" +
             std::string(visible_browser),
         std::nullopt},
        {"negative corner",
         "RootTask id=7 bounds=[-12,+34][1000,900]\n mWindowingMode=freeform\n" +
             std::string(visible_browser),
         FreeformTask{"org.sample.browser", 1.0, 7, -12, 34}},
        {"root id without digits", root("x7", "mWindowingMode=freeform", visible_browser),
         std::nullopt},
        {"root id beyond i32", root("2147483648", "mWindowingMode=freeform", visible_browser),
         std::nullopt},
        {"largest root id", root("2147483647", "mWindowingMode=freeform", visible_browser),
         FreeformTask{"org.sample.browser", 1.0, 2147483647, 12, 34}},
        {"a dash in the first visible package ends the piece",
         root("7", "mWindowingMode=freeform",
              "  taskId=7: x visible=true topActivity=ComponentInfo{org.sample-browser/.A}\n" +
                  std::string(visible_browser)),
         std::nullopt},
        {"a task line must begin with taskId=",
         root("7", "mWindowingMode=freeform",
              "  task taskId=7 visible=true topActivity=ComponentInfo{org.other/.A}\n" +
                  std::string(visible_browser)),
         FreeformTask{"org.sample.browser", 1.0, 7, 12, 34}},
        {"no slash after the package",
         root("7", "mWindowingMode=freeform",
              "  taskId=7: visible=true topActivity=ComponentInfo{org.sample.browser}\n"),
         std::nullopt},
        {"empty package",
         root("7", "mWindowingMode=freeform",
              "  taskId=7: visible=true topActivity=ComponentInfo{/org.sample.A}\n"),
         std::nullopt},
        {"CRLF lines",
         root("7", "mWindowingMode=freeform",
              "\ttaskId=7: visible=true topActivity=ComponentInfo{a.b/.C}\r\n"),
         FreeformTask{"a.b", 1.0, 7, 12, 34}},
        {"empty listing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto tasks = parse_freeform_tasks(c.listing);
        if (!c.task) {
            EXPECT_TRUE(tasks.empty()) << c.name;
        } else {
            // An assertion and not an expectation, because the next line indexes the vector; a
            // wrong size ends the test here.
            ASSERT_EQ(tasks.size(), 1u) << c.name;
            EXPECT_EQ(tasks[0], *c.task) << c.name;
        }
    }
}

// The point lies 80 by 20 density-independent units from the window's corner, multiplied by
// density and window scale. The first row gives 96 + 105 = 201 and 412 + 26.25, rounded to 438.
TEST(BrowserTask, MaximizePoint) {
    struct Case {
        std::int32_t left, top;
        double scale;
        std::optional<double> density;
        // Absent when the density is unknown, since no offset can be computed. In the last row
        // 2147483600 + 105 would pass the 32-bit limit of 2147483647, so the limit itself is
        // expected.
        std::optional<std::pair<std::int32_t, std::int32_t>> maximize;
    } cases[] = {
        // 420 dpi: 80 * 2.625 * 0.5 = 105, 20 * 2.625 * 0.5 = 26.25.
        {96, 412, 0.5, 2.625, std::pair{201, 438}},
        // 10 and 2.5: the half rounds away from zero.
        {0, 0, 0.125, 1.0, std::pair{10, 3}},
        {-50, -10, 1.0, 1.0, std::pair{30, 10}},
        {10, 20, 0.5, std::nullopt, std::nullopt},
        // The sums saturate instead of overflowing.
        {2147483600, 2147483640, 0.5, 2.625, std::pair{2147483647, 2147483647}},
    };
    for (const auto& c : cases) {
        // The package and the root id pass through unchanged whether or not a point can be
        // computed.
        const BrowserTask popup =
            popup_task_for_density({"org.sample.browser", c.scale, 31, c.left, c.top}, c.density);
        EXPECT_EQ(popup.package, "org.sample.browser");
        EXPECT_EQ(popup.root_task, 31);
        EXPECT_EQ(popup.maximize, c.maximize) << c.left << "," << c.top;
    }
}

TEST(BrowserTask, JsonFormAndLookup) {
    EXPECT_EQ(json::to_compact_text(browser_task_json({"org.sample.browser", 31, std::pair{1, 5}})),
              R"({"maximize":[1,5],"package":"org.sample.browser","root_task":31})");
    // An absent point is written as null, so the key is there in both forms.
    EXPECT_EQ(json::to_compact_text(browser_task_json({"org.sample.browser", -2, std::nullopt})),
              R"({"maximize":null,"package":"org.sample.browser","root_task":-2})");

    // org.b occurs twice, with roots 2 and 3, to show that the first entry in list order wins.
    // Names are compared with case.
    const std::vector<FreeformTask> tasks = {
        {"org.a", 1.0, 1, 0, 0}, {"org.b", 0.5, 2, 0, 0}, {"org.b", 0.5, 3, 0, 0}};
    EXPECT_EQ(find_task_for_package(tasks, "org.b")->root_task, 2);
    EXPECT_EQ(find_task_for_package(tasks, "org.B"), std::nullopt);
    EXPECT_EQ(find_task_for_package({}, "org.a"), std::nullopt);
}

}  // namespace
}  // namespace corvane::adb
