/*
 * Describes the manifest's records to the JSON record reader and runs it over a response body.
 * Three descriptors build on each other: the release shape serves the latest entry and both
 * downloads. A release can contain another release, so that one field goes through custom readers
 * that return to the release descriptor. Each descriptor is built on first use and then kept.
 */
#include "updates/manifest.hpp"

#include "json/record_reader.hpp"

namespace corvane::updates {

// Copying a Release copies its own windows member, which comes back here, so the whole chain is
// duplicated and no two owners share a node.
NestedRelease::NestedRelease(const NestedRelease& other)
    : release_(other.release_ ? std::make_unique<Release>(*other.release_) : nullptr) {}

NestedRelease& NestedRelease::operator=(const NestedRelease& other) {
    if (this != &other)
        release_ = other.release_ ? std::make_unique<Release>(*other.release_) : nullptr;
    return *this;
}

// Defined here because deleting through the unique_ptr needs the complete Release, which the
// header only declares at that point.
NestedRelease::~NestedRelease() = default;

// Replaces any release already held. The reference is good only while this slot keeps that object.
Release& NestedRelease::emplace() {
    release_ = std::make_unique<Release>();
    return *release_;
}

namespace {

// Declared ahead because the nested readers and the descriptor refer to each other.
const json::RecordDescriptor<Release>& release_descriptor();

// The nested `windows` release, read in place into its owner's slot.
common::Result<NestedRelease> nested_from_value(const json::Value& value) {
    // Filled locally, so a failed read discards the half-read release with it.
    NestedRelease nested;
    if (auto read =
            json::read_record_from_value(release_descriptor().record(), value, &nested.emplace());
        !read)
        return common::fail(std::move(read).error());
    return nested;
}

// Counterpart for token input; the caller's depth is handed on, not restarted at zero.
common::Result<NestedRelease> nested_from_text(json::Tokenizer& text, int depth) {
    NestedRelease nested;
    if (auto read = json::read_record_from_text(release_descriptor().record(), text, depth,
                                                &nested.emplace());
        !read)
        return common::fail(std::move(read).error());
    return nested;
}

// `windows` as an optional field (missing or null: absent), which a recursive record cannot get
// from the descriptors' own optional shape.
json::FieldSpec windows_field() {
    json::FieldSpec spec = json::custom_field<Release, NestedRelease>(
        "windows", &Release::windows, &nested_from_value, &nested_from_text);
    auto optional = std::make_shared<json::Shape>();
    optional->kind = json::FieldKind::custom;
    optional->is_optional = true;
    // The custom shape becomes the inner one, with the optional layer wrapped around it.
    optional->inner = spec.shape;
    // The slot can itself be empty, so there is no separate storage to create and the target is
    // returned as it is.
    optional->emplace = [](void* target) -> void* { return target; };
    // The cast relies on this shape being attached only to a NestedRelease member.
    optional->reset = [](void* target) { static_cast<NestedRelease*>(target)->reset(); };
    spec.shape = std::move(optional);
    return spec;
}

const json::RecordDescriptor<Release>& release_descriptor() {
    // windows_field passes the nested readers as pointers, and they ask for this descriptor only
    // when they run. Calling release_descriptor() while this static is being built would re-enter
    // its own initialization, which is undefined.
    static const json::RecordDescriptor<Release> descriptor(
        "Release", {
                       json::field("version", &Release::version),
                       json::field("platform", &Release::platform),
                       json::field("available", &Release::available),
                       json::field("released_at", &Release::released_at),
                       json::field("url", &Release::url),
                       json::field("sha256", &Release::sha256),
                       json::field("checksumSha256", &Release::checksum_sha256),
                       json::field("size_bytes", &Release::size_bytes),
                       json::field("notes_url", &Release::notes_url),
                       json::field("status_note", &Release::status_note),
                       windows_field(),
                   });
    return descriptor;
}

const json::RecordDescriptor<ManifestDownloads>& downloads_descriptor() {
    static const json::RecordDescriptor<ManifestDownloads> descriptor(
        "ManifestDownloads",
        {
            json::field("windows", &ManifestDownloads::windows, release_descriptor().shape()),
            json::field("linux", &ManifestDownloads::linux, release_descriptor().shape()),
        });
    return descriptor;
}

const json::RecordDescriptor<DownloadManifest>& manifest_descriptor() {
    static const json::RecordDescriptor<DownloadManifest> descriptor(
        "DownloadManifest",
        {
            json::field("latest", &DownloadManifest::latest, release_descriptor().shape()),
            json::field("downloads", &DownloadManifest::downloads, downloads_descriptor().shape()),
        });
    return descriptor;
}

}  // namespace

common::Result<DownloadManifest> read_download_manifest(std::string_view body) {
    return json::read_record_text(manifest_descriptor(), body);
}

}  // namespace corvane::updates
