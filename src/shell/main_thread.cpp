/*
 * Moves tasks from other threads to the GLib main loop, with one idle source for a whole batch.
 * The first post schedules the source, later ones only join the queue until drain empties it.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace corvane::shell {

MainThread::MainThread() : owner_(std::this_thread::get_id()) {}

MainThread::~MainThread() {
    // The idle source holds a raw pointer to this object, so it must be removed before the object
    // goes.
    close();
}

bool MainThread::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    queue_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        // g_idle_add is safe from any thread and wakes the default context.
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
    }
    return true;
}

int MainThread::drain(void* self) {
    static_cast<MainThread*>(self)->run_queued();
    return G_SOURCE_REMOVE;
}

void MainThread::run_queued() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        source_ = 0;
        // Swapped out so that tasks run without the mutex: one that calls post or close would
        // otherwise deadlock.
        batch.swap(queue_);
    }
    // Tasks may post more; those run in the next round, after this batch.
    for (auto& task : batch) {
        if (is_closed())
            break;
        task();
    }
}

void MainThread::close() {
    // Declared before the lock, so the tasks' destructors run after it is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        if (source_ != 0) {
            g_source_remove(source_);
            source_ = 0;
            scheduled_ = false;
        }
    }
}

bool MainThread::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace corvane::shell
