// The profile cache: a store whose 16 MiB save is already cached against reading that file and
// hashing it, the load of a cached realistic save against reading the same bytes in memory, and a
// prune with nothing to delete against listing its folders and reading the manifests.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "game_profile/cache.hpp"
#include "game_profile/cached_snapshot.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/realistic_save.hpp"

namespace {

using namespace corvane;
using namespace corvane::game_profile;
namespace fs = std::filesystem;

// A fresh cache root under the temporary folder, removed at the end of the row.
struct Root {
    fs::path path;
    // The process id and the object's address keep live roots apart. A later Root may get the same
    // address, so leftovers are removed first. The folder itself is not created here; whoever
    // writes to it directly has to make it.
    Root() {
        path =
            fs::temp_directory_path() / ("corvane-cache-bench-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(path);
    }
    ~Root() { fs::remove_all(path); }
};

// Shared by the profiles, the prune tree and the prune call, which must all name the same account
// folder.
const std::string account = "device-" + std::string(64, 'a');

// The hash is taken from `bytes`, so a caller must store the profile together with those same
// bytes.
GameProfile profile_of(const std::string& bytes) {
    GameProfile profile;
    profile.identity.account_key = account;
    profile.identity.scope = "device";
    profile.source = "save";
    profile.source_device = "SIM123";
    profile.acquired_at = "2026-10-09T08:15:30+00:00";
    profile.sha256 = sha256_hex(bytes);
    return profile;
}

const std::string& sixteen_mib() {
    static const std::string bytes = [] {
        std::string made(16u << 20, '\0');
        // Fills 16,777,216 bytes with a fixed pattern, the low byte of the shifted product: index
        // 0 gives 0 and index 1 gives 187. Every run gets the same content and so the same hash.
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<char>((i * 2654435761u) >> 13);
        return made;
    }();
    return bytes;
}

void BM_StoreUnchangedSave_16MiB(benchmark::State& state) {
    const Root root;
    const GameProfile profile = profile_of(sixteen_mib());
    // Puts the save in the cache before timing, so the timed stores below, with the same profile
    // and bytes, meet a file that is already there.
    if (!store_profile_snapshot(root.path, profile, sixteen_mib(), std::nullopt)) {
        state.SkipWithError("first store failed");
        return;
    }
    for (auto _ : state) {
        auto stored = store_profile_snapshot(root.path, profile, sixteen_mib(), std::nullopt);
        benchmark::DoNotOptimize(stored.has_value());
    }
    state.SetLabel("vs BM_Ref_ReadAndHash_16MiB");
}
BENCHMARK(BM_StoreUnchangedSave_16MiB)->Unit(benchmark::kMillisecond);

void BM_Ref_ReadAndHash_16MiB(benchmark::State& state) {
    const Root root;
    fs::create_directories(root.path);
    const fs::path file = root.path / "save.dat";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loop opens it.
    std::ofstream(file, std::ios::binary) << sixteen_mib();
    for (auto _ : state) {
        // A new stream and a new buffer on each pass, so opening, sizing and zero-filling count
        // towards the reference as well as the read and the hash.
        std::ifstream in(file, std::ios::binary);
        std::string bytes(fs::file_size(file), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(sha256_hex(bytes));
    }
}
BENCHMARK(BM_Ref_ReadAndHash_16MiB)->Unit(benchmark::kMillisecond);

// A realistic save of about 2.5 MB before compression, as playerInfo.dat holds it.
const std::string& realistic_cached_save() {
    static const std::string file = [] {
        // Works out the argument from two sample sizes, taking growth to be even. If size(1) were
        // 500,000 and each step added 1,000, the argument would be 2,000 + 1 = 2,001 and the save
        // 2,500,000 bytes. Division rounds down, so the result can fall short by less than one
        // step. The arithmetic is unsigned: size(1) must stay below 2,500,000 and the step above
        // zero.
        const std::size_t one = test::realistic_player_save(1).size();
        const std::size_t per_run = test::realistic_player_save(2).size() - one;
        return test::gzip_member(
            test::realistic_player_save(static_cast<int>((2'500'000 - one) / per_run) + 1));
    }();
    return file;
}

constexpr const char* acquired = "2026-10-09T08:15:30+00:00";

void BM_LoadCachedSnapshot_RealisticSave(benchmark::State& state) {
    const Root root;
    const auto profile = read_save_profile(realistic_cached_save(), "SIM123", acquired);
    // The order matters: `*profile` is reached only once the read has succeeded.
    if (!profile ||
        !store_profile_snapshot(root.path, *profile, realistic_cached_save(), std::nullopt)) {
        state.SkipWithError("the save could not be stored");
        return;
    }
    for (auto _ : state) {
        // Looks the snapshot up by device, so the name must equal the one given to
        // read_save_profile above.
        const CachedSnapshot loaded = load_cached_snapshot(root.path, "SIM123");
        // Checked on each pass, before `loaded.profile` is dereferenced. SkipWithError does not
        // leave the loop by itself, hence the break.
        if (loaded.outcome != CacheOutcome::snapshot) {
            state.SkipWithError("the cached snapshot did not load");
            break;
        }
        benchmark::DoNotOptimize(loaded.profile->cards.size());
    }
    state.SetLabel("vs BM_Ref_ReadSaveProfile_InMemory");
}
BENCHMARK(BM_LoadCachedSnapshot_RealisticSave)->Unit(benchmark::kMillisecond);

void BM_Ref_ReadSaveProfile_InMemory(benchmark::State& state) {
    // Builds the save ahead of the loop, so its generation and compression are not timed.
    const std::string& file = realistic_cached_save();
    for (auto _ : state) {
        auto profile = read_save_profile(file, "SIM123", acquired);
        benchmark::DoNotOptimize(profile.has_value());
    }
}
BENCHMARK(BM_Ref_ReadSaveProfile_InMemory)->Unit(benchmark::kMillisecond);

// 100 manifests of the account, each naming a data file and a tool export file (200 candidates),
// and 800 other entries in the account folder (temporary files): 1,000 entries, nothing to delete.
// (1,000 candidates with nothing to delete would need more than 100 manifests.)
void fill_prune_tree(const fs::path& root) {
    fs::create_directories(root / "devices");
    const fs::path folder = root / "accounts" / account;
    fs::create_directories(folder);
    for (int i = 0; i < 100; ++i) {
        Manifest manifest;
        manifest.device = "D" + std::to_string(i);
        manifest.account_key = account;
        // The hashes serve only as distinct names: they come from the index, while the files hold
        // just "x". The "e" prefix below keeps an export's hash apart from the data file's for the
        // same index.
        manifest.sha256 = sha256_hex(std::to_string(i));
        manifest.acquired_at = "2026-10-09T08:15:30+00:00";
        manifest.tool_export =
            ToolExport{sha256_hex("e" + std::to_string(i)), 1, 3, std::nullopt, "x"};
        std::ofstream(root / "devices" / (sha256_hex(manifest.device) + ".json"))
            << write_manifest_text(manifest);
        // Both names repeat the hashes in the manifest just written. That reference is what keeps
        // the files from being deleted; a name that differed would turn this into a prune with
        // work to do.
        std::ofstream(folder / (manifest.sha256 + ".dat")) << "x";
        std::ofstream(folder / (manifest.tool_export->sha256 + ".export.json")) << "x";
    }
    for (int i = 0; i < 800; ++i)
        std::ofstream(folder / (".profile-1-" + std::to_string(i) + ".tmp")) << "x";
}

void BM_PruneNothingToDelete(benchmark::State& state) {
    const Root root;
    fill_prune_tree(root.path);
    for (auto _ : state) {
        // Since nothing is deleted, every pass meets the same tree and it need not be rebuilt
        // between iterations.
        auto pruned = prune_profile_snapshots(root.path, account);
        if (!pruned) {
            state.SkipWithError(pruned.error().c_str());
            break;
        }
    }
    state.SetLabel("vs BM_Ref_ListAndReadManifests");
}
BENCHMARK(BM_PruneNothingToDelete)->Unit(benchmark::kMillisecond);

void BM_Ref_ListAndReadManifests(benchmark::State& state) {
    const Root root;
    fill_prune_tree(root.path);
    for (auto _ : state) {
        // Mixes the manifests' bytes with one for each successful stat. The sum means nothing by
        // itself; it gives DoNotOptimize a result that depends on all the work.
        std::size_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(root.path / "devices")) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes += std::string((std::istreambuf_iterator<char>(in)), {}).size();
        }
        struct stat info {};
        // One stat for each of the 1,000 entries; their contents are not read. Only the 100
        // manifests above are, and they are not parsed.
        for (const auto& entry : fs::directory_iterator(root.path / "accounts" / account))
            bytes += ::stat(entry.path().c_str(), &info) == 0 ? 1 : 0;
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Ref_ListAndReadManifests)->Unit(benchmark::kMillisecond);

}  // namespace
