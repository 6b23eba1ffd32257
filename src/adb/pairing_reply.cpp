/*
 * Builds the JSON replies for a pairing attempt from adb's exit code and its two output streams.
 * lacks_pair_command decides between the unsupported reply and the one judged from the run; the
 * failure reply serves an attempt that gave no run to judge, and so has no "output" member. Text
 * from adb or the runner passes through redact_pairing_code before it enters a reply.
 */
#include "adb/pairing_reply.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {
namespace {

// Standard output and standard error joined by a blank, the code redacted, trimmed.
std::string pairing_output(std::string_view stdout_bytes, std::string_view stderr_bytes,
                           std::string_view code) {
    // The blank keeps the end of one stream from joining the start of the other into a phrase that
    // neither printed.
    const std::string joined =
        common::utf8_lossy(stdout_bytes) + " " + common::utf8_lossy(stderr_bytes);
    return std::string(common::trim_white_space(redact_pairing_code(joined, code)));
}

}  // namespace

std::string redact_pairing_code(std::string_view text, std::string_view code) {
    // An empty code would be found at every position without moving `from` forward, so the loop
    // below would never end.
    if (code.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(code, from);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(from, at - from));
        out.append(pairing_redaction);
        // Goes on behind the match in the original text, so inserted markers are not searched:
        // with code 123456, "a 123456 b" becomes "a [redacted] b".
        from = at + code.size();
    }
    out.append(text.substr(from));
    return out;
}

json::Value pairing_reply_from_run(std::string_view stdout_bytes, std::string_view stderr_bytes,
                                   std::uint32_t exit_code, std::string_view code) {
    std::string output = pairing_output(stdout_bytes, stderr_bytes, code);
    // Exit code 0 alone is not enough. The redacted text can be searched because a six-digit code
    // shares no character with the phrase. This must be worked out before `output` is moved into
    // the reply.
    const bool paired = exit_code == 0 && common::ascii_lower(output).find("successfully paired") !=
                                              std::string::npos;
    json::Value reply = json::Value::object();
    reply["ok"] = paired;
    reply["paired"] = paired;
    reply["output"] = std::move(output);
    if (paired)
        reply["error"] = nullptr;
    else
        reply["error"] =
            "Pairing failed. Verify the pairing address and generate a new six-digit code on "
            "Android.";
    return reply;
}

bool lacks_pair_command(std::string_view stdout_bytes, std::string_view stderr_bytes,
                        std::uint32_t exit_code) {
    if (exit_code == 0)
        return false;
    const std::string joined =
        common::utf8_lossy(stdout_bytes) + " " + common::utf8_lossy(stderr_bytes);
    return common::ascii_lower(joined).find("unknown command pair") != std::string::npos;
}

std::optional<std::string> adb_version_number(std::string_view version_output) {
    constexpr std::string_view prefix = "Version ";
    for (const std::string_view line : common::split_lines(version_output)) {
        if (!line.starts_with(prefix))
            continue;
        // "Version 29.0.6" gives "29.0.6"; a line with nothing behind the prefix is passed over in
        // favour of a later one.
        const std::string_view number = common::trim_white_space(line.substr(prefix.size()));
        if (!number.empty())
            return std::string(number);
    }
    return std::nullopt;
}

json::Value pairing_unsupported_reply(std::string_view program,
                                      const std::optional<std::string>& version,
                                      std::string_view stdout_bytes, std::string_view stderr_bytes,
                                      std::string_view code) {
    const std::string named =
        version ? fmt::format("{} (version {})", program, *version) : std::string(program);
    json::Value reply = json::Value::object();
    reply["ok"] = false;
    reply["paired"] = false;
    reply["output"] = pairing_output(stdout_bytes, stderr_bytes, code);
    // The program and version are inserted text too, so the finished sentence is redacted as a
    // whole.
    reply["error"] = redact_pairing_code(
        fmt::format("The adb program {} cannot pair over Wi-Fi: it has no pair command. Wireless "
                    "pairing needs adb from Android platform-tools 30 or later.",
                    named),
        code);
    return reply;
}

json::Value pairing_failure_reply(std::string_view error, std::string_view code) {
    json::Value reply = json::Value::object();
    reply["ok"] = false;
    reply["paired"] = false;
    reply["error"] = redact_pairing_code(error, code);
    return reply;
}

}  // namespace corvane::adb
