/*
 * Answers the update commands from the store, without any request. current_update_status is the
 * base that dismissing and opening the link both start from; it corrects a copy of the cached
 * status and never writes it back. The dismissed version has its own key, so a later check that
 * rewrites the cache does not lose it.
 */
#include "updates/update_status_ops.hpp"

#include "common/log.hpp"
#include "common/unicode.hpp"
#include "db/settings.hpp"
#include "updates/open_external.hpp"
#include "updates/version_order.hpp"

namespace corvane::updates {

std::optional<std::string> dismissed_update_version(db::Database& database) {
    auto stored = db::get_setting(database, "updates.dismissed_version");
    // Covers, in order, a failed read, a missing setting and a value of another type.
    if (!stored || !*stored || !(*stored)->is_string())
        return std::nullopt;
    return (*stored)->get<std::string>();
}

UpdateStatus current_update_status(const UpdateService& service) {
    UpdateStatus status;
    if (auto stored = db::get_setting(*service.db, "updates.cache"); stored && *stored) {
        if (auto read = update_status_from_value(**stored))
            status = std::move(*read);
    }
    // Replaced before the comparison below, which needs the version running now. A cached offer of
    // 1.3.0 made to 1.2.0 is withdrawn once 1.3.0 runs, as the two then compare equal.
    status.current_version = service.config.current_version;
    status.platform = service.config.platform;
    status.dismissed_version = dismissed_update_version(*service.db);
    if (status.state == UpdateStateName::available &&
        (!status.latest_version ||
         compare_versions(*status.latest_version, status.current_version) <= 0)) {
        // Only the state changes; latest_version and the links stay as cached.
        status.state = UpdateStateName::up_to_date;
    }
    return status;
}

UpdateStatus dismiss_update_version(const UpdateService& service) {
    UpdateStatus status = current_update_status(service);
    const std::string version = status.state == UpdateStateName::available && status.latest_version
                                    ? *status.latest_version
                                    : service.config.current_version;
    if (auto stored =
            db::set_setting(*service.db, "updates.dismissed_version", json::Value(version));
        !stored) {
        common::logger("app_lib::updates")
            ->warn("Could not store dismissed update version: {}", stored.error());
    }
    status.dismissed_version = version;
    return status;
}

common::Result<std::string, UpdateError> open_update_download_link(const UpdateService& service) {
    const UpdateStatus status = current_update_status(service);
    // A successful check caches the link configured at that time, and it wins over the current
    // configuration until another check replaces it. Error and unavailable statuses carry no link,
    // so the configured one is used.
    const std::string link =
        status.download_url && !common::trim_white_space(*status.download_url).empty()
            ? *status.download_url
            : service.config.download_url;
    if (auto opened = open_external(link); !opened) {
        return common::unexpected(UpdateError{
            "update_open_failed", "Update download link: " + opened.error(), std::nullopt});
    }
    return link;
}

void emit_update_status(platform::AppEventSink& events, const UpdateStatus& status) {
    (void)events.emit("engine-event", json::Value{{"event", "update_status_changed"},
                                                  {"status", write_update_status(status)}});
}

}  // namespace corvane::updates
