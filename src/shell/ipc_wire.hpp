#pragma once
// The page bridge's frames. Page to server, JSON text: {"id":n,"invoke":cmd,"args":{...}},
// {"id":n,"listen":event}, {"id":n,"unlisten":event}; anything else is refused. Server to page:
// replies {"id":n,"ok":true,"value":v} and {"id":n,"ok":false,"error":text}, events
// {"event":name,"payload":p}, channel messages {"channel":c,"message":m}, and binary channel
// messages: the channel id as 4 bytes big-endian, then the bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvane::shell {

struct InvokeFrame {
    std::uint64_t id = 0;
    std::string command;
    nlohmann::json args;  // an object
};

struct ListenFrame {
    std::uint64_t id = 0;
    std::string event;
    bool listen = true;  // false: unlisten
};

using PageFrame = std::variant<InvokeFrame, ListenFrame>;

// The frame, or why it is refused (for the connection's close; never logged with its content).
common::Result<PageFrame> parse_page_frame(std::string_view text);

std::string reply_value_frame(std::uint64_t id, const nlohmann::json& value);
std::string reply_error_frame(std::uint64_t id, std::string_view error);
std::string event_frame(std::string_view name, const nlohmann::json& payload);
// `compact_json` goes in as it stands.
std::string channel_text_frame(std::uint32_t channel, std::string_view compact_json);
std::string channel_binary_frame(std::uint32_t channel, std::span<const std::uint8_t> bytes);

}  // namespace corvane::shell
