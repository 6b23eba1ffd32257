/*
 * Turns one request for a support report into a stored draft and a reply, or into an error reply
 * that names the step which stopped it. The steps of prepare_support_report_draft depend on their
 * order: the serials found first feed the redaction of each later text, and the engine's
 * descriptors serve both the settings attachment and the document. Evidence collects in local
 * variables, and the shared slot behind the reports lock is written only after the last check,
 * which is how a failed run leaves the earlier draft in place. Missing logs or settings become
 * warnings, while a requested screenshot that cannot be had ends the run.
 */
#include "support_reports/drafts.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <unicode/regex.h>

#include "common/base64.hpp"
#include "common/unicode.hpp"
#include "db/settings.hpp"
#include "engine/control.hpp"
#include "engine/status.hpp"
#include "health/stored_days.hpp"
#include "support_reports/icu_replace.hpp"
#include "support_reports/identifiers.hpp"
#include "support_reports/redaction.hpp"
#include "support_reports/report_document.hpp"

namespace corvane::support_reports {
namespace {

constexpr std::string_view report_email_pattern_text =
    R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)";

// The pattern is compiled on the first call and lives until the program ends, so the raw pointer
// stays valid. A failed compile is not tried again: the pointer stays null and is_report_email
// then refuses every address.
const icu::RegexPattern* report_email_pattern() {
    static std::once_flag once;
    static std::unique_ptr<icu::RegexPattern> pattern;
    std::call_once(once, [] { pattern = compile_pattern(report_email_pattern_text); });
    return pattern.get();
}

}  // namespace

json::Value support_error_reply(std::string_view code) {
    json::Value reply = json::Value::object();
    reply["error"] = {{"code", std::string(code)}};
    reply["ok"] = false;
    return reply;
}

bool is_report_email(std::string_view text) {
    const icu::RegexPattern* pattern = report_email_pattern();
    if (pattern == nullptr)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must be a named variable that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // matches() must consume the whole input. With find() the closing $ would also accept an
    // address followed by a line break.
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

namespace {

// The description without White_Space at its ends, when it is not empty, at most 4000 characters
// long and free of control characters other than TAB and LF (C0, DEL and C1 refused).
std::optional<std::string_view> acceptable_description(std::string_view text) {
    // The result is a view into the caller's text, so the request must outlive it; the document
    // step still reads it much later.
    const std::string_view trimmed = common::trim_white_space(text);
    if (trimmed.empty() ||
        common::first_characters(trimmed, report_description_max_chars).size() != trimmed.size())
        return std::nullopt;
    // Working on bytes is enough because the bytes below 0x20 and 0x7F do not occur inside a
    // multi-byte UTF-8 character. CR is refused too, so a description with CRLF between its lines
    // fails. A no-break space, C2 A0, passes because A0 lies above 9F.
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F)
            return std::nullopt;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < trimmed.size() &&
            static_cast<unsigned char>(trimmed[i + 1]) <= 0x9F)
            return std::nullopt;
    }
    return trimmed;
}

