#pragma once
// What a game control needs of the device: the input epoch, a PNG screenshot, an epoch-guarded
// gesture, a plain tap and the monotonic clock. DeviceGameControlLink is the production form over
// the process's input coordinator and adb; tests put a double that moves a fake clock during the
// capture or sends an input between the epoch read and the tap.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "adb/input_action.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::game_controls {

class GameControlLink {
public:
    virtual ~GameControlLink() = default;
    virtual std::uint64_t current_input_epoch() = 0;
    virtual common::Result<std::string> capture_png(std::string_view device) = 0;
    // The gesture for the screen of `epoch`; refused when an input was sent since.
    virtual json::Value execute_gesture(std::string_view device, std::uint64_t epoch,
                                        const adb::InputAction& action, bool dry_run) = 0;
    // A tap that compares no epoch; it still passes the input coordinator.
    virtual json::Value adb_tap(std::string_view device, std::int32_t x, std::int32_t y,
                                bool dry_run) = 0;
    virtual common::MonoTime now() = 0;
};

class DeviceGameControlLink final : public GameControlLink {
public:
    explicit DeviceGameControlLink(std::shared_ptr<common::Clock> clock = common::system_clock());

    std::uint64_t current_input_epoch() override;
    common::Result<std::string> capture_png(std::string_view device) override;
    json::Value execute_gesture(std::string_view device, std::uint64_t epoch,
                                const adb::InputAction& action, bool dry_run) override;
    json::Value adb_tap(std::string_view device, std::int32_t x, std::int32_t y,
                        bool dry_run) override;
    common::MonoTime now() override;

private:
    std::shared_ptr<common::Clock> clock_;
};

}  // namespace corvane::game_controls
