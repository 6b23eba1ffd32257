#pragma once
// Scripted parts for the health counters: a memory reader answering queued readings (or none), a
// device probe that records what it was asked and hands back given facts, a starter that refuses
// or runs each body on a thread the test can join, and an app-closing switch. The state is shared
// with the threads the counters start, so a sampling thread that outlives its test touches nothing
// freed.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/thread_name.hpp"
#include "health/health_counters.hpp"

namespace corvane::test {

class ScriptedHealthParts {
public:
    using Reading = std::pair<std::uint64_t, std::uint64_t>;

    explicit ScriptedHealthParts(std::shared_ptr<common::Clock> clock)
        : clock_(std::move(clock)), state_(std::make_shared<State>()) {}
    ~ScriptedHealthParts() {
        // A body still running (the sampling loop never ends) is left to the process.
        std::lock_guard held(state_->mutex);
        for (auto& thread : state_->threads) {
            if (thread.joinable())
                thread.detach();
        }
    }

    health::HealthParts parts() const {
        health::HealthParts parts;
        parts.clock = clock_;
        parts.read_memory = [state = state_]() -> std::optional<Reading> {
            std::lock_guard held(state->mutex);
            ++state->memory_reads;
            state->changed.notify_all();
            if (state->readings.empty())
                return state->last_reading;
            state->last_reading = state->readings.front();
            state->readings.pop_front();
            return state->last_reading;
        };
        parts.probe_device = [state = state_](std::string serial, std::string package,
                                              const adb::DeviceFactsSink& sink) {
            adb::DeviceFacts facts;
            {
                std::lock_guard held(state->mutex);
                state->probes.emplace_back(serial, package);
                state->probe_thread_names.push_back(common::current_thread_name());
                facts = state->facts;
            }
            sink(facts);
        };
        parts.starter = [state =
                             state_](std::function<void()> body) -> common::Result<std::thread> {
            std::lock_guard held(state->mutex);
            if (state->refuse)
                return common::fail("Resource temporarily unavailable");
            state->threads.emplace_back(std::move(body));
            // The real thread stays here for joining; the counters get an empty one.
            return std::thread();
        };
        parts.app_closing = [state = state_] {
            std::lock_guard held(state->mutex);
            return state->closing;
        };
        return parts;
    }

    // Readings handed out in order; after the last, the last again (none before any).
    void queue_reading(std::optional<Reading> reading) {
        std::lock_guard held(state_->mutex);
        if (reading) {
            state_->readings.push_back(*reading);
        } else {
            state_->last_reading.reset();
            state_->readings.clear();
        }
    }
    void set_facts(adb::DeviceFacts facts) {
        std::lock_guard held(state_->mutex);
        state_->facts = std::move(facts);
    }
    void refuse_threads(bool refuse) {
        std::lock_guard held(state_->mutex);
        state_->refuse = refuse;
    }
    void set_closing(bool closing) {
        std::lock_guard held(state_->mutex);
        state_->closing = closing;
    }

    // Joins every body started so far (not for the sampling loop, which never ends).
    void join_threads() {
        std::vector<std::thread> threads;
        {
            std::lock_guard held(state_->mutex);
            threads.swap(state_->threads);
        }
        for (auto& thread : threads)
            thread.join();
    }
    std::size_t threads_started() const {
        std::lock_guard held(state_->mutex);
        return state_->threads.size();
    }
    // Waits (for real) until the memory reader has been asked `count` times.
    bool wait_for_memory_reads(int count) {
        std::unique_lock held(state_->mutex);
        return state_->changed.wait_for(held, std::chrono::seconds(30),
                                        [&] { return state_->memory_reads >= count; });
    }
    int memory_reads() const {
        std::lock_guard held(state_->mutex);
        return state_->memory_reads;
    }
    std::vector<std::pair<std::string, std::string>> probes() const {
        std::lock_guard held(state_->mutex);
        return state_->probes;
    }
    std::vector<std::string> probe_thread_names() const {
        std::lock_guard held(state_->mutex);
        return state_->probe_thread_names;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Reading> readings;
        std::optional<Reading> last_reading;
        int memory_reads = 0;
        adb::DeviceFacts facts;
        std::vector<std::pair<std::string, std::string>> probes;
        std::vector<std::string> probe_thread_names;
        bool refuse = false;
        bool closing = false;
        std::vector<std::thread> threads;
    };

    std::shared_ptr<common::Clock> clock_;
    std::shared_ptr<State> state_;
};

}  // namespace corvane::test
