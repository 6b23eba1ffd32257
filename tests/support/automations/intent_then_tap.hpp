#pragma once
// A claim automation for tests only, never registered outside them: on the store screen it writes
// its intent, then taps the free offer; on the store showing the offer spent it proves the claim,
// storing the proof with its claim row. An intent found stored is never tapped again, only proved.
// It stands in for a real claim where a test needs the claim frame's order of write and input.

#include <memory>
#include <string>
#include <string_view>

#include "automations/automation.hpp"
#include "automations/claims/claim_frame.hpp"
#include "automations/claims/claim_store.hpp"
#include "automations/input_port.hpp"
#include "common/clock.hpp"

namespace corvane::test {

enum class IntentPhase { idle, proving, done };

class IntentThenTap final : public automations::Automation {
public:
    // Under the id and values of `id`'s claim row (claim_daily_gems by default).
    IntentThenTap(std::shared_ptr<common::Clock> clock,
                  std::shared_ptr<automations::InputPort> port,
                  std::shared_ptr<automations::ClaimStore> store,
                  std::string_view id = automations::claim_daily_gems_id);

    std::string_view id() const override;
    std::string_view description() const override;
    bool enabled() const override { return frame.enabled; }
    bool busy() override { return phase == IntentPhase::proving; }
    bool wants_to_run() override;
    void set_enabled(bool enabled) override;
    json::Value settings_schema() override;
    void apply_settings(const json::Value& settings) override;
    automations::StepEvent tick(const automations::StepContext& context) override;
    void reset() override;
    json::Value status_snapshot() override;

    automations::ClaimFrame frame;
    IntentPhase phase = IntentPhase::idle;

private:
    automations::StepEvent recover(std::string reason);

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<automations::InputPort> port_;
    std::shared_ptr<automations::ClaimStore> store_;
};

}  // namespace corvane::test
