/*
 * Sorts an adb pull run into an outcome and builds the name of a transfer folder. Only a failure
 * that matches no known phrase becomes an error; a missing file or a denied permission is a
 * successful Result, so callers must look at its value.
 */
#include "adb/pull_outcome.hpp"

#include <fmt/format.h>

#include "common/random_id.hpp"
#include "common/text_case.hpp"
#include "common/unicode.hpp"

namespace corvane::adb {

common::Result<PullOutcome> classify_pull_run(std::uint32_t exit_code,
                                              std::string_view stdout_bytes,
                                              std::string_view stderr_bytes) {
    if (exit_code == 0)
        return PullOutcome::pulled;
    const std::string joined =
        common::utf8_lossy(stdout_bytes) + " " + common::utf8_lossy(stderr_bytes);
    const std::string lowered = common::ascii_lower(joined);
    // Checked before the permission phrase, so output holding both counts as not found.
    if (lowered.find("no such file") != std::string::npos ||
        lowered.find("does not exist") != std::string::npos)
        return PullOutcome::not_found;
    if (lowered.find("permission denied") != std::string::npos)
        return PullOutcome::permission_denied;
    return common::fail(
        fmt::format("Save transfer failed. Check Device Status or Reconnect ADB. {}",
                    common::trim_white_space(joined)));
}

std::string transfer_folder_name(std::int64_t pid, std::uint64_t random) {
    // Pid 42 and random number 255 give "morvel-save-42-00000000000000ff".
    return fmt::format("morvel-save-{}-{}", pid, common::hex16(random));
}

}  // namespace corvane::adb
