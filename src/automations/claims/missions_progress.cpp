/*
 * Stores and reads the one missions reward tap that awaits its proof, and applies the age limits
 * to it. A stored value passes through the Progress descriptor to the intent reader, which first
 * settles the kind and then reads that variant's fields, from an object's entries or an array's
 * elements. Writing builds the same tagged object and stamps it with the time of the write. Both
 * age rules measure from that stamp, and the caller's copy of the progress changes only once the
 * store has taken the new record.
 */
#include "automations/claims/missions_progress.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "automations/claims/claim_frame.hpp"
#include "common/saturating.hpp"
#include "json/field_writers.hpp"
#include "json/record_reader.hpp"

namespace corvane::automations {
namespace {

using common::fail;
using missions_intent::Daily;
using missions_intent::Weekly;

// An intent older than this at load is dropped, not proved.
constexpr std::int64_t missions_resume_limit_secs = 20;
// The splash's skip is tapped only for an intent this recent.
constexpr std::int64_t missions_skip_limit_secs = 60;

std::string missions_type_mismatch(const json::Value& value, std::string_view expected) {
    return "invalid type: " + json::describe_found(value) + ", expected " + std::string(expected);
}

enum class MissionsTag { daily, weekly };

// The match is exact, so "Daily" fails as an unknown variant, while a number or null fails as a
// wrong type.
common::Result<MissionsTag> resolve_missions_tag(const json::Value& value) {
    if (!value.is_string())
        return fail(missions_type_mismatch(value, "variant identifier"));
    const auto& name = value.get_ref<const std::string&>();
    if (name == "daily")
        return MissionsTag::daily;
    if (name == "weekly")
        return MissionsTag::weekly;
    return fail("unknown variant `" + name + "`, expected `daily` or `weekly`");
}

// The variant's fields from the object's other entries: unknown keys skipped, the first missing
// field (in declared order) failing after the last entry.
common::Result<MissionsPending> missions_fields_from_entries(
    MissionsTag tag, const std::vector<std::pair<std::string, const json::Value*>>& entries) {
    std::optional<std::uint32_t> number;  // before, or milestone
    std::optional<bool> skip_sent;
    // Both variants carry one u32 under different keys, so a single slot serves both; a milestone
    // inside a daily intent is skipped as unknown.
    const std::string_view number_key = tag == MissionsTag::daily ? "before" : "milestone";
    for (const auto& [key, value] : entries) {
        if (key == number_key) {
            // A value of the wrong type fails at once, ahead of any report about a missing field.
            auto read = json::read_one<std::uint32_t>(*value);
            if (!read)
                return fail(std::move(read).error());
            number = *read;
        } else if (tag == MissionsTag::weekly && key == "skip_sent") {
            auto read = json::read_one<bool>(*value);
            if (!read)
                return fail(std::move(read).error());
            skip_sent = *read;
        }
    }
    // The number is checked before skip_sent, so a weekly intent with neither field reports
    // milestone.
    if (!number)
        return fail("missing field `" + std::string(number_key) + "`");
    if (tag == MissionsTag::daily)
        return MissionsPending{Daily{*number}};
    // There is no default: {"kind":"weekly","milestone":3} fails here instead of being taken as a
    // skip not sent.
    if (!skip_sent)
        return fail(std::string("missing field `skip_sent`"));
    return MissionsPending{Weekly{*number, *skip_sent}};
}

// The variant's fields from the array's elements after the tag, their count exact.
common::Result<MissionsPending> missions_fields_from_elements(MissionsTag tag,
                                                              const json::Value::array_t& all) {
    // The array must hold at least the tag, or this unsigned subtraction wraps; the caller turns
    // away an empty array first.
    const std::size_t count = all.size() - 1;  // the tag is not counted
    const std::size_t wanted = tag == MissionsTag::daily ? 1 : 2;
    const std::string variant = tag == MissionsTag::daily ? "Daily" : "Weekly";
    // For ["weekly", 3] this gives "invalid length 1, expected struct variant Pending::Weekly with
    // 2 elements".
    auto short_of = [&](std::size_t seen) {
        return "invalid length " + std::to_string(seen) +
               ", expected struct variant Pending::" + variant + " with " + std::to_string(wanted) +
               (wanted == 1 ? " element" : " elements");
    };
    // Has to come before all[1] is touched, since an array with the tag alone has no such element.
    if (count == 0)
        return fail(short_of(0));
    auto number = json::read_one<std::uint32_t>(all[1]);
    if (!number)
        return fail(std::move(number).error());
    std::optional<bool> skip_sent;
    if (tag == MissionsTag::weekly) {
        if (count < 2)
            return fail(short_of(count));
        auto read = json::read_one<bool>(all[2]);
        if (!read)
            return fail(std::move(read).error());
        skip_sent = *read;
    }
    // Extra elements are looked at last, so a field of the wrong type is reported first. ["daily",
    // 4, 9] has count 2 against wanted 1 and fails with "invalid length 2, expected 1 element in
    // sequence".
    if (count > wanted)
        return fail("invalid length " + std::to_string(count) + ", expected " +
                    std::to_string(wanted) + (wanted == 1 ? " element" : " elements") +
                    " in sequence");
    if (tag == MissionsTag::daily)
        return MissionsPending{Daily{*number}};
    // skip_sent is set on every path that gets here, because the weekly branch above either fills
    // it or returns.
    return MissionsPending{Weekly{*number, *skip_sent}};
}

// Reads the whole value before interpreting it, since the kind may follow the fields it governs.
// The same value reader then serves both routes, so text and parsed values obey the same rules.
common::Result<std::optional<MissionsPending>> missions_pending_from_text(json::Tokenizer& text,
                                                                          int depth) {
    const std::size_t start = text.offset();
    auto value = text.read_value(depth);
    if (!value)
        return fail(std::move(value).error());
    auto read = missions_pending_from_value(*value);
    // The value reader knows no position in the text, so its message is placed at the start of the
    // intent, not at the field that failed.
    if (!read)
        return fail(text.message_at(read.error(), start + 1));
    return read;
}

// The intent needs its own pair of readers because its fields depend on the kind. Only pending is
// given a default here, so a record without that key holds no intent.
const json::RecordDescriptor<MissionsProgress>& missions_progress_descriptor() {
    static const json::RecordDescriptor<MissionsProgress> descriptor(
        "Progress", {
                        json::custom_field<MissionsProgress, std::optional<MissionsPending>>(
                            "pending", &MissionsProgress::pending, missions_pending_from_value,
                            missions_pending_from_text)
                            .defaulted(std::nullopt),
                        json::field("intent_at", &MissionsProgress::intent_at),
                    });
    return descriptor;
}

}  // namespace

json::Value pending_json(const MissionsPending& pending) {
    json::Value object = json::Value::object();
    // The keys and kind names written here are the ones resolve_missions_tag and
    // missions_fields_from_entries look for; a change on one side makes stored intents unreadable.
    if (const auto* daily = std::get_if<Daily>(&pending)) {
        json::write_json_field_str(object, "kind", "daily");
        json::write_json_field_u32(object, "before", daily->before);
    } else {
        // Not daily means weekly while the variant has two alternatives; with a third one,
        // std::get would throw here.
        const auto& weekly = std::get<Weekly>(pending);
        json::write_json_field_str(object, "kind", "weekly");
        json::write_json_field_u32(object, "milestone", weekly.milestone);
        json::write_json_field_bool(object, "skip_sent", weekly.skip_sent);
    }
    return object;
}

void ser_field_missions_pending(json::Value& object, std::string_view key,
                                const std::optional<MissionsPending>& pending) {
    json::write_json_field_value(object, key,
                                 pending ? pending_json(*pending) : json::Value(nullptr));
}

json::Value missions_progress_json(const MissionsProgress& progress) {
    json::Value object = json::Value::object();
    ser_field_missions_pending(object, "pending", progress.pending);
    json::write_json_field_i64(object, "intent_at", progress.intent_at);
    return object;
}

common::Result<std::optional<MissionsPending>> missions_pending_from_value(
    const json::Value& value) {
    if (value.is_null())
        return std::optional<MissionsPending>{};
    if (value.is_object()) {
        std::optional<MissionsTag> tag;
        // Fields met before the kind cannot be read yet, so they are set aside. The pointers refer
        // into value, which outlives this call, so the elements are not copied.
        std::vector<std::pair<std::string, const json::Value*>> entries;
        for (const auto& [key, element] : value.get_ref<const json::Value::object_t&>()) {
            if (key == "kind") {
                auto resolved = resolve_missions_tag(element);
                if (!resolved)
                    return fail(std::move(resolved).error());
                tag = *resolved;
            } else {
                entries.emplace_back(key, &element);
            }
        }
        if (!tag)
            return fail(std::string("missing field `kind`"));
        auto read = missions_fields_from_entries(*tag, entries);
        if (!read)
            return fail(std::move(read).error());
        return std::optional<MissionsPending>(std::move(*read));
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const json::Value::array_t&>();
        // Guards elements[0] and the count taken in missions_fields_from_elements; an empty array
        // gets the same message as an object without a kind.
        if (elements.empty())
            return fail(std::string("missing field `kind`"));
        auto tag = resolve_missions_tag(elements[0]);
        if (!tag)
            return fail(std::move(tag).error());
        auto read = missions_fields_from_elements(*tag, elements);
        if (!read)
            return fail(std::move(read).error());
        return std::optional<MissionsPending>(std::move(*read));
    }
    return fail(missions_type_mismatch(value, "internally tagged enum Pending"));
}

common::Result<MissionsProgress> missions_progress_from_value(const json::Value& value) {
    return json::read_record(missions_progress_descriptor(), value);
}

std::int64_t missions_unix_seconds(common::WallTime now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::int64_t intent_age_secs(const MissionsProgress& progress, common::WallTime now) {
    return common::saturating_sub(missions_unix_seconds(now), progress.intent_at);
}

// With intent_at 1000 the intent is kept at 1020 and expired at 1021. Without an intent the answer
// is false, and so it is for a stamp ahead of the clock, whose age is negative.
bool intent_expired_at_load(const MissionsProgress& progress, common::WallTime now) {
    return progress.pending && intent_age_secs(progress, now) > missions_resume_limit_secs;
}

std::optional<std::uint32_t> recent_weekly_milestone(const MissionsProgress& progress,
                                                     common::WallTime now) {
    if (!progress.pending)
        return std::nullopt;
    const auto* weekly = std::get_if<Weekly>(&*progress.pending);
    // The null test must stay first, as it guards the access to skip_sent. The limit is wider than
    // the one at load: a weekly intent 30 s old counts as expired there but still gives its
    // milestone here.
    if (weekly == nullptr || weekly->skip_sent ||
        intent_age_secs(progress, now) > missions_skip_limit_secs)
        return std::nullopt;
    return weekly->milestone;
}

common::Result<MissionsProgress> load_missions_progress(ClaimStore& store,
                                                        std::string_view device) {
    auto stored = store.read(progress_key(claim_daily_missions_id, device));
    if (!stored)
        return fail(std::move(stored).error());
    // The outer result tells whether the read worked, the inner optional whether a record exists;
    // a device without a record is no error.
    if (!*stored)
        return MissionsProgress{};
    auto read = missions_progress_from_value(**stored);
    if (!read)
        return fail("Invalid missions checkpoint: " + read.error());
    return read;
}

common::Result<void> store_missions_progress(ClaimStore& store, std::string_view device,
                                             std::optional<MissionsPending> pending,
                                             common::WallTime now, MissionsProgress& memory) {
    // Each call takes a new stamp, even for an intent written before, for example to set
    // skip_sent, so a successful write starts both age limits again.
    MissionsProgress next{std::move(pending), missions_unix_seconds(now)};
    if (auto written = store.write(progress_key(claim_daily_missions_id, device),
                                   missions_progress_json(next));
        !written) {
        return written;
    }
    // Intent and stamp are replaced together, so memory never pairs a new intent with an old time.
    memory = std::move(next);
    return {};
}

}  // namespace corvane::automations
