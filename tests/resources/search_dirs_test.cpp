/*
 * Checks how resources are looked up on disk: the ordered list of folders to search, the trimming
 * of path text, a path taken from an environment variable, and the searches for a file, a folder
 * or a runtime folder. The tests that need files build them in a temporary folder of their own and
 * pass the lookup a context from context_for, so the real working folder, program and environment
 * play no part. Warnings are read back through a LogCapture, which has to exist before the lookup
 * that logs them.
 */
#include "resources/search_dirs.hpp"

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "resources/tree.hpp"
#include "support/temp_dir.hpp"

namespace corvane::resources {
namespace {

namespace fs = std::filesystem;
using namespace test_tree;

// The log target the warnings are filed under; lines_of picks out its lines, so other logging
// can't upset the counts below.
constexpr std::string_view target = "app_lib::resources";

// The working folder gives itself and three parents: d, c, b, a. The program's folder gives itself
// and five parents: bin, y, x, build, b, a. The last two are already listed, so eight folders
// remain, in the order they were first reached.
TEST(SearchDirs, WorkingFolderThenProgramFolderEachListedOnce) {
    test::TempDir tmp;
    const fs::path t = tmp.path() / "t";
    const fs::path working = make_dir(t / "a/b/c/d");
    const fs::path bin = make_dir(t / "a/b/build/x/y/bin");

    // The program file is not created; the walk starts from the parent of its path.
    const auto list = search_dirs(context_for(working, bin / "corvane"));
    const std::vector<fs::path> expected = {
        t / "a/b/c/d", t / "a/b/c",         t / "a/b",         t / "a",
        bin,           t / "a/b/build/x/y", t / "a/b/build/x", t / "a/b/build",
    };
    EXPECT_EQ(list, expected);
}

TEST(SearchDirs, SameStartFoldersAndMissingHalves) {
    test::TempDir tmp;
    const fs::path dir = make_dir(tmp.path() / "p/q/r/s/u/v");

    // The program's walk adds only the two folders the working folder's walk did not reach.
    const auto both = search_dirs(context_for(dir, dir / "corvane"));
    const fs::path p = tmp.path() / "p";
    const std::vector<fs::path> expected_both = {dir,       p / "q/r/s/u", p / "q/r/s",
                                                 p / "q/r", p / "q",       p};
    EXPECT_EQ(both, expected_both);

    // With no working folder the program's walk stands alone and gives all six folders, v up to p.
    const auto program_only = search_dirs(context_for(std::nullopt, dir / "corvane"));
    ASSERT_EQ(program_only.size(), 6u);
    EXPECT_EQ(program_only.front(), dir);

    // The working folder's walk is shorter: v, u, s and r, so it ends two folders below p.
    const auto working_only = search_dirs(context_for(dir, std::nullopt));
    ASSERT_EQ(working_only.size(), 4u);
    EXPECT_EQ(working_only.back(), tmp.path() / "p/q/r");

    EXPECT_TRUE(search_dirs(context_for(std::nullopt, std::nullopt)).empty());
}

// The working folder's walk gives /usr and /, fewer than its limit of four. The program's folder
// is / itself, which is already listed and adds nothing.
TEST(SearchDirs, WalkStopsAtTheRoot) {
    const auto list = search_dirs(context_for(fs::path("/usr"), fs::path("/corvane")));
    EXPECT_EQ(list, (std::vector<fs::path>{"/usr", "/"}));
}

// Two verbatim forms have a plain equivalent: the UNC one, and a drive letter followed by a colon
// and a backslash. A volume name has none, and a bare C: would mean the current folder of that
// drive, so both keep their prefix. The input goes in as text because a backslash is no separator
// for std::filesystem outside Windows.
TEST(SimplifyPath, VerbatimPrefixesAreStrippedAsStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\UNC\server\share\x)", R"(\\server\share\x)"},
        {R"(\\?\C:\x)", R"(C:\x)"},
        {R"(\\?\c:\x)", R"(c:\x)"},
        {R"(\\?\Volume{1}\x)", R"(\\?\Volume{1}\x)"},
        {R"(\\?\C:)", R"(\\?\C:)"},
        {"/home/user/resources", "/home/user/resources"},
        {"relative/path", "relative/path"},
        {"//host/share", "//host/share"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(simplify_path(std::string_view(input)), expected) << input;
    }
}

// A variable that is not set is passed over silently, while one that is set but names nothing of
// the wanted kind gives no path and one warning.
TEST(EnvResourcePath, WarnsWithTheValueAndIgnoresPathsOfTheWrongKind) {
    test::TempDir tmp;
    const fs::path file = make_file(tmp.path() / "config.yaml");
    const fs::path dir = make_dir(tmp.path() / "templates");
    const auto context = context_for(std::nullopt, std::nullopt,
                                     {{"MISSING", (tmp.path() / "nope.yaml").string()},
                                      {"FILE", file.string()},
                                      {"DIR", dir.string()},
                                      {"EMPTY", ""}});
    common::LogCapture capture;

    EXPECT_EQ(env_resource_path(context, "FILE", PathKind::file), file);
    EXPECT_EQ(env_resource_path(context, "DIR", PathKind::folder), dir);
    EXPECT_EQ(env_resource_path(context, "UNSET", PathKind::file), std::nullopt);
    // This has to come before the failing lookups, since the capture keeps adding lines. It shows
    // that UNSET logged nothing.
    EXPECT_TRUE(capture.lines_of(target).empty());

    EXPECT_EQ(env_resource_path(context, "MISSING", PathKind::file), std::nullopt);
    EXPECT_EQ(env_resource_path(context, "FILE", PathKind::folder), std::nullopt);
    // An empty value still counts as set, so it is warned about, and the message ends right after
    // the colon and space.
    EXPECT_EQ(env_resource_path(context, "EMPTY", PathKind::folder), std::nullopt);
    const auto lines = capture.lines_of(target);
    // The lines are indexed below in the order of the three calls above, so a wrong count must
    // stop the test here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, common::LogLevel::warn);
    EXPECT_EQ(lines[0].message, "MISSING is set but does not resolve to an existing path: " +
                                    (tmp.path() / "nope.yaml").string());
    EXPECT_EQ(lines[1].message,
              "FILE is set but does not resolve to an existing path: " + file.string());
    EXPECT_EQ(lines[2].message, "EMPTY is set but does not resolve to an existing path: ");
}

TEST(ResolveAppResource, NeedsTheResourceFolderAndTheWantedKind) {
    test::TempDir tmp;
    const fs::path resources = make_dir(tmp.path() / "bin/resources");
    make_file(resources / "config.yaml");
    make_dir(resources / "templates");
    auto context = context_for(std::nullopt, std::nullopt);

    // Without a resource folder in the context there is no answer, even though the file exists on
    // disk.
    EXPECT_EQ(resolve_app_resource(context, "config.yaml", PathKind::file), std::nullopt);
    context.resource_dir = resources;
    EXPECT_EQ(resolve_app_resource(context, "config.yaml", PathKind::file),
              resources / "config.yaml");
    EXPECT_EQ(resolve_app_resource(context, "templates", PathKind::folder),
              resources / "templates");
    // The name exists, but as a folder, so asking for a file finds nothing.
    EXPECT_EQ(resolve_app_resource(context, "templates", PathKind::file), std::nullopt);
    EXPECT_EQ(resolve_app_resource(context, "ocr", PathKind::folder), std::nullopt);
}

// The search goes d, c, b, a. For a file, d holds only a folder of that name and c holds nothing,
// so b wins and the copy in a is not chosen. For a folder, the one in d matches at once.
TEST(FindInSearchDirs, FirstCandidateOfTheWantedKindWins) {
    test::TempDir tmp;
    const fs::path working = make_dir(tmp.path() / "a/b/c/d");
    make_dir(tmp.path() / "a/b/c/d/templates.png");  // a folder where a file is wanted
    const fs::path upper = make_file(tmp.path() / "a/b/templates.png");
    make_file(tmp.path() / "a/templates.png");
    const auto context = context_for(working, std::nullopt);

    EXPECT_EQ(find_in_search_dirs(context, "templates.png", PathKind::file), upper);
    EXPECT_EQ(find_in_search_dirs(context, "templates.png", PathKind::folder),
              working / "templates.png");
    EXPECT_EQ(find_in_search_dirs(context, "absent", PathKind::file), std::nullopt);
}

TEST(FindRuntimeDir, SkipsSharedWritableFoldersWithAWarning) {
    test::TempDir tmp;
    const fs::path working = make_dir(tmp.path() / "a/b/c/d");
    // make_dir sets the mode after creating the folder, so the process's umask can't remove the
    // write bits this test depends on.
    const fs::path planted = make_dir(working / "ocr-runtime", fs::perms(0777));
    const fs::path good = make_dir(tmp.path() / "a/b/ocr-runtime", fs::perms(0755));
    const fs::path group_writable = make_dir(tmp.path() / "a/b/c/model-runtime", fs::perms(0775));
    common::LogCapture capture;

    const auto context = context_for(working, std::nullopt);
    // The folder in d comes first but is writable by all, so the search goes on past it and takes
    // the 0755 one in a/b.
    EXPECT_EQ(find_runtime_dir_in_search_dirs(context, "ocr-runtime"), good);
    // The one candidate has mode 0775, and write access for the group is enough to refuse it.
    EXPECT_EQ(find_runtime_dir_in_search_dirs(context, "model-runtime"), std::nullopt);

    const auto lines = capture.lines_of(target);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [line, dir] :
         {std::pair{lines[0], planted}, std::pair{lines[1], group_writable}}) {
        EXPECT_EQ(line.level, common::LogLevel::warn);
        EXPECT_EQ(line.message, "Ignoring runtime folder " + dir.string() +
                                    ": it must belong to you or root and must not be writable by "
                                    "group or others");
    }
}

TEST(FindRuntimeDir, TrustedFolderIsUsedOnlyWithDevelopmentPaths) {
    test::TempDir tmp;
    const fs::path working = make_dir(tmp.path() / "a/b/c/d");
    const fs::path good = make_dir(working / "ocr-runtime", fs::perms(0755));
    auto context = context_for(working, std::nullopt);

    EXPECT_EQ(find_runtime_dir_in_search_dirs(context, "ocr-runtime"), good);
    // Nothing else changes between the two lookups, so the flag alone makes the same folder
    // disappear from the result.
    context.dev_paths = false;
    EXPECT_EQ(find_runtime_dir_in_search_dirs(context, "ocr-runtime"), std::nullopt);
}

}  // namespace
}  // namespace corvane::resources
