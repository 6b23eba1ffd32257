#pragma once
// The lenient order of version texts that decides whether a published release is newer than the
// running program. Any text is accepted: the numbers before the first "-", split at "." and "+",
// become the parts (the build number after "+" counting as a fourth part); a text that does not
// look like a version compares as zeros; with equal parts a pre-release (a "-" anywhere) ranks
// below a release.

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::updates {

// At least four parts: trailing zero parts beyond the third dropped, missing ones added as 0.
std::vector<std::uint64_t> version_parts(std::string_view text);

std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace corvane::updates
