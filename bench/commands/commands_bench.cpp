// The command layer over a real store: get_stats at 100,000 and 1,000,000 claims (the page polls it
// every 10 s), the moving-gem clean-up over 100,000 moving-gem claims, both backup file commands
// near the 32 MiB limit (time and peak memory), one dispatcher round trip inline and one as a
// task, patch_automation at its largest accepted text list and priorities, get_engine_status on a
// running engine with the time it holds the engine lock, get_game_profile with the mapping save's
// profile and get_game_tool_export of a 16 MiB cached export (both inline). Each is labelled with
// the reference it is compared with.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "automations/descriptors.hpp"
#include "commands/app_info.hpp"
#include "commands/dispatcher.hpp"
#include "common/clock.hpp"
#include "db/database.hpp"
#include "engine/automation_engine.hpp"
#include "engine/lifecycle.hpp"
#include "engine/registry.hpp"
#include "engine/status.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/service.hpp"
#include "game_profile/status.hpp"
#include "json/value.hpp"
#include "lib/application.hpp"
#include "support/automations/sized_automations.hpp"
#include "support/game_profile/idle_profile_service.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

// Throws if the folder cannot be cleared or made. Leftovers of an earlier run under the same name
// are deleted first, so two stores alive at once must not share a name.
fs::path scratch_folder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    fs::path folder = fs::path(base != nullptr ? base : "/tmp") / "corvane-bench" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Takes the place of a window so that Application can be built with no display; it reports that a
// window exists and ignores the calls made on it.
class NoWindow final : public platform::WindowControl {
public:
    void hide() override {}
    void focus() override {}
    bool has_window() const override { return true; }
    void request_exit(int) override {}
};

// Drops the event and reports success, so no command fails for want of a listener.
class NoEvents final : public platform::AppEventSink {
public:
    common::Result<void> emit(std::string_view, const nlohmann::json&) override { return {}; }
};

// Every dialog chooses the same path.
class FixedDialogs final : public platform::FileDialogs {
public:
    // The save dialog and the open dialog give the same path, which is how an import finds the
    // file that an export has just written.
    explicit FixedDialogs(fs::path path) : path_(std::move(path)) {}
    common::Result<platform::DialogOutcome> save(const platform::SaveRequest&) override {
        return platform::DialogOutcome::chosen(path_);
    }
    common::Result<platform::DialogOutcome> open_file(const platform::OpenRequest&) override {
        return platform::DialogOutcome::chosen(path_);
    }
    common::Result<platform::DialogOutcome> pick_folder(const platform::FolderRequest&) override {
        return platform::DialogOutcome::chosen(path_);
    }
    // Calls done before returning, so whatever waits for the message to be dismissed goes on at
    // once.
    void show_error_message(std::string, std::string, std::function<void()> done) override {
        done();
    }

private:
    fs::path path_;
};

// Carries the outcome of one command from the thread that replies to the thread that waits. It
// serves a single reply, because done_ is never cleared; call makes a new one each time.
class Reply final : public platform::ReplyTarget {
public:
    void deliver(common::Result<nlohmann::json> reply) override {
        std::lock_guard lock(mutex_);
        // Only success or failure is kept; the JSON itself is dropped, so the benchmarks check
        // that a command succeeded and not what it answered.
        ok_ = reply.has_value();
        done_ = true;
        changed_.notify_all();
    }
    // Returns without sleeping if deliver has already run, since the predicate looks at done_
    // first. There is no timeout: a command that never replies blocks the benchmark for good.
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        return ok_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool ok_ = false;
};

// A store file with claims written by plain SQL, and the program's dispatcher over it.
struct CommandStore {
    // Members are initialised in this order, and the constructor relies on it: the database opens
    // inside folder, the dialogs point into folder, and the dispatcher takes app and pool.
    fs::path folder;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<lib::Application> app;
    commands::BlockingPool pool;
    std::unique_ptr<commands::Dispatcher> dispatcher;

