#pragma once
// Work posted to the window's thread (the GLib default main context) from any thread, run there
// in the order it was posted. Once the shell closes it, later posts are refused and what was
// still queued is dropped.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::shell {

class MainThread {
public:
    // The calling thread is the window's thread.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const { return std::this_thread::get_id() == owner_; }

    // False (and `task` dropped) once closed.
    bool post(std::function<void()> task);

    // Refuses later posts and drops what is queued; called on the window's thread as the loop
    // ends. Dropped tasks are destroyed here, on this thread.
    void close();
    bool is_closed() const;

private:
    static int drain(void* self);
    void run_queued();

    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
    bool closed_ = false;
    unsigned source_ = 0;
};

}  // namespace corvane::shell
