#pragma once
// restart_run: starts the next run when a battle has ended. When the results screen's retry
// control (the run-screen record of the snapshot) has stood still for its delay on current
// frames, its centre is tapped and the restart reported; a cooldown then leaves it alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"

namespace corvane::automations {

inline constexpr std::string_view restart_run_id = "restart_run";

class RestartRun final : public Automation {
public:
    RestartRun(std::shared_ptr<common::Clock> clock, std::shared_ptr<InputPort> port);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return enabled_; }
    std::optional<common::Duration> frame_interval() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    StepEvent tick(const StepContext& context) override;
    StepEvent on_capture_lost(const std::string& adb_device, bool dry_run) override;
    void reset() override;
    json::Value status_snapshot() override;

    bool waiting() const { return waiting_since_.has_value(); }
    std::optional<common::MonoTime> waiting_since() const { return waiting_since_; }
    std::optional<common::MonoTime> last_tap_at() const { return last_tap_at_; }
    std::uint64_t restarts() const { return restarts_; }
    double match_threshold() const { return match_threshold_; }
    double delay_secs() const { return delay_secs_; }
    double cooldown_secs() const { return cooldown_secs_; }

private:
    friend StepEvent restart_run_tick(RestartRun& restart, const StepContext& context);

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<InputPort> port_;
    bool enabled_ = false;
    double match_threshold_ = 0.8;
    double delay_secs_ = 2.0;
    double cooldown_secs_ = 10.0;
    std::optional<common::MonoTime> waiting_since_;
    std::int32_t waiting_x_ = 0;
    std::int32_t waiting_y_ = 0;
    std::uint64_t waiting_epoch_ = 0;
    std::optional<common::MonoTime> last_frame_at_;
    std::optional<common::MonoTime> last_tap_at_;
    std::uint64_t restarts_ = 0;
};

// The gate (a current frame showing the retry control inside the frame), the stability wait, the
// tap and its event.
StepEvent restart_run_tick(RestartRun& restart, const StepContext& context);

// The registry's entry.
std::unique_ptr<Automation> make_restart_run(std::shared_ptr<common::Clock> clock,
                                             std::shared_ptr<InputPort> port);

}  // namespace corvane::automations