    explicit CommandStore(const std::string& name)
        : folder(scratch_folder(name)),
          database(db::open_database(folder / "vantor.db", common::system_clock()).value()),
          app(std::make_shared<lib::Application>(
              std::make_shared<NoWindow>(), std::make_shared<FixedDialogs>(folder / "backup.json"),
              std::make_shared<NoEvents>())),
          dispatcher(std::make_unique<commands::Dispatcher>(commands::command_table(), app, pool)) {
        // The commands and the direct SQL of add_claims and query share one Database, so rows
        // written here are what the commands read.
        app->services.db = database;
    }
    ~CommandStore() {
        // The dispatcher goes before the files it works on. The database member is still open
        // while the folder is deleted, which Linux permits; it closes once this body has ended.
        dispatcher.reset();
        fs::remove_all(folder);
    }

    // `count` claims, the automations taking turns, one every `spacing_s` seconds back from now.
    void add_claims(std::int64_t count, const char* only_automation, int spacing_s) {
        (void)database->run_holding_lock([&](sqlite3* connection) {
            // One transaction around the whole fill. Without it each insert would commit by
            // itself, and filling a store of a million claims would take far longer.
            sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            // SQLite works out the timestamp from the bound offset: with i = 2 and a spacing of 3
            // the modifier is "-6 seconds". Rows are therefore inserted newest first, and a higher
            // id means an older claim.
            sqlite3_prepare_v2(connection,
                               "INSERT INTO claims (timestamp, automation_name, gem_type, "
                               "template, x, y, confidence, dry_run, gem_amount) VALUES "
                               "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?1), ?2, 'gem', "
                               "'claim_button', 540, 1200, 0.93, 0, 5)",
                               -1, &insert, nullptr);
            const char* names[] = {"static_gem", "moving_gem", "claim_daily_gems",
                                   "claim_event_medals"};
            for (std::int64_t i = 0; i < count; ++i) {
                char offset[48];
                // The product is computed in 64 bits. A million claims 3 s apart reach back
                // 2,999,997 s, about 35 days; 100,000 claims 200 s apart reach back about 231
                // days.
                std::snprintf(offset, sizeof offset, "-%lld seconds",
                              static_cast<long long>(i * spacing_s));
                // SQLITE_TRANSIENT makes SQLite copy the text, which it needs because offset goes
                // out of scope with each pass of the loop.
                sqlite3_bind_text(insert, 1, offset, -1, SQLITE_TRANSIENT);
                // A null only_automation takes the four names in turn, so 100,000 claims give
                // 25,000 to each. SQLITE_STATIC is enough here: the names outlive the statement.
                sqlite3_bind_text(insert, 2,
                                  only_automation != nullptr ? only_automation : names[i % 4], -1,
                                  SQLITE_STATIC);
                sqlite3_step(insert);
                // A statement that has been stepped must be reset before new values can be bound
                // to it for the next row.
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
        });
    }

    // Sends one command through the dispatcher and blocks until its reply arrives, wherever the
    // command runs. False means either that the dispatcher refused the call or that the reply was
    // an error.
    bool call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto reply = std::make_shared<Reply>();
        // The reply is shared with the sender, so it stays alive for as long as either side still
        // needs it.
        platform::CommandCall made{name, std::move(args), platform::ReplySender(name, reply),
                                   nullptr};
        // A refused call returns here without waiting, because no reply can be counted on.
        if (!dispatcher->dispatch(std::move(made)))
            return false;
        return reply->wait();
    }

    // Runs plain SQL on the store's connection, stepping every row.
    void query(const char* sql) {
        (void)database->run_holding_lock([&](sqlite3* connection) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // Column numbers start at 0, so this is the second column and the SQL must select
                // at least two. Text is converted by its leading digits: a timestamp starting
                // "2026-" reads as 2026. The value only keeps the row read from being optimised
                // away.
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, 1));
            }
            sqlite3_finalize(statement);
        });
    }
};

