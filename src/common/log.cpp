/*
 * Gives out spdlog loggers by target name from one process-wide registry and connects them all to
 * a single distributing sink. A logger is built on first request with the stored level; a level
 * change is stored for later loggers and applied to existing ones, so the order of the calls does
 * not matter. Sinks join the distributing sink and not a single logger, so they also receive lines
 * from loggers made earlier. Two formatters, both in UTC, give the general line form and the log
 * file's form.
 */
#include "common/log.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>

#include "common/text_case.hpp"
#include "common/thread_name.hpp"

namespace corvane::common {

namespace {

// The mutex guards the logger table and the level. The sinks pointer is set once and never
// replaced, and dist_sink_mt locks its own list, so sinks are added and removed without this
// mutex.
struct Registry {
    std::mutex mutex;
    // The transparent comparison lets find() take a string_view without building a std::string for
    // each lookup.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    LogLevel level = LogLevel::info;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: threads may log during exit
    return *instance;
}

// "%N": the full name the thread was given, or its id when it has none.
class ThreadNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // The name comes from the thread that runs the formatter, while the id travels inside the
        // message, so both mean the logging thread only when a sink formats during the log call.
        const std::string& name = current_thread_name();
        if (!name.empty()) {
            dest.append(name.data(), name.data() + name.size());
        } else {
            const std::string id = std::to_string(msg.thread_id);
            dest.append(id.data(), id.data() + id.size());
        }
    }
    // Cloning a pattern formatter clones its custom flags too; this flag has no state, so a new
    // object is a full copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<ThreadNameFlag>();
    }
};

// "%*": the level as the log file writes it.
class FileLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // A critical message is written as ERROR because from_spdlog folds the two; a level it
        // cannot map is written as OFF.
        const std::string_view name =
            log_level_name(from_spdlog(msg.level).value_or(LogLevel::off));
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<FileLevelFlag>();
    }
};

}  // namespace

LogLevel parse_log_level(std::string_view text) {
    const std::string upper = ascii_upper(trim_ascii(text));
    if (upper == "OFF")
        return LogLevel::off;
    if (upper == "ERROR")
        return LogLevel::error;
    if (upper == "WARN" || upper == "WARNING")
        return LogLevel::warn;
    if (upper == "DEBUG")
        return LogLevel::debug;
    if (upper == "TRACE")
        return LogLevel::trace;
    return LogLevel::info;
}

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::off:
            return "OFF";
        case LogLevel::error:
            return "ERROR";
        case LogLevel::warn:
            return "WARN";
        case LogLevel::info:
            return "INFO";
        case LogLevel::debug:
            return "DEBUG";
        case LogLevel::trace:
            return "TRACE";
    }
    // Reached only by a value outside the enum. The switch has no default, so the compiler can
    // warn when a new level is left out.
    return "INFO";
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::off:
            return spdlog::level::off;
        case LogLevel::error:
            return spdlog::level::err;
        case LogLevel::warn:
            return spdlog::level::warn;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::trace:
            return spdlog::level::trace;
    }
    return spdlog::level::info;
}

std::optional<LogLevel> from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
            return LogLevel::error;
        // LogLevel has no critical of its own, so it counts as an error.
        case spdlog::level::critical:
            return LogLevel::error;
        case spdlog::level::warn:
            return LogLevel::warn;
        case spdlog::level::info:
            return LogLevel::info;
        case spdlog::level::debug:
            return LogLevel::debug;
        case spdlog::level::trace:
            return LogLevel::trace;
        // This includes spdlog's off, which is a filter setting and not a message's severity, so
        // LogLevel::off does not survive a trip through to_spdlog and back.
        default:
            return std::nullopt;
    }
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    Registry& reg = registry();
    // The lookup and the insertion share one lock, so two threads asking for a new target at once
    // get the same logger.
    std::lock_guard<std::mutex> held(reg.mutex);
    if (auto found = reg.loggers.find(target); found != reg.loggers.end())
        return found->second;
    // Built directly and not through spdlog's factories, so spdlog's own global registry does not
    // know this logger and its global level calls do not reach it.
    auto created = std::make_shared<spdlog::logger>(std::string(target), reg.sinks);
    created->set_level(to_spdlog(reg.level));
    // Lines at warn and above are flushed at once; lower ones may wait in a sink's buffer.
    created->flush_on(spdlog::level::warn);
    reg.loggers.emplace(std::string(target), created);
    return created;
}

void set_log_level(LogLevel level) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> held(reg.mutex);
    reg.level = level;
    for (auto& [name, log] : reg.loggers)
        log->set_level(to_spdlog(level));
}

LogLevel log_level() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> held(reg.mutex);
    return reg.level;
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be added before set_pattern, which compiles the pattern at once and looks up
    // custom flags while doing so.
    formatter->add_flag<ThreadNameFlag>('N');
    formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n [%N] %v");
    return formatter;
}

std::unique_ptr<spdlog::formatter> make_file_log_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<FileLevelFlag>('*');
    formatter->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    return formatter;
}

void add_log_sink(const spdlog::sink_ptr& sink) {
    add_log_sink(sink, make_log_formatter());
}

void add_log_sink(const spdlog::sink_ptr& sink, std::unique_ptr<spdlog::formatter> formatter) {
    // The formatter is set before the sink joins the shared list, so no line reaches it in another
    // format.
    sink->set_formatter(std::move(formatter));
    registry().sinks->add_sink(sink);
}

void remove_log_sink(const spdlog::sink_ptr& sink) {
    registry().sinks->remove_sink(sink);
}

}  // namespace corvane::common
