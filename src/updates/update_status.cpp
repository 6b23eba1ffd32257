/*
 * Converts the status records to and from JSON along two separate paths. Writing goes field by
 * field, so that absent values can be left out, while reading is driven by descriptors that tie
 * each key to a member. The state names are shared by both paths, but the field lists are not: a
 * new field has to be added to the descriptor and to the writer, or it is lost in one direction
 * when a status is cached and read back.
 */
#include "updates/update_status.hpp"

#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::updates {
namespace {

// The names are matched to UpdateStateName by position, so both lists must keep the same order:
// "up_to_date" is third here and third in the enum. These strings are also what cached statuses
// contain, so renaming one affects reading older entries.
const json::EnumDescriptor<UpdateStateName>& state_descriptor() {
    static const json::EnumDescriptor<UpdateStateName> descriptor(
        {"unknown", "checking", "up_to_date", "available", "unavailable", "error"});
    return descriptor;
}

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const json::RecordDescriptor<UpdateError>& error_descriptor() {
    static const json::RecordDescriptor<UpdateError> descriptor(
        "UpdateError", {
                           json::field("code", &UpdateError::code),
                           json::field("message", &UpdateError::message),
                           json::field("status", &UpdateError::status),
                       });
    return descriptor;
}

// The order of the fields matters for the array form, where a value is known by its place: ok
// comes first and error fourteenth. state and error also pass a shape, since they are read by
// descriptors of their own, which are built in the course of building this one.
const json::RecordDescriptor<UpdateStatus>& status_descriptor() {
    static const json::RecordDescriptor<UpdateStatus> descriptor(
        "UpdateStatus", {
                            json::field("ok", &UpdateStatus::ok),
                            json::field("state", &UpdateStatus::state, state_descriptor().shape()),
                            json::field("current_version", &UpdateStatus::current_version),
                            json::field("platform", &UpdateStatus::platform),
                            json::field("latest_version", &UpdateStatus::latest_version),
                            json::field("released_at", &UpdateStatus::released_at),
                            json::field("notes_url", &UpdateStatus::notes_url),
                            json::field("artifact_url", &UpdateStatus::artifact_url),
                            json::field("download_url", &UpdateStatus::download_url),
                            json::field("sha256", &UpdateStatus::sha256),
                            json::field("size_bytes", &UpdateStatus::size_bytes),
                            json::field("checked_at", &UpdateStatus::checked_at),
                            json::field("dismissed_version", &UpdateStatus::dismissed_version),
                            json::field("error", &UpdateStatus::error, error_descriptor().shape()),
                        });
    return descriptor;
}

// Goes by presence, not content: an empty string is still written as "", and only an absent one
// leaves the key out.
void put_text(json::Value& object, std::string_view key, const std::optional<std::string>& text) {
    if (text)
        json::write_json_field_text(object, key, *text);
}

}  // namespace

json::Value write_update_error(const UpdateError& error) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "code", error.code);
    json::write_json_field_text(object, "message", error.message);
    // Present only for HTTP failures, so a 404 gives "status": 404 and a network failure has no
    // such key. The 16-bit value widens without loss.
    if (error.status)
        json::write_json_field_u32(object, "status", *error.status);
    return object;
}

json::Value update_state_name(UpdateStateName state) {
    return json::Value(state_descriptor().name(state));
}

void ser_field_update_state(json::Value& object, std::string_view key, UpdateStateName state) {
    json::write_json_field_unit_enum(object, key, state_descriptor(), state);
}

// Writes an explicit null when there is no error, unlike the optional fields of
// write_update_status, which are left out.
void ser_field_update_error(json::Value& object, std::string_view key,
                            const std::optional<UpdateError>& error) {
    json::write_json_field_value(object, key,
                                 error ? write_update_error(*error) : json::Value(nullptr));
}

// Produces both the cached copy and the event payload, so a change in its keys reaches the store
// and the front-end alike.
json::Value write_update_status(const UpdateStatus& status) {
    json::Value object = json::Value::object();
    json::write_json_field_bool(object, "ok", status.ok);
    ser_field_update_state(object, "state", status.state);
    json::write_json_field_text(object, "current_version", status.current_version);
    put_text(object, "platform", status.platform);
    put_text(object, "latest_version", status.latest_version);
    put_text(object, "released_at", status.released_at);
    put_text(object, "notes_url", status.notes_url);
    put_text(object, "artifact_url", status.artifact_url);
    put_text(object, "download_url", status.download_url);
    put_text(object, "sha256", status.sha256);
    if (status.size_bytes)
        json::write_json_field_i64(object, "size_bytes", *status.size_bytes);
    put_text(object, "checked_at", status.checked_at);
    put_text(object, "dismissed_version", status.dismissed_version);
    // This test keeps the null that ser_field_update_error would write out of the record.
    if (status.error)
        ser_field_update_error(object, "error", status.error);
    return object;
}

// One bad field fails the whole record; current_update_status then drops the cached entry and
// starts from a fresh status.
common::Result<UpdateStatus> update_status_from_value(const json::Value& value) {
    return json::read_record(status_descriptor(), value);
}

common::Result<UpdateError> update_error_from_value(const json::Value& value) {
    return json::read_record(error_descriptor(), value);
}

// Uses the shape that status_descriptor gives its state field, so a state on its own and one
// inside a record are read alike.
common::Result<UpdateStateName> read_update_state(const json::Value& value) {
    return json::read_one<UpdateStateName>(value, state_descriptor().shape());
}

}  // namespace corvane::updates
