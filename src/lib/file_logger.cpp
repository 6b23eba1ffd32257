/*
 * Routes the program's log records into one size-limited file. Installing makes the folder, builds
 * the flushing sink and swaps it in for the one installed before. The current sink is remembered
 * under a mutex, so that a later install or the test removal can detach exactly that one. Folder
 * and file errors are returned before the current sink is touched.
 */
#include "lib/file_logger.hpp"

#include <fcntl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "platform/folders.hpp"

namespace corvane::lib {

namespace {

// The rotating sink with a flush after every record, so each line is on disk while the program
// runs and after a crash. One lock around both, so lines of concurrent threads never mix.
class FlushedFileSink final : public spdlog::sinks::sink {
public:
    // Zero kept copies and no rotation on opening: a file left by an earlier run is continued
    // until the limit is reached.
    FlushedFileSink(const std::string& path, std::size_t limit,
                    const spdlog::file_event_handlers& handlers)
        : file_(path, limit, 0, false, handlers) {}

    void log(const spdlog::details::log_msg& msg) override {
        std::lock_guard<std::mutex> held(mutex_);
        file_.log(msg);
        file_.flush();
    }
    void flush() override {
        std::lock_guard<std::mutex> held(mutex_);
        file_.flush();
    }
    void set_pattern(const std::string& pattern) override {
        std::lock_guard<std::mutex> held(mutex_);
        file_.set_pattern(pattern);
    }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        std::lock_guard<std::mutex> held(mutex_);
        file_.set_formatter(std::move(formatter));
    }

private:
    std::mutex mutex_;
    // The single-threaded variant does no locking of its own, so each use must hold mutex_.
    spdlog::sinks::rotating_file_sink_st file_;
};

std::mutex installed_mutex;
spdlog::sink_ptr installed_sink;

// spdlog calls after_open each time it opens the file, so the flag is set again when passing the
// limit reopens it.
spdlog::file_event_handlers close_on_exec() {
    spdlog::file_event_handlers handlers;
    // Children (adb, the OCR helper) must not inherit the log file.
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    };
    return handlers;
}

}  // namespace

std::optional<std::filesystem::path> log_file_path() {
    auto folder = platform::app_log_dir();
    if (!folder)
        return std::nullopt;
    return *folder / log_file_name;
}

common::Result<void> install_file_logger(const FileLoggerSettings& settings) {
    std::error_code error;
    std::filesystem::create_directories(settings.folder, error);
    if (error) {
        return common::fail(fmt::format("Could not create the log folder {}: {}",
                                        settings.folder.string(), error.message()));
    }
    const std::filesystem::path file = settings.folder / log_file_name;
    spdlog::sink_ptr sink;
    // spdlog throws when the file cannot be opened; here that becomes a failed result.
    try {
        sink = std::make_shared<FlushedFileSink>(file.string(), settings.limit, close_on_exec());
    } catch (const std::exception& failure) {
        return common::fail(
            fmt::format("Could not open the log file {}: {}", file.string(), failure.what()));
    }
    std::lock_guard<std::mutex> held(installed_mutex);
    // Without this step a second install would leave both sinks attached, and each record would go
    // to both.
    if (installed_sink)
        common::remove_log_sink(installed_sink);
    installed_sink = sink;
    common::set_log_level(settings.level);
    common::add_log_sink(sink, common::make_file_log_formatter());
    return {};
}

void remove_file_logger_for_test() {
    std::lock_guard<std::mutex> held(installed_mutex);
    if (!installed_sink)
        return;
    common::remove_log_sink(installed_sink);
    // The file closes when the last reference to the sink goes, so this one must be dropped after
    // the detach.
    installed_sink.reset();
}

}  // namespace corvane::lib
