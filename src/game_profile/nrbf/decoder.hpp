#pragma once
// The save decoder: playerInfo.dat (one gzip member around an MS-NRBF stream) into a DecodedSave.
// Pure: no file, log, clock or shared state. The save is hostile input: every read checks the bytes
// left first, every declared count is checked and charged before anything is reserved, and the
// depth limit bounds recursion.
//
// The game_profile/nrbf unit is this decoder, the capped gzip inflation, the decoded values as
// immutable shared nodes and their JSON form; every limit is a named constant.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"
#include "game_profile/nrbf/save_value.hpp"

namespace corvane::game_profile::nrbf {

inline constexpr std::size_t max_compressed_save_bytes = 16'777'216;
inline constexpr std::size_t max_decoded_save_bytes = 16'777'216;
inline constexpr std::uint64_t max_save_records = 250'000;
inline constexpr std::uint32_t max_record_depth = 100;
// The values every array and object holds, together; each object of a reused class counts its
// members again, so a few wide class records cannot be multiplied into millions of values.
inline constexpr std::uint64_t save_collection_budget = 250'000;
inline constexpr std::uint64_t max_binary_array_elements = 250'000;
inline constexpr std::size_t max_save_objects = 250'000;
inline constexpr std::uint32_t max_save_string_bytes = 16'777'216;
inline constexpr std::int32_t max_binary_array_rank = 8;
inline constexpr std::string_view save_root_class = "SaveLoad+PlayerData";

// Decodes the bytes of playerInfo.dat. Checks run in this order: input size, gzip magic, inflate,
// decoded size, trailing input, stream header, records, references, root.
common::Result<DecodedSave> decode_player_save(std::string_view file_bytes);

// Decodes decompressed MS-NRBF content (decode_player_save from the stream header on).
common::Result<DecodedSave> decode_nrbf_content(std::string_view content);

// The state of one decode.
struct NrbfReader {
    std::string_view content;
    std::size_t position = 0;
    SaveObjectTable objects;
    std::unordered_map<std::int32_t, std::shared_ptr<const SaveClass>> classes;
    std::unordered_set<std::int32_t> libraries;
    std::uint64_t collection_budget_used = 0;
    std::uint64_t record_count = 0;
};

// What one record read gives.
enum class RecordKind { value, library, end, null_run };
struct RecordOutcome {
    RecordKind kind = RecordKind::value;
    SaveValue value;
    std::uint32_t null_count = 0;
};

// The reader's steps, each failing with the decoder's text.
common::Result<RecordOutcome> read_nrbf_record(NrbfReader& reader, std::uint32_t depth);
common::Result<SaveValue> read_class_members(NrbfReader& reader, std::int32_t object_id,
                                             std::shared_ptr<const SaveClass> save_class,
                                             std::uint32_t depth);
// Reads `count` elements (inline primitives of `inline_type` when given, else records at depth + 1)
// and registers the array under `object_id`.
common::Result<SaveValue> read_array_elements(NrbfReader& reader, std::int32_t object_id,
                                              std::optional<std::uint8_t> inline_type,
                                              std::uint64_t count,
                                              std::vector<std::uint64_t> lengths,
                                              std::vector<std::int32_t> lower_bounds,
                                              std::uint32_t depth);
common::Result<SaveValue> read_primitive_value(NrbfReader& reader, std::uint8_t primitive_type);
common::Result<std::optional<std::uint8_t>> read_member_type_info(NrbfReader& reader,
                                                                  std::uint8_t binary_type);
common::Result<std::string> read_save_string(NrbfReader& reader);
common::Result<std::uint32_t> read_collection_size(NrbfReader& reader);
common::Result<SaveValue> register_object(NrbfReader& reader, std::int32_t object_id,
                                          SaveValue value);
common::Result<void> check_references(const NrbfReader& reader, const SaveValue& value);

}  // namespace corvane::game_profile::nrbf
