// corvane: the desktop application, its own OCR helper ("--ocr-helper") and the self check
// ("--self-check"). The first argument alone picks the mode.

#include <cstdio>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
    std::fprintf(stderr, "corvane: %s is not available yet in this build\n",
                 mode_name(mode_of(argc, argv)));
    return 2;
}
