#include "adb/save_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "adb/run_adb.hpp"
#include "adb/serial.hpp"
#include "common/random_id.hpp"
#include "process/run_with_timeout.hpp"

namespace corvane::adb {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

// A new folder directly in the temporary folder, readable by this user alone, removed with its
// contents when the object goes away (a failed removal is ignored).
class TransferFolder {
public:
    static common::Result<TransferFolder> create() {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec)
            return common::fail("Could not create transfer folder: " + ec.message());
        const auto random = common::random_u64();
        if (!random)
            return common::fail("Could not create transfer folder: " + random.error());
        fs::path path = temp / transfer_folder_name(::getpid(), *random);
        // mkdir fails when the name exists, so the folder is always our own, and no other user
        // can read the player's save in it; chmod undoes a umask that took the owner's bits.
        if (::mkdir(path.c_str(), 0700) != 0)
            return common::fail("Could not create transfer folder: " + errno_text(errno));
        TransferFolder folder(std::move(path));
        if (::chmod(folder.path_.c_str(), 0700) != 0)
            return common::fail("Could not create transfer folder: " + errno_text(errno));
        return folder;
    }

    TransferFolder(TransferFolder&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    TransferFolder& operator=(TransferFolder&&) = delete;
    TransferFolder(const TransferFolder&) = delete;
    ~TransferFolder() {
        if (path_.empty())
            return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }

private:
    explicit TransferFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Reads one byte more than the limit at most, so an oversized file is known without reading it
// whole.
common::Result<FileBytes> read_transferred_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return common::fail("Could not read transferred save: " + errno_text(errno));
    FileBytes bytes;
    const std::size_t cap = max_transfer_bytes + 1;
    bytes.resize(cap);
    std::size_t filled = 0;
    while (filled < cap) {
        const ssize_t n = ::read(fd, bytes.data() + filled, cap - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error_number = errno;
            ::close(fd);
            return common::fail("Could not read transferred save: " + errno_text(error_number));
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    if (bytes.empty())
        return common::fail("The save file is empty. Try again after the game saves.");
    if (bytes.size() > max_transfer_bytes)
        return common::fail("The transferred save exceeds 16 MiB");
    return bytes;
}

// The file's bytes, or nothing when the device says it does not exist.
common::Result<std::optional<FileBytes>> pull_game_file(std::string_view serial,
                                                        std::string_view device_path,
                                                        std::string_view file_name,
                                                        common::Duration limit) {
    const auto checked = validate_device_serial(serial);
    if (!checked)
        return common::fail(checked.error());
    auto folder = TransferFolder::create();
    if (!folder)
        return common::fail(folder.error());
    const fs::path local = folder->path() / "transfer";
    const auto outcome = pull_file(*checked, device_path, local.string(), limit);
    if (!outcome)
        return common::fail(outcome.error());
    switch (*outcome) {
        case PullOutcome::not_found:
            return std::optional<FileBytes>();
        case PullOutcome::permission_denied:
            return common::fail(fmt::format(
                "Android denied ADB access to {}. Check file access on the device.", file_name));
        case PullOutcome::pulled:
            break;
    }
    auto bytes = read_transferred_file(local);
    if (!bytes)
        return common::fail(bytes.error());
    return std::optional<FileBytes>(std::move(*bytes));
}

}  // namespace

common::Result<PullOutcome> pull_file(std::string_view serial, std::string_view device_path,
                                      std::string_view local_path, common::Duration limit) {
    // The file's bytes must stay exact, so adb runs here directly rather than through run_adb.
    const auto command =
        adb_command(serial, {"pull", std::string(device_path), std::string(local_path)});
    if (!command)
        return common::fail(command.error());
    const auto run = run_adb_command(*command, std::nullopt, limit);
    if (!run)
        return common::fail("Save transfer failed: " + run.error().text);
    return classify_pull_run(run->exit_code, run->stdout, run->stderr);
}

common::Result<FileBytes> pull_player_save(std::string_view serial, common::Duration limit) {
    auto pulled = pull_game_file(serial, player_save_device_path, "playerInfo.dat", limit);
    if (!pulled)
        return common::fail(pulled.error());
    if (!*pulled)
        return common::fail(fmt::format("Save file not found at {}", player_save_device_path));
    return std::move(**pulled);
}

common::Result<std::optional<FileBytes>> pull_tool_export(std::string_view serial,
                                                          common::Duration limit) {
    return pull_game_file(serial, tool_export_device_path, "tool_export.json", limit);
}

}  // namespace corvane::adb
