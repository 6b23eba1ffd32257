#pragma once
// Which of the three process modes the command line asks for. Only the first argument after the
// program is compared, byte for byte, with the two switches; anything else is the desktop.

#include <string>
#include <variant>
#include <vector>

namespace corvane::lib {

struct DesktopMode {};
struct SelfCheckMode {};
struct OcrHelperMode {
    std::vector<std::string> args;  // every argument after the switch, in order
};
// End at once with this code: an argument after "--ocr-helper" that is not UTF-8 (2).
struct ExitMode {
    int code = 0;
};

using ProcessMode = std::variant<DesktopMode, SelfCheckMode, OcrHelperMode, ExitMode>;

// `args` are the process's arguments as the operating system gave them, the program path first.
ProcessMode process_mode(const std::vector<std::string>& args);

}  // namespace corvane::lib
