/*
 * Gathers the evidence texts for a support report and turns finished attachments into JSON. The
 * settings part filters the stored settings, adds the automation descriptors and the converted
 * YAML configuration, and redacts the whole before measuring its size. The log part opens a file,
 * reads at most its last window with positional reads and repairs the encoding; the vision and
 * support lines can then be picked out of that text. No state is kept between calls, and a source
 * that cannot be read comes back as an empty optional or a default value.
 */
#include "support_reports/attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "common/base64.hpp"
#include "common/unicode.hpp"
#include "common/version.hpp"
#include "db/settings.hpp"
#include "resources/config_file.hpp"
#include "support_reports/redaction.hpp"
#include "support_reports/report_filters.hpp"
#include "system_info/system_report.hpp"

namespace corvane::support_reports {
namespace {

// Owns one open descriptor and closes it on every return path of read_log_tail. Copying is deleted
// because two owners would close the same number twice, and the second close could hit a file
// opened in between.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        // A failed open leaves a negative number here, which must not reach close.
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Appends up to `size` bytes read from `start` (fewer at the end of the file); false when a read
// fails.
bool append_range(int fd, off_t start, std::size_t size, std::string& out) {
    // New bytes go behind what `out` already holds, so a caller can add the rest of a window to
    // the part it has. After a failure `out` keeps its enlarged size with unread zero bytes, so
    // callers must drop it.
    const std::size_t base = out.size();
    out.resize(base + size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(fd, out.data() + base + got, size - got, start + static_cast<off_t>(got));
        if (n < 0) {
            // A signal interrupted the read before any byte came, so the same range is asked for
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // The end of the file can come early when the file shrank after it was measured.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that resize put in for bytes that never came.
    out.resize(base + got);
    return true;
}

// The window of a longer file from after its first line feed. A short first read finds the line
// feed, so the rest is read straight after it and the text is never moved; a first line longer
// than that read is found in the whole window. A line feed is never part of a longer UTF-8
// sequence, so finding it in the raw bytes gives what finding it in the decoded text would.
std::optional<std::string> window_after_first_line_feed(int fd, off_t start) {
    constexpr std::size_t probe_bytes = 4096;
    std::string probe;
    if (!append_range(fd, start, probe_bytes, probe))
        return std::nullopt;
    std::string text;
    if (const std::size_t line_feed = probe.find('\n'); line_feed != std::string::npos) {
        // With the line feed at index 99 the probe gives 3,996 bytes and the second read
        // 2,093,056, together 2,097,052: the window less the 100 bytes dropped. Reserving that
        // size first spares a reallocation.
        text.reserve(log_tail_window_bytes - line_feed - 1);
        text.assign(probe, line_feed + 1);
        // A probe shorter than asked for has already met the end of the file, so nothing is left
        // to read.
        if (probe.size() == probe_bytes &&
            !append_range(fd, start + static_cast<off_t>(probe_bytes),
                          log_tail_window_bytes - probe_bytes, text))
            return std::nullopt;
        return text;
    }
    // Reads from `start` again, the probe's bytes included, so `text` is the complete window.
    if (!append_range(fd, start, log_tail_window_bytes, text))
        return std::nullopt;
    const std::size_t line_feed = text.find('\n');
    if (line_feed == std::string::npos)
        return std::string();
    text.erase(0, line_feed + 1);
    return text;
}

std::string text_of(const json::Value& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

json::Value config_as_json(const resources::YamlValue& value) {
    using resources::YamlKind;
    // Each accessor below is dereferenced without a test of its own, relying on the kind chosen
    // here. Sequences and mappings recurse, so the depth of the calls follows the nesting of the
    // configuration.
    switch (value.kind()) {
        case YamlKind::absent:
        case YamlKind::null:
            return nullptr;
        case YamlKind::boolean:
            return *value.as_bool();
        case YamlKind::unsigned_integer:
            return json::json_unsigned(*value.as_u64());
        case YamlKind::signed_integer:
            return json::json_signed(*value.as_i64());
        case YamlKind::floating: {
            const double number = *value.as_number();
            // JSON has no notation for infinity or NaN.
            return std::isfinite(number) ? json::json_double(number) : json::Value(nullptr);
        }
        case YamlKind::text:
            return json::json_string_from_string(value.as_text().value_or(value.scalar_text()));
        case YamlKind::sequence: {
            json::Value array = json::Value::array();
            for (const resources::YamlValue& item : value.items())
                array.push_back(config_as_json(item));
            return array;
        }
        case YamlKind::mapping: {
            json::Value object = json::Value::object();
            for (const auto& [key, item] : value.entries()) {
                const std::string name = key.kind() == YamlKind::text
                                             ? key.as_text().value_or(key.scalar_text())
                                             : key.scalar_text();
                // Different keys can end up with one name, such as the number 1 and the text "1";
                // the test keeps the earlier entry from being overwritten.
                if (object.find(name) == object.end())
                    object[name] = config_as_json(item);
            }
            return object;
        }
    }
    return nullptr;
}

std::optional<ReportAttachment> settings_attachment(db::Database& database,
                                                    const json::Value& descriptors,
                                                    bool include_adb_device,
                                                    const std::filesystem::path& config_file,
                                                    const IdentifierRules& rules) {
    auto listed = db::list_settings(database);
    json::Value document =
        listed && listed->is_object() ? std::move(*listed) : json::Value::object();
    // Runs before `automations` and `config` are added, so the filter sees the stored settings
    // alone.
    filter_settings_snapshot(document, include_adb_device);
    document["automations"] =
        descriptors.is_array() ? json::clone_json_value(descriptors) : json::Value::array();
    const resources::ConfigMap config = resources::load_config(config_file);
    document["config"] = config.IsDefined() && !config.IsNull()
                             ? config_as_json(resources::YamlValue(config))
                             : json::Value(nullptr);
    // Covers the descriptors and the configuration as well, and also adb_device, which is taken
    // out only afterwards.
    redact_json(document);
    // The device serial the user chose to show stays as it is; everything else loses identifiers.
    std::optional<json::Value> kept_device;
    if (const auto device = document.find("adb_device"); device != document.end()) {
        kept_device = std::move(*device);
        document.erase(device);
    }
    redact_identifiers_json(document, rules);
    if (kept_device)
        document["adb_device"] = std::move(*kept_device);
    std::string content = json::to_compact_text(document);
    // Measured after redaction, on the text that would be sent; exactly 65,536 bytes still pass. A
    // larger document is left out whole, since JSON cut short could not be parsed.
    if (content.size() > settings_attachment_max_bytes)
        return std::nullopt;
    return ReportAttachment{"settings", std::string(json_content_type), std::move(content)};
}

std::optional<std::string> read_log_tail(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
    // regular-file test below then turns the pipe away.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return std::nullopt;
    struct stat info {};
    // Asks the open descriptor, not the path, so the file measured is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    std::optional<std::string> bytes;
    // A file of 2,097,153 bytes is read from offset 1 and loses its first, probably partial, line;
    // one of exactly 2,097,152 is read whole. An empty file gives a present but empty text.
    if (length > log_tail_window_bytes) {
        bytes = window_after_first_line_feed(file.get(),
                                             static_cast<off_t>(length - log_tail_window_bytes));
    } else if (std::string whole;
               append_range(file.get(), 0, static_cast<std::size_t>(length), whole)) {
        bytes = std::move(whole);
    }
    if (!bytes)
        return std::nullopt;
    // Valid text is moved out as it is, and only damaged text pays for a repaired copy.
    if (common::is_valid_utf8(*bytes))
        return std::move(*bytes);
    return common::utf8_lossy(*bytes);
}

std::string read_os_version() {
    const json::Value report = system_info::system_info_report();
    const json::Value os = report.value("os", json::Value());
    const json::Value kernel = report.value("kernel", json::Value());
    if (!os.is_string() && !kernel.is_string())
        return std::string(common::platform_name);
    std::string joined = text_of(os);
    // The blank goes in only between two known parts: "Linux" and "6.8" give "Linux 6.8", the
    // kernel alone gives "6.8".
    if (os.is_string() && kernel.is_string())
        joined += ' ';
    joined += text_of(kernel);
    return std::string(common::trim_white_space(common::utf8_lossy(joined)));
}

json::Value support_attachment_json(const std::vector<ReportAttachment>& attachments) {
    json::Value array = json::Value::array();
    for (const ReportAttachment& attachment : attachments) {
        // The name decides the encoding, not content_type, so binary content under another name
        // would go through the lossy text conversion.
        const bool base64 = attachment.name == "screenshot";
        json::Value object = json::Value::object();
        object["content"] = base64 ? common::encode_base64(attachment.content)
                                   : common::utf8_lossy(attachment.content);
        object["content_type"] = attachment.content_type;
        object["encoding"] = base64 ? "base64" : "utf-8";
        object["name"] = attachment.name;
        array.push_back(std::move(object));
    }
    return array;
}

json::Value attachment_summaries(const std::vector<ReportAttachment>& attachments) {
    json::Value array = json::Value::array();
    for (const ReportAttachment& attachment : attachments)
        array.push_back(
            {{"bytes", json::json_unsigned(attachment.content.size())}, {"name", attachment.name}});
    return array;
}

std::vector<std::string> vision_support_log_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further line feed the rest is the last line and the loop ends; a line feed at
        // the very end adds no empty line. For example, "[vision] a\r\nb\n[support] c" gives
        // "[vision] a" and "[support] c".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find("[vision]") != std::string_view::npos ||
            line.find("[support]") != std::string_view::npos)
            lines.emplace_back(line);
    }
    return lines;
}

}  // namespace corvane::support_reports
