// The single-instance hand-over line from a later start: read or refused; what is read is written
// again as a line that reads back the same (argv cut from its end only to fit the cap).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/hand_over.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::shell;
    const auto start = parse_hand_over(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!start)
        return 0;
    const std::string line = hand_over_line(*start);
    if (line.empty() || line.back() != '\n' ||
        (line.size() > kMaxHandOverBytes && !start->argv.empty()))
        std::abort();
    const auto again = parse_hand_over(std::string_view(line).substr(0, line.size() - 1));
    if (!again || again->cwd != start->cwd || again->argv.size() > start->argv.size())
        std::abort();
    for (std::size_t i = 0; i < again->argv.size(); ++i)
        if (again->argv[i] != start->argv[i])
            std::abort();
    return 0;
}
