/*
 * Decides whether a detection fallback is reported, then builds the report and uploads it, all on
 * a thread of its own. The spawning call moves the parts and the record into that thread, whose
 * body runs the gate, the build, the tries and the note of a success, and then logs and stores the
 * outcome text. Two process-wide locks guard what threads share: the set of kinds already tried,
 * and the re-read and rewrite of the stored sent reports. The key has to be taken from the
 * untouched record, because the build takes the record over and redacts it.
 */
#include "support_reports/detector_report.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/poison_mutex.hpp"
#include "common/thread_name.hpp"
#include "common/unicode.hpp"
#include "common/version.hpp"
#include "db/settings.hpp"
#include "engine/control.hpp"
#include "support_reports/identifiers.hpp"
#include "support_reports/redaction.hpp"
#include "support_reports/report_document.hpp"
#include "support_reports/report_filters.hpp"

namespace corvane::support_reports {
namespace {

constexpr const char* support_log_target = "app_lib::support_reports";
constexpr std::size_t reason_piece_max_chars = 80;
constexpr std::string_view auto_report_key = "detector_auto_report";
constexpr std::string_view reports_sent_key = "detector_reports_sent";
constexpr std::string_view automatic_description =
    "Automatic report: AI model detection fell back to the legacy detectors.\nStage: ";
// Each wait comes before its try, so the third try starts at least 150 seconds after the first one
// ended.
constexpr std::chrono::seconds waits_before_tries[] = {
    std::chrono::seconds(0), std::chrono::seconds(30), std::chrono::seconds(120)};

// The kinds of fallback tried in this run; a key stays for the life of the process.
common::PoisonMutex<std::set<std::string>>& tried_keys() {
    static common::PoisonMutex<std::set<std::string>> keys;
    return keys;
}

// Held from the re-read of the sent reports to their write, so two successes keep both keys.
common::PoisonMutex<bool>& sent_reports_lock() {
    static common::PoisonMutex<bool> lock;
    return lock;
}

// The pointer leads into `object` and is good only while that value lives unchanged. Null stands
// for a missing key and for a value that is no object, so lookups can be chained without type
// tests.
const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// The stored value as an object; anything else (absent, unreadable, another type) as {}.
json::Value stored_object(db::Database& database, std::string_view key) {
    auto stored = db::get_setting(database, key);
    if (!stored || !*stored || !(*stored)->is_object())
        return json::Value::object();
    return std::move(**stored);
}

// Only a stored `false` switches reports off; a missing setting, a failed read or a value of
// another type leaves them on.
bool reports_switched_off(db::Database& database) {
    auto stored = db::get_setting(database, auto_report_key);
    return stored && *stored && (*stored)->is_boolean() && !(*stored)->get<bool>();
}

std::int64_t unix_seconds(common::WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// now - sent < one week, as a signed difference (a time in the future blocks too).
bool sent_within_week(const json::Value& sent, const std::string& key, std::int64_t now) {
    const json::Value* value = member(sent, key);
    if (value == nullptr || !value->is_number_integer())
        return false;
    // A number that does not fit a signed 64-bit value counts as not sent.
    const std::optional<std::int64_t> at = json::as_signed(*value);
    if (!at)
        return false;
    // With now at 1,000,000 a report sent at 395,201 still blocks (604,799 seconds), while one
    // sent at 395,200 does not (604,800). The 128-bit difference cannot overflow, whatever time is
    // stored.
    return static_cast<__int128>(now) - static_cast<__int128>(*at) < report_week_seconds;
}

// A success is ruled out first, so an error beside a true `ok` causes no second upload. A reply
// without a code is not retried either.
bool retried_code(const json::Value& reply) {
    const json::Value* ok = member(reply, "ok");
    if (ok != nullptr && ok->is_boolean() && ok->get<bool>())
        return false;
    const json::Value* error = member(reply, "error");
    const std::optional<std::string> code =
        error != nullptr ? string_member(*error, "code") : std::nullopt;
    return code == "server_error" || code == "rate_limited" || code == "network";
}

bool accepted(const json::Value& reply) {
    const json::Value* ok = member(reply, "ok");
    return ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

// The descriptors when the engine lock is free and sound; the report never waits for it.
json::Value tried_descriptors(const engine::SharedEngine& shared) {
    json::Value descriptors = json::Value::array();
    if (!shared)
        return descriptors;
    // A lock held elsewhere gives the empty array, so the report may go out without descriptors
    // but is not held up by a busy engine.
    auto tried = shared->try_lock();
    if (!tried || !tried->has_value())
        return descriptors;
    for (json::Value& descriptor : engine::list_automation_descriptors((**tried).get()))
        descriptors.push_back(std::move(descriptor));
    return descriptors;
}

std::string detector_log_text(const std::optional<std::string>& log) {
    if (!log)
        return std::string(no_detector_log_lines);
    const std::vector<std::string> lines = vision_support_log_lines(*log);
    if (lines.empty())
        return std::string(no_detector_log_lines);
    // Keeps the end of the log: of 250 lines the first 50 are skipped and indexes 50 to 249
    // remain.
    const std::size_t first =
        lines.size() > detector_log_max_lines ? lines.size() - detector_log_max_lines : 0;
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i != first)
            text.push_back('\n');
        text += lines[i];
    }
    return text;
}

}  // namespace

// Names the kind of fallback, for both the once-per-run set and the stored weekly record. A reason
// "Timeout after 30 s: no reply" gives the piece "Timeout after  s", so the same failure with
// another number counts as the same kind.
std::string report_key(const json::Value& record) {
    const std::optional<std::string> sha = [&record]() -> std::optional<std::string> {
        const json::Value* startup = member(record, "startup");
        return startup != nullptr ? string_member(*startup, "sha") : std::nullopt;
    }();
    const std::string stage = string_member(record, "stage").value_or("-");
    const std::string reason = string_member(record, "reason").value_or("");
    std::string piece;
    // Without a colon, find gives npos and the whole reason is taken. Dropping ASCII digits byte
    // by byte cannot damage a longer UTF-8 sequence, whose bytes all lie above that range.
    for (char c : std::string_view(reason).substr(0, reason.find(':')))
        if (c < '0' || c > '9')
            piece.push_back(c);
    // The cut to 80 characters comes after the digits are gone, so they do not use up any of the
    // length.
    return sha.value_or("-") + "|" + std::string(common::app_version) + "|" + stage + "|" +
           std::string(common::first_characters(piece, reason_piece_max_chars));
}

std::string detector_report_outcome(const json::Value& reply) {
    if (accepted(reply)) {
        const json::Value* receipt = member(reply, "receipt");
        const std::optional<std::string> id =
            receipt != nullptr ? string_member(*receipt, "report_id") : std::nullopt;
        return "Report " + id.value_or("?") + " sent";
    }
    const json::Value* error = member(reply, "error");
    const std::optional<std::string> code =
        error != nullptr ? string_member(*error, "code") : std::nullopt;
    return "Report not sent: " + code.value_or("unknown");
}

// Builds the complete draft in memory and uploads nothing. `parts.database`, `parts.clock` and the
// callbacks must be set, as they are used untested; health_snapshot alone may be empty.
common::Result<SupportReportDraft> build_detector_fallback_report(const DetectorReportParts& parts,
                                                                  json::Value record) {
    db::Database& database = *parts.database;

    // The device first: its serials are blanked everywhere below.
    std::string configured;
    if (auto stored = db::get_setting(database, "adb_device");
        stored && *stored && (*stored)->is_string())
        configured = (*stored)->get<std::string>();
    std::optional<std::string> device;
    // A device that cannot be resolved does not stop the report, which then goes without model and
    // Android version.
    if (auto resolved = parts.resolve_device(configured))
        device = std::move(*resolved);
    // Both serials are needed, since the resolved device may differ from the configured one and
    // the texts can hold either.
    IdentifierRules rules{{configured}};
    if (device)
        rules.serials.push_back(*device);

    // The diagnostics record, redacted in place; every later step reads it so.
    if (!record.is_object())
        record = json::Value::object();
    record["system"] = parts.system_report();
    record["vision"] = parts.backend_report();
    // Comes after `system` and `vision` are put in, so both are redacted with the rest of the
    // record.
    redact_json(record);
    redact_identifiers_json(record, rules);

    ReportDocumentInput input;
    if (device) {
        input.device_serial = device;
        input.model = parts.read_device_prop(*device, "ro.product.model");
        input.android_version = parts.read_device_prop(*device, "ro.build.version.release");
    }

    std::optional<std::string> log;
    if (parts.log_file)
        log = read_log_tail(*parts.log_file);
    const json::Value descriptors = tried_descriptors(parts.engine);

    std::vector<ReportAttachment> attachments;
    // The text is cut to size last; cutting before redaction could split a serial or secret so
    // that its remaining part is no longer recognised.
    attachments.push_back(ReportAttachment{
        "activity_log", std::string(text_content_type),
        truncate_with_marker(redact_identifiers(redact_text(detector_log_text(log)), rules),
                             activity_log_attachment_max_bytes)});
    // Settings over the size limit give nothing, and the report goes on without them.
    if (auto settings = settings_attachment(database, descriptors, false, parts.config_file, rules))
        attachments.push_back(std::move(*settings));
    if (parts.health_snapshot) {
        if (auto health = parts.health_snapshot())
            attachments.push_back(
                ReportAttachment{"health", std::string(json_content_type), std::move(*health)});
    }

    // Stage and reason are read from the redacted record, so the description shows no more than
    // the diagnostics do.
    input.description = std::string(automatic_description) +
                        string_member(record, "stage").value_or("unknown") +
                        "\nReason: " + string_member(record, "reason").value_or("unknown");
    input.os_version = read_os_version();
    if (const json::Value* runtime = member(record, "runtime"))
        if (const json::Value* frame = member(*runtime, "frame"))
            input.capture_size = json::clone_json_value(*frame);
    input.automation_descriptors = json::clone_json_value(descriptors);
    input.diagnostics = json::to_pretty_text(record);

    // Only the random source failing leaves no id; a report without one is not sent, as the
    // user's own report answers then.
    auto report_id = new_report_id(parts.random_bytes);
    if (!report_id)
        return common::fail(report_id.error());
    input.report_id = std::move(*report_id);

    SupportReportDraft draft;
    // The draft and its document carry the same id.
    draft.id = input.report_id;
    draft.attachments = std::move(attachments);
    // The draft's own time is from the monotonic clock, the document's from the wall clock.
    draft.created = parts.clock->now_mono();
    draft.report = build_report_document(input, parts.clock->now_wall());
    return draft;
}

std::string send_detector_fallback_report(const DetectorReportParts& parts, json::Value record) {
    db::Database& database = *parts.database;
    // Tested before the key is claimed, so a fallback met while reports are off can still be sent
    // later in the same run.
    if (reports_switched_off(database))
        return "Automatic reports are off";
    const std::string key = report_key(record);
    {
        // Inserting claims the key before anything is sent, so two threads with the same kind
        // cannot both go on, and a failed attempt is not repeated in this run. A lock that cannot
        // be taken cleanly counts as already tried. The block frees the lock before the long waits
        // below.
        auto tried = tried_keys().lock();
        if (!tried || !(*tried)->insert(key).second)
            return "Already tried this run";
    }
    // Taken once: the stored time of a success is the start of the attempt, not the end of the
    // upload.
    const std::int64_t now = unix_seconds(parts.clock->now_wall());
    if (sent_within_week(stored_object(database, reports_sent_key), key, now))
        return "Already reported this week";

    const auto built = build_detector_fallback_report(parts, std::move(record));
    if (!built)
        return "Report not sent: no report id (" + built.error() + ")";
    const SupportReportDraft& draft = *built;
    json::Value reply;
    // Every try sends the same draft, and so the same report id. The loop stops at the first reply
    // that is not worth repeating; after the third try the last reply stands.
    for (const auto wait : waits_before_tries) {
        parts.clock->sleep_for(wait);
        reply = upload_support_report(parts.base, draft, parts.make_client);
        if (!retried_code(reply))
            break;
    }

    if (accepted(reply)) {
        auto held = sent_reports_lock().lock_ignoring_poison();
        // Read again under the lock, because another thread may have stored its own key during the
        // upload; writing back the earlier copy would lose it. A failing write leaves the outcome
        // text unchanged.
        json::Value sent = stored_object(database, reports_sent_key);
        sent[key] = json::json_signed(now);
        prune_sent_reports(sent, now);
        (void)db::set_setting(database, reports_sent_key, sent);
    }
    return detector_report_outcome(reply);
}

void detector_report_thread_main(DetectorReportParts parts, json::Value record) {
    std::string outcome = send_detector_fallback_report(parts, std::move(record));
    // Logged before the text is moved away. The "[support]" tag is one that
    // vision_support_log_lines looks for.
    common::logger(support_log_target)->info("[support] Detector fallback report: {}", outcome);
    vision::set_vision_report_outcome(std::move(outcome));
}

void spawn_detector_fallback_report(DetectorReportParts parts, json::Value record) {
    // Copied out first, since the closure takes `parts` over while the starter is being called.
    common::ThreadStarter starter = parts.starter;
    // The closure owns the parts and the record, and its shared pointers keep the database and the
    // clock alive for a thread nobody joins. It is mutable so that both can be moved on.
    auto started = starter([parts = std::move(parts), record = std::move(record)]() mutable {
        common::set_current_thread_name("detector-report");
        detector_report_thread_main(std::move(parts), std::move(record));
    });
    if (!started) {
        // The key is claimed only inside the thread, so after a failed start the same kind can be
        // tried again in this run.
        common::logger(support_log_target)
            ->warn("[support] Could not start the detector fallback report: {}", started.error());
        return;
    }
    // Detaching a std::thread that is not joinable throws, and destroying one that still is ends
    // the process, so the test and the detach are both needed.
    if (started->joinable())
        started->detach();
}

// Clears the in-memory set alone; the successes stored in the database go on blocking for their
// week.
void reset_detector_report_state_for_test() {
    tried_keys().lock_ignoring_poison()->clear();
}

}  // namespace corvane::support_reports
