#pragma once
// How one "adb pull" run ended, read from its exit code and the phrases adb prints.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvane::adb {

enum class PullOutcome { pulled, not_found, permission_denied };

// Exit 0 is pulled. Otherwise standard output and standard error, joined by a blank, are searched
// (ASCII case ignored) for "no such file" or "does not exist" (not found), then for "permission
// denied"; any other failure is the text "Save transfer failed. Check Device Status or Reconnect
// ADB. {the join, trimmed}".
common::Result<PullOutcome> classify_pull_run(std::uint32_t exit_code,
                                              std::string_view stdout_bytes,
                                              std::string_view stderr_bytes);

// "morvel-save-{pid}-{random}", the random number as 16 lower-case hexadecimal digits.
std::string transfer_folder_name(std::int64_t pid, std::uint64_t random);

}  // namespace corvane::adb
