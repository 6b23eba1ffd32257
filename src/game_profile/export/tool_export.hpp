#pragma once
// The game's tool export (tool_export.json): validated as a JSON object, described as a ToolExport
// record, and mapped onto the save field names into a GameProfile.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "game_profile/export/profile_record.hpp"
#include "game_profile/export/tool_export_record.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

// The largest tool export read: 16 MiB.
inline constexpr std::size_t kToolExportLimit = 16'777'216;
// The most elements the top-level arrays of the kept members may hold together (the save
// decoder's collection budget).
inline constexpr std::uint64_t kToolExportValueLimit = 250'000;

inline constexpr std::string_view kToolExportTooLarge = "The tool export exceeds 16 MiB";
inline constexpr std::string_view kToolExportNotUtf8 = "The tool export is not UTF-8 text";
inline constexpr std::string_view kToolExportIncomplete =
    "The tool export is not complete JSON. Try again after the game exports.";
inline constexpr std::string_view kToolExportNotObject = "The tool export is not a JSON object";
inline constexpr std::string_view kToolExportNoVersion = "The tool export has no ExportVersion";
inline constexpr std::string_view kToolExportTooManyValues =
    "The tool export holds too many values";

// The document's object: the size first, then UTF-8, then every leading byte-order mark skipped
// and exactly one JSON value (at most 127 levels of arrays and objects) with nothing but white
// space after it, then the object check.
common::Result<json::Value> validate_tool_export_text(std::string_view bytes);

// The record of the export's bytes, copied off the device at `acquired_at`.
common::Result<ToolExport> read_tool_export_meta(std::string_view bytes,
                                                 std::string_view acquired_at);

// The profile of the export's bytes read on the device of `serial`. The document is validated
// and parsed once.
common::Result<GameProfile> read_tool_export_profile(std::string_view bytes,
                                                     std::string_view serial,
                                                     std::string_view acquired_at);

// The fields object of a validated tool export's document object: keys with their
// first capital made lower-case, only the save field names kept, arrays in the save's forms; the
// document's values are moved out.
json::Value map_tool_export_fields(json::Value document);

}  // namespace corvane::game_profile
