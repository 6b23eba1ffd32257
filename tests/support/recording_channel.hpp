#pragma once
// A page's message channel for stream tests: it keeps every JSON text and binary message in
// order, can be closed (at once or after a number of messages), and acknowledges each video
// message through release_video_window at once, never, or when the test asks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell_channels.hpp"
#include "scrcpy/stream_state.hpp"
#include "scrcpy/video_thread.hpp"

namespace corvane::test {

class RecordingChannel final : public platform::MessageChannel {
public:
    enum class Acknowledge { at_once, never, on_request };
    using Message = std::variant<std::string, std::vector<std::uint8_t>>;

    explicit RecordingChannel(std::shared_ptr<scrcpy::ScreenStreamState> state = nullptr,
                              Acknowledge acknowledge = Acknowledge::at_once)
        : state_(std::move(state)), acknowledge_(acknowledge) {}

    std::uint32_t id() const override { return 7; }
    bool is_open() const override {
        const std::lock_guard lock(mutex_);
        return open_;
    }

    common::Result<void> send_json_text(std::string_view compact_json) override {
        return record(std::string(compact_json));
    }

    common::Result<void> send_binary(std::span<const std::uint8_t> bytes) override {
        auto recorded = record(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        if (recorded && acknowledge_ == Acknowledge::at_once && bytes.size() >= 32)
            acknowledge(bytes);
        return recorded;
    }

    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Closes once `count` messages in all have been taken; later sends fail.
    void close_after(std::size_t count) {
        const std::lock_guard lock(mutex_);
        close_after_ = count;
    }

    // Acknowledges the last video message received (for Acknowledge::on_request).
    void acknowledge_last() {
        std::vector<std::uint8_t> last;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& message : messages_) {
                if (const auto* binary = std::get_if<std::vector<std::uint8_t>>(&message))
                    last = *binary;
            }
        }
        if (last.size() >= 32)
            acknowledge(last);
    }

    std::vector<Message> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> events;
        for (const auto& message : messages()) {
            if (const auto* text = std::get_if<std::string>(&message))
                events.push_back(nlohmann::json::parse(*text));
        }
        return events;
    }
    std::vector<std::vector<std::uint8_t>> binaries() const {
        std::vector<std::vector<std::uint8_t>> binaries;
        for (const auto& message : messages()) {
            if (const auto* binary = std::get_if<std::vector<std::uint8_t>>(&message))
                binaries.push_back(*binary);
        }
        return binaries;
    }
    // Called with each message taken (on the sender's thread), for tests that order the messages
    // of several channels. Set before the channel is used.
    std::function<void(const Message&)> observer;

    // How many sends were tried, the refused ones included.
    std::size_t attempts() const {
        const std::lock_guard lock(mutex_);
        return attempts_;
    }

    // Waits until `done` holds for the messages or `limit` passes; the last answer.
    bool wait_until(const std::function<bool(const std::vector<Message>&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(messages_); });
    }
    // Waits for a JSON message whose "event" is `name`.
    bool wait_for_event(const std::string& name,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return wait_until(
            [&](const std::vector<Message>& messages) {
                for (const auto& message : messages) {
                    const auto* text = std::get_if<std::string>(&message);
                    if (text != nullptr && nlohmann::json::parse(*text).value("event", "") == name)
                        return true;
                }
                return false;
            },
            limit);
    }

private:
    common::Result<void> record(Message message) {
        {
            const std::lock_guard lock(mutex_);
            ++attempts_;
            if (!open_)
                return common::fail("The page's channel is closed");
            if (observer)
                observer(message);
            messages_.push_back(std::move(message));
            if (close_after_ && messages_.size() >= *close_after_)
                open_ = false;
        }
        changed_.notify_all();
        return {};
    }

    void acknowledge(std::span<const std::uint8_t> message) {
        if (!state_)
            return;
        std::uint64_t sequence = 0;
        std::uint32_t stream_id = 0;
        for (std::size_t i = 16; i < 24; ++i)
            sequence = (sequence << 8) | message[i];
        for (std::size_t i = 24; i < 28; ++i)
            stream_id = (stream_id << 8) | message[i];
        scrcpy::release_video_window(*state_, stream_id, sequence);
    }

    std::shared_ptr<scrcpy::ScreenStreamState> state_;
    Acknowledge acknowledge_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::optional<std::size_t> close_after_;
    std::size_t attempts_ = 0;
    bool open_ = true;
};

// The channels of one page connection, by id, for calls that name one as {"$channel": id}.
class RecordingChannelSource final : public platform::ChannelSource {
public:
    // The stream whose video the channels acknowledge (may be set later, before use).
    std::shared_ptr<scrcpy::ScreenStreamState> state;

    std::shared_ptr<RecordingChannel> add(
        std::uint32_t id,
        RecordingChannel::Acknowledge acknowledge = RecordingChannel::Acknowledge::at_once) {
        auto made = std::make_shared<RecordingChannel>(state, acknowledge);
        const std::lock_guard lock(mutex_);
        channels_[id] = made;
        return made;
    }

    std::shared_ptr<platform::MessageChannel> channel(std::uint32_t id) override {
        const std::lock_guard lock(mutex_);
        const auto found = channels_.find(id);
        return found == channels_.end() ? nullptr : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels_;
};

}  // namespace corvane::test
