#pragma once
// One device's entry of the profile cache: which account's snapshot is the device's newest, its
// digest and when it was copied, and the tool export that came with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "game_profile/export/tool_export_record.hpp"

namespace corvane::game_profile {

inline constexpr std::uint32_t manifest_schema_version = 1;

struct Manifest {
    std::uint32_t schema_version = manifest_schema_version;
    std::string device;
    std::string account_key;
    std::string sha256;
    std::string acquired_at;
    std::optional<ToolExport> tool_export;
    std::string source;  // "" (a save), "save" or "tool_export"
};

// Reads a manifest file's text (object or array form); texts end " at line {L} column {C}".
common::Result<Manifest> read_manifest_json(std::string_view text);

// The compact text with keys in declared order; `tool_export` only when there is one, `source` last
// and only when it is neither empty nor "save".
std::string write_manifest_text(const Manifest& manifest);

}  // namespace corvane::game_profile
