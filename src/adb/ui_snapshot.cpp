/*
 * Captures the UI hierarchy by trying two ways in turn under one process-wide lock.
 * capture_ui_hierarchy turns anything thrown into a plain failure and leaves the work to
 * capture_holding_lock, which runs the packaged helper first and uiautomator only when the helper
 * gives no XML. Both ways use a randomly named file in the device folder, take the XML from a
 * command's standard output and then ask for the file's removal. When both fail, the dump's reason
 * alone decides which of two fixed messages the caller gets.
 */
#include "adb/ui_snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>

#include "adb/input_coordinator.hpp"
#include "adb/run_adb.hpp"
#include "adb/snapshot_helper_dex.hpp"
#include "common/poison_mutex.hpp"
#include "common/random_id.hpp"

namespace corvane::adb {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_idle = "Android accessibility did not become idle";
constexpr std::string_view failed_or_timed_out =
    "Android accessibility snapshot failed or timed out";
constexpr std::string_view device_folder = "/data/local/tmp/";

// A function-local static is built on first use, and C++ makes that step thread-safe. The int is
// not used here; the lock's own state is what matters.
common::PoisonMutex<int>& snapshot_lock() {
    static common::PoisonMutex<int> lock;
    return lock;
}

std::function<void()>& fault_hook() {
    static std::function<void()> hook;
    return hook;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// What one way gave: the XML, or the reason it did not.
struct WayResult {
    // Set on success, when `reason` stays empty; otherwise `reason` says what went wrong.
    std::optional<std::string> xml;
    std::string reason;
};

WayResult reason(std::string text) {
    return WayResult{std::nullopt, std::move(text)};
}

// Success alone is not enough: the output must fit the size limit, start with an XML declaration
// after optional blanks, and hold a hierarchy tag. The npos test has to come before substr, which
// would throw on a blank output.
bool is_helper_document(const AdbOutput& out) {
    const std::string_view text = out.stdout;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    return out.success && text.size() <= max_ui_hierarchy_bytes &&
           start != std::string_view::npos && text.substr(start).starts_with("<?xml") &&
           contains(text, "<hierarchy");
}

WayResult run_snapshot_helper(std::string_view serial) {
    const auto random = common::random_u64();
    if (!random)
        return reason("Could not stage accessibility helper");
    const std::string name = "corvane-accessibility-" + common::hex16(*random) + ".dex";
    std::error_code ec;
    const fs::path local = fs::temp_directory_path(ec) / name;
    // On an error temp_directory_path gives an empty path, which would make `local` a name in the
    // working directory, so `ec` is tested before anything is written.
    if (ec || !stage_snapshot_helper(local))
        return reason("Could not stage accessibility helper");
    const std::string device_path = std::string(device_folder) + name;

    const AdbOutput pushed = run_adb_locked(serial, {"push", local.string(), device_path}, 4);
    // The local copy is not needed once the push has returned, whether or not it worked. A failed
    // removal does not affect the capture.
    fs::remove(local, ec);

    // Stands for a failed push and a failed chmod alike; it is replaced once the helper has been
    // run.
    WayResult result = reason("Could not stage Android accessibility helper");
    if (pushed.success) {
        const AdbOutput chmod = run_adb_locked(serial, {"shell", "chmod", "444", device_path}, 2);
        if (chmod.success) {
            AdbOutput helper =
                run_adb_locked(serial,
                               {"exec-out", "env", "CLASSPATH=" + device_path, "app_process", "/",
                                "com.corvane.accessibility.Snapshot"},
                               8);
            if (is_helper_document(helper))
                result = WayResult{std::move(helper.stdout), {}};
            else
                result = reason("Android accessibility helper unavailable");
        }
    }
    // Whatever happened after the push was tried, the helper does not stay on the device.
    (void)run_adb_locked(serial, {"shell", "rm", "-f", device_path}, 2);
    return result;
}

WayResult dump_with_uiautomator(std::string_view serial) {
    const auto random = common::random_u64();
    if (!random)
        return reason(std::string(failed_or_timed_out));
    const std::string dump_path =
        std::string(device_folder) + "corvane-ui-" + common::hex16(*random) + ".xml";

    WayResult result;
    const AdbOutput dumped =
        run_adb_locked(serial, {"shell", "uiautomator", "dump", "--compressed", dump_path}, 14);
    if (dumped.success) {
        AdbOutput read = run_adb_locked(serial, {"shell", "cat", dump_path}, 3);
        // A looser test than the helper's: no XML declaration is asked for, just a hierarchy tag
        // within the size limit.
        if (read.success && read.stdout.size() <= max_ui_hierarchy_bytes &&
            contains(read.stdout, "<hierarchy"))
            result = WayResult{std::move(read.stdout), {}};
        else
            result = reason("Could not read Android accessibility hierarchy");
    } else if (contains(dumped.stdout, "idle") || contains(dumped.stderr, "idle")) {
        // This text holds the word "idle", by which failure_for recognises the case again.
        result = reason(std::string(not_idle));
    } else {
        result = reason(std::string(failed_or_timed_out));
    }
    (void)run_adb_locked(serial, {"shell", "rm", "-f", dump_path}, 2);
    return result;
}

// Maps a reason to one of the two public messages by looking for "idle". "Android accessibility
// capture busy" lacks the word, so a busy lock is reported with the general message.
common::Result<std::string> failure_for(std::string_view last_reason) {
    return common::fail(
        std::string(contains(last_reason, "idle") ? not_idle : failed_or_timed_out));
}

common::Result<std::string> capture_holding_lock(std::string_view serial) {
    // The guard in `taken` lives until this function returns, so the helper and the fallback run
    // under the same hold of the lock.
    auto taken = snapshot_lock().try_lock();
    // Busy, or poisoned by a capture that failed unexpectedly: both count as taken.
    if (!taken || !taken->has_value())
        return failure_for("Android accessibility capture busy");
    if (const auto& hook = fault_hook())
        hook();
    WayResult helper = run_snapshot_helper(serial);
    if (helper.xml)
        return std::move(*helper.xml);
    WayResult dump = dump_with_uiautomator(serial);
    if (dump.xml)
        return std::move(*dump.xml);
    return failure_for(dump.reason);
}

}  // namespace

bool stage_snapshot_helper(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of programs that another thread may start while the file
    // is being written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* bytes = SNAPSHOT_HELPER_DEX.data();
    std::size_t left = SNAPSHOT_HELPER_DEX.size();
    while (left > 0) {
        // write may accept fewer bytes than asked, so the loop advances by what was taken: if
        // 4,096 of 10,000 bytes go out, 5,904 are left for the next round. A call interrupted by a
        // signal is repeated.
        const ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since repeating a write that makes no progress might never
        // end.
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can report a write error that came late, so the file is kept only if it succeeds.
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

common::Result<std::string> capture_ui_hierarchy(std::string_view serial) {
    // Nothing may escape the module; the lock's guard marks it poisoned on the way out.
    try {
        return capture_holding_lock(serial);
    } catch (...) {
        return common::fail(std::string(failed_or_timed_out));
    }
}

namespace testing {
void set_snapshot_fault_hook(std::function<void()> hook) {
    fault_hook() = std::move(hook);
}
}  // namespace testing

}  // namespace corvane::adb
