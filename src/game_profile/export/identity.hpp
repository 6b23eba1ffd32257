#pragma once
// Whose account a profile shows: the game's player ID when the data has a usable one, else the
// device; and the SHA-256 text used for keys and cache file names.

#include <string>
#include <string_view>

#include "game_profile/export/profile_record.hpp"
#include "json/value.hpp"

namespace corvane::game_profile {

inline constexpr std::size_t max_player_id_bytes = 256;
inline constexpr std::size_t max_display_name_characters = 128;

// The identity of the collected fields (their `playfabID` and `userName`) read on the device of
// `serial` (used as passed: neither trimmed nor case-folded). Cannot fail.
Identity derive_profile_identity(const json::Value& fields, std::string_view serial);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvane::game_profile
