/*
 * Checks where the program finds its OCR folder, model folder, config file and templates.
 * Temporary folder trees and a LookupContext take the place of the real machine, and
 * resolve_resources records what it finds in a ResolvedResources. The accessors prefer a recorded
 * value and otherwise search for themselves. Log records are compared along with paths, so the
 * wording and order of the messages are part of what is held.
 */
#include "resources/resource_paths.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "resources/tree.hpp"
#include "support/temp_dir.hpp"

namespace corvane::resources {
namespace {

namespace fs = std::filesystem;
using namespace test_tree;

constexpr std::string_view target = "app_lib::resources";

// Keeps only records of the resources target, in the order they were logged, so records from other
// code don't disturb the comparisons.
std::vector<std::pair<common::LogLevel, std::string>> logged(const common::LogCapture& capture) {
    std::vector<std::pair<common::LogLevel, std::string>> out;
    for (const auto& line : capture.lines_of(target))
        out.emplace_back(line.level, line.message);
    return out;
}

// An installed layout: the program in t/app/bin with resources/ beside it, started from t/work/w.
struct Installed {
    // Declared first because the paths below are built from it; it is also destroyed last. The
    // folders lie several levels down, which leaves parent folders inside the temporary tree for
    // tests to put files in.
    test::TempDir tmp;
    fs::path working = make_dir(tmp.path() / "t/work/w/x/y");
    fs::path bin = make_dir(tmp.path() / "t/app/bin/a/b/c");
    fs::path resources = make_dir(bin / "resources");

