#include "adb/pairing_reply.hpp"

#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

std::string redact_pairing_code(std::string_view text, std::string_view code) {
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
        from = at + code.size();
    }
    out.append(text.substr(from));
    return out;
}

json::Value pairing_reply_from_run(std::string_view stdout_bytes, std::string_view stderr_bytes,
                                   std::uint32_t exit_code, std::string_view code) {
    const std::string joined =
        common::utf8_lossy(stdout_bytes) + " " + common::utf8_lossy(stderr_bytes);
    const std::string redacted = redact_pairing_code(joined, code);
    const bool paired = exit_code == 0 && common::ascii_lower(redacted).find(
                                              "successfully paired") != std::string::npos;
    json::Value reply = json::Value::object();
    reply["ok"] = paired;
    reply["paired"] = paired;
    reply["output"] = std::string(common::trim_white_space(redacted));
    if (paired)
        reply["error"] = nullptr;
    else
        reply["error"] =
            "Pairing failed. Verify the pairing address and generate a new six-digit code on "
            "Android.";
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
