/*
 * Converts a manifest between its record and its JSON text. Reading goes through a descriptor that
 * ties each key to a member, while writing appends the keys by hand, so a new member has to be
 * added in both places. Reading settles only the record's form; load_cached_snapshot then checks
 * the version, device, digest, account key and time before it uses them.
 */
#include "game_profile/export/manifest.hpp"

#include "json/compact_text_builder.hpp"
#include "json/record_reader.hpp"

namespace corvane::game_profile {

namespace {

// GCC 12 takes the copy of the empty optional default for a read of its strings (a false
// -Wmaybe-uninitialized in unoptimised builds). Clang has no such warning and refuses the name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Built on the first call and shared afterwards; being a local static, it does not depend on the
// order in which files initialise their globals.
const json::RecordDescriptor<Manifest>& manifest_descriptor() {
    // The two defaulted keys are the ones the writer may leave out, so a manifest without them
    // reads as a save with no tool export.
    static const json::RecordDescriptor<Manifest> descriptor(
        "Manifest",
        {
            json::field("schema_version", &Manifest::schema_version),
            json::field("device", &Manifest::device),
            json::field("account_key", &Manifest::account_key),
            json::field("sha256", &Manifest::sha256),
            json::field("acquired_at", &Manifest::acquired_at),
            json::field("tool_export", &Manifest::tool_export, tool_export_descriptor().shape())
                .defaulted(std::nullopt),
            json::field("source", &Manifest::source).defaulted(std::string()),
        });
    return descriptor;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

common::Result<Manifest> read_manifest_json(std::string_view text) {
    return json::read_record_text(manifest_descriptor(), text);
}

std::string write_manifest_text(const Manifest& manifest) {
    json::CompactTextBuilder text;
    text.begin_object();
    text.key("schema_version");
    text.write_u64(manifest.schema_version);
    text.key("device");
    text.write_text(manifest.device);
    text.key("account_key");
    text.write_text(manifest.account_key);
    text.key("sha256");
    text.write_text(manifest.sha256);
    text.key("acquired_at");
    text.write_text(manifest.acquired_at);
    if (manifest.tool_export) {
        const ToolExport& tool_export = *manifest.tool_export;
        text.key("tool_export");
        text.begin_object();
        text.key("sha256");
        text.write_text(tool_export.sha256);
        text.key("bytes");
        text.write_u64(tool_export.bytes);
        text.key("export_version");
        // Within the record the key is written even when the value is empty, unlike tool_export
        // itself, which is left out whole.
        text.write_optional(tool_export.export_version);
        text.key("exported_at");
        text.write_optional(tool_export.exported_at);
        text.key("acquired_at");
        text.write_text(tool_export.acquired_at);
        text.end_object();
    }
    // Both spellings of a save are left out, so "save" reads back as "", which kind_of treats
    // alike.
    if (!manifest.source.empty() && manifest.source != "save") {
        text.key("source");
        text.write_text(manifest.source);
    }
    text.end_object();
    // Finishing consumes the builder, so nothing may be appended after it.
    return std::move(text).finish();
}

}  // namespace corvane::game_profile
