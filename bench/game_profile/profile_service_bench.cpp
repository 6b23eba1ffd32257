// The profile service: a status poll against writing the profile alone, a refresh step with an
// unchanged save against the hashing and manifest write it cannot avoid, and the snapshot's 16 MiB
// tool export against reading, hashing and checking the file.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "common/unicode.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/manifest.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/refresh.hpp"
#include "game_profile/service.hpp"
#include "game_profile/status.hpp"
#include "json/value.hpp"
#include "support/game_profile/fake_profile_link.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/realistic_save.hpp"
#include "test_paths.hpp"

namespace {

using namespace corvane;
using namespace corvane::game_profile;
namespace fs = std::filesystem;

// Times the profile service's steps on real files in a temporary data folder, beside rows that do
// the unavoidable part of the same work by hand. The service is started with a thread that ends at
// once; a row then sets the shared state under the service's lock, or calls the refresh step
// itself, so the measured work runs on the benchmark's thread. Rows declare the folder before the
// service, because locals are destroyed in reverse order and the folder deletes its files. Setup
// and the first refresh stay outside the timed loops.
constexpr const char* acquired = "2026-10-09T08:15:30+00:00";

// A fresh data folder with its store under the temporary folder, removed at the end of the row.
struct DataFolder {
    fs::path path;
    std::shared_ptr<db::Database> database;
    DataFolder() {
        // The process id and the object's address keep apart folders that exist at the same time,
        // in one process or in several.
        path = fs::temp_directory_path() /
               ("corvane-profile-bench-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        // Clears what an earlier process with the same id and address may have left, so the store
        // starts empty.
        fs::remove_all(path);
        fs::create_directories(path);
        auto opened = db::open_database(path / "corvane.db", common::system_clock());
        if (opened)
            database = *opened;
    }
    ~DataFolder() {
        // Lets go of this handle on the store before the files under it are deleted.
        database.reset();
        fs::remove_all(path);
    }
};

// A service whose worker never runs: the benchmark runs the steps.
std::shared_ptr<GameProfileService> idle_service(const DataFolder& folder,
                                                 const test::FakeProfileLink& link) {
    ProfileWorkerParts parts;
    // The starter is handed the worker's function and drops it. It still returns a real, joinable
    // thread, so its caller gets the kind of value it expects.
    parts.starter = [](std::function<void()>) -> common::Result<std::thread> {
        return std::thread([] {});
    };
    parts.link = link.link();
    return start_profile_worker(folder.database, folder.path, std::move(parts));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The string is sized first and filled by a single read; binary mode keeps the bytes as they
    // are on disk. A missing file makes file_size throw.
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

GameProfile mapping_profile() {
    const std::string save = read_bytes(fs::path(CORVANE_SAVE_FIXTURES) / "mapping.dat");
    auto profile = read_save_profile(save, "SIM123", acquired);
    // A save that cannot be read yields a default-constructed profile instead of an error.
    return profile ? *profile : GameProfile{};
}

void BM_StatusPoll_MappingProfile(benchmark::State& state) {
    const DataFolder folder;
    const test::FakeProfileLink link;
    const auto service = idle_service(folder, link);
    {
        // The lock lives only in this block, so it is released before the polls call into the
        // service.
        auto locked = lock_profile_state(*service);
        locked->snapshot = std::make_shared<const GameProfile>(mapping_profile());
        locked->refresh_requested = false;
    }
    for (auto _ : state) {
        // Covers the whole way from the shared state to the text; the reference row starts from a
        // profile it already holds, so the gap between them is the cost of the status around it.
        const std::string text =
            json::to_compact_text(write_profile_status(profile_status(*service)));
        benchmark::DoNotOptimize(text.size());
    }
    state.SetLabel("vs BM_Ref_WriteProfileAlone");
}
BENCHMARK(BM_StatusPoll_MappingProfile)->Unit(benchmark::kMicrosecond);

void BM_Ref_WriteProfileAlone(benchmark::State& state) {
    const GameProfile profile = mapping_profile();
    for (auto _ : state) {
        const std::string text = json::to_compact_text(write_profile(profile));
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_Ref_WriteProfileAlone)->Unit(benchmark::kMicrosecond);

// A realistic save whose file holds about 2.5 MB (stored without compression, so that the
// bytes hashed are those of a save of that size).
const std::string& unchanged_save() {
    static const std::string file = [] {
        const std::size_t one = test::realistic_player_save(1).size();
        const std::size_t per_run = test::realistic_player_save(2).size() - one;
        return test::gzip_member(
            test::realistic_player_save(static_cast<int>((2'500'000 - one) / per_run) + 1), 0);
    }();
    return file;
}

void BM_RefreshStep_UnchangedSave(benchmark::State& state) {
    const DataFolder folder;
    test::FakeProfileLink link;
    link.script_save({unchanged_save()});
    link.script_export({std::optional<std::string>()});
    // Stored before the service starts, and with the same device id that the other rows use.
    if (!db::set_setting(*folder.database, "adb_device", json::Value("SIM123"))) {
        state.SkipWithError("the device setting could not be stored");
        return;
    }
    const auto service = idle_service(folder, link);
    // Run before the loop, so that the timed passes meet a save that has been seen already.
    refresh_profile_step(*service);  // the first pass parses and stores
    if (!profile_status(*service).profile) {
        state.SkipWithError("the first refresh published no profile");
        return;
    }
    for (auto _ : state) {
        {
            // The request is raised again for each pass. The inner block gives the lock back
            // before the step runs on this same thread.
            auto locked = lock_profile_state(*service);
            locked->refresh_requested = true;
        }
        refresh_profile_step(*service);
    }
    // Looked at after the loop, so the check adds nothing to the timed passes.
    if (profile_status(*service).error)
        state.SkipWithError(profile_status(*service).error->c_str());
    state.SetLabel("vs BM_Ref_TwoHashesAndAManifest");
}
BENCHMARK(BM_RefreshStep_UnchangedSave)->Unit(benchmark::kMillisecond);

void BM_Ref_TwoHashesAndAManifest(benchmark::State& state) {
    const DataFolder folder;
    const GameProfile profile = mapping_profile();
    Manifest manifest;
    manifest.device = "SIM123";
    manifest.account_key = profile.identity.account_key;
    manifest.sha256 = sha256_hex(unchanged_save());
    manifest.acquired_at = acquired;
    const fs::path path = manifest_path(folder.path / "game-profiles", "SIM123");
    for (auto _ : state) {
        // The file is hashed twice in each pass, on purpose: the two calls stand for two separate
        // hashes of the save, and merging them would halve the reference.
        benchmark::DoNotOptimize(sha256_hex(unchanged_save()));
        benchmark::DoNotOptimize(sha256_hex(unchanged_save()));
        const auto saved = save_profile_file(path, write_manifest_text(manifest));
        benchmark::DoNotOptimize(saved.has_value());
    }
}
BENCHMARK(BM_Ref_TwoHashesAndAManifest)->Unit(benchmark::kMillisecond);

// 16 MiB of UTF-8 text with a two-byte character in every line.
const std::string& large_export() {
    static const std::string text = [] {
        std::string made;
        made.reserve(16u << 20);
        // A line is 58 bytes, less than the 64 kept free, so an append cannot pass 16 MiB. The
        // loop stops after 289,262 lines at 16,777,196 bytes, and the resize below adds 20 spaces
        // to land on exactly 16,777,216.
        while (made.size() + 64 <= (16u << 20))
            made += "{\"ExportVersion\":3,\"Name\":\"Caf\xC3\xA9 tower\",\"Wave\":123456789}\n";
        made.resize(16u << 20, ' ');
        return made;
    }();
    return text;
}

void BM_ReadSnapshotToolExport_16MiB(benchmark::State& state) {
    const DataFolder folder;
    const test::FakeProfileLink link;
    const auto service = idle_service(folder, link);
    GameProfile profile = mapping_profile();
    // Digest and size are taken from the very text written below. The digest also forms part of
    // the file's path, so this must be set before the path is built.
    profile.tool_export =
        ToolExport{sha256_hex(large_export()), large_export().size(), 3, std::nullopt, acquired};
    if (!save_profile_file(snapshot_path(service->root, profile.identity.account_key,
                                         profile.tool_export->sha256, kExportSuffix),
                           large_export())) {
        state.SkipWithError("the export could not be written");
        return;
    }
    {
        // The snapshot is published after the file is written, so the export it names already
        // exists when the loop asks for it.
        auto locked = lock_profile_state(*service);
        locked->snapshot = std::make_shared<const GameProfile>(profile);
    }
    for (auto _ : state) {
        const auto read = read_snapshot_tool_export(*service);
        // Two layers are tested: the read itself may fail, or it may succeed and hold no export.
        // Either one ends the row.
        if (!read || !*read) {
            state.SkipWithError("no export read");
            break;
        }
        benchmark::DoNotOptimize((*read)->text.size());
    }
    state.SetLabel("vs BM_Ref_ReadHashAndCheck_16MiB");
}
BENCHMARK(BM_ReadSnapshotToolExport_16MiB)->Unit(benchmark::kMillisecond);

void BM_Ref_ReadHashAndCheck_16MiB(benchmark::State& state) {
    const DataFolder folder;
    const fs::path file = folder.path / "export.json";
    // The temporary stream closes at the end of the statement, so the bytes are flushed before the
    // first read asks for the file's size.
    std::ofstream(file, std::ios::binary) << large_export();
    for (auto _ : state) {
        const std::string bytes = read_bytes(file);
        benchmark::DoNotOptimize(sha256_hex(bytes));
        benchmark::DoNotOptimize(common::is_valid_utf8(bytes));
    }
}
BENCHMARK(BM_Ref_ReadHashAndCheck_16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
