// corvane: the desktop application, its own OCR helper ("--ocr-helper") and the self check
// ("--self-check"). The first argument alone picks the mode.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ocr_helper/helper_process.hpp"

namespace {

enum class Mode { desktop, ocr_helper, self_check };

Mode mode_of(int argc, char** argv) {
    if (argc < 2)
        return Mode::desktop;
    const std::string_view first = argv[1];
    if (first == "--ocr-helper")
        return Mode::ocr_helper;
    if (first == "--self-check")
        return Mode::self_check;
    return Mode::desktop;
}

const char* mode_name(Mode mode) {
    switch (mode) {
        case Mode::ocr_helper:
            return "the OCR helper (--ocr-helper)";
        case Mode::self_check:
            return "the self check (--self-check)";
        case Mode::desktop:
            break;
    }
    return "the desktop application";
}

// The program entry. The OCR helper mode starts nothing else: no logging, no data folder.
int dispatch_main(int argc, char** argv) {
    const Mode mode = mode_of(argc, argv);
    if (mode == Mode::ocr_helper) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        const int code = corvane::ocr_helper::ocr_helper_main(args);
        // The engine is never released, so Tesseract's exit-time destructors would only print
        // leak warnings after the helper's last message; end without running them.
        std::fflush(nullptr);
        ::_exit(code);
    }
    std::fprintf(stderr, "corvane: %s is not available yet in this build\n", mode_name(mode));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return dispatch_main(argc, argv);
}