    // Variables come from `env` and the default is none, so a test names the ones it needs. The
    // context is built from paths, so files created later can still be found through it.
    LookupContext context(std::map<std::string, std::string> env = {}) const {
        auto context = context_for(working, bin / "corvane", std::move(env));
        context.resource_dir = resources;
        return context;
    }
};

TEST(ResolveResources, ResourceFolderGivesAllFourAndLogsThem) {
    Installed tree;
    const fs::path ocr = make_dir(tree.resources / "ocr");
    const fs::path model = make_dir(tree.resources / "model-runtime");
    const fs::path config = make_file(tree.resources / "config.yaml");
    const fs::path templates = make_dir(tree.resources / "templates");
    common::LogCapture capture;

    ResolvedResources resolved;
    resolve_resources(resolved, tree.context());

    EXPECT_EQ(resolved.ocr_runtime_dir.get(), ocr);
    EXPECT_EQ(resolved.model_dir.get(), model);
    EXPECT_EQ(resolved.config_path.get(), config);
    EXPECT_EQ(resolved.template_dir.get(), templates);
    using L = common::LogLevel;
    // Four resources are found but three records are expected: finding the OCR folder adds none.
    const std::vector<std::pair<L, std::string>> expected = {
        {L::info, "Detector model dir: " + model.string()},
        {L::info, "Config resource path: " + config.string()},
        {L::info, "Template resource dir: " + templates.string()},
    };
    EXPECT_EQ(logged(capture), expected);
}

TEST(ResolveResources, NothingFoundLogsTwoWarningsAndConfigFallsBackToRelative) {
    Installed tree;
    common::LogCapture capture;
    ResolvedResources resolved;
    const auto context = tree.context();
    resolve_resources(resolved, context);

    EXPECT_FALSE(resolved.ocr_runtime_dir.has_value());
    EXPECT_FALSE(resolved.model_dir.has_value());
    EXPECT_FALSE(resolved.config_path.has_value());
    EXPECT_FALSE(resolved.template_dir.has_value());
    using L = common::LogLevel;
    // Only the config and the templates are warned about. The missing OCR and model folders leave
    // no record.
    const std::vector<std::pair<L, std::string>> expected = {
        {L::warn, "Config resource not found; built-in defaults will be used"},
        {L::warn, "Template resource dir not found; template automations will wait"},
    };
    EXPECT_EQ(logged(capture), expected);
    // The recorded value stays unset, yet the accessor still gives a relative path, so its callers
    // get a path even when no file exists.
    EXPECT_EQ(config_path(resolved, context), fs::path("config.yaml"));
    EXPECT_EQ(ocr_runtime_dir(resolved, context), std::nullopt);
}

TEST(ResolveResources, EnvironmentFirstThenResourceFolderThenSearch) {
    Installed tree;
    const fs::path env_templates = make_dir(tree.tmp.path() / "elsewhere/templates");
    const fs::path config_in_resources = make_file(tree.resources / "config.yaml");
    // Lies where the search would find it, so the first part also shows that the variable wins
    // over the search.
    const fs::path searched_templates = make_dir(tree.working / "templates");
    const fs::path missing = tree.tmp.path() / "missing.yaml";
    common::LogCapture capture;

    // VANTOR_CONFIG names nothing: warned, then the resource folder gives the file.
    ResolvedResources first;
    resolve_resources(first, tree.context({{"VANTOR_CONFIG", missing.string()},
                                           {"VANTOR_TEMPLATE_DIR", env_templates.string()}}));
    EXPECT_EQ(first.config_path.get(), config_in_resources);
    EXPECT_EQ(first.template_dir.get(), env_templates);
    using L = common::LogLevel;
    const std::vector<std::pair<L, std::string>> expected = {
        {L::warn,
         "VANTOR_CONFIG is set but does not resolve to an existing path: " + missing.string()},
        {L::info, "Config resource path: " + config_in_resources.string()},
        {L::info, "Template resource dir: " + env_templates.string()},
    };
    EXPECT_EQ(logged(capture), expected);

    // VANTOR_TEMPLATE_DIR names a file: warned and treated as missing; the search finds the folder.
    capture.clear();
    // A new object is needed because values already set are kept. The resource folder has no
    // templates here, so the lookup falls through to the working folder.
    ResolvedResources second;
    resolve_resources(second,
                      tree.context({{"VANTOR_TEMPLATE_DIR", config_in_resources.string()}}));
    EXPECT_EQ(second.template_dir.get(), searched_templates);
    EXPECT_EQ(
        capture.count(common::LogLevel::warn, target,
                      "VANTOR_TEMPLATE_DIR is set but does not resolve to an existing path: " +
                          config_in_resources.string()),
        1u);
}

TEST(ResolveResources, SecondCallChangesNoValueAlreadySet) {
    Installed tree;
    const fs::path config = make_file(tree.resources / "config.yaml");
    ResolvedResources resolved;
    resolve_resources(resolved, tree.context());
    ASSERT_EQ(resolved.config_path.get(), config);

    // Created only after the first call, which therefore left the template folder unset.
    const fs::path templates = make_dir(tree.resources / "templates");
    const fs::path other_config = make_file(tree.tmp.path() / "other.yaml");
    common::LogCapture capture;
    // The variable names an existing file, but the config is already set: it is neither replaced
    // nor logged again, so the templates give the only record.
    resolve_resources(resolved, tree.context({{"VANTOR_CONFIG", other_config.string()}}));
    EXPECT_EQ(resolved.config_path.get(), config);
    EXPECT_EQ(resolved.template_dir.get(), templates);  // still unset before, so set now
    using L = common::LogLevel;
    const std::vector<std::pair<L, std::string>> expected = {
        {L::info, "Template resource dir: " + templates.string()},
    };
    EXPECT_EQ(logged(capture), expected);
}

TEST(ResolveResources, RuntimeFoldersFromACheckoutNeedDevelopmentPaths) {
    // A checkout root as the working folder, the program deep in its build folder.
    test::TempDir tmp;
    const fs::path root = make_dir(tmp.path() / "src/checkout");
    // The two folders sit at different depths of the checkout: the OCR runtime under resources,
    // the model runtime directly in the root.
    const fs::path ocr = make_dir(root / "resources/ocr-runtime");
    const fs::path model = make_dir(root / "model-runtime");
    const fs::path program = make_dir(root / "build/dev/x/y/z") / "corvane";

    auto context = context_for(root, program);
    ResolvedResources resolved;
    resolve_resources(resolved, context);
    EXPECT_EQ(resolved.ocr_runtime_dir.get(), ocr);
    EXPECT_EQ(resolved.model_dir.get(), model);
    // An empty ResolvedResources shows that the accessor finds the checkout folder without
    // resolve_resources having run.
    EXPECT_EQ(ocr_runtime_dir(ResolvedResources{}, context), ocr);

    // Only this flag changes; the folders still exist, so the empty results below come from the
    // flag alone.
    context.dev_paths = false;
    ResolvedResources release;
    resolve_resources(release, context);
    EXPECT_FALSE(release.ocr_runtime_dir.has_value());
    EXPECT_FALSE(release.model_dir.has_value());
    EXPECT_EQ(ocr_runtime_dir(ResolvedResources{}, context), std::nullopt);
}

TEST(OcrRuntimeDir, RecordedValueFirstAndResourceOcrOnlyThroughResolve) {
    Installed tree;
    // Exists from the start, yet the unresolved lookup below returns the ocr-runtime folder: the
    // accessor doesn't look at resources/ocr by itself.
    make_dir(tree.resources / "ocr");
    const fs::path searched = make_dir(tree.working / "ocr-runtime");
    const auto context = tree.context();

    ResolvedResources unresolved;
    EXPECT_EQ(ocr_runtime_dir(unresolved, context), searched);

    ResolvedResources resolved;
    const fs::path recorded = make_dir(tree.tmp.path() / "recorded");
    resolved.ocr_runtime_dir.set(recorded);
    EXPECT_EQ(ocr_runtime_dir(resolved, context), recorded);
}

TEST(ConfigPath, RecordedThenSearchedThenRelative) {
    Installed tree;
    const auto context = tree.context();
    ResolvedResources resolved;
    EXPECT_EQ(config_path(resolved, context), fs::path("config.yaml"));
    // Created after the first lookup and found by the next one with the same context, so a
    // searched result is not remembered. It lies in the parent of the working folder, which shows
    // that the search climbs.
    const fs::path searched = make_file(tree.working.parent_path() / "config.yaml");
    EXPECT_EQ(config_path(resolved, context), searched);
    // No such file is created: a recorded path is returned without checking that it exists.
    resolved.config_path.set(tree.tmp.path() / "recorded.yaml");
    EXPECT_EQ(config_path(resolved, context), tree.tmp.path() / "recorded.yaml");
}

TEST(ResolveResourcePath, Rules) {
    Installed tree;
    const fs::path templates = make_dir(tree.tmp.path() / "tpl");
    const fs::path config = make_file(tree.tmp.path() / "cfg/config.yaml");
    // Makes the relative input exist from the working folder. It then comes back unchanged,
    // although a template folder is recorded that the templates rule would otherwise use.
    make_file(tree.working / "templates/local.png");
    const fs::path searched = make_file(tree.working.parent_path() / "shapes/found.png");
    const fs::path searched_template = make_file(tree.bin / "templates/x.png");
    const auto context = tree.context();

    // One object has both values recorded and the other has none, so the same kind of input can be
    // shown with and without the rules that depend on them.
    ResolvedResources with_templates;
    with_templates.template_dir.set(templates);
    with_templates.config_path.set(config);
    ResolvedResources bare;

    struct Case {
        const char* name;
        const ResolvedResources* resolved;
        fs::path input;
        fs::path expected;
    };
    // The templates rule swaps the leading "templates" for the recorded folder and keeps the rest,
    // so templates/a/b.png becomes tpl/a/b.png, whether or not the file exists. Without a recorded
    // folder the search runs, and an input found nowhere comes back as given.
    const Case cases[] = {
        {"absolute", &with_templates, "/no/such/file.png", "/no/such/file.png"},
        {"exists from working folder", &with_templates, "templates/local.png",
         "templates/local.png"},
        {"config", &with_templates, "config.yaml", config},
        {"config by components", &with_templates, "./config.yaml", config},
        {"config unresolved", &bare, "config.yaml", "config.yaml"},
        {"templates rule, file missing", &with_templates, "templates/cash_currency.png",
         templates / "cash_currency.png"},
        {"templates rule, nested", &with_templates, "templates/a/b.png", templates / "a/b.png"},
        {"no templates folder: search", &bare, "templates/x.png", searched_template},
        {"search", &bare, "shapes/found.png", searched},
        {"nowhere", &bare, "shapes/none.png", "shapes/none.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_resource_path(c.input, *c.resolved, context), c.expected) << c.name;
    }
}

TEST(AppDataDir, EnvironmentThenPlatformThenSearchThenRelative) {
    Installed tree;
    const fs::path platform_dir = tree.tmp.path() / "xdg/com.vantor.app";

    // The variable's value is used as it stands, although the folder doesn't exist, and it wins
    // over the platform folder set below.
    auto with_env = tree.context({{"VANTOR_DATA_DIR", "/does/not/exist"}});
    with_env.data_dir = platform_dir;
    EXPECT_EQ(app_data_dir(with_env), fs::path("/does/not/exist"));

    auto empty_env = tree.context({{"VANTOR_DATA_DIR", ""}});
    EXPECT_EQ(app_data_dir(empty_env), fs::path(""));

    auto platform = tree.context();
    platform.data_dir = platform_dir;
    EXPECT_EQ(app_data_dir(platform), platform_dir);

    common::LogCapture capture;
    auto failing = tree.context();
    // The platform lookup holds an error here, which leads to a warning and then the search. With
    // no data folder found, the relative "data" is the last resort.
    failing.data_dir = common::fail("neither XDG_DATA_HOME nor HOME is set");
    EXPECT_EQ(app_data_dir(failing), fs::path("data"));
    const fs::path searched = make_dir(tree.working / "data");
    EXPECT_EQ(app_data_dir(failing), searched);
    // Two calls with the failing context give two warnings: the failure is logged on both calls,
    // also when the search then succeeds.
    EXPECT_EQ(
        capture.count(common::LogLevel::warn, target,
                      "Could not resolve app data dir: neither XDG_DATA_HOME nor HOME is set"),
        2u);
}

}  // namespace
}  // namespace corvane::resources
