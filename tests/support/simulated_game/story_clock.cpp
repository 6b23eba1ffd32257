#include "support/simulated_game/story_clock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// How often the ticker moves the clock on; between ticks it runs on at the last tick's pace.
constexpr common::Duration tick = 20ms;
// How often it looks for child processes (the OCR helper lives long; an adb call, a tick or two).
constexpr int ticks_per_children_look = 5;
// Waits longer than this are not carried on (a burst of them would slow the clock long after).
constexpr common::Duration most_owed = 1s;

// A small /proc file's text (empty when it is gone), read with plain system calls: the ticker reads
// two per thread fifty times a second.
std::string_view read_small(const std::string& path, std::array<char, 512>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    return got > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(got))
                   : std::string_view();
}

// The numbers of a whitespace-separated list, in order.
std::vector<std::uint64_t> numbers(std::string_view text) {
    std::vector<std::uint64_t> found;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        while (at < end && (*at == ' ' || *at == '\n'))
            ++at;
        std::uint64_t value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc())
            break;
        found.push_back(value);
        at = next;
    }
    return found;
}

// The thread ids listed in `tasks` (a /proc task folder).
std::vector<int> task_ids(const std::string& tasks) {
    std::vector<int> ids;
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return ids;
    while (const dirent* entry = ::readdir(dir)) {
        int tid = 0;
        const char* name = entry->d_name;
        const char* name_end = name + std::char_traits<char>::length(name);
        if (std::from_chars(name, name_end, tid).ptr == name_end && tid > 0)
            ids.push_back(tid);
    }
    ::closedir(dir);
    return ids;
}

void add_task_waits(const std::string& tasks, std::map<int, TaskTimes>& waits) {
    std::array<char, 512> buffer{};
    for (int tid : task_ids(tasks)) {
        // schedstat: time on a processor, time waiting on a run queue, time slices.
        const auto stat =
            numbers(read_small(tasks + "/" + std::to_string(tid) + "/schedstat", buffer));
        if (stat.size() >= 2)
            waits[tid] = TaskTimes{stat[0], stat[1]};
    }
}

}  // namespace

std::vector<int> child_processes() {
    std::vector<int> children;
    std::array<char, 512> buffer{};
    for (int tid : task_ids("/proc/self/task"))
        for (auto child :
             numbers(read_small("/proc/self/task/" + std::to_string(tid) + "/children", buffer)))
            children.push_back(static_cast<int>(child));
    return children;
}

std::map<int, TaskTimes> run_queue_waits(const std::vector<int>& children) {
    std::map<int, TaskTimes> waits;
    add_task_waits("/proc/self/task", waits);
    for (int child : children)
        add_task_waits("/proc/" + std::to_string(child) + "/task", waits);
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

StoryClock::StoryClock() : mono_start_(std::chrono::steady_clock::now()), tick_real_(mono_start_) {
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

common::Duration StoryClock::elapsed_locked() const {
    const common::Duration since_tick = std::chrono::steady_clock::now() - tick_real_;
    const auto run_on =
        std::chrono::duration_cast<common::Duration>(since_tick * std::min(pace_, 1.0));
    handed_ = std::max(handed_, elapsed_ + std::max(run_on, common::Duration(0)));
    return handed_;
}

common::MonoTime StoryClock::now_mono() const {
    std::lock_guard held(mutex_);
    return mono_start_ + elapsed_locked();
}

common::WallTime StoryClock::now_wall() const {
    return std::chrono::system_clock::now();
}

common::Duration StoryClock::behind() const {
    std::lock_guard held(mutex_);
    // The story's time first: the real time read after it is never the earlier.
    const common::Duration story = elapsed_locked();
    return std::chrono::steady_clock::now() - mono_start_ - story;
}

void StoryClock::sleep_for(common::Duration duration) {
    std::unique_lock held(mutex_);
    const common::Duration until = elapsed_locked() + std::max(duration, common::Duration(0));
    while (!stop_) {
        const common::Duration now = elapsed_locked();
        if (now >= until)
            return;
        stopping_.wait_for(held, std::clamp<common::Duration>(until - now, 1ms, tick));
    }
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
    std::vector<int> children = child_processes();
    auto seen = run_queue_waits(children);
    common::Duration owed{0};
    int ticks = 0;
    std::unique_lock held(mutex_);
    while (!stop_) {
        stopping_.wait_for(held, tick, [this] { return stop_; });
        held.unlock();
        if (++ticks % ticks_per_children_look == 0)
            children = child_processes();
        auto times = run_queue_waits(children);
        std::uint64_t waited = 0;
        for (const auto& [tid, now_times] : times) {
            if (tid == own)
                continue;
            const auto before = seen.find(tid);
            const std::uint64_t was = before == seen.end() ? 0 : before->second.waiting;
            if (now_times.waiting > was)
                waited = std::max(waited, now_times.waiting - was);
        }
        seen = std::move(times);
        held.lock();
        const auto now = std::chrono::steady_clock::now();
        const common::Duration real = now - tick_real_;
        const auto step = story_step(real, std::chrono::nanoseconds(waited), owed);
        // What was handed out between the ticks is never taken back.
        elapsed_ = std::max(elapsed_ + step, handed_);
        handed_ = elapsed_;
        tick_real_ = now;
        pace_ = real > common::Duration(0)
                    ? static_cast<double>(step.count()) / static_cast<double>(real.count())
                    : 1.0;
        stopping_.notify_all();
    }
}

}  // namespace corvane::test
