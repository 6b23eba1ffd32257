/*
 * Converts the event medals' claim intent to JSON and back, writes it to the claim store, and
 * judges its age. It keeps no claim in memory: callers hold the MedalsProgress, pass it in to be
 * stored, and ask for the age of the pending claim after reading it back. The writers and the
 * descriptors describe the same record from two sides and have to agree on its keys.
 */
#include "automations/claims/medals_progress.hpp"

#include <limits>

#include "automations/claims/claim_frame.hpp"
#include "common/saturating.hpp"
#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::automations {
namespace {

constexpr std::int64_t resume_window_secs = 20;

// The names are the keys medals_pending_json writes. Renaming before on one side only would raise
// no error, since a missing before reads as absent.
const json::RecordDescriptor<MedalsPending>& pending_descriptor() {
    static const json::RecordDescriptor<MedalsPending> descriptor(
        "Pending", {
                       json::field("key", &MedalsPending::key),
                       json::field("tier", &MedalsPending::tier),
                       json::field("tiers", &MedalsPending::tiers),
                       json::field("medals", &MedalsPending::medals),
                       json::field("before", &MedalsPending::before),
                       json::field("sent_at", &MedalsPending::sent_at),
                   });
    return descriptor;
}

// Calling pending_descriptor() here makes sure the inner descriptor exists before its shape is
// used.
const json::RecordDescriptor<MedalsProgress>& progress_descriptor() {
    static const json::RecordDescriptor<MedalsProgress> descriptor(
        "Progress",
        {
            json::field("pending", &MedalsProgress::pending, pending_descriptor().shape()),
        });
    return descriptor;
}

}  // namespace

json::Value medals_pending_json(const MedalsPending& pending) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "key", pending.key);
    json::write_json_field_u32(object, "tier", pending.tier);
    json::write_json_field_u32(object, "tiers", pending.tiers);
    json::write_json_field_u64(object, "medals", pending.medals);
    json::write_json_field_opt_u64(object, "before", pending.before);
    json::write_json_field_i64(object, "sent_at", pending.sent_at);
    return object;
}

void ser_field_medals_pending(json::Value& object, std::string_view key,
                              const std::optional<MedalsPending>& pending) {
    json::write_json_field_value(object, key,
                                 pending ? medals_pending_json(*pending) : json::Value(nullptr));
}

json::Value medals_progress_json(const MedalsProgress& progress) {
    json::Value object = json::Value::object();
    ser_field_medals_pending(object, "pending", progress.pending);
    return object;
}

common::Result<MedalsProgress> medals_progress_from_value(const json::Value& value) {
    return json::read_record(progress_descriptor(), value);
}

common::Result<MedalsPending> medals_pending_from_value(const json::Value& value) {
    return json::read_record(pending_descriptor(), value);
}

// Replaces the whole record, so a progress without a pending claim stores null over the earlier
// one.
common::Result<void> store_medals_progress(ClaimStore& store, std::string_view device,
                                           const MedalsProgress& progress) {
    return store.write(progress_key(claim_event_medals_id, device), medals_progress_json(progress));
}

PendingAge medals_pending_age(const MedalsPending& pending, std::int64_t now_unix_secs) {
    const std::int64_t age = common::saturating_sub(now_unix_secs, pending.sent_at);
    // Both ends count as resumable: for a claim sent at 1000, now 1000 to 1020 resumes, while 999
    // and 1021 are expired.
    return age >= 0 && age <= resume_window_secs ? PendingAge::resumable : PendingAge::expired;
}

}  // namespace corvane::automations
