/*
 * Takes a screenshot as PNG by trying two adb commands in order and returning the first result
 * that is both complete and of a plausible size. Each failed attempt leaves a note, and the notes
 * are joined into one error if neither succeeds. Success and final failure are both stored with
 * record_capture_status, while a refused serial returns before that. capture_png_bytes takes the
 * same path and drops the reason.
 */
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "adb/capture_status.hpp"
#include "adb/crlf_repair.hpp"
#include "adb/png_scan.hpp"
#include "adb/run_adb.hpp"
#include "adb/screen_capture.hpp"
#include "adb/serial.hpp"
#include "common/unicode.hpp"
#include "json/value.hpp"
#include "process/run_with_timeout.hpp"

namespace corvane::adb {
namespace {

// Applies to each attempt separately, so two that time out take about 14 seconds together.
constexpr auto png_attempt_deadline = std::chrono::seconds(7);

struct PngAttempt {
    std::string_view label;
    std::vector<std::string> args;
};

// The PNG signature as a terminal transport writes it: each line feed as CR LF.
constexpr std::string_view damaged_signature{"\x89PNG\r\r\n\x1a\r\n", 10};

bool has_damaged_signature(std::string_view output) {
    if (output.size() < damaged_signature.size())
        return false;
    // The last allowed start is offset 65,536, or ten bytes before the end of shorter output: with
    // 30 bytes it is 20, and the whole output is searched. The size test above keeps the
    // subtraction from wrapping.
    const std::size_t last_start =
        std::min(png_search_window, output.size() - damaged_signature.size());
    return output.substr(0, last_start + damaged_signature.size()).find(damaged_signature) !=
           std::string_view::npos;
}

// The first 80 bytes, printable ASCII kept and the rest as ".", in double quotes.
std::string quoted_prefix(std::string_view output) {
    std::string quoted = "\"";
    for (const char c : output.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126) {
            quoted += '.';
            continue;
        }
        // Escaped so that the closing quote stays recognisable in the note.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

common::Result<std::string> capture_png(std::string_view serial) {
    auto checked = validate_device_serial(serial);
    if (!checked)
        return common::fail(checked.error());

    // Both forms do without a terminal, which could rewrite the line feeds in binary output; "-T"
    // turns it off for "shell".
    const PngAttempt attempts[] = {
        {"exec-out", {"exec-out", "screencap", "-p"}},
        {"shell-v2", {"shell", "-T", "screencap", "-p"}},
    };
    std::vector<std::string> notes;
    for (const PngAttempt& attempt : attempts) {
        auto command = adb_command(*checked, attempt.args);
        // A refused command ends the capture at once, without the other attempt and without
        // recording a status.
        if (!command)
            return common::fail(command.error());
        const auto run = run_adb_command(*command, std::nullopt, png_attempt_deadline);
        if (!run) {
            notes.push_back(fmt::format("{}: {}", attempt.label, run.error().text));
            continue;
        }
        const std::string& output = run->stdout;
        const std::string stderr_text(common::trim_white_space(common::utf8_lossy(run->stderr)));
        std::optional<std::string> png;
        if (run->exit_code == 0) {
            if (const auto found = find_complete_png(output)) {
                png = std::string(*found);
            } else if (has_damaged_signature(output)) {
                // Tried only after the untouched bytes failed, since an intact PNG can itself
                // contain CR LF. The repaired bytes face the same chunk checks, so a repair that
                // does not restore the file is rejected. The view found in `repaired` is copied
                // because that string ends with this block.
                const std::string repaired = crlf_to_lf(output);
                if (const auto found_repaired = find_complete_png(repaired))
                    png = std::string(*found_repaired);
            }
        }
        if (png) {
            const PngSize size = png_size(*png);
            // A complete file can still be too large to decode, so a refusal here moves on to the
            // next attempt.
            if (!plausible_screenshot_size(size)) {
                notes.push_back(fmt::format("{}: implausible size {}x{}", attempt.label, size.width,
                                            size.height));
                continue;
            }
            json::Value status = {{"ok", true},
                                  {"method", std::string(attempt.label)},
                                  {"bytes", png->size()},
                                  {"width", size.width},
                                  {"height", size.height}};
            record_capture_status(*checked, std::move(status), std::nullopt);
            return std::move(*png);
        }
        notes.push_back(fmt::format("{}: success={}, {} bytes, prefix={}, stderr={}", attempt.label,
                                    run->exit_code == 0 ? "true" : "false", output.size(),
                                    quoted_prefix(output),
                                    common::first_characters(stderr_text, 240)));
    }
    std::string message =
        fmt::format("Screen capture returned no complete PNG ({})", fmt::join(notes, "; "));
    record_capture_status(*checked, json::Value{{"ok", false}, {"error", message}}, message);
    return common::fail(std::move(message));
}

std::optional<std::string> capture_png_bytes(std::string_view serial) {
    auto png = capture_png(serial);
    if (!png)
        return std::nullopt;
    return std::move(*png);
}

}  // namespace corvane::adb
