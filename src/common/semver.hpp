#pragma once
// Semantic versions (semver.org 2.0.0): the program's own version and, later, the update check's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::common {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // The text after "-" and after "+", when present (never empty when present).
    std::optional<std::string> pre_release;
    std::optional<std::string> build;

    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly: numbers without leading zeros that fit 64 bits,
// dot-separated identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading
// zeros. Anything else gives "not a semantic version: {text}".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace corvane::common
