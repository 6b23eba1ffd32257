#pragma once
// The command line of the test tools a person runs by hand (the README's simulated device, the
// clip writer): "--help" or "-h" prints the usage and ends well; any other argument that looks like
// an option is refused with the usage. Neither is ever taken for a folder or a number.

#include <cstdio>
#include <optional>
#include <string_view>

namespace corvane::test {

// The exit code when the arguments ask for help or hold an unknown option; none otherwise.
inline std::optional<int> answer_tool_options(int argc, char** argv, std::string_view usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fprintf(stdout, "%.*s\n", static_cast<int>(usage.size()), usage.data());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "unknown option %s\n%.*s\n", argv[i],
                         static_cast<int>(usage.size()), usage.data());
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace corvane::test
