#pragma once
// Decoding a call's argument object by the keys of its command's row, in row order, with the
// JSON record reader's own texts. The first failing key rejects the call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"
#include "platform/shell_channels.hpp"

namespace corvane::commands {

enum class ArgumentKind {
    value,         // any JSON value, null included; required
    optional_i64,  // absent or null: none
    map,           // a JSON object; required
    u32,
    u64,
    i32,
    optional_i32,   // absent or null: none
    text,           // a JSON string, kept as its JSON value; required
    optional_text,  // absent or null: none
    optional_u16,   // absent or null: none
    channel,        // the call's message channel, named as {"$channel": id}; required
    optional_bool,  // absent or null: none
    optional_map,   // a JSON object; absent or null: none
};

struct ArgumentSpec {
    std::string key;
    ArgumentKind kind = ArgumentKind::value;
};

using ArgumentValue = std::variant<std::monostate, json::Value, std::int64_t, std::uint64_t,
                                   std::uint32_t, json::Value::object_t, std::int32_t,
                                   std::uint16_t, std::shared_ptr<platform::MessageChannel>, bool>;

class Arguments {
public:
    void set(std::string key, ArgumentValue value) { values_[std::move(key)] = std::move(value); }
    // The decoded value under `key`; none when absent (an optional argument not given).
    std::optional<std::int64_t> optional_i64(const std::string& key) const;
    const json::Value& value(const std::string& key) const;
    const json::Value::object_t& map(const std::string& key) const;
    std::uint64_t u64(const std::string& key) const;
    std::uint32_t u32(const std::string& key) const;
    std::int32_t i32(const std::string& key) const;
    std::optional<std::int32_t> optional_i32(const std::string& key) const;
    const std::string& text(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    std::optional<std::uint16_t> optional_u16(const std::string& key) const;
    const std::shared_ptr<platform::MessageChannel>& channel(const std::string& key) const;
    std::optional<bool> optional_bool(const std::string& key) const;
    std::optional<json::Value::object_t> optional_map(const std::string& key) const;

private:
    template <class T>
    std::optional<T> optional(const std::string& key) const;

    std::map<std::string, ArgumentValue> values_;
};

// The call's channel that a top-level argument names (platform::CommandCall::channel), or null.
using ChannelLookup =
    std::function<std::shared_ptr<platform::MessageChannel>(std::string_view key)>;

// Decodes `args` (an object) by `specs` for `command`; the first failure is
// "invalid args `{key}` for command `{command}`: {detail}". A channel argument is found through
// `channels` (none: no channel can be named).
common::Result<Arguments> decode_arguments(const std::string& command,
                                           const std::vector<ArgumentSpec>& specs,
                                           const json::Value& args,
                                           const ChannelLookup& channels = {});

}  // namespace corvane::commands
