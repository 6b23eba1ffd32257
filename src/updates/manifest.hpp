#pragma once
// The update manifest as the program reads it: DownloadManifest {latest, downloads}, the per-system
// ManifestDownloads {windows, linux} and Release (eleven fields, its `windows` member a nested
// release of the same shape). Every record is an object or a positional array; every field may be
// missing or null; unknown keys are skipped; a present member of the wrong type, a known key given
// twice, an array of the wrong length, nesting beyond the limit or text after the document refuses
// the whole document.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::updates {

struct Release;

// An optional Release owned by its parent (a value: copies copy the nested release).
class NestedRelease {
public:
    NestedRelease() = default;
    NestedRelease(const NestedRelease& other);
    NestedRelease& operator=(const NestedRelease& other);
    NestedRelease(NestedRelease&&) noexcept = default;
    NestedRelease& operator=(NestedRelease&&) noexcept = default;
    ~NestedRelease();

    bool has_value() const { return release_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const Release& operator*() const { return *release_; }
    const Release* operator->() const { return release_.get(); }
    Release& emplace();
    void reset() { release_.reset(); }

private:
    std::unique_ptr<Release> release_;
};

struct Release {
    std::optional<std::string> version;
    std::optional<std::string> platform;
    std::optional<bool> available;
    std::optional<std::string> released_at;
    std::optional<std::string> url;
    std::optional<std::string> sha256;
    std::optional<std::string> checksum_sha256;  // "checksumSha256"
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> notes_url;
    std::optional<std::string> status_note;
    NestedRelease windows;
};

struct ManifestDownloads {
    std::optional<Release> windows;
    std::optional<Release> linux;
};

struct DownloadManifest {
    std::optional<Release> latest;
    std::optional<ManifestDownloads> downloads;
};

// Reads the whole response body as the manifest; the failure text is the reader's (never shown).
common::Result<DownloadManifest> read_download_manifest(std::string_view body);

}  // namespace corvane::updates
