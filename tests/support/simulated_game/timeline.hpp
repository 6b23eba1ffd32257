#pragma once
// Moves the simulated device's screen on by itself: a screen with a successor is replaced by it
// once it has been current for its hold time. Each move is a compare-and-set (advance_if), so a
// screen a tap brought up in between is never overwritten; that screen's own hold starts when the
// timeline first sees it. Every screen must be added to the device before the engine starts (adding
// one rewrites the scenario file); holds may be added before start() only. Holds are measured on
// `clock`: a story's own clock keeps the device's screens in step with the program's timers.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/clock.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

class Timeline {
public:
    explicit Timeline(SimulatedDevice& device,
                      std::shared_ptr<common::Clock> clock = common::system_clock());
    ~Timeline();  // stops and joins
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // `screen`, once current for `hold`, gives way to `next`.
    void hold(const std::string& screen, std::chrono::milliseconds hold, const std::string& next);
    void start();
    void stop();

    // How many moves the timeline made.
    std::size_t moves() const;

private:
    struct Step {
        std::chrono::milliseconds hold;
        std::string next;
    };
    void run();

    SimulatedDevice& device_;
    std::shared_ptr<common::Clock> clock_;
    std::map<std::string, Step> steps_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::size_t moves_ = 0;
    std::thread thread_;
};

}  // namespace corvane::test
