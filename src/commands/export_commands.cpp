/*
 * Saves an activity log, a set of share images or the game's own export to a place the user picks.
 * Each command checks what it can before opening a dialog, answers a dismissed dialog with the
 * cancelled reply, and then passes the chosen path to a write function that needs no dialog. The
 * log and the game save go through common::replace_file, while the images are written one by one
 * into a newly made folder. Failures mostly become rejection texts; a missing device and a
 * cancelled dialog are normal replies with ok set to false.
 */
#include "commands/export_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "adb/devices.hpp"
#include "adb/save_transfer.hpp"
#include "commands/configured.hpp"
#include "common/atomic_file.hpp"
#include "common/time_format.hpp"
#include "common/unicode.hpp"
#include "json/record_reader.hpp"
#include "lib/application.hpp"
#include "platform/shell_dialogs.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;

// Goes through std::error_code because message() returns a string of its own, whereas strerror may
// share one buffer between threads, and these commands run on pool threads.
std::string errno_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

// A file name here can hold bytes that are not UTF-8, but JSON text has to be UTF-8.
std::string path_text(const fs::path& path) {
    return common::utf8_lossy(path.native());
}

// Opens `path` with `flags` (0666 less the umask): the descriptor, or the operating system's text.
common::Result<int> open_for_writing(const fs::path& path, int flags) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return common::fail(errno_text(errno));
    return fd;
}

// Writes every byte and closes `fd` on every way out; a close that fails is a failure too.
common::Result<void> write_and_close(int fd, std::string_view bytes) {
    // write may take fewer bytes than offered, so written marks where to go on. If 4 of 10 bytes
    // are taken, the next call offers 6 bytes from offset 4.
    std::size_t written = 0;
    int error_number = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // The call was interrupted by a signal before it wrote anything, so the same range is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_number = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // close can report a write error that came late, so its result counts. An earlier write error
    // is kept, as it is the first cause.
    if (::close(fd) != 0 && error_number == 0)
        error_number = errno;
    if (error_number != 0)
        return common::fail(errno_text(error_number));
    return {};
}

common::Result<void> write_whole_file(const fs::path& path, int flags, std::string_view bytes) {
    const auto fd = open_for_writing(path, flags);
    if (!fd)
        return common::fail(fd.error());
    return write_and_close(*fd, bytes);
}

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// With these flags the open fails if the name exists, links included. Two images of the same name
// in one export would therefore fail at the second instead of overwriting the first.
constexpr int new_file_flags = O_CREAT | O_EXCL | O_NOFOLLOW;

// The limit is inclusive: 40 images pass and 41 are refused.
constexpr std::size_t max_share_images = 40;

json::Value cancelled_reply() {
    return json::Value{{"cancelled", true}, {"ok", false}};
}

const json::RecordDescriptor<model::ShareImage>& share_image_descriptor() {
    static const json::RecordDescriptor<model::ShareImage> descriptor(
        "ShareImage", {
                          json::field("name", &model::ShareImage::name),
                          json::field("data", &model::ShareImage::data),
                      });
    return descriptor;
}

common::Result<json::Value> export_activity_log(const lib::Application& app,
                                                const std::string& text) {
    // Trimming serves only this test for blank text; the log is written with its white space
    // intact.
    if (common::trim_white_space(text).empty())
        return common::fail("There are no activity entries to export");
    const std::string proposed =
        "corvane-log-" + common::format_utc_file_stamp(app.clock->now_wall()) + ".txt";
    auto chosen = app.dialogs().save({"Save Activity Log", {{"Text log", {"txt"}}}, proposed});
    if (!chosen)
        return common::fail(std::move(chosen).error());
    if (chosen->is_dismissed())
        return cancelled_reply();
    return write_activity_log(*chosen->path, text, proposed);
}

common::Result<json::Value> export_share_images(const lib::Application& app,
                                                const json::Value& argument) {
    // Decoding comes before the dialog, so the user is not asked for a folder when the images
    // cannot be used.
    auto decoded = decode_share_image_argument(argument);
    if (!decoded)
        return common::fail(std::move(decoded).error());

    auto chosen = app.dialogs().pick_folder({"Choose where to save your profile images"});
    if (!chosen)
        return common::fail(std::move(chosen).error());
    if (chosen->is_dismissed())
        return cancelled_reply();
    const std::string date = common::format_local_day(app.clock->now_wall());
    auto folder = write_share_images(*chosen->path, date, *decoded);
    if (!folder)
        return common::fail(std::move(folder).error());
    json::Value reply = json::Value::object();
    reply["count"] = decoded->size();
    reply["ok"] = true;
    reply["path"] = path_text(*folder);
    return reply;
}

common::Result<json::Value> export_game_save_to_file(const lib::Application& app) {
    // The device is resolved once, before the dialog: the pull names this serial even when the
    // configured device changes while the dialog is open.
    const auto serial = adb::resolve_device(read_configured_device(*app.services.db));
    // No usable device is reported as a reply with ok set to false, before any dialog opens; a
    // failed dialog or write further down is a rejection.
    if (!serial)
        return json::Value{{"error", serial.error()}, {"ok", false}};
    const std::string proposed = "tool_export-" + file_name_safe(*serial) + ".json";
    auto chosen = app.dialogs().save({"Export game save", {{"JSON", {"json"}}}, proposed});
    if (!chosen)
        return common::fail(std::move(chosen).error());
    if (chosen->is_dismissed())
        return cancelled_reply();
    return write_tool_export_copy(*serial, *chosen->path);
}

}  // namespace

