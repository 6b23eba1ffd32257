#pragma once
// The stream's operations on the one state: the quality read from the settings, the start (an
// earlier session stopped first), its failure path, the stop and the teardown of a session.
// A start and a stop hold the lifecycle lock throughout; the status lock is held only for short
// updates and copies.

#include <memory>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "platform/shell_channels.hpp"
#include "scrcpy/stream_records.hpp"
#include "scrcpy/stream_state.hpp"

namespace corvane::scrcpy {

// stream_max_size (0 to 8192, else 0), stream_max_fps (0 to 240, else 0), stream_bit_rate_mbps
// (1 to 256, else 64): only a non-negative JSON integer in range is kept.
StreamConfig read_stream_config(db::Database& database);

// Stops any earlier session, then starts one for `serial` (empty: adb's default device) that
// sends its events and video on `channel`. The status at the end of the start; a failure is in it
// (ok false, state "error") and on the channel, never a failed call. A refused video thread or
// server log reader ends the start with a full teardown; a refused control reader only warns.
StreamStatus start_stream(const std::shared_ptr<ScreenStreamState>& state, std::string_view serial,
                          std::shared_ptr<platform::MessageChannel> channel,
                          const StreamConfig& config);

// The end of a start that failed: logged, sent as an error event, recorded in the status.
StreamStatus fail_stream_start(ScreenStreamState& state, platform::MessageChannel& channel,
                               const std::string& message);

// Under the lifecycle lock: stop_stream_session.
StreamStatus stop_stream(ScreenStreamState& state);
// Takes the stored session out (state "stopping"), tears it down, clears a held manual gesture
// and records "stopped"; the same without a session, but for the teardown.
StreamStatus stop_stream_session(ScreenStreamState& state);
// Stop flag, server killed, forward removed, every thread of the session joined.
void teardown_stream_session(ScreenStreamState& state, StreamSession& session);

}  // namespace corvane::scrcpy
