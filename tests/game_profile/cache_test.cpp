// The cache's file operations in a temporary folder: capped reads of regular files only, atomic
// owner-only writes that leave nothing behind on failure, owner-only folders never followed
// through a link, and the cached tool export's digest checks.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "support/temp_dir.hpp"

namespace corvane::game_profile {
namespace {

namespace fs = std::filesystem;

// Checks file handling against a real file system, with a fresh temporary folder in the tests that
// touch files. The small helpers turn file state and results into plain values: lstat permission
// bits, one text per Result, and the names of leftover temporary files. Comparing that text checks
// success, content and the exact error at once. The cached export test writes its entries through
// the same save function that the earlier tests check, then asks the loader for them by digest.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The prefix keeps an empty file, which reads as "", apart from a failed read.
std::string outcome(const common::Result<std::string>& read) {
    return read ? *read : "error: " + read.error();
}

// A failure comes back as the bare error text, without the "error: " prefix of the other overload,
// so it compares directly with the error constants.
std::string outcome(const common::Result<void>& done) {
    return done ? "ok" : done.error();
}

// The folder must exist, because directory_iterator throws on a missing one.
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".profile-"))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(ReadProfileFile, RegularFilesUpToTheCap) {
    test::TempDir dir;
    // 8192 bytes is the cap itself, so this text must pass, and the same text with one "b" more,
    // 8193 bytes, must not.
    const std::string full(8192, 'a');
    const fs::path fifo = dir / "fifo";
    // A plain blocking open of a FIFO waits for a writer, so a reader without a guard against that
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path path;
        std::string expected;
    } rows[] = {
        {"exactly the cap", dir.write("full", full), full},
        {"one byte more", dir.write("over", full + "b"),
         "error: " + std::string(kFileExceedsLimit)},
        {"empty", dir.write("empty", ""), ""},
        {"missing", dir / "missing", "error: No such file or directory"},
        {"a folder", dir.path(), "error: not a regular file"},
        {"a FIFO without a writer", fifo, "error: not a regular file"},
        {"/dev/zero", "/dev/zero", "error: not a regular file"},
    };
    // The /dev/zero row never reaches an end, yet it expects the file type error and not the size
    // error: the type decides before the cap does.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(read_profile_file(row.path, kManifestCap)), row.expected);
    }
}

TEST(SaveProfileFile, WritesOwnerOnlyFilesByRename) {
    // One path is relative and the other names no file; both get the same refusal.
    EXPECT_EQ(outcome(save_profile_file("x.json", "x")), kInvalidCachePath);
    EXPECT_EQ(outcome(save_profile_file("/", "x")), kInvalidCachePath);

    test::TempDir dir;
    // The "cache" folder does not exist yet, so the first save has to create it, and its mode is
    // checked along with the file's.
    const fs::path target = dir / "cache/new.json";
    ASSERT_EQ(outcome(save_profile_file(target, "first")), "ok");
    EXPECT_EQ(test::read_file(target), "first");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(dir / "cache"), 0700u);

    // A reader holding the old file still reads it; a new open reads the new bytes.
    std::ifstream reader(target, std::ios::binary);
    ASSERT_EQ(outcome(save_profile_file(target, "second")), "ok");
    // The stream was opened before the second save but is read only now. Writing into the existing
    // file would have changed these bytes; a rename leaves the old inode alive for the open
    // reader.
    std::string held((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, "first");
    EXPECT_EQ(test::read_file(target), "second");
    EXPECT_TRUE(temporary_files(dir / "cache").empty());

    // A link at the target is replaced, its target untouched.
    const fs::path elsewhere = dir.write("elsewhere.json", "not yours");
    fs::create_symlink(elsewhere, dir / "cache/link.json");
    ASSERT_EQ(outcome(save_profile_file(dir / "cache/link.json", "mine")), "ok");
    // symlink_status looks at the entry itself. A check that follows links would pass even if the
    // link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "cache/link.json")));
    EXPECT_EQ(test::read_file(dir / "cache/link.json"), "mine");
    EXPECT_EQ(test::read_file(elsewhere), "not yours");

    // A non-empty folder at the target: the rename fails and nothing is left behind.
    dir.write("cache/taken.json/inside", "x");
    const std::string taken = outcome(save_profile_file(dir / "cache/taken.json", "bytes"));
    EXPECT_TRUE(taken.starts_with(kCouldNotSaveProfile)) << taken;
    // The text must be longer than the prefix, so a reason follows it, but the wording of that
    // reason is left open.
    EXPECT_GT(taken.size(), kCouldNotSaveProfile.size());
    EXPECT_TRUE(temporary_files(dir / "cache").empty());
}