// No address is fine with or without consent, but an address without consent to contact is
// refused. An address that is present but empty also fails, since the pattern needs a local part.
bool acceptable_contact_email(const ReportInput& input) {
    if (!input.contact_email)
        return true;
    const std::string& address = *input.contact_email;
    if (!input.contact || address.size() > 254)
        return false;
    const std::size_t at = address.find('@');
    // Without an "@" the whole length counts as the local part; such an address fails the pattern
    // in any case. With one, 64 bytes before it pass and 65 do not.
    if ((at == std::string::npos ? address.size() : at) > 64)
        return false;
    return is_report_email(address);
}

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The caller must make sure that four bytes exist from `at` on. The cast to unsigned char keeps
// bytes of 0x80 and above from being sign-extended into the higher bits. Example: 00 00 04 38
// gives 0x438, which is 1080.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The size in the PNG's header: the signature, then an IHDR chunk of 13 bytes, each side 1..4096.
std::optional<PngSize> screenshot_png_size(std::string_view bytes) {
    // The length is given because the text contains NUL bytes; taken as a C string it would end
    // after the 8 signature bytes and the IHDR part would go unchecked.
    static constexpr std::string_view header{"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16};
    // 33 bytes are the signature (8), the chunk length (4), its type (4), the data (13) and the
    // checksum (4). This check also keeps the two reads at offsets 16 and 20 within the data.
    if (bytes.size() < 33 || bytes.size() > screenshot_max_bytes ||
        bytes.substr(0, header.size()) != header)
        return std::nullopt;
    const PngSize size{big_endian_u32(bytes, 16), big_endian_u32(bytes, 20)};
    if (size.width < 1 || size.width > 4096 || size.height < 1 || size.height > 4096)
        return std::nullopt;
    return size;
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// "WxH" from the engine status's game_state.frame when both sides are non-negative integers.
std::optional<std::string> engine_capture_size(const json::Value& status) {
    // The caller's status is null when there is no engine, so this is an ordinary case and not an
    // error.
    if (!status.is_object())
        return std::nullopt;
    const auto game_state = status.find("game_state");
    if (game_state == status.end() || !game_state->is_object())
        return std::nullopt;
    const auto frame = game_state->find("frame");
    if (frame == game_state->end() || !frame->is_object())
        return std::nullopt;
    const auto width = frame->find("width");
    const auto height = frame->find("height");
    if (width == frame->end() || height == frame->end())
        return std::nullopt;
    const std::optional<std::uint64_t> w = json::as_unsigned(*width);
    const std::optional<std::uint64_t> h = json::as_unsigned(*height);
    if (!w || !h)
        return std::nullopt;
    return size_text(*w, *h);
}

// The stored adb_device when it is a text; the empty text otherwise (also on a read error).
std::string configured_serial(db::Database& database) {
    const auto stored = db::get_setting(database, "adb_device");
    // Three layers are checked in order: the read itself, whether a value is stored, and whether
    // that value is a text.
    if (!stored || !*stored || !(*stored)->is_string())
        return {};
    return (*stored)->get<std::string>();
}

// A text from the computer as a draft may hold it: credentials and folders, then identifiers.
std::string redact_computer_text(std::string_view text, const IdentifierRules& rules) {
    // redact_text also drops NUL bytes, so an address or serial interrupted by one is whole again
    // when redact_identifiers searches for it.
    return redact_identifiers(redact_text(text), rules);
}

ReportAttachment text_attachment(std::string name, std::string content) {
    return ReportAttachment{std::move(name), std::string(text_content_type), std::move(content)};
}

}  // namespace

PrepareSources program_sources(std::shared_ptr<db::Database> database, engine::SharedEngine engine,
                               std::shared_ptr<health::HealthCounters> health,
                               std::optional<std::filesystem::path> log_file,
                               std::filesystem::path config_file,
                               std::shared_ptr<common::Clock> clock) {
    PrepareSources sources;
    if (health && database) {
        // The lambda takes its own shared ownership of both objects, so it can outlive this call.
        // It must be made before `database` is moved below, or it would capture an empty pointer.
        sources.health_snapshot = [health, database] {
            return health::health_report_snapshot(*health, *database);
        };
    }
    sources.database = std::move(database);
    sources.engine = std::move(engine);
    sources.log_file = std::move(log_file);
    sources.config_file = std::move(config_file);
    sources.clock = std::move(clock);
    return sources;
}

json::Value prepare_support_report_draft(const ReportInput& input, const PrepareSources& sources,
                                         SupportReports& reports) {
    // 1: the request alone, before any lock, device call or file access.
    const std::optional<std::string_view> description = acceptable_description(input.description);
    // The sizes are those of the raw texts in bytes, before redaction changes their length.
    if (!description || input.diagnostics_summary.size() > report_diagnostics_max_bytes ||
        input.activity_log.size() > report_activity_log_max_bytes ||
        !acceptable_contact_email(input))
        return support_error_reply("validation_failed");

    // 2: held until the draft is stored; a prepare, save or send already running answers busy.
    auto tried = reports.try_lock();
    if (!tried || !tried->has_value())
        return support_error_reply("busy");
    // A reference into `tried`, which must therefore stay in scope to the end: its lifetime is
    // what holds the lock.
    auto& held = **tried;

    // 3: the device, when one can be resolved.
    db::Database& database = *sources.database;
    const std::string configured = configured_serial(database);
    std::optional<std::string> device;
    adb::DeviceInfo info;
    // Failing to resolve a device is not an error here. `device` stays empty and `info` keeps its
    // defaults, and only a requested screenshot makes the run fail later.
    if (auto resolved = sources.resolve_device(configured)) {
        device = std::move(*resolved);
        info = sources.device_info(*device);
    }
    // The rules must be complete before the first text is redacted below. An empty configured
    // serial does no harm, since redact_identifiers skips serials under 4 bytes.
    IdentifierRules rules{{configured}};
    if (device)
        rules.serials.push_back(*device);

    // 4-5: the front-end's activity log and the application log's tail.
    std::vector<ReportAttachment> attachments;
    std::vector<std::string> warnings;
    // Redaction comes before truncation. Cut first, an e-mail address could end as "user@", which
    // the pattern no longer recognises, and its local part would stay in the report.
    attachments.push_back(text_attachment(
        "activity_log", truncate_with_marker(redact_computer_text(input.activity_log, rules),
                                             activity_log_attachment_max_bytes)));
    std::optional<std::string> app_log;
    if (sources.log_file)
        app_log = read_log_tail(*sources.log_file);
    if (app_log) {
        attachments.push_back(
            text_attachment("app_log", truncate_with_marker(redact_computer_text(*app_log, rules),
                                                            app_log_attachment_max_bytes)));
    } else {
        warnings.emplace_back(app_log_warning);
    }

    // 6: the engine's descriptors and status, the engine lock taken inside the reports lock only.
    json::Value descriptors = json::Value::array();
    json::Value status = nullptr;
    if (sources.engine) {
        // The engine lock is released at the end of this block, before the settings, the health
        // days and the screen capture, so the engine is not held up by them.
        auto engine = sources.engine->lock();
        if (!engine)
            return support_error_reply("unavailable");
        for (json::Value& descriptor : engine::list_automation_descriptors(**engine))
            descriptors.push_back(std::move(descriptor));
        status = engine::engine_status(**engine);
    }

    // 7-8: the settings with the configured serial kept, and the stored health days.
    if (auto settings =
            settings_attachment(database, descriptors, true, sources.config_file, rules)) {
        attachments.push_back(std::move(*settings));
    } else {
        warnings.emplace_back(settings_warning);
    }
    if (input.health && sources.health_snapshot) {
        if (auto health = sources.health_snapshot())
            attachments.push_back(
                ReportAttachment{"health", std::string(json_content_type), std::move(*health)});
    }

    // 9-10: the capture size, the screenshot's own when there is one.
    std::optional<std::string> capture_size = engine_capture_size(status);
    std::optional<std::string> screenshot;
    if (input.screenshot) {
        if (!device)
            return support_error_reply("capture_failed");
        std::optional<std::string> png = sources.capture_png(*device);
        if (!png)
            return support_error_reply("capture_failed");
        const std::optional<PngSize> size = screenshot_png_size(*png);
        if (!size)
            return support_error_reply("screenshot_too_large");
        capture_size = size_text(size->width, size->height);
        // Encoded before the bytes are moved into the attachment. The reply carries this base64
        // text, about 5.6 million characters for a screenshot of the full 4194304 bytes, while the
        // draft keeps the raw PNG.
        screenshot = common::encode_base64(*png);
        attachments.push_back(
            ReportAttachment{"screenshot", std::string(png_content_type), std::move(*png)});
    }

    // 11-13: the document, within its size limit.
    auto report_id = new_report_id();
    if (!report_id)
        return support_error_reply("unavailable");
    ReportDocumentInput document_input;
    document_input.report_id = *report_id;
    document_input.description = redact_text(*description);
    document_input.contact_email = input.contact_email;
    document_input.consent_contact = input.contact;
    document_input.consent_screenshot = input.screenshot;
    document_input.os_version = sources.os_version();
    document_input.locale = input.locale;
    document_input.device_serial = device;
    document_input.shown_serial = device;
    document_input.model = info.model;
    document_input.android_version = info.android_release;
    document_input.capture_size =
        capture_size ? json::Value(std::move(*capture_size)) : json::Value(nullptr);
    // Moved only now, because the settings attachment above reads the same descriptors.
    document_input.automation_descriptors = std::move(descriptors);
    document_input.diagnostics = redact_computer_text(input.diagnostics_summary, rules);
    json::Value document = build_report_document(document_input, sources.clock->now_wall());
    // Only the document's compact text counts here; the attachments have limits of their own.
    // Exactly 65536 bytes still pass.
    if (json::to_compact_text(document).size() > report_document_max_bytes)
        return support_error_reply("payload_too_large");

    // 14-16: the reply, then the draft in place of the previous one.
    json::Value reply = json::Value::object();
    reply["attachments"] = attachment_summaries(attachments);
    reply["can_send"] = true;
    reply["draft_id"] = *report_id;
    reply["ok"] = true;
    reply["report"] = json::clone_json_value(document);
    reply["screenshot"] = screenshot ? json::Value(std::move(*screenshot)) : json::Value(nullptr);
    reply["warnings"] = json::Value::array();
    for (std::string& warning : warnings)
        reply["warnings"].push_back(std::move(warning));

    std::optional<SupportReportDraft>& draft = held.get();
    // The previous draft and its attachments are released before the new one is put together. The
    // new draft starts with no send result, so a reply to an earlier send cannot be repeated for
    // it.
    draft.reset();
    draft = SupportReportDraft{std::move(*report_id), std::move(attachments),
                               sources.clock->now_mono(), std::move(document), std::nullopt};
    return reply;
}

}  // namespace corvane::support_reports
