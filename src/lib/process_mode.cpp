/*
 * Picks the process mode from the raw argument list, checking the encoding only of what follows
 * the helper switch.
 */
#include "lib/process_mode.hpp"

#include <string_view>

#include "common/unicode.hpp"

namespace corvane::lib {

ProcessMode process_mode(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return DesktopMode{};
    const std::string_view first = args[1];
    if (first == "--ocr-helper") {
        // For program, --ocr-helper, a, b the rest is a, b; one invalid entry gives ExitMode and
        // the list is dropped.
        std::vector<std::string> rest(args.begin() + 2, args.end());
        for (const std::string& arg : rest) {
            if (!common::is_valid_utf8(arg))
                return ExitMode{2};
        }
        return OcrHelperMode{std::move(rest)};
    }
    if (first == "--self-check")
        return SelfCheckMode{};
    return DesktopMode{};
}

}  // namespace corvane::lib