TEST(SaveProfileFileDeathTest, AFileTooLargeLeavesTheOldFile) {
    // In this style the child runs the test binary again from the start, so it builds its own
    // folder and old file. The lowered limit and ignored signal stay in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const fs::path target = dir.write("cache/file.json", "old bytes");
    const auto write_four_kib = [&] {
        // Both soft and hard limit are 1024 bytes, so writing the 4096 bytes below has to fail
        // partway.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, whose
        // text is "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string result = outcome(save_profile_file(target, std::string(4096, 'x')));
        // EXPECT_EXIT matches its pattern against the child's stderr, so the findings are printed
        // there.
        std::fprintf(stderr, "%s; old: %s; temporary files: %zu\n", result.c_str(),
                     test::read_file(target).c_str(), temporary_files(dir / "cache").size());
        // _exit does not flush stdio buffers, so this must come first.
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(write_four_kib(), ::testing::ExitedWithCode(0),
                "^Could not save Game Profile locally: File too large; old: old bytes; "
                "temporary files: 0\n$");
}

TEST(RestrictProfileCacheAcl, OwnerOnlyFoldersNeverThroughALink) {
    // With mask 0 nothing is taken off the mode asked for at creation, and with 077 all group and
    // other bits are. The folders must end at 0700 either way.
    for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        test::TempDir dir;
        // The mask belongs to the whole process, so it is put back before the first assertion that
        // could leave the test.
        const mode_t previous = ::umask(mask);
        const auto restricted = restrict_profile_cache_acl(dir / "a/b/c");
        ::umask(previous);
        ASSERT_EQ(outcome(restricted), "ok");
        // Each level made on the way is checked, not just the last.
        for (const char* folder : {"a", "a/b", "a/b/c"})
            EXPECT_EQ(mode_of(dir / folder), 0700u) << folder;
    }
    test::TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "open"));
    ::chmod((dir / "open").c_str(), 0755);
    ASSERT_EQ(outcome(restrict_profile_cache_acl(dir / "open")), "ok");
    EXPECT_EQ(mode_of(dir / "open"), 0700u);

    fs::create_directory_symlink(dir / "open", dir / "link");
    // The linked folder is already at 0700, so the refusal is about the link itself.
    EXPECT_EQ(outcome(restrict_profile_cache_acl(dir / "link")),
              std::string(kCouldNotRestrictCache) + "Too many levels of symbolic links");
    // This file must exist before the next check, which uses it as a parent folder. Both cases
    // fail as creation errors, not as restriction errors.
    const std::string file = outcome(restrict_profile_cache_acl(dir.write("file", "x")));
    EXPECT_TRUE(file.starts_with(kCouldNotCreateCache)) << file;
    const std::string under_file = outcome(restrict_profile_cache_acl(dir / "file/sub"));
    EXPECT_TRUE(under_file.starts_with(kCouldNotCreateCache)) << under_file;
}

TEST(RestrictProfileCacheAcl, AFolderOfAnotherUserIsRefused) {
    // Giving a folder to another user takes root's rights. Root could also change that folder's
    // mode, so the refusal below rests on the owner and not on a permission error.
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run as root: a folder of another user cannot be made";
    test::TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "theirs"));
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(outcome(restrict_profile_cache_acl(dir / "theirs")),
              std::string(kCouldNotRestrictCache) + std::string(kNotOwnedByUser));
}

TEST(CachePaths, FromTheSerialsDigestAndCheckedTexts) {
    // The serial enters the path only as its digest, so its characters cannot add path parts.
    EXPECT_EQ(manifest_path("/root", "SIM123"),
              fs::path("/root/devices") / (sha256_hex("SIM123") + ".json"));
    EXPECT_EQ(snapshot_path("/root", "device-k", "d", kExportSuffix),
              fs::path("/root/accounts/device-k/d.export.json"));
    // Either letter case passes; length and alphabet are strict. The 63 letters plus "g" have the
    // right length, so the last character alone fails them.
    const struct {
        std::string text;
        bool hex64;
    } rows[] = {
        {std::string(64, 'a'), true},        {std::string(64, 'F'), true},
        {std::string(63, 'a'), false},       {std::string(65, 'a'), false},
        {std::string(63, 'a') + "g", false}, {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_hex64(row.text), row.hex64) << row.text;
}

TEST(LoadCachedToolExport, TheBytesOnlyUnderTheirOwnDigest) {
    test::TempDir dir;
    const std::string bytes = R"({"ExportVersion":3})";
    const std::string digest = sha256_hex(bytes);
    const std::string key = "device-" + std::string(64, '0');
    ASSERT_EQ(
        outcome(save_profile_file(snapshot_path(dir.path(), key, digest, kExportSuffix), bytes)),
        "ok");
    // The bytes are also stored under the upper-case name, so that row fails on the digest
    // comparison and not on a missing file.
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(
        outcome(save_profile_file(snapshot_path(dir.path(), key, upper, kExportSuffix), bytes)),
        "ok");
    // The file is named after the digest of "altered" but holds "changed", as if its content had
    // been swapped later.
    const std::string altered_digest = sha256_hex("altered");
    ASSERT_EQ(outcome(save_profile_file(
                  snapshot_path(dir.path(), key, altered_digest, kExportSuffix), "changed")),
              "ok");
    // One byte over the cap, under its correct digest, so size is the only reason to refuse it.
    const std::string big(kSnapshotCap + 1, ' ');
    const std::string big_digest = sha256_hex(big);
    ASSERT_EQ(
        outcome(save_profile_file(snapshot_path(dir.path(), key, big_digest, kExportSuffix), big)),
        "ok");
    const struct {
        const char* name;
        std::string digest;
        std::string expected;
    } rows[] = {
        {"the right digest", digest, bytes},
        {"63 characters", digest.substr(1), "error: " + std::string(kInvalidExportDigest)},
        {"a g", digest.substr(1) + "g", "error: " + std::string(kInvalidExportDigest)},
        {"altered after the store", altered_digest, "error: " + std::string(kExportDigestMismatch)},
        {"stored and asked for in upper case", upper,
         "error: " + std::string(kExportDigestMismatch)},
        {"too large", big_digest, "error: " + std::string(kFileExceedsLimit)},
        {"missing", sha256_hex("missing"), "error: No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Dropping the first digit gives 63 characters, and adding "g" makes 64 again, so each
        // malformed row breaks one rule.
        EXPECT_EQ(outcome(load_cached_tool_export(dir.path(), key, row.digest)), row.expected);
    }
}

}  // namespace
}  // namespace corvane::game_profile
