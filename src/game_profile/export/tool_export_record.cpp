/*
 * Writes a tool export record as a JSON object and describes the same five members to the JSON
 * record reader. The key names are spelled out in both functions, so a change to one must be made
 * in the other for a written record to read back.
 */
#include "game_profile/export/tool_export_record.hpp"

#include "json/field_writers.hpp"

namespace corvane::game_profile {

json::Value write_tool_export_meta(const ToolExport& tool_export) {
    json::Value object = json::Value::object();
    json::write_json_field_text(object, "sha256", tool_export.sha256);
    json::write_json_field_u64(object, "bytes", tool_export.bytes);
    json::write_json_field_opt_i64(object, "export_version", tool_export.export_version);
    json::write_json_field_opt_text(object, "exported_at", tool_export.exported_at);
    json::write_json_field_text(object, "acquired_at", tool_export.acquired_at);
    return object;
}

const json::RecordDescriptor<ToolExport>& tool_export_descriptor() {
    // Built on the first call; C++ makes that initialisation thread-safe, and later calls share
    // it.
    static const json::RecordDescriptor<ToolExport> descriptor(
        "ToolExport", {
                          json::field("sha256", &ToolExport::sha256),
                          json::field("bytes", &ToolExport::bytes),
                          json::field("export_version", &ToolExport::export_version),
                          json::field("exported_at", &ToolExport::exported_at),
                          json::field("acquired_at", &ToolExport::acquired_at),
                      });
    return descriptor;
}

}  // namespace corvane::game_profile
