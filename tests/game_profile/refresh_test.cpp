// One pass of the profile worker over a scripted device link, the real readers and a real cache:
// what each answer of the device and each change meanwhile leaves in the state.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_capture.hpp"
#include "common/utc_time.hpp"
#include "game_profile/cache.hpp"
#include "game_profile/export/identity.hpp"
#include "game_profile/export/save_profile.hpp"
#include "game_profile/export/tool_export.hpp"
#include "game_profile/refresh.hpp"
#include "game_profile/status.hpp"
#include "json/value.hpp"
#include "profile_fixture.hpp"

namespace corvane::game_profile {
namespace {

using namespace std::chrono_literals;
using testing::fixture_export;
using testing::fixture_save;
using testing::ProfileFixture;

// The link is scripted to fail with this text; the test checks that it reaches the state
// unchanged.
const std::string no_devices =
    "No ADB devices found. Connect a USB device with debugging enabled, or enter an IP:port in "
    "ADB Device settings.";
const std::string multiple_devices =
    "Multiple ADB devices found. Set ADB Device to the USB serial or IP:port of the device you "
    "want to use.";
const std::string save_not_found =
    "Save file not found at /sdcard/Android/data/com.TechTreeGames.TheTower/files/playerInfo.dat";

// A wall time of 08:15 UTC plus the given offset: `at(30, 250)` is 08:15:30.250. It differs from
// the 08:00 default of `profile_of`, so a profile read in the pass can be told from one prepared
// by the test.
common::WallTime at(int seconds, int millis = 0) {
    using namespace std::chrono;
    return sys_days{year{2026} / 10 / 9} + hours{8} + minutes{15} + std::chrono::seconds{seconds} +
           milliseconds{millis};
}

std::string gz() {
    return fixture_save("full.dat");
}
// Half the file still starts with the gzip magic, so it counts as a gzip save that fails to read
// and not as an encrypted one.
std::string truncated_gz() {
    std::string bytes = gz();
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Comparing the written JSON covers every field the writer emits in one check and shows a readable
// difference.
std::string text_of(const GameProfile& profile) {
    return json::to_compact_text(write_profile(profile));
}

// Goes through the real reader, so expected profiles follow its rules. The save must parse,
// because the result is dereferenced after the check.
GameProfile profile_of(const std::string& save,
                       const char* acquired_at = "2026-10-09T08:00:00+00:00") {
    auto profile = read_save_profile(save, "SIM123", acquired_at);
    EXPECT_TRUE(profile) << profile.error();
    return *profile;
}

// Stands in for an earlier successful pass. It needs a started service, and it replaces the shared
// snapshot as a whole under the state lock, since the profile it points to is const.
void set_snapshot(ProfileFixture& fixture, GameProfile profile) {
    auto state = lock_profile_state(*fixture.service);
    state->snapshot = std::make_shared<const GameProfile>(std::move(profile));
}

// The metadata of a good export, used as the record that an earlier profile carries.
ToolExport export_record() {
    return *read_tool_export_meta(fixture_export("mapping-export.json"),
                                  "2026-10-09T08:00:00+00:00");
}

TEST(RefreshProfileStep, NothingDueWaitsASecondOrUntilARequest) {
    ProfileFixture fixture;
    fixture.set_device("SIM123");
    GameProfileService& service = fixture.start();
    {
        auto state = lock_profile_state(service);
        // A newly started service is due at once, so the request is cleared and the due time moved
        // well past the one-second wait.
        state->refresh_requested = false;
        state->next_due = fixture.clock()->now_mono() + 60s;
    }
    const common::MonoTime before = fixture.clock()->now_mono();
    refresh_profile_step(service);
    // The fake clock moves itself forward through waits here, so its change is the exact length
    // the step asked to wait.
    EXPECT_EQ(fixture.clock()->now_mono() - before, 1s);
    EXPECT_TRUE(fixture.link.calls().empty());

    // With the clock standing still the wait cannot run out, and only the request can end it. If
    // the request failed to wake the step, the join would hang.
    fixture.clock()->set_auto_advance(false);
    std::thread step([&] { refresh_profile_step(service); });
    // Real time for the thread to reach its wait. A request made earlier would be found at the
    // start of the step, which would then run a pass and call the link.
    std::this_thread::sleep_for(20ms);
    request_profile_refresh(service);
    step.join();
    EXPECT_EQ(fixture.clock()->now_mono() - before, 1s);
    EXPECT_TRUE(fixture.link.calls().empty());
    // The woken step returns without doing the pass and leaves the request set for the next step.
    EXPECT_TRUE(fixture.state().refresh_requested);
}

TEST(RefreshProfileStep, TheDeviceChoice) {
    {
        SCOPED_TRACE("resolve fails");
        ProfileFixture fixture;
        fixture.set_device("SIM123");
        GameProfileService& service = fixture.start();
        // With no serial there is no cache to look up, so the pass ends with the link's text and
        // no cache load.
        fixture.link.script_resolve({common::fail(no_devices)});
        refresh_profile_step(service);
        const GameProfileState state = fixture.state();
        EXPECT_EQ(state.last_error, no_devices);
        EXPECT_FALSE(state.refreshing);
        EXPECT_EQ(fixture.readers->loads(), 0);
        EXPECT_EQ(fixture.link.calls(), std::vector<std::string>{"resolve(SIM123)"});
    }
    {
        SCOPED_TRACE("a reset inside resolve");
        ProfileFixture fixture;
        fixture.set_device("SIM123");
        GameProfileService& service = fixture.start();
        // The reset lands in the middle of the first resolve, after the step has begun under the
        // old generation.
        fixture.link.on_call("resolve", 1, [&] { reset_profile_device(service); });
        refresh_profile_step(service);
        const GameProfileState state = fixture.state();
        // The generation went from 0 to 1 during the step, so its result is dropped: no error, no
        // attempt time and no pull. The request set by the reset survives for the next step.
        EXPECT_EQ(state.generation, 1u);
        EXPECT_TRUE(state.refresh_requested);
        EXPECT_FALSE(state.refreshing);
        EXPECT_FALSE(state.last_error);
        EXPECT_FALSE(state.last_attempt_at);
        EXPECT_EQ(fixture.readers->loads(), 0);
        EXPECT_EQ(fixture.link.count("pull_save"), 0);
    }
}

TEST(RefreshProfileStep, TheCacheIsShownWhileTheSaveIsCopied) {
    enum class Cache { none, invalid, profile };
    // The three cases differ only in what lies on disk before the step: nothing, a broken manifest
    // or a stored profile.
    for (const Cache cache : {Cache::none, Cache::invalid, Cache::profile}) {
        SCOPED_TRACE(static_cast<int>(cache));
        ProfileFixture fixture;
        fixture.set_device("SIM123");
        GameProfileService& service = fixture.start();
        const GameProfile cached = profile_of(gz());
        if (cache == Cache::profile) {
            ASSERT_TRUE(store_profile_snapshot(service.root, cached, gz(), std::nullopt));
        }
        if (cache == Cache::invalid) {
            // A lone brace is not complete JSON, so the manifest exists but cannot be parsed.
            ASSERT_TRUE(save_profile_file(manifest_path(service.root, "SIM123"), "{"));
        }
        fixture.link.script_save({gz()});
        // An empty optional means that the device has no export, which is an answer and not a
        // failed pull.
        fixture.link.script_export({std::optional<std::string>()});
        // Blocks the first save pull until `release()`, so the test can look at the state after
        // the cache load and before the new save arrives.
        fixture.link.hold("pull_save", 1);
        // Set up before the thread starts, so that the warning from the cache load is not missed.
        common::LogCapture capture;
        std::thread step([&] { refresh_profile_step(service); });
        ASSERT_TRUE(fixture.link.wait_held());
        const GameProfileStatus status = profile_status(service);
        EXPECT_EQ(status.status, "refreshing");
        const auto warnings = capture.lines_of(kCacheLogTarget);
        // A bad cache is logged once and then treated like a missing one; it does not end the
        // pass.
        if (cache == Cache::invalid) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].level, common::LogLevel::warn);
            EXPECT_EQ(warnings[0].message, "Ignoring an invalid local Game Profile cache");
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        if (cache == Cache::profile) {
            ASSERT_TRUE(status.profile);
            EXPECT_EQ(text_of(*status.profile), text_of(cached));
        } else {
            EXPECT_FALSE(status.profile);
        }
        fixture.link.release();
        step.join();
        // Whatever the cache held, the pulled save ends the pass in the same way.
        EXPECT_EQ(profile_status(service).status, "ready");
    }
}

// `arrange` runs on a started service before the step and `check` after it. An empty `device`
// leaves the setting unstored, which selects the automatic choice, and `root_is_a_file` makes the
// cache folder impossible to create.
struct Row {
    const char* name;
    std::function<void(ProfileFixture&)> arrange;
    std::function<void(ProfileFixture&)> check;
    const char* device = "SIM123";
    bool root_is_a_file = false;
};

TEST(RefreshProfileStep, OutcomesOfOnePass) {
    // The inner lambda keeps its own copy of the text because it is called long after this call
    // has returned.
    const auto error_is = [](std::string expected) {
        return [expected](ProfileFixture& f) {
            const GameProfileState state = f.state();
            EXPECT_EQ(state.last_error, expected);
            EXPECT_FALSE(state.refreshing);
        };
    };
    const auto no_export = [](ProfileFixture& f) {
        f.link.script_export({std::optional<std::string>()});
    };
    const std::vector<Row> rows = {
        {"a gzip save, no export",
         [&](ProfileFixture& f) {
             // The milliseconds are there to show that a fraction of a second reaches the stored
             // time; the next row, at a whole second, has none.
             f.clock()->set_wall(at(30, 250));
             f.link.script_save({gz()});
             no_export(f);
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             EXPECT_EQ(text_of(*state.snapshot),
                       text_of(profile_of(gz(), "2026-10-09T08:15:30.250+00:00")));
             EXPECT_EQ(state.last_attempt_at, "2026-10-09T08:15:30.250+00:00");
             EXPECT_FALSE(state.last_error);
             // The next pass is due two minutes after this one, counted on the monotonic clock, so
             // setting the wall clock does not shift it.
             EXPECT_EQ(state.next_due, f.clock()->now_mono() + 120s);
             ASSERT_EQ(f.readers->store_calls().size(), 1u);
             EXPECT_EQ(f.readers->store_calls()[0].data, gz());
             EXPECT_FALSE(f.readers->store_calls()[0].export_bytes);
             // A configured serial is resolved once. The automatic choice is resolved again at the
             // end, as the rows with an empty device show.
             EXPECT_EQ(f.link.calls(),
                       (std::vector<std::string>{"resolve(SIM123)", "pull_save(SIM123)",
                                                 "pull_export(SIM123)"}));
         }},
        {"the same bytes again",
         [&](ProfileFixture& f) {
             f.link.script_save({gz()});
             no_export(f);
             // The first pass is part of the arrangement, so the counts seen by the check cover
             // two passes.
             refresh_profile_step(*f.service);
             request_profile_refresh(*f.service);
             f.clock()->set_wall(at(30));
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             EXPECT_EQ(state.snapshot->acquired_at, "2026-10-09T08:15:30+00:00");
             EXPECT_EQ(text_of(*state.snapshot),
                       text_of(profile_of(gz(), "2026-10-09T08:15:30+00:00")));
             // The second pull brought the same bytes, so the save is not parsed again: the
             // existing profile gets the new time and is stored a second time.
             EXPECT_EQ(f.readers->saves(), 1);
             EXPECT_EQ(f.readers->store_calls().size(), 2u);
         }},
        {"a save that is not gzip data, no export",
         [&](ProfileFixture& f) {
             // Without the gzip magic the save is taken as encrypted, and the status then asks for
             // a tool export in its place.
             f.link.script_save({std::string("PK\x03\x04 zipped", 10)});
             no_export(f);
         },
         [](ProfileFixture& f) {
             EXPECT_EQ(f.state().last_error, ENCRYPTED_SAVE_NOTICE);
             EXPECT_TRUE(profile_status(*f.service).needs_tool_export);
         }},
        {"no save, no export",
         [&](ProfileFixture& f) {
             // When the device has neither file, the error of the save pull is the one reported.
             f.link.script_save({common::fail(save_not_found)});
             no_export(f);
         },
         error_is(save_not_found)},
        {"no save, the export pull fails",
         [&](ProfileFixture& f) {
             // When both pulls fail, the error of the export replaces that of the save.
             f.link.script_save({common::fail(save_not_found)});
             f.link.script_export({common::fail("adb: error: export")});
         },
         error_is("adb: error: export")},
        {"no save, a tool export",
         [&](ProfileFixture& f) {
             // A tool export can make a profile without any save.
             f.link.script_save({common::fail(save_not_found)});
             f.link.script_export(
                 {std::optional<std::string>(fixture_export("mapping-export.json"))});
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot) << state.last_error.value_or("");
             EXPECT_EQ(state.snapshot->source, "tool_export");
             ASSERT_EQ(f.readers->store_calls().size(), 1u);
             const auto call = f.readers->store_calls()[0];
             // With no save, the export is the profile's own data, so the store receives the same
             // bytes in both places.
             EXPECT_EQ(call.data, fixture_export("mapping-export.json"));
             EXPECT_EQ(call.export_bytes, fixture_export("mapping-export.json"));
         }},
        {"a gzip save failing to parse twice, no snapshot",
         [&](ProfileFixture& f) {
             // A single scripted answer serves repeated pulls, so the retry gets the same half
             // file.
             f.link.script_save({truncated_gz()});
             no_export(f);
         },
         [](ProfileFixture& f) {
             EXPECT_EQ(f.state().last_error,
                       "Could not read a complete game save: Save gzip stream is incomplete or "
                       "corrupt.");
             EXPECT_EQ(f.readers->saves(), 2);
             EXPECT_EQ(f.link.count("pull_save"), 2);
             // One retry after a pause of 250 ms, which gives a save caught while being written
             // time to be finished.
             EXPECT_EQ(f.clock()->slept(), 250ms);
         }},
        {"a gzip save failing to parse twice, with a snapshot",
         [&](ProfileFixture& f) {
             // The snapshot is in place before the pass begins, and that adds the closing sentence
             // about the previous snapshot to the error.
             set_snapshot(f, profile_of(fixture_save("mapping.dat")));
             f.link.script_save({truncated_gz()});
             no_export(f);
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             EXPECT_EQ(state.last_error,
                       "Could not read a complete game save: Save gzip stream is incomplete or "
                       "corrupt. The previous snapshot is retained.");
             EXPECT_TRUE(state.snapshot);
         }},
        {"an incomplete export twice",
         [&](ProfileFixture& f) {
             f.link.script_save({common::fail(save_not_found)});
             // JSON that ends early is handled like a save caught in mid-write, and the message
             // advises trying again.
             f.link.script_export({std::optional<std::string>("{\"ExportVersion\":")});
         },
         error_is("Could not read a complete game save: The tool export is not complete JSON. "
                  "Try again after the game exports.")},
        {"a snapshot from the cache in this pass, two failed parses",
         [&](ProfileFixture& f) {
             // This time the snapshot arrives from the cache during the pass. It is kept, but the
             // message does not speak of a previous one, since there was none when the pass began.
             ASSERT_TRUE(
                 store_profile_snapshot(f.service->root, profile_of(gz()), gz(), std::nullopt));
             f.link.script_save({truncated_gz()});
             no_export(f);
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             EXPECT_EQ(state.last_error,
                       "Could not read a complete game save: Save gzip stream is incomplete or "
                       "corrupt.");
             EXPECT_TRUE(state.snapshot);
             EXPECT_EQ(f.readers->loads(), 1);
         }},
        {"an export without ExportVersion beside a save; the previous profile's record",
         [&](ProfileFixture& f) {
             GameProfile previous = profile_of(gz());
             // A hash that differs from the pulled save's makes the bytes count as new, so the
             // save is parsed and the earlier export record has to be carried over explicitly.
             previous.sha256 = std::string(64, '0');
             previous.tool_export = export_record();
             set_snapshot(f, previous);
             f.link.script_save({gz()});
             f.link.script_export({std::optional<std::string>(fixture_export("no-version.json"))});
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             EXPECT_EQ(state.snapshot->sha256, sha256_hex(gz()));
             // A bad export does not spoil a good save: the error is noted in the new profile,
             // which keeps the previous record of the same account.
             EXPECT_EQ(state.snapshot->tool_export_error, "The tool export has no ExportVersion");
             ASSERT_TRUE(state.snapshot->tool_export);
             EXPECT_EQ(state.snapshot->tool_export->sha256, export_record().sha256);
             ASSERT_EQ(f.readers->store_calls().size(), 1u);
             // Only the record is carried over; the rejected bytes are not handed to the store.
             EXPECT_FALSE(f.readers->store_calls()[0].export_bytes);
         }},
        {"an export without ExportVersion beside a save; the previous profile another account's",
         [&](ProfileFixture& f) {
             GameProfile previous = profile_of(gz());
             previous.sha256 = std::string(64, '0');
             // The one difference from the row above is the account, and it is enough to drop the
             // earlier export record, so one account's export is not shown with another's save.
             previous.identity.account_key = "device-" + std::string(64, 'b');
             previous.tool_export = export_record();
             set_snapshot(f, previous);
             f.link.script_save({gz()});
             f.link.script_export({std::optional<std::string>(fixture_export("no-version.json"))});
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             EXPECT_EQ(state.snapshot->tool_export_error, "The tool export has no ExportVersion");
             EXPECT_FALSE(state.snapshot->tool_export);
         }},
        {"the export pull fails after a good save",
         [&](ProfileFixture& f) {
             GameProfile previous = profile_of(gz());
             previous.tool_export = export_record();
             set_snapshot(f, previous);
             f.link.script_save({gz()});
             // A failed pull is treated like an unusable export: its text goes into the profile,
             // beside the record kept from before.
             f.link.script_export({common::fail("adb: error: export")});
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             EXPECT_EQ(state.snapshot->tool_export_error, "adb: error: export");
             ASSERT_TRUE(state.snapshot->tool_export);
             EXPECT_EQ(state.snapshot->tool_export->sha256, export_record().sha256);
         }},
        {"a save and its export",
         [&](ProfileFixture& f) {
             // A save and an export that belong together, so the export is accepted, recorded
             // without error and passed to the store.
             f.link.script_save({fixture_save("mapping.dat")});
             f.link.script_export(
                 {std::optional<std::string>(fixture_export("mapping-export.json"))});
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.snapshot);
             ASSERT_TRUE(state.snapshot->tool_export);
             EXPECT_FALSE(state.snapshot->tool_export_error);
             EXPECT_EQ(state.snapshot->tool_export->export_version, std::optional<std::int64_t>(3));
             ASSERT_EQ(f.readers->store_calls().size(), 1u);
             EXPECT_EQ(f.readers->store_calls()[0].export_bytes,
                       fixture_export("mapping-export.json"));
         }},
        {"the automatic choice finds several devices at the commit",
         [&](ProfileFixture& f) {
             // The first answer serves the start of the pass and the second the check before the
             // result is committed.
             f.link.script_resolve({std::string("SIM123"), common::fail(multiple_devices)});
             f.link.script_save({gz()});
             no_export(f);
         },
         [&](ProfileFixture& f) {
             error_is(multiple_devices)(f);
             // The save itself was good, but with the device now ambiguous nothing is published.
             EXPECT_FALSE(f.state().snapshot);
             EXPECT_EQ(f.link.calls().back(), "resolve()");
         },
         ""},
        {"the automatic choice picks another device at the commit",
         [&](ProfileFixture& f) {
             // Both answers succeed, and it is the change from one serial to the other that ends
             // the pass.
             f.link.script_resolve({std::string("SIM123"), std::string("EMU")});
             f.link.script_save({gz()});
             no_export(f);
         },
         error_is("Automatic ADB device changed during save refresh"), ""},
        {"a reset during the save pull",
         [&](ProfileFixture& f) {
             f.link.script_save({gz()});
             no_export(f);
             // The reset happens while the save is being copied, so the pull still returns good
             // bytes for a device choice that no longer holds.
             f.link.on_call("pull_save", 1, [&f] { reset_profile_device(*f.service); });
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             // The changed generation discards the result before the store, so neither the cache
             // nor the state receives a save from the old choice.
             EXPECT_EQ(state.generation, 1u);
             EXPECT_TRUE(state.refresh_requested);
             EXPECT_FALSE(state.snapshot);
             EXPECT_FALSE(state.last_error);
             EXPECT_FALSE(state.last_attempt_at);
             EXPECT_TRUE(f.readers->store_calls().empty());
         }},
        {"the store fails",
         [&](ProfileFixture& f) {
             // An earlier profile from a different save, so the check can tell by its hash which
             // of the two is in the state.
             set_snapshot(f, profile_of(fixture_save("mapping.dat")));
             f.link.script_save({gz()});
             no_export(f);
         },
         [](ProfileFixture& f) {
             const GameProfileState state = f.state();
             ASSERT_TRUE(state.last_error);
             // Only the start is compared, as the rest of the text depends on the system's own
             // error.
             EXPECT_TRUE(state.last_error->starts_with("Could not create profile cache: "))
                 << *state.last_error;
             ASSERT_TRUE(state.snapshot);
             // The new profile is not shown unless it was stored, so after a failed store the old
             // one stays.
             EXPECT_EQ(state.snapshot->sha256, sha256_hex(fixture_save("mapping.dat")));
         },
         "SIM123", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, so that counts, scripts, cache and state do not carry over.
        ProfileFixture fixture;
        fixture.clock()->set_wall(at(0));
        if (*row.device != '\0')
            fixture.set_device(row.device);
        GameProfileService& service = fixture.start();
        if (row.root_is_a_file) {
            // A regular file in place of the root folder makes creating the cache fail. It is put
            // there after the start, which has to set up `root`, and before `arrange`.
            std::filesystem::remove_all(service.root);
            std::ofstream(service.root) << "x";
        }
        row.arrange(fixture);
        refresh_profile_step(service);
        row.check(fixture);
    }
}

}  // namespace
}  // namespace corvane::game_profile
