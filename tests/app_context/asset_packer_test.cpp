/*
 * Runs the asset packer as a child process and checks its exit code, its output and the files it
 * generates; one test calls the key placement directly and reads the result through the program's
 * own lookup. The process tests form their arguments with pack_args and pass them to run_packer,
 * which gathers the outcome in a PackerRun. Trees and outputs made by a test live in its TempDir,
 * so a run leaves nothing behind for another test. Refusals are held to an exact error line and
 * must leave no output folder.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_context/asset_table.hpp"
#include "asset_packer/key_placement.hpp"
#include "asset_packer/source_tree.hpp"
#include "support/piped_child.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::asset_packer {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An exit code of -1 means that no exit status was obtained, which keeps such a run apart from
// success (0) and refusal (1).
struct PackerRun {
    int exit_code = -1;
    std::string stdout_text;
    std::string stderr_text;
};

// Sends stderr to a file inside scratch, so stdout is the one pipe that has to be drained while
// the child runs. The program path is put in front of args as argv[0]; callers pass the options
// alone.
PackerRun run_packer(const test::TempDir& scratch, std::vector<std::string> args) {
    std::vector<std::string> argv = {CORVANE_ASSET_PACKER};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::path err = scratch / "packer.stderr";
    test::PipedChildOptions options;
    options.stderr_file = err;
    test::PipedChild child(CORVANE_ASSET_PACKER, argv, options);
    // With its input closed, a child that reads stdin meets end of file instead of waiting.
    child.close_stdin();
    PackerRun run;
    // Output is read to its end before the wait: a child blocked on a full pipe could not exit.
    // The stderr file is read last, once the child has had its time to finish writing.
    run.stdout_text = child.read_all(60s);
    run.exit_code = child.wait_exit(60s).value_or(-1);
    run.stderr_text = test::read_file(err);
    return run;
}

// The name given here sets the packed.* file names and also the "packed:" prefix of the summary
// line that tests search for in stdout.
std::vector<std::string> pack_args(const fs::path& folder, const fs::path& out) {
    return {"--folder", folder.string(), "--out-dir",  out.string(),
            "--name",   "packed",        "--function", "packed_assets"};
}

TEST(AssetPacker, TheSameTreeGivesTheSameBytes) {
    test::TempDir scratch;
    const fs::path out = scratch / "out";
    PackerRun first = run_packer(scratch, pack_args(CORVANE_FIXTURE_ASSETS, out));
    ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
    // Both runs write to the same folder, so the first results must be held in memory before the
    // second run replaces them.
    std::vector<std::string> before;
    for (const char* name : {"packed.cpp", "packed.hpp", "packed.bin"})
        before.push_back(test::read_file(out / name));
    PackerRun second = run_packer(scratch, pack_args(CORVANE_FIXTURE_ASSETS, out));
    ASSERT_EQ(second.exit_code, 0) << second.stderr_text;
    int i = 0;
    for (const char* name : {"packed.cpp", "packed.hpp", "packed.bin"})
        EXPECT_EQ(test::read_file(out / name), before[i++]) << name;
    EXPECT_EQ(first.stdout_text, second.stdout_text);
    // Ten files below the folder, one of them hidden.
    EXPECT_NE(first.stdout_text.find("packed: 9 keys, "), std::string::npos) << first.stdout_text;
    EXPECT_NE(first.stdout_text.find("left out: /.hidden\n"), std::string::npos)
        << first.stdout_text;
}

// The blob is pulled in by the assembler, which no dependency list names: a compiler cache keyed on
// the preprocessed source would hand back the old object when an edit keeps every size. The code
// itself must change with the bytes.
TEST(AssetPacker, AnEditThatKeepsEverySizeChangesTheGeneratedCode) {
    test::TempDir scratch;
    const fs::path root = scratch / "tree";
    const fs::path out = scratch / "out";
    fs::create_directories(root);
    // Rewrites the tree's single file, packs the tree again and returns the generated source
    // without its comment lines.
    auto code_of = [&](const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the packer reads it.
        std::ofstream(root / "picture.png", std::ios::binary | std::ios::trunc) << bytes;
        PackerRun run = run_packer(scratch, pack_args(root, out));
        // EXPECT is needed here: ASSERT returns without a value, which a lambda returning a string
        // does not allow.
        EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
        // What a preprocessor keeps: every line but the comments.
        std::string code;
        std::istringstream lines(test::read_file(out / "packed.cpp"));
        // Dropping lines that begin with two slashes means that a digest written merely in a
        // comment would not count as a change.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("//", 0) != 0)
                code += line + "\n";
        return code;
    };
    // One changed byte: the same plain and stored sizes.
    const std::string before = code_of("\x89PNG\r\n\x1a\naaaa");
    const std::string after = code_of("\x89PNG\r\n\x1a\naaab");
    EXPECT_NE(before, after);
}

// A table of N generated keys, placed by the packer's search and read by the program's lookup.
TEST(AssetPacker, EveryKeyLandsOnItsOwnEntry) {
    for (std::size_t n : {1u, 2u, 5u, 200u, 1000u}) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back("/game-art/group-" + std::to_string(i % 9) + "/" + std::to_string(i) +
                           ".png");
        auto placed = place_tables(keys, {});
        ASSERT_TRUE(placed.has_value()) << n;
        // One pair serves up to five keys, rounded up: 1, 2 and 5 keys need 1 pair, 200 need 40
        // and 1000 need 200.
        EXPECT_EQ(placed->assets.pairs.size(), (n + 4) / 5) << n;

        std::vector<app_context::AssetEntry> entries(n);
        // slot_of maps a key's index in the input to its position in entries. If two keys shared a
        // slot, the later would overwrite the earlier and the lookup below would miss it.
        for (std::size_t i = 0; i < n; ++i)
            entries[placed->assets.slot_of[i]].key = keys[i];
        app_context::AssetTable table;
        // The table key and the pairs come from one placement result and belong together; the
        // lookup has to work with both.
        table.table_key = placed->table_key;
        table.pairs = placed->assets.pairs;
        table.entries = entries;
        for (std::size_t i = 0; i < n; ++i) {
            const app_context::AssetEntry* found = app_context::find_asset(table, keys[i]);
            ASSERT_NE(found, nullptr) << n << " " << keys[i];
            EXPECT_EQ(found, &entries[placed->assets.slot_of[i]]);
        }
        // The n entries are all filled, so there is no blank slot that could mark this path as
        // unknown.
        EXPECT_EQ(app_context::find_asset(table, "/game-art/missing.png"), nullptr);
    }
    std::vector<std::string> two_hundred(200);
    for (int i = 0; i < 200; ++i)
        two_hundred[i] = "/k" + std::to_string(i);
    // Keys of another shape but the same number give the same 40 pairs, so the count follows the
    // number of keys and not their text.
    EXPECT_EQ(place_tables(two_hundred, {})->assets.pairs.size(), 40u);
}

// Runs a table of trees and arguments that the packer has to turn down. A case prepares its tree
// in build, and line gives the error text expected for it.
TEST(AssetPacker, RefusesWhatMustNotBePacked) {
    const std::string kit = "window.kit = 1;\n";
    const std::string digest = sha256_hex(kit);
    struct Case {
        std::string name;
        // Builds the tree under `root`, returns extra arguments.
        std::function<std::vector<std::string>(const fs::path& root)> build;
        // A function and not a fixed string, because most messages contain the path of a scratch
        // folder that is created anew for the case.
        std::function<std::string(const fs::path& root)> line;
    };
    // Creates the parent folders too, so a case can name a nested path directly.
    auto file = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const std::vector<Case> cases = {
        {"symbolic link",
         [&](const fs::path& root) {
             file(root / "a.txt", "a");
             fs::create_directories(root / "sub");
             // The link lies one folder down, so the check has to reach below the root as well.
             fs::create_symlink("/etc/hostname", root / "sub" / "link");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "sub" / "link").string() +
                    ": not a regular file or folder";
         }},
        {"fifo",
         [&](const fs::path& root) {
             file(root / "a.txt", "a");
             // Opening a fifo for reading blocks until a writer appears, so it has to be
             // recognised by its type before it is opened.
             mkfifo((root / "pipe").c_str(), 0600);
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "pipe").string() + ": not a regular file or folder";
         }},
        {"name not UTF-8",
         [&](const fs::path& root) {
             file(root / "bad\xFF.txt", "a");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             // The byte FF cannot occur in UTF-8. The message shows it as U+FFFD, the bytes EF BF
             // BD, and so remains valid text itself.
             return "asset packer: " + root.string() + "/bad\xEF\xBF\xBD.txt: name not allowed";
         }},
        {"control character",
         [&](const fs::path& root) {
             file(root / "dir\nname" / "a.txt", "a");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             // The line feed is printed as a question mark, which keeps the message on one line.
             // The folder is reported, not the a.txt inside it.
             return "asset packer: " + root.string() + "/dir?name: name not allowed";
         }},
        {"backslash",
         [&](const fs::path& root) {
             file(root / "a\\b.txt", "a");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + root.string() + "/a\\b.txt: name not allowed";
         }},
        {"no file",
         [&](const fs::path& root) {
             // Neither an empty folder nor a hidden file yields a key, so this tree counts as
             // having no files.
             fs::create_directories(root / "empty-folder");
             file(root / ".only-hidden", "a");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) { return "asset packer: " + root.string() + " holds no files"; }},
        {"folder key and entry",
         [&](const fs::path& root) {
             file(root / "a.txt", "a");
             // Written beside the root, not in it, so the file can enter the table through --entry
             // alone and the clash is over the key.
             file(root.parent_path() / "elsewhere.txt", "b");
             return std::vector<std::string>{
                 "--entry", "/a.txt=" + (root.parent_path() / "elsewhere.txt").string()};
         },
         [](const fs::path&) { return std::string("asset packer: /a.txt given twice"); }},
        {"two entries",
         [&](const fs::path& root) {
             file(root / "a.txt", "a");
             file(root.parent_path() / "elsewhere.txt", "b");
             // The folder has no b.txt: the clash is between the two arguments, and naming the
             // same source twice does not excuse it.
             std::string e = "/b.txt=" + (root.parent_path() / "elsewhere.txt").string();
             return std::vector<std::string>{"--entry", e, "--entry", e};
         },
         [](const fs::path&) { return std::string("asset packer: /b.txt given twice"); }},
        {"pin with upper-case digits",
         [&](const fs::path& root) {
             std::string upper = digest;
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             file(root / "kit.js", kit);
             // The digest is right except for its letter case, so the line is refused for its
             // form, with a different message from that for a digest that does not match.
             file(root / "kit.js.sha256", upper + "  kit.js\n");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "kit.js.sha256").string() +
                    ": not a checksum line for kit.js";
         }},
        {"pin without final line feed",
         [&](const fs::path& root) {
             file(root / "kit.js", kit);
             // A full pin is the digest, two spaces, the file name and a line feed; here just the
             // line feed is left off.
             file(root / "kit.js.sha256", digest + "  kit.js");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "kit.js.sha256").string() +
                    ": not a checksum line for kit.js";
         }},
        {"pin naming another file",
         [&](const fs::path& root) {
             file(root / "kit.js", kit);
             file(root / "kit.js.sha256", digest + "  other.js\n");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "kit.js.sha256").string() +
                    ": not a checksum line for kit.js";
         }},
        {"pin beside no file",
         [&](const fs::path& root) {
             file(root / "a.txt", "a");
             // A pin whose file is gone is an error, so deleting or renaming a pinned file cannot
             // pass unnoticed.
             file(root / "kit.js.sha256", digest + "  kit.js\n");
             return std::vector<std::string>{};
         },
         [](const fs::path& root) {
             return "asset packer: " + (root / "kit.js.sha256").string() + ": kit.js is missing";
         }},
        {"pin of another digest",
         [&](const fs::path& root) {
             // The content has moved on while the pin still holds the old digest. The expected
             // message gives both values, the computed one first.
             file(root / "kit.js", kit + "// changed\n");
             file(root / "kit.js.sha256", digest + "  kit.js\n");
             return std::vector<std::string>{};
         },
         [&](const fs::path& root) {
             return "asset packer: " + (root / "kit.js.sha256").string() +
                    ": SHA-256 of kit.js is " + sha256_hex(kit + "// changed\n") +
                    ", the pin says " + digest;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for the case keeps earlier files out of its tree and ensures that "out"
        // does not exist before the run.
        test::TempDir scratch;
        const fs::path root = scratch / "tree";
        fs::create_directories(root);
        std::vector<std::string> args = pack_args(root, scratch / "out");
        for (const std::string& extra : c.build(root))
            args.push_back(extra);
        PackerRun run = run_packer(scratch, args);
        EXPECT_EQ(run.exit_code, 1);
        // Comparing the whole text also rules out any further message after the first.
        EXPECT_EQ(run.stderr_text, c.line(root) + "\n");
        EXPECT_FALSE(fs::exists(scratch / "out")) << "nothing is written";
    }
}

TEST(AssetPacker, PacksAGoodPinAndNamedEntries) {
    test::TempDir scratch;
    const std::string kit = "window.kit = 1;\n";
    scratch.write("tree/vendor/kit.js", kit);
    scratch.write("tree/vendor/kit.js.sha256", sha256_hex(kit) + "  kit.js\n");
    scratch.write("catalog.json", "{}");
    std::vector<std::string> args = pack_args(scratch / "tree", scratch / "out");
    args.insert(args.end(),
                {"--entry", "/workshop-upgrades.json=" + (scratch / "catalog.json").string()});
    PackerRun run = run_packer(scratch, args);
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    // The three keys are kit.js, its checksum file, which is packed as an asset too, and the named
    // entry from outside the tree.
    EXPECT_NE(run.stdout_text.find("packed: 3 keys, "), std::string::npos) << run.stdout_text;
    EXPECT_NE(test::read_file(scratch / "out" / "packed.cpp").find("\"/workshop-upgrades.json\""),
              std::string::npos);
}

}  // namespace
}  // namespace corvane::asset_packer
