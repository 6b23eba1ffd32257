#include "support/simulated_game/story_clock.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How often the ticker moves the clock on: its resolution.
constexpr common::Duration tick = 5ms;
// Waits longer than this are not carried on (a burst of them would slow the clock long after).
constexpr common::Duration most_owed = 1s;

void add_task_waits(const fs::path& tasks, std::map<int, std::uint64_t>& waits,
                    std::vector<int>* children) {
    std::error_code error;
    for (fs::directory_iterator entry(tasks, error), end; !error && entry != end;
         entry.increment(error)) {
        int tid = 0;
        try {
            tid = std::stoi(entry->path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        // schedstat: time on a processor, time waiting on a run queue, time slices.
        std::ifstream stat(entry->path() / "schedstat");
        std::uint64_t on_cpu = 0;
        std::uint64_t waiting = 0;
        if (stat >> on_cpu >> waiting)
            waits[tid] = waiting;
        if (children) {
            std::ifstream listed(entry->path() / "children");
            for (int child = 0; listed >> child;)
                children->push_back(child);
        }
    }
}

}  // namespace

std::map<int, std::uint64_t> run_queue_waits() {
    std::map<int, std::uint64_t> waits;
    std::vector<int> children;
    add_task_waits("/proc/self/task", waits, &children);
    for (int child : children)
        add_task_waits(fs::path("/proc") / std::to_string(child) / "task", waits, nullptr);
    return waits;
}

std::chrono::nanoseconds story_step(std::chrono::nanoseconds real, std::chrono::nanoseconds waited,
                                    std::chrono::nanoseconds& owed) {
    if (real <= 0ns)
        return 0ns;
    owed += std::max(waited, 0ns);
    const auto most_taken =
        std::chrono::duration_cast<std::chrono::nanoseconds>(real * (1.0 - story_clock_least_pace));
    const auto taken = std::min(owed, most_taken);
    owed = std::min<std::chrono::nanoseconds>(owed - taken, most_owed);
    return real - taken;
}

StoryClock::StoryClock() : mono_start_(std::chrono::steady_clock::now()) {
    ticker_ = std::thread([this] { run(); });
}

StoryClock::~StoryClock() {
    {
        std::lock_guard held(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    ticker_.join();
}

common::MonoTime StoryClock::now_mono() const {
    std::lock_guard held(mutex_);
    return mono_start_ + elapsed_;
}

common::WallTime StoryClock::now_wall() const {
    return std::chrono::system_clock::now();
}

common::Duration StoryClock::behind() const {
    std::lock_guard held(mutex_);
    return behind_;
}

void StoryClock::sleep_for(common::Duration duration) {
    std::unique_lock held(mutex_);
    const common::Duration until = elapsed_ + std::max(duration, common::Duration(0));
    stopping_.wait(held, [&] { return stop_ || elapsed_ >= until; });
}

bool StoryClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            common::MonoTime deadline, const std::function<bool()>& ready) {
    // The caller's condition variable is the one notified, so the wait goes in slices of real
    // time no longer than the rest of the wait (this clock never runs ahead of the real one).
    while (!ready()) {
        const common::MonoTime now = now_mono();
        if (now >= deadline)
            return ready();
        cv.wait_for(lock, std::clamp<common::Duration>(deadline - now, 1ms, tick));
    }
    return true;
}

void StoryClock::run() {
    const int own = static_cast<int>(::gettid());
    auto seen = run_queue_waits();
    auto last = std::chrono::steady_clock::now();
    common::Duration owed{0};
    std::unique_lock held(mutex_);
    while (!stop_) {
        stopping_.wait_for(held, tick, [this] { return stop_; });
        held.unlock();
        auto waits = run_queue_waits();
        const auto now = std::chrono::steady_clock::now();
        std::uint64_t waited = 0;
        for (const auto& [tid, wait] : waits) {
            if (tid == own)
                continue;
            const auto before = seen.find(tid);
            const std::uint64_t was = before == seen.end() ? 0 : before->second;
            if (wait > was)
                waited = std::max(waited, wait - was);
        }
        seen = std::move(waits);
        const auto real = now - last;
        last = now;
        const auto step = story_step(real, std::chrono::nanoseconds(waited), owed);
        held.lock();
        elapsed_ += step;
        behind_ += real - step;
        stopping_.notify_all();
    }
}

}  // namespace corvane::test
