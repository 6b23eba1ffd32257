#pragma once
// One running Corvane per user: the first start holds an flock for its whole life and listens on a
// Unix socket beside the lock; a later start hands its argv and working folder over that socket
// and ends. Nothing here touches GTK: the shell posts each hand-over to its window's thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/result.hpp"
#include "process/unique_fd.hpp"
#include "shell/hand_over.hpp"
#include "shell/shell_config.hpp"

namespace corvane::shell {

inline constexpr const char* kInstanceLockName = "com.vantor.app.lock";
inline constexpr const char* kInstanceSocketName = "com.vantor.app.sock";
// Later starts read side by side; one more closes the one that connected first.
inline constexpr std::size_t kMaxWaitingStarts = 16;
inline constexpr const char* kNoAnswerText = "Corvane is already running but did not answer";

// $XDG_RUNTIME_DIR when it is an absolute, owner-only folder of this user; else the data folder,
// created owner-only when missing and made so when it is ours but open to others.
common::Result<std::filesystem::path> instance_folder(const std::filesystem::path& data_folder);

// The running instance's side: the lock and the listening socket, both close-on-exec.
class InstanceGuard {
public:
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Starts the thread "single-instance", which answers each later start that runs as the same
    // user with "ok" and then calls `deliver` (on that thread) with what it sent. Starts are read
    // side by side, each within `read_timeout` of its connection (at most kMaxWaitingStarts at
    // once). Connections from another user, over-long or malformed lines and peers slower than
    // `read_timeout` are closed with a WARN.
    common::Result<void> serve(std::function<void(SecondInstance)> deliver,
                               std::chrono::milliseconds read_timeout = std::chrono::seconds(2));

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend struct InstanceClaimer;
    InstanceGuard(process::UniqueFd lock, process::UniqueFd listener, std::filesystem::path socket);
    void serve_loop(const std::function<void(SecondInstance)>& deliver,
                    std::chrono::milliseconds read_timeout);

    process::UniqueFd lock_;
    process::UniqueFd listener_;
    process::UniqueFd wake_;  // an eventfd that ends the serving thread
    std::filesystem::path socket_path_;
    std::thread thread_;
};

// The outcome of a start: the guard when this process is the first, else whether the running one
// answered the hand-over.
struct InstanceClaim {
    std::unique_ptr<InstanceGuard> guard;
    bool running_instance_answered = false;
};

// Takes the lock in `folder`; when another process holds it, sends `self` as one JSON line
// {"argv": [...], "cwd": "..."} (argv cut from the end to fit kMaxHandOverBytes) and waits up to
// `answer_timeout` for "ok".
common::Result<InstanceClaim> claim_instance(
    const std::filesystem::path& folder, const SecondInstance& self,
    std::chrono::milliseconds answer_timeout = std::chrono::seconds(5));

// This process's argv (from /proc/self/cmdline) and working folder.
SecondInstance this_process_start();

}  // namespace corvane::shell
