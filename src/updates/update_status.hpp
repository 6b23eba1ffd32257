#pragma once
// The update status records: UpdateStatus (what the program knows about updates), its failure
// record UpdateError and the state names, written as JSON objects that leave an absent optional
// value out altogether (never null), and read back from a JSON value (object or 14-element array;
// unknown keys skipped, null as absent, a present value of the wrong type refusing the whole
// record) with the record reader's texts.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "json/value.hpp"

namespace corvane::updates {

enum class UpdateStateName { unknown, checking, up_to_date, available, unavailable, error };

struct UpdateError {
    std::string code;
    std::string message;
    std::optional<std::uint16_t> status;  // the HTTP status, with "update_http_error" only

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

struct UpdateStatus {
    bool ok = true;
    UpdateStateName state = UpdateStateName::unknown;
    std::string current_version;
    std::optional<std::string> platform;
    std::optional<std::string> latest_version;
    std::optional<std::string> released_at;
    std::optional<std::string> notes_url;
    std::optional<std::string> artifact_url;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> checked_at;
    std::optional<std::string> dismissed_version;
    std::optional<UpdateError> error;

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

json::Value write_update_status(const UpdateStatus& status);
json::Value write_update_error(const UpdateError& error);
// The state's name as a JSON string.
json::Value update_state_name(UpdateStateName state);

// Field writers: the state's name under `key`; the error's object under `key`, or null when none.
void ser_field_update_state(json::Value& object, std::string_view key, UpdateStateName state);
void ser_field_update_error(json::Value& object, std::string_view key,
                            const std::optional<UpdateError>& error);

common::Result<UpdateStatus> update_status_from_value(const json::Value& value);
common::Result<UpdateError> update_error_from_value(const json::Value& value);
// A state name, or an object with one member whose key is a state name and whose value is null.
common::Result<UpdateStateName> read_update_state(const json::Value& value);

}  // namespace corvane::updates