// The process's peak resident memory since the last reset, in MiB (Linux /proc/self/status).
double peak_mib() {
    // The kernel gives the figure in kB after a six-character label: "VmHWM:  204800 kB" leaves "
    // 204800 kB", std::stod skips the blanks and stops at the unit, and 204800 / 1024 is 200 MiB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    // Reached when the line is absent, for example where /proc is not available.
    return 0;
}
void reset_peak() {
    // Writing 5 sets VmHWM back to the current resident size, so memory used before this call,
    // such as for filling the store, no longer counts towards the peak.
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Reads VmRSS, the memory resident now, in the same way and unit as peak_mib, so the two can be
// subtracted.
double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void BM_GetStats(benchmark::State& state) {
    CommandStore store("get-stats");
    // The fill happens before the timed loop and is not part of the result. At 3 s apart the
    // claims span about 3.5 days for 100,000 and about 35 days for 1,000,000.
    store.add_claims(state.range(0), nullptr, 3);
    for (auto _ : state) {
        if (!store.call("get_stats"))
            state.SkipWithError("get_stats failed");
    }
    // Names the reference run of the same size, so a change to the Arg values below needs a change
    // here too.
    state.SetLabel(state.range(0) == 100'000 ? "vs BM_Ref_GroupClaims/100000"
                                             : "vs BM_Ref_GroupClaims/1000000");
}
BENCHMARK(BM_GetStats)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor of the statistics: one grouping of every claim by automation, counts and gem sums.
void BM_Ref_GroupClaims(benchmark::State& state) {
    CommandStore store("group-claims");
    store.add_claims(state.range(0), nullptr, 3);
    for (auto _ : state) {
        // Runs on the benchmark's own thread straight on the connection; the dispatcher, the pool
        // and the reply are left out of the time.
        store.query(
            "SELECT automation_name, COUNT(*), COALESCE(SUM(gem_amount), 0) FROM claims "
            "GROUP BY automation_name");
    }
}
BENCHMARK(BM_Ref_GroupClaims)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// 100,000 moving-gem claims 200 s apart: every one read and compared, none deleted, so each
// iteration meets the same table.
void BM_CleanupMovingGems(benchmark::State& state) {
    CommandStore store("cleanup");
    // Naming one automation switches off the rotation of names, so all 100,000 rows are moving-gem
    // claims.
    store.add_claims(100'000, "moving_gem", 200);
    for (auto _ : state) {
        if (!store.call("cleanup_moving_gems"))
            state.SkipWithError("cleanup_moving_gems failed");
    }
    state.SetLabel("vs BM_Ref_ReadMovingGems");
}
BENCHMARK(BM_CleanupMovingGems)->Unit(benchmark::kMillisecond);

// The clean-up's read alone: id and timestamp of every moving-gem claim in time order.
void BM_Ref_ReadMovingGems(benchmark::State& state) {
    CommandStore store("read-moving");
    store.add_claims(100'000, "moving_gem", 200);
    for (auto _ : state) {
        // add_claims inserts newest first, so ascending time is the reverse of id order and the
        // sort is not satisfied by reading the rows as they were stored.
        store.query(
            "SELECT id, timestamp FROM claims WHERE automation_name = 'moving_gem' ORDER BY "
            "timestamp ASC");
    }
}
BENCHMARK(BM_Ref_ReadMovingGems)->Unit(benchmark::kMillisecond);

// Claims whose backup text is about 31 MiB (about 295 bytes each, pretty-printed).
constexpr std::int64_t kClaimsNear32MiB = 110'000;

void BM_ExportDatabaseToFileNear32MiB(benchmark::State& state) {
    CommandStore store("export-file");
    // 110,000 claims of about 295 bytes make 32,450,000 bytes, about 30.9 MiB, which stays below
    // the limit of 33,554,432 bytes. A longer claim record would need a smaller count.
    store.add_claims(kClaimsNear32MiB, nullptr, 3);
    // Taken once the store is filled and just before the peak is reset, so the difference reported
    // below is what the exports add to a loaded process.
    const double start = resident_mib();
    reset_peak();
    for (auto _ : state) {
        if (!store.call("export_database_to_file"))
            state.SkipWithError("export_database_to_file failed");
    }
    // The peak was reset once, before the loop, so this is the highest point over all iterations
    // and not that of a single export.
    state.counters["peak_mib"] = peak_mib();
    state.counters["peak_mib_over_start"] = peak_mib() - start;
    // Must be read while store is alive, as its destructor deletes the folder. The path is the one
    // that FixedDialogs returns.
    state.counters["file_mib"] =
        static_cast<double>(fs::file_size(store.folder / "backup.json")) / 1'048'576.0;
    // UseRealTime appends "/real_time" to a benchmark's registered name, hence the suffix in the
    // label.
    state.SetLabel("vs BM_Ref_WriteAndRename32MiB/real_time");
}
BENCHMARK(BM_ExportDatabaseToFileNear32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the same amount of bytes to a fresh file and renaming it into place.
void BM_Ref_WriteAndRename32MiB(benchmark::State& state) {
    const fs::path folder = scratch_folder("write-rename");
    // 32 << 20 is 33,554,432 bytes, built once outside the loop so that only writing and renaming
    // are timed.
    const std::string bytes(32u << 20, ' ');
    for (auto _ : state) {
        {
            // The inner scope closes the stream before the rename, so the buffered bytes are in
            // the file by the time it takes its final name.
            std::ofstream out(folder / "tmp", std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // Both names are in one folder and so on one file system, where a rename replaces the file
        // of the previous iteration without copying.
        fs::rename(folder / "tmp", folder / "backup.json");
    }
    // No CommandStore owns this folder, so it has to be removed by hand.
    fs::remove_all(folder);
}
BENCHMARK(BM_Ref_WriteAndRename32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportDatabaseFromFileNear32MiB(benchmark::State& state) {
    CommandStore store("import-file");
    store.add_claims(kClaimsNear32MiB, nullptr, 3);
    // Writes the file that the loop imports. It comes before the memory readings, so whatever the
    // export leaves resident is already part of start.
    if (!store.call("export_database_to_file")) {
        state.SkipWithError("the backup could not be written");
        return;
    }
    const double start = resident_mib();
    reset_peak();
    for (auto _ : state) {
        if (!store.call("import_database_from_file"))
            state.SkipWithError("import_database_from_file failed");
    }
    state.counters["peak_mib"] = peak_mib();
    state.counters["peak_mib_over_start"] = peak_mib() - start;
    state.counters["file_mib"] =
        static_cast<double>(fs::file_size(store.folder / "backup.json")) / 1'048'576.0;
    state.SetLabel("vs BM_Ref_ReadAndParseBackup/real_time");
}
BENCHMARK(BM_ImportDatabaseFromFileNear32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the same backup file and parsing it, without the store.
void BM_Ref_ReadAndParseBackup(benchmark::State& state) {
    CommandStore store("read-parse");
    store.add_claims(kClaimsNear32MiB, nullptr, 3);
    if (!store.call("export_database_to_file")) {
        state.SkipWithError("the backup could not be written");
        return;
    }
    for (auto _ : state) {
        // Opened anew in each iteration, so reading the file is timed together with parsing it.
        std::ifstream in(store.folder / "backup.json", std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the whole file is read.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        benchmark::DoNotOptimize(json::parse_json_value(text));
    }
}
BENCHMARK(BM_Ref_ReadAndParseBackup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DispatchInline(benchmark::State& state) {
    CommandStore store("inline");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.call("get_app_info"));
    state.SetLabel("vs BM_Ref_AppInfoBody");
}
BENCHMARK(BM_DispatchInline);

// Calls the command's function with no store, dispatcher or reply; what BM_DispatchInline takes
// beyond this is the cost of the round trip.
void BM_Ref_AppInfoBody(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(commands::get_app_info());
}
BENCHMARK(BM_Ref_AppInfoBody);

// A task through the pool: get_settings on an empty store (one short query), replied from a
// worker thread.
void BM_DispatchTask(benchmark::State& state) {
    // No claims are added, which keeps the query short and lets the hand-over between threads
    // dominate the time.
    CommandStore store("task");
    for (auto _ : state) {
        if (!store.call("get_settings"))
            state.SkipWithError("get_settings failed");
    }
    state.SetLabel("vs BM_Ref_HandOffToAThread/real_time");
}
// Google Benchmark goes by the CPU time of the calling thread unless told otherwise, and that
// thread sleeps in Reply::wait while the worker runs. Wall-clock time includes the worker's part.
BENCHMARK(BM_DispatchTask)->UseRealTime();

// The same query handed to one waiting thread and waited for: the least a task can cost.
void BM_Ref_HandOffToAThread(benchmark::State& state) {
    CommandStore store("handoff");
    std::mutex mutex;
    std::condition_variable changed;
    // asked counts requests and done counts finished ones, both guarded by mutex. In the first
    // iteration asked becomes 1, the worker sees 1 > 0, runs the query and sets done to 1, which
    // meets the target of 1.
    int asked = 0;
    int done = 0;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (int seen = 0;;) {
            // The predicate is tested before sleeping, so a request or a stop made before the
            // worker gets here is not missed.
            changed.wait(lock, [&] { return stop || asked > seen; });
            if (stop)
                return;
            ++seen;
            // The query runs without the mutex, so this mutex is not held while waiting for the
            // database's own lock.
            lock.unlock();
            store.query("SELECT key, value_json FROM settings ORDER BY key");
            lock.lock();
            ++done;
            // Both threads wait on one condition variable with different predicates; notify_all
            // lets each test its own.
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        const int target = ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return done >= target; });
    }
    {
        // By now the last request has been answered, so the worker is idle and stop ends it
        // without dropping work.
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    // Must come before the locals go out of scope: the worker uses the store and the mutex, and
    // destroying a thread that is still joinable ends the process.
    worker.join();
}
BENCHMARK(BM_Ref_HandOffToAThread)->UseRealTime();

// The workshop buyer's schema at the sizes the patch rules accept at most: a text list and
// priorities over 49 option names; the other automations of the registry at their real sizes.
json::Value workshop_bench_schema() {
    json::Value options = json::Value::array();
    // Gives "Upgrade 0" to "Upgrade 48", the names that the priorities benchmark uses as its keys.
    for (int index = 0; index < 49; ++index) {
        const std::string name = "Upgrade " + std::to_string(index);
        options.push_back(json::Value{{"value", name}, {"label", name}});
    }
    json::Value schema = json::Value::array();
    schema.push_back(json::Value{{"key", "attack_upgrades"},
                                 {"label", "Upgrades to buy"},
                                 {"type", "text_list"},
                                 {"value", ""},
                                 {"options", options}});
    schema.push_back(json::Value{{"key", "attack_priorities"},
                                 {"label", "Upgrade priorities"},
                                 {"type", "upgrade_priorities"},
                                 {"value", json::Value::object()},
                                 {"min", 1},
                                 {"max", 10},
                                 {"options", options}});
    return schema;
}

// The command store with the engine service over the sized automations; its thread body waits
// for running to clear.
struct EngineCommandStore : CommandStore {
    // The base is built first, so database and app are ready to be handed to the engine here.
    explicit EngineCommandStore(const std::string& name) : CommandStore(name) {
        auto config = resources::YamlValue::parse("{}");
        engine::EngineServices services{
            .app = std::make_shared<NoEngineEvents>(),
            .db = database,
            .clock = common::system_clock(),
            .thread_body =
                [](engine::EngineThreadHandles handles) {
                    // Does no automation work and looks at the flag about once a millisecond, so
                    // stopping waits only briefly and the status benchmark meets little
                    // competition for the engine lock.
                    while (handles.running->load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
        };
        app->services.engine = engine::share_engine(
            engine::build_engine(std::move(services), *config, [](const engine::RegistryParts&) {
                // Keeps the sized automations in their order and swaps only the one with the
                // matching id. If none has that id nothing is swapped, and the patch benchmarks
                // lose the settings they write to.
                auto list = test::sized_automations();
                for (auto& automation : list) {
                    if (automation->id() == "workshop_upgrades") {
                        // The replacement is made before the assignment destroys the old
                        // automation, whose id and description it reads.
                        automation = std::make_unique<test::SizedAutomation>(
                            automation->id(), automation->description(), workshop_bench_schema());
                    }
                }
                return list;
            }));
    }
    // Runs before the base destructor, so the engine is stopped while the dispatcher, the database
    // and the folder still exist. It is called for benchmarks that never started the engine as
    // well.
    ~EngineCommandStore() {
        if (auto engine = app->services.engine->lock())
            engine::stop_engine(**engine);
    }

    class NoEngineEvents final : public engine::EngineEventSink {
    public:
        common::Result<void> emit(std::string_view, const json::Value&) override { return {}; }
    };
};

// 4096 bytes of item names, 120-byte items separated by commas.
std::string text_list_of_4096_bytes() {
    std::string text;
    while (text.size() < 4096) {
        if (!text.empty())
            text += ',';
        // The last item is cut to fit. After 33 items of 120 bytes and 32 commas the text has 3992
        // bytes; one more comma makes 3993 and the 34th item gets the remaining 103, exactly 4096.
        text += std::string(std::min<std::size_t>(120, 4096 - text.size()), 'u');
    }
    return text;
}

void BM_PatchAutomationTextList4096(benchmark::State& state) {
    EngineCommandStore store("patch-text-list");
    const std::string text = text_list_of_4096_bytes();
    for (auto _ : state) {
        // The JSON arguments, with their copy of the text, are built inside the loop and so belong
        // to the measured time.
        if (!store.call("patch_automation",
                        {{"name", "workshop_upgrades"}, {"settings", {{"attack_upgrades", text}}}}))
            state.SkipWithError("patch_automation failed");
    }
    state.SetLabel("vs BM_DispatchInline");
}
BENCHMARK(BM_PatchAutomationTextList4096)->UseRealTime();

void BM_PatchAutomation48Priorities(benchmark::State& state) {
    EngineCommandStore store("patch-priorities");
    nlohmann::json priorities = nlohmann::json::object();
    // Priorities run through 1 to 10 and start again, within the schema's min and max: index 9
    // gets 10, index 10 gets 1 and index 47 gets 8.
    for (int index = 0; index < 48; ++index)
        priorities["Upgrade " + std::to_string(index)] = 1 + index % 10;
    for (auto _ : state) {
        if (!store.call("patch_automation", {{"name", "workshop_upgrades"},
                                             {"settings", {{"attack_priorities", priorities}}}}))
            state.SkipWithError("patch_automation failed");
    }
    state.SetLabel("vs BM_DispatchInline");
}
BENCHMARK(BM_PatchAutomation48Priorities)->UseRealTime();

// The reply's round trip, and apart from it the time the command holds the engine lock: the lock
// taken, the status made and the lock released, timed one by one.
void BM_GetEngineStatusRunning(benchmark::State& state) {
    EngineCommandStore store("engine-status");
    // The lock lives only as long as this if statement, so it is free again before the first
    // get_engine_status needs it.
    if (auto engine = store.app->services.engine->lock())
        engine::start_engine(**engine);
    for (auto _ : state) {
        if (!store.call("get_engine_status"))
            state.SkipWithError("get_engine_status failed");
    }
    // Measured after the timed loop, so these holds do not affect the benchmark's own time. The
    // mean is reported: 3 ms in total over 2000 holds would be 1.5 us.
    constexpr int holds = 2000;
    std::chrono::nanoseconds held{0};
    for (int index = 0; index < holds; ++index) {
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block ends before the second clock reading, so the release is counted,
            // along with any wait to get the lock.
            auto engine = store.app->services.engine->lock();
            benchmark::DoNotOptimize(engine::engine_status(**engine));
        }
        held += std::chrono::steady_clock::now() - start;
    }
    state.counters["lock_held_us"] =
        std::chrono::duration<double, std::micro>(held).count() / holds;
    state.SetLabel("vs BM_DispatchInline");
}
BENCHMARK(BM_GetEngineStatusRunning)->UseRealTime();

// The mapping save's profile, as the worker publishes it, on an idle profile service of the
// store's: get_game_profile through the dispatcher against the status written directly.
struct ProfileStore : CommandStore {
    explicit ProfileStore(const std::string& name) : CommandStore(name) {
        app->services.profiles = test::idle_profile_service(database, folder);
        auto profile = game_profile::read_save_profile(
            read_bytes(fs::path(CORVANE_PROFILE_FIXTURES) / "saves" / "mapping.dat"), "SIM123",
            "2026-03-01T12:00:00+00:00");
        if (!profile)
            throw std::runtime_error(profile.error());
        publish(std::move(*profile));
    }
    // Lets go of the profile service before the base destructor deletes the folder it was given.
    ~ProfileStore() { app->services.profiles.reset(); }

    void publish(game_profile::GameProfile profile) {
        // Held to the end of the function, so a reader that takes the lock sees the new snapshot
        // and both cleared flags together.
        auto state = game_profile::lock_profile_state(*app->services.profiles);
        // A published profile is const and is replaced whole, never edited. A reader that still
        // holds the previous pointer keeps a complete profile.
        state->snapshot = std::make_shared<const game_profile::GameProfile>(std::move(profile));
        state->refresh_requested = false;
        state->refreshing = false;
    }

    static std::string read_bytes(const fs::path& path) {
        // A file that cannot be opened gives an empty string and no error here; it is left to
        // read_save_profile to judge the bytes.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

void BM_GetGameProfile(benchmark::State& state) {
    ProfileStore store("profile-status");
    for (auto _ : state) {
        if (!store.call("get_game_profile"))
            state.SkipWithError("get_game_profile failed");
    }
    state.SetLabel("vs BM_Ref_WriteProfileStatus");
}
BENCHMARK(BM_GetGameProfile);

// Builds and writes the status on the calling thread, without the dispatcher or a reply, so the
// difference from BM_GetGameProfile is the cost of the command path.
void BM_Ref_WriteProfileStatus(benchmark::State& state) {
    ProfileStore store("profile-status-ref");
    for (auto _ : state) {
        benchmark::DoNotOptimize(game_profile::write_profile_status(
            game_profile::profile_status(*store.app->services.profiles)));
    }
}
BENCHMARK(BM_Ref_WriteProfileStatus);

// A cached tool export of 16 MiB, the most the cache reads, behind the mapping profile.
struct ToolExportStore : ProfileStore {
    explicit ToolExportStore(const std::string& name) : ProfileStore(name) {
        constexpr std::size_t size = 16u * 1024u * 1024u;
        std::string text = R"({"ExportVersion":3,"Padding":")";
        // The opening text is 30 bytes and the closing quote and brace take 2, so 16,777,184 bytes
        // of padding bring the whole to exactly 16,777,216.
        text.append(size - text.size() - 2, 'x');
        text += "\"}";
        // Copies the published profile, since the snapshot is const. The state lock is released at
        // the end of this statement, before publish takes it again.
        game_profile::GameProfile profile =
            *game_profile::lock_profile_state(*app->services.profiles)->snapshot;
        game_profile::ToolExport meta;
        // Hash and length are taken from the finished text, closing brace included, so they
        // describe the very bytes saved below.
        meta.sha256 = game_profile::sha256_hex(text);
        meta.bytes = text.size();
        meta.export_version = 3;
        meta.acquired_at = profile.acquired_at;
        // The file is on disk before a profile that mentions it is published, so no snapshot
        // refers to an export that is not there yet. Its path is derived from the account key and
        // the hash.
        const auto saved = game_profile::save_profile_file(
            game_profile::snapshot_path(app->services.profiles->root, profile.identity.account_key,
                                        meta.sha256, game_profile::kExportSuffix),
            text);
        if (!saved)
            throw std::runtime_error(saved.error());
        // meta is moved only now because the path above still needed its hash.
        profile.tool_export = std::move(meta);
        publish(std::move(profile));
    }
};

void BM_GetGameToolExport16MiB(benchmark::State& state) {
    ToolExportStore store("tool-export");
    for (auto _ : state) {
        if (!store.call("get_game_tool_export"))
            state.SkipWithError("get_game_tool_export failed");
    }
    state.SetLabel("vs BM_Ref_ReadToolExportAsJson16MiB");
}
BENCHMARK(BM_GetGameToolExport16MiB)->Unit(benchmark::kMillisecond);

void BM_Ref_ReadToolExportAsJson16MiB(benchmark::State& state) {
    ToolExportStore store("tool-export-ref");
    for (auto _ : state) {
        auto read = game_profile::read_snapshot_tool_export(*store.app->services.profiles);
        // Two cases are told apart: the read itself failed, or it succeeded and found no export.
        if (!read || !*read) {
            state.SkipWithError("no tool export");
            break;
        }
        // Moving the text into the JSON value spares a second copy of 16 MiB, which would
        // otherwise be counted in the reference.
        benchmark::DoNotOptimize(json::Value(std::move((*read)->text)));
    }
}
BENCHMARK(BM_Ref_ReadToolExportAsJson16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
