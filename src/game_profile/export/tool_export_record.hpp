#pragma once
// The record of one game tool export: its digest and size, what the export says of itself, and
// when it was copied off the device. Written as the `meta` of the tool export command, inside a
// profile and into the cache manifest; read back from the manifest.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record_reader.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

struct ToolExport {
    std::string sha256;
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> export_version;
    std::optional<std::string> exported_at;
    std::string acquired_at;
};

// The five keys in declared order, absent optionals as null.
json::Value write_tool_export_meta(const ToolExport& tool_export);

// The reader's description ("struct ToolExport"): sha256, bytes and acquired_at required.
const json::RecordDescriptor<ToolExport>& tool_export_descriptor();

}  // namespace corvane::game_profile
