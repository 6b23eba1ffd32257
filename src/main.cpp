// corvane: the desktop application, its own OCR helper ("--ocr-helper") and the self check
// ("--self-check"). The first argument alone picks the mode.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/process_mode.hpp"
#include "lib/self_check.hpp"
#include "ocr_helper/helper_process.hpp"

namespace {

namespace lib = corvane::lib;

// Ends the process without exit-time destructors: the OCR engine and the detector runtime are
// never released, so their destructors would only print leak warnings after the last output.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

[[noreturn]] void dispatch_main(int argc, char** argv) {
    const lib::ProcessMode mode = lib::process_mode(std::vector<std::string>(argv, argv + argc));
    std::visit(
        [](const auto& chosen) {
            using Chosen = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Chosen, lib::OcrHelperMode>) {
                end_process(corvane::ocr_helper::ocr_helper_main(chosen.args));
            } else if constexpr (std::is_same_v<Chosen, lib::ExitMode>) {
                end_process(chosen.code);
            } else if constexpr (std::is_same_v<Chosen, lib::SelfCheckMode>) {
                end_process(lib::run_self_check());
            } else {
                std::fprintf(
                    stderr,
                    "corvane: the desktop application is not available yet in this build\n");
                end_process(2);
            }
        },
        mode);
    end_process(2);
}

}  // namespace

int main(int argc, char** argv) {
    dispatch_main(argc, argv);
}
