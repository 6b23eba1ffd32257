#pragma once
// The completed-missions count that the missions screen prints as "completed N/35".

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::missions {

// The text trimmed, a leading lower-case "completed" dropped, then "N/35" with white space allowed
// around both numbers: N when it is at most 1000. Anything else gives nothing.
std::optional<std::uint32_t> parse_completed_count(std::string_view text);

// An unsigned 32-bit decimal: an optional "+", then ASCII digits only.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace corvane::missions
