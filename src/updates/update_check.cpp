/*
 * Carries one update check from the request to a cached outcome. check_update_manifest lets
 * fetch_status turn every way the check can end into an UpdateStatus, then stores that status and
 * returns it. Transport, HTTP and parsing failures become `error` with ok false, while a readable
 * manifest without a usable release becomes `unavailable` with ok true. Configuration, client and
 * store all come from the UpdateService passed in; nothing is kept here between checks.
 */
#include "updates/update_check.hpp"

#include "common/log.hpp"
#include "common/time_format.hpp"
#include "common/unicode.hpp"
#include "db/settings.hpp"
#include "updates/manifest.hpp"
#include "updates/update_status_ops.hpp"
#include "updates/version_order.hpp"

namespace corvane::updates {
namespace {

constexpr const char* kLogTarget = "app_lib::updates";
constexpr const char* kUndecodable = "error decoding response body";

std::string checked_at(const UpdateService& service) {
    return common::format_rfc3339_seconds(service.db->clock()->now_wall());
}

// Leaves platform and the release fields absent. Only the branch for a status outside 200 to 299
// passes http_status.
UpdateStatus error_status(const UpdateService& service, std::string code, std::string message,
                          std::optional<std::uint16_t> http_status = std::nullopt) {
    UpdateStatus status;
    status.ok = false;
    status.state = UpdateStateName::error;
    status.current_version = service.config.current_version;
    status.checked_at = checked_at(service);
    status.error = UpdateError{std::move(code), std::move(message), http_status};
    return status;
}

// Anything but "linux" counts as Windows, which matches how release_for chooses.
std::string display_name(const std::string& platform) {
    return platform == "linux" ? "Linux" : "Windows";
}

// `latest` with each member present in `latest.windows` in its place (not its own `windows`).
Release merged_latest(const Release& latest) {
    Release release = latest;
    if (!latest.windows)
        return release;
    const Release& over = *latest.windows;
    // Tests presence, not truth, so an `available` of false in `windows` still replaces a true
    // one. With version 1.4.0 in `latest` and only a url in `windows`, the result has 1.4.0 and
    // the Windows url.
    auto take = [](auto& into, const auto& from) {
        if (from)
            into = from;
    };
    take(release.version, over.version);
    take(release.platform, over.platform);
    take(release.available, over.available);
    take(release.released_at, over.released_at);
    take(release.url, over.url);
    take(release.sha256, over.sha256);
    take(release.checksum_sha256, over.checksum_sha256);
    take(release.size_bytes, over.size_bytes);
    take(release.notes_url, over.notes_url);
    take(release.status_note, over.status_note);
    return release;
}

// Linux is looked up in `downloads` alone, so a manifest with only `latest` has no Linux release.
// Elsewhere `latest` wins over `downloads.windows`, which is used only when `latest` is absent;
// the two are never mixed.
std::optional<Release> release_for(const DownloadManifest& manifest, const std::string& platform) {
    if (platform == "linux") {
        if (manifest.downloads && manifest.downloads->linux)
            return *manifest.downloads->linux;
        return std::nullopt;
    }
    if (manifest.latest)
        return merged_latest(*manifest.latest);
    if (manifest.downloads && manifest.downloads->windows)
        return *manifest.downloads->windows;
    return std::nullopt;
}

// The check up to its outcome, before it is cached.
UpdateStatus fetch_status(const UpdateService& service) {
    http::RequestOptions options;
    options.headers = {{"Cache-Control", "no-store"}};
    options.body_limit = manifest_body_limit;
    options.body_failure_in_reply = true;
    auto reply = service.client.get(service.config.manifest_url, options);
    if (!reply)
        return error_status(service, "update_network_error",
                            "Could not reach update manifest: " + reply.error());
    // Checked before the body, so a 404 whose body also failed to arrive is reported as an HTTP
    // error with its status rather than as a bad manifest.
    if (reply->status < 200 || reply->status > 299)
        return error_status(service, "update_http_error", "Update manifest request failed.",
                            static_cast<std::uint16_t>(reply->status));
    // A body failure other than a timeout keeps its own text. Timeouts, oversized bodies and
    // unreadable JSON below share the fixed kUndecodable text.
    if (reply->body_error && !reply->body_timed_out)
        return error_status(service, "update_manifest_error",
                            "Could not parse update manifest: " + *reply->body_error);
    if (reply->body_error || reply->body_over_limit)
        return error_status(service, "update_manifest_error",
                            std::string("Could not parse update manifest: ") + kUndecodable);
    auto manifest = read_download_manifest(reply->body);
    if (!manifest)
        return error_status(service, "update_manifest_error",
                            std::string("Could not parse update manifest: ") + kUndecodable);

    const std::string& platform = service.config.platform;
    const std::string name = display_name(platform);
    const auto release = release_for(*manifest, platform);
    if (!release)
        return unavailable_update_status(
            service, "The update manifest does not include a " + name + " release.");
    // An absent `available` does not equal false, so a release that doesn't mention it goes on to
    // the version check.
    if (release->available == false)
        return unavailable_update_status(
            service,
            release->status_note.value_or("The latest " + name + " release is not available yet."));
    if (!release->version || common::trim_white_space(*release->version).empty())
        return unavailable_update_status(service,
                                         "The latest " + name + " release is missing a version.");

    UpdateStatus status;
    status.ok = true;
    // Only a strictly newer version is an offer. Against a running 1.2.0-beta, 1.2.0 is newer
    // because the numbers tie and a version without a hyphen ranks higher; against a running v1.2,
    // it is equal and gives up_to_date.
    status.state = compare_versions(*release->version, service.config.current_version) > 0
                       ? UpdateStateName::available
                       : UpdateStateName::up_to_date;
    status.current_version = service.config.current_version;
    status.platform = platform;
    status.latest_version = release->version;
    status.released_at = release->released_at;
    status.notes_url = release->notes_url;
    status.artifact_url = release->url;
    // This is the configured link, which open_update_download_link opens later; the release's own
    // url is kept apart as artifact_url.
    status.download_url = service.config.download_url;
    status.sha256 = release->sha256 ? release->sha256 : release->checksum_sha256;
    status.size_bytes = release->size_bytes;
    status.checked_at = checked_at(service);
    // Dismissal is only reported alongside the offer: the state stays `available` even when the
    // two versions match.
    status.dismissed_version = dismissed_update_version(*service.db);
    return status;
}

}  // namespace

// Error statuses are stored under the same key as successful ones, so a failed check takes the
// place of an earlier offer.
common::Result<void> cache_update_status(db::Database& database, const UpdateStatus& status) {
    return db::set_setting(database, "updates.cache", write_update_status(status));
}

// ok stays true because the manifest itself was read. The error code is the one parse failures
// use, so state and ok tell the two cases apart.
UpdateStatus unavailable_update_status(const UpdateService& service, std::string message) {
    UpdateStatus status;
    status.ok = true;
    status.state = UpdateStateName::unavailable;
    status.current_version = service.config.current_version;
    status.checked_at = checked_at(service);
    status.error = UpdateError{"update_manifest_error", std::move(message), std::nullopt};
    return status;
}

UpdateStatus check_update_manifest(const UpdateService& service) {
    UpdateStatus status = fetch_status(service);
    if (auto cached = cache_update_status(*service.db, status); !cached) {
        if (status.state == UpdateStateName::error)
            common::logger(kLogTarget)
                ->warn("Could not cache update error status: {}", cached.error());
        else
            common::logger(kLogTarget)->warn("Could not cache update status: {}", cached.error());
    }
    // Set after caching, so stored error and unavailable statuses lack the platform;
    // current_update_status fills it in when it reads them back.
    status.platform = service.config.platform;
    return status;
}

}  // namespace corvane::updates
