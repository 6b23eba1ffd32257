/*
 * Makes sure that a command call gets one reply, and finds the channels its arguments name. Copies
 * of a ReplySender share one State, and resolve, reject and send all end in its deliver, where an
 * atomic flag lets the first caller through. If no copy ever answers, the destruction of the State
 * sends the rejection.
 */
#include "platform/shell_calls.hpp"

#include <atomic>
#include <utility>

namespace corvane::platform {

struct ReplySender::State {
    std::string command;
    std::shared_ptr<ReplyTarget> target;
    std::atomic<bool> answered{false};

    void deliver(common::Result<nlohmann::json> reply) {
        // exchange sets the flag and returns its old value in one step, so of two threads
        // answering together just one goes on.
        if (answered.exchange(true))
            return;
        if (target)
            target->deliver(std::move(reply));
        // Let go at once, so that sender copies still held do not keep the target alive.
        target.reset();
    }

    ~State() {
        if (!answered.load())
            deliver(common::fail("Command " + command + " got no reply"));
    }
};

ReplySender::ReplySender(std::string command, std::shared_ptr<ReplyTarget> target)
    : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->target = std::move(target);
}

void ReplySender::resolve(nlohmann::json value) const {
    state_->deliver(std::move(value));
}

void ReplySender::reject(std::string error) const {
    state_->deliver(common::fail(std::move(error)));
}

void ReplySender::send(common::Result<nlohmann::json> reply) const {
    state_->deliver(std::move(reply));
}

bool ReplySender::answered() const {
    return state_->answered.load();
}

const std::string& ReplySender::command() const {
    return state_->command;
}

std::shared_ptr<MessageChannel> CommandCall::channel(std::string_view key) const {
    if (!channels || !args.is_object())
        return nullptr;
    auto it = args.find(key);
    if (it == args.end() || !it->is_object() || it->size() != 1)
        return nullptr;
    auto id = it->find("$channel");
    if (id == it->end() || !id->is_number_integer())
        return nullptr;
    // Unsigned values are read as such, because one above the signed 64-bit range would not
    // survive get<std::int64_t>. 4294967295 is the highest id accepted.
    if (id->is_number_unsigned()) {
        auto n = id->get<std::uint64_t>();
        if (n > 0xFFFFFFFFu)
            return nullptr;
        return channels->channel(static_cast<std::uint32_t>(n));
    }
    // A signed JSON integer may still be a valid id, as when the value was built from a C++ int;
    // -1 is refused.
    auto n = id->get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFF)
        return nullptr;
    return channels->channel(static_cast<std::uint32_t>(n));
}

}  // namespace corvane::platform
