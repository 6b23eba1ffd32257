#pragma once
// Loading Tesseract and Leptonica at run time. The helper asks this seam for the two libraries
// and for each function by name; the real loader uses dlopen/dlsym, tests pass fakes.

#include <memory>
#include <string>

#include "common/result.hpp"

namespace corvane::ocr_helper {

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Each error is the system loader's own text.
    virtual common::Result<void> open_tesseract(const std::string& path) = 0;
    virtual common::Result<void> open_leptonica(const std::string& path) = 0;
    virtual common::Result<void*> tesseract_symbol(const char* name) = 0;
    virtual common::Result<void*> leptonica_symbol(const char* name) = 0;
    // Releases what was opened (after a failed start).
    virtual void close() = 0;
};

// dlopen(path, RTLD_NOW | RTLD_LOCAL) on the full paths; the libraries' own dependencies come
// through the system loader.
std::unique_ptr<LibraryLoader> make_dlopen_loader();

}  // namespace corvane::ocr_helper
