/*
 * Turns JSON text from the page into an InvokeFrame or a ListenFrame, and builds the text or bytes
 * that go back. Parsing checks shape only; whether a command or event exists is not looked at
 * here. The builders write the outer braces and keys by hand and pass error texts and names
 * through the JSON serializer, so a quote inside one is escaped and cannot end the string early.
 */
#include "shell/ipc_wire.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace corvane::shell {
namespace {

// The page numbers its calls from 1 up; anything a double cannot hold exactly is not its own.
constexpr std::uint64_t kMaxFrameId = (std::uint64_t{1} << 53) - 1;

std::string json_string(std::string_view text) {
    return json::to_compact_text(json::json_string_from_str(text));
}

}  // namespace

common::Result<PageFrame> parse_page_frame(std::string_view text) {
    auto parsed = json::parse_json_value(text);
    if (!parsed)
        return common::fail("not JSON");
    nlohmann::json& frame = *parsed;
    if (!frame.is_object())
        return common::fail("not an object");
    auto id_it = frame.find("id");
    if (id_it == frame.end())
        return common::fail("no id");
    auto id = json::as_unsigned(*id_it);
    // The last test refuses an id written as 5.0, which nlohmann keeps as a float, whatever
    // as_unsigned makes of it.
    if (!id || *id > kMaxFrameId || !id_it->is_number_integer())
        return common::fail("bad id");
    // With "id" known to be there, the member count makes the match exact:
    // {"id":1,"invoke":"a","args":{},"x":0} has four members, passes both size tests by and ends
    // as "unknown frame".
    if (frame.size() == 3) {
        auto invoke = frame.find("invoke");
        auto args = frame.find("args");
        if (invoke == frame.end() || args == frame.end() || !invoke->is_string() ||
            !args->is_object())
            return common::fail("bad invoke");
        InvokeFrame call;
        call.id = *id;
        call.command = invoke->get<std::string>();
        call.args = std::move(*args);
        return PageFrame(std::move(call));
    }
    if (frame.size() == 2) {
        for (const char* key : {"listen", "unlisten"}) {
            auto it = frame.find(key);
            if (it == frame.end())
                continue;
            if (!it->is_string())
                return common::fail("bad event name");
            return PageFrame(ListenFrame{*id, it->get<std::string>(), key[0] == 'l'});
        }
    }
    return common::fail("unknown frame");
}

std::string reply_value_frame(std::uint64_t id, const nlohmann::json& value) {
    return fmt::format("{{\"id\":{},\"ok\":true,\"value\":{}}}", id, json::to_compact_text(value));
}

std::string reply_error_frame(std::uint64_t id, std::string_view error) {
    return fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", id, json_string(error));
}

std::string event_frame(std::string_view name, const nlohmann::json& payload) {
    return fmt::format("{{\"event\":{},\"payload\":{}}}", json_string(name),
                       json::to_compact_text(payload));
}

std::string channel_text_frame(std::uint32_t channel, std::string_view compact_json) {
    // Doubled braces are fmt's escape for one. Channel 7 with {"a":1} becomes
    // {"channel":7,"message":{"a":1}}, so the caller must pass one complete JSON value.
    std::string frame = fmt::format("{{\"channel\":{},\"message\":", channel);
    frame.reserve(frame.size() + compact_json.size() + 1);
    frame += compact_json;
    frame += '}';
    return frame;
}

std::string channel_binary_frame(std::uint32_t channel, std::span<const std::uint8_t> bytes) {
    // Reserved, then appended: the message's bytes are written once, with no zero fill first.
    std::string frame;
    frame.reserve(4 + bytes.size());
    // Each cast keeps the low eight bits: channel 258 goes out as 0, 0, 1, 2.
    frame += static_cast<char>(channel >> 24);
    frame += static_cast<char>(channel >> 16);
    frame += static_cast<char>(channel >> 8);
    frame += static_cast<char>(channel);
    frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return frame;
}

}  // namespace corvane::shell