std::string file_name_safe(std::string_view text) {
    // Made valid UTF-8 first, since the byte test in the loop relies on well-formed characters.
    // For example "a.b:c" becomes "a-b-c", and "é" (bytes C3 A9) becomes one "-": C3 adds it, and
    // A9, a continuation byte, is skipped.
    const std::string valid = common::utf8_lossy(text);
    std::string safe;
    safe.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (kept)
            safe += c;
        else if ((byte & 0xC0) != 0x80)  // one "-" per character: its continuation bytes add none
            safe += '-';
    }
    return safe;
}

common::Result<std::vector<model::DecodedShareImage>> decode_share_image_argument(
    const json::Value& argument) {
    // The argument arrives as an undecoded value, so its shape is checked here, and the error text
    // names the argument and the command itself.
    auto images = json::read_one<std::vector<model::ShareImage>>(
        argument, json::list_of(share_image_descriptor().shape()));
    if (!images)
        return common::fail(fmt::format(
            "invalid args `images` for command `export_share_images`: {}", images.error()));
    // Counted before anything is decoded, so a flood of images costs no work.
    if (images->empty())
        return common::fail("There are no profile images to export");
    if (images->size() > max_share_images)
        return common::fail(fmt::format("Too many profile images ({})", images->size()));
    return model::decode_share_images(*images);
}

common::Result<json::Value> write_activity_log(const fs::path& path, std::string_view text,
                                               std::string_view proposed_name) {
    if (auto written = common::replace_file(path, {&text, 1}, {".corvane-log-", 0666, false});
        !written)
        return common::fail("Could not save activity log: " + written.error());
    const fs::path name = path.filename();
    json::Value reply = json::Value::object();
    // A path that ends in a slash has no file name; the proposed name is reported then.
    reply["filename"] = name.empty() ? std::string(proposed_name) : path_text(name);
    reply["ok"] = true;
    return reply;
}

common::Result<fs::path> write_share_images(const fs::path& parent, std::string_view date,
                                            std::span<const model::DecodedShareImage> images) {
    constexpr int last_number = 100;
    fs::path folder;
    // Tries corvane-stats-{date}, then the same name with -2, -3 and so on up to -100. Only an
    // existing name leads to another try; at number 100 even that ends the loop with an error.
    for (int n = 1;; ++n) {
        folder = parent / (n == 1 ? fmt::format("corvane-stats-{}", date)
                                  : fmt::format("corvane-stats-{}-{}", date, n));
        // mkdir fails on an existing name, so two exports at once never share a folder.
        if (::mkdir(folder.c_str(), 0777) == 0)
            break;
        // Saved at once, because the formatting below may make calls that change errno.
        const int error_number = errno;
        if (error_number == EEXIST && n < last_number)
            continue;
        return common::fail(
            fmt::format("Could not create {}: {}", path_text(folder), errno_text(error_number)));
    }
    for (const auto& image : images) {
        // image.name has to be a relative, plain file name: joining a path with an absolute one
        // drops the folder on the left.
        auto written = write_whole_file(folder / image.name, new_file_flags, as_chars(image.bytes));
        if (!written) {
            std::error_code ignored;
            // The whole folder can be removed because the mkdir above created it in this call. An
            // error in removing it is ignored so that the caller gets the write error.
            fs::remove_all(folder, ignored);
            return common::fail(fmt::format("Could not save {}: {}", image.name, written.error()));
        }
    }
    return folder;
}

common::Result<json::Value> write_tool_export_copy(std::string_view serial,
                                                   const fs::path& destination) {
    auto pulled = adb::pull_tool_export(serial);
    if (!pulled)
        return common::fail(std::move(pulled).error());
    // Two layers are opened in turn: a failed pull was returned above, and an empty optional means
    // the device has no export yet.
    if (!pulled->has_value())
        return common::fail(
            "The game hasn't written its tool export on this device. In the game, open Settings "
            "and tap your Player ID five times.");
    // A view into pulled, which must stay alive and unchanged until the file is written.
    const std::string_view bytes = as_chars(**pulled);
    // The game rewrites the file in place; anything but one whole document is a write caught
    // halfway.
    if (!json::check_json_text(bytes))
        return common::fail("The game was writing its export. Try again in a moment.");
    // A bare name such as "save.json" has an empty parent and is refused before anything is
    // written.
    const fs::path folder = destination.parent_path();
    if (folder.empty())
        return common::fail("Save destination has no parent folder");

    // A new file of our own: an existing name (a link or someone else's file) is never written
    // through, and only a file this call created is removed again.
    if (auto written =
            common::replace_file(destination, {&bytes, 1}, {".morvel-save-", 0666, true});
        !written)
        return common::fail("Could not write game save: " + written.error());
    json::Value reply = json::Value::object();
    reply["bytes"] = bytes.size();
    reply["device"] = std::string(serial);
    reply["ok"] = true;
    reply["path"] = path_text(destination);
    return reply;
}

void attach_export_commands(std::vector<CommandRow>& table) {
    attach(table, "export_activity_log",
           [](const CommandInput& input) {
               return export_activity_log(*input.app, input.args.text("text"));
           },
           {ArgumentKind::text});
    // No kinds are passed, so images stays a raw value for decode_share_image_argument to check.
    attach(table, "export_share_images", [](const CommandInput& input) {
        return export_share_images(*input.app, input.args.value("images"));
    });
    attach(table, "export_game_save_to_file",
           [](const CommandInput& input) { return export_game_save_to_file(*input.app); });
}

}  // namespace corvane::commands
