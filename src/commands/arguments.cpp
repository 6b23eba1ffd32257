/*
 * Checks a call's JSON arguments against a command's specs and keeps them as typed values for the
 * command to fetch by key. decode_arguments walks the specs in order, settles absent keys and
 * channels itself, and leaves the rest to decode_one, whose choice of variant alternative depends
 * on the kind. The accessors ask for exactly that alternative, so each must match the kind in the
 * spec: a mismatch throws in the required accessors and reads as none in the optional ones.
 */
#include "commands/arguments.hpp"

#include <fmt/format.h>

#include "json/record_reader.hpp"

namespace corvane::commands {
namespace {

// A JSON object whose values are kept as they are, for the map kind.
json::ShapeOf<json::Value::object_t> object_shape() {
    // The map shape needs a shape for its entries. This one accepts any value by copying it, so
    // only the outer object is checked and nested content passes as it is.
    auto any = std::make_shared<json::Shape>();
    any->kind = json::FieldKind::custom;
    any->custom.from_value = [](const json::Value& value, void* target) -> common::Result<void> {
        *static_cast<json::Value*>(target) = value;
        return {};
    };
    auto shape = std::make_shared<json::Shape>();
    shape->kind = json::FieldKind::map;
    shape->inner = std::move(any);
    // Gives the record reader the place to write one entry; a key that is already there gets its
    // old slot back, reset to null.
    shape->slot = [](void* target, std::string&& key) -> void* {
        auto& slot = (*static_cast<json::Value::object_t*>(target))[std::move(key)];
        slot = json::Value();
        return &slot;
    };
    return {std::move(shape)};
}

// T decides both the check and the stored alternative: a std::uint16_t is held as such and is not
// found by an accessor asking for another integer type.
template <class T>
common::Result<ArgumentValue> read_as(const json::Value& value) {
    auto read = json::read_one<T>(value);
    if (!read)
        return common::fail(std::move(read).error());
    return ArgumentValue(std::move(*read));
}

common::Result<ArgumentValue> decode_one(ArgumentKind kind, const json::Value& value) {
    switch (kind) {
        case ArgumentKind::value:
            return ArgumentValue(value);
        case ArgumentKind::optional_i64:
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            return read_as<std::int64_t>(value);
        case ArgumentKind::map: {
            auto read = json::read_one<json::Value::object_t>(value, object_shape());
            if (!read)
                return common::fail(std::move(read).error());
            return ArgumentValue(std::move(*read));
        }
        case ArgumentKind::u32:
            return read_as<std::uint32_t>(value);
        case ArgumentKind::u64:
            return read_as<std::uint64_t>(value);
        case ArgumentKind::i32:
            return read_as<std::int32_t>(value);
        case ArgumentKind::optional_i32:
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            return read_as<std::int32_t>(value);
        case ArgumentKind::text:
            // The string is read only to check the type and get the error text. The JSON value
            // itself is stored, since ArgumentValue has no string alternative and text() returns a
            // reference into it.
            if (auto read = json::read_one<std::string>(value); !read)
                return common::fail(std::move(read).error());
            return ArgumentValue(value);
        case ArgumentKind::optional_text:
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            if (auto read = json::read_one<std::string>(value); !read)
                return common::fail(std::move(read).error());
            return ArgumentValue(value);
        case ArgumentKind::optional_u16:
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            return read_as<std::uint16_t>(value);
        case ArgumentKind::optional_bool:
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            return read_as<bool>(value);
        case ArgumentKind::optional_map: {
            if (value.is_null())
                return ArgumentValue(std::monostate{});
            auto read = json::read_one<json::Value::object_t>(value, object_shape());
            if (!read)
                return common::fail(std::move(read).error());
            return ArgumentValue(std::move(*read));
        }
        case ArgumentKind::channel:
            break;  // decode_arguments looks it up
    }
    return common::fail(std::string("unknown argument kind"));
}

// Must name the same kinds for which decode_one accepts null; otherwise an absent key and an
// explicit null would be treated differently.
bool is_optional(ArgumentKind kind) {
    return kind == ArgumentKind::optional_i64 || kind == ArgumentKind::optional_i32 ||
           kind == ArgumentKind::optional_text || kind == ArgumentKind::optional_u16 ||
           kind == ArgumentKind::optional_bool || kind == ArgumentKind::optional_map;
}

}  // namespace

// A missing key, an empty entry and an entry of another type all give none, so a wrong T goes
// unnoticed here.
template <class T>
std::optional<T> Arguments::optional(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    if (const auto* number = std::get_if<T>(&found->second))
        return *number;
    return std::nullopt;
}

std::optional<std::int64_t> Arguments::optional_i64(const std::string& key) const {
    return optional<std::int64_t>(key);
}

// As in the other required accessors, a key that was never decoded throws from at and another kind
// throws from get. The reference points into this object and must not outlive it.
const json::Value& Arguments::value(const std::string& key) const {
    return std::get<json::Value>(values_.at(key));
}

const json::Value::object_t& Arguments::map(const std::string& key) const {
    return std::get<json::Value::object_t>(values_.at(key));
}

std::uint64_t Arguments::u64(const std::string& key) const {
    return std::get<std::uint64_t>(values_.at(key));
}

std::uint32_t Arguments::u32(const std::string& key) const {
    return std::get<std::uint32_t>(values_.at(key));
}

std::int32_t Arguments::i32(const std::string& key) const {
    return std::get<std::int32_t>(values_.at(key));
}

std::optional<std::int32_t> Arguments::optional_i32(const std::string& key) const {
    return optional<std::int32_t>(key);
}

// Arguments of kind value use the same alternative, so it is the check in decode_one for the text
// kind that guarantees a string here.
const std::string& Arguments::text(const std::string& key) const {
    return std::get<json::Value>(values_.at(key)).get_ref<const std::string&>();
}

std::optional<std::string> Arguments::optional_text(const std::string& key) const {
    // Fetched as JSON because that is how decode_one stores it, then converted to a string.
    const auto value = optional<json::Value>(key);
    if (!value)
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::uint16_t> Arguments::optional_u16(const std::string& key) const {
    return optional<std::uint16_t>(key);
}

// Returns a reference to the stored pointer; copy it to keep the channel beyond the life of the
// arguments.
const std::shared_ptr<platform::MessageChannel>& Arguments::channel(const std::string& key) const {
    return std::get<std::shared_ptr<platform::MessageChannel>>(values_.at(key));
}

// A given false is an engaged optional, so testing the optional tells only whether the argument
// was given.
std::optional<bool> Arguments::optional_bool(const std::string& key) const {
    return optional<bool>(key);
}

std::optional<json::Value::object_t> Arguments::optional_map(const std::string& key) const {
    return optional<json::Value::object_t>(key);
}

common::Result<Arguments> decode_arguments(const std::string& command,
                                           const std::vector<ArgumentSpec>& specs,
                                           const json::Value& args, const ChannelLookup& channels) {
    Arguments decoded;
    for (const auto& spec : specs) {
        // For key "id" of command "open" that is absent, the text reads: invalid args `id` for
        // command `open`: command open missing required key id.
        const auto invalid = [&](const std::string& detail) {
            return common::fail(
                fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, detail));
        };
        // Arguments that are no object count as having no keys: optional specs become none and the
        // first required one is reported as missing.
        const auto found = args.is_object() ? args.find(spec.key) : args.end();
        if (!args.is_object() || found == args.end()) {
            if (is_optional(spec.kind)) {
                // Stored the same way as an explicit null, so a command cannot tell the two apart.
                decoded.set(spec.key, std::monostate{});
                continue;
            }
            return invalid(fmt::format("command {} missing required key {}", command, spec.key));
        }
        // The channel is looked up by the argument's key, not by its JSON value. An empty lookup
        // function and a null answer both reject the call.
        if (spec.kind == ArgumentKind::channel) {
            auto channel = channels ? channels(spec.key) : nullptr;
            if (!channel)
                return invalid("expected a message channel");
            decoded.set(spec.key, std::move(channel));
            continue;
        }
        auto value = decode_one(spec.kind, *found);
        if (!value)
            return invalid(value.error());
        decoded.set(spec.key, std::move(*value));
    }
    // Keys in the call that no spec names are ignored.
    return decoded;
}

}  // namespace corvane::commands
