#pragma once
// A message channel the page created (`new corvaneShell.Channel()`) and passed to a command as an
// argument: the back-end sends on it for as long as the page's connection lives.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace corvane::platform {

class MessageChannel {
public:
    virtual ~MessageChannel() = default;

    // The page's id of the channel.
    virtual std::uint32_t id() const = 0;
    // False once the page's connection is gone; every send then fails.
    virtual bool is_open() const = 0;

    // Queues one JSON message, given as its compact text (not parsed again: the frame is made by
    // concatenation). Never blocks. "The page's channel is closed" when the connection is gone.
    virtual common::Result<void> send_json_text(std::string_view compact_json) = 0;
    // Queues one binary message (the page gets a Uint8Array of exactly these bytes). Never blocks.
    virtual common::Result<void> send_binary(std::span<const std::uint8_t> bytes) = 0;
};

// The channels of one connection by the page's id: one object per id.
class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    virtual std::shared_ptr<MessageChannel> channel(std::uint32_t id) = 0;
};

}  // namespace corvane::platform
