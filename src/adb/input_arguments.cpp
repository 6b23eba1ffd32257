/*
 * Builds input command arguments and their time limits.
 */
#include "adb/input_arguments.hpp"

namespace corvane::adb {

std::vector<std::string> input_command_args(std::string_view verb,
                                            const std::vector<std::string>& numbers) {
    std::vector<std::string> args{std::string(verb)};
    args.insert(args.end(), numbers.begin(), numbers.end());
    return args;
}

// A negative duration counts as zero, so the limit never drops below 5 s; 1500 ms gives 6.5 s.
common::Duration input_deadline(std::int32_t duration_ms) {
    return std::chrono::seconds(5) + std::chrono::milliseconds(duration_ms > 0 ? duration_ms : 0);
}

}  // namespace corvane::adb
