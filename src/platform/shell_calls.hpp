#pragma once
// A command call from the page as the back-end sees it: a name, a JSON object of arguments, the
// message channels it names, and the one reply it is owed.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "platform/shell_channels.hpp"

namespace corvane::platform {

// Where a call's reply goes (the page's connection, a test's recorder). Gets at most one reply.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    // The value, or the rejection text. Any thread; must not block.
    virtual void deliver(common::Result<nlohmann::json> reply) = 0;
};

// Answers one call. Copies share the call: the first reply wins and later ones are ignored; when
// the last copy goes unanswered the call is rejected "Command {name} got no reply". Any thread,
// never blocks; a reply after the page's connection closed is dropped.
class ReplySender {
public:
    ReplySender(std::string command, std::shared_ptr<ReplyTarget> target);

    void resolve(nlohmann::json value) const;
    void reject(std::string error) const;
    // Resolves with the value or rejects with the error text.
    void send(common::Result<nlohmann::json> reply) const;
    bool answered() const;
    const std::string& command() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();  // always an object
    ReplySender reply;
    std::shared_ptr<ChannelSource> channels;  // the calling connection's channels; may be null

    // The channel that the top-level argument `key` names as {"$channel": id} on this connection
    // (the same object for the same id), or null for anything else.
    std::shared_ptr<MessageChannel> channel(std::string_view key) const;
};

class CommandDispatcher {
public:
    virtual ~CommandDispatcher() = default;
    // True when the dispatcher handles the name: the reply is then sent, now or later, through
    // `call.reply`. False (and no reply made): the page gets "Command {name} not found".
    // Runs on the shell's one delivery thread, in arrival order per connection.
    virtual bool dispatch(CommandCall call) = 0;
};

}  // namespace corvane::platform
