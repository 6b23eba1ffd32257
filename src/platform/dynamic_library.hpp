#pragma once
// A runtime library opened with the system loader: by name (searched as the loader searches) or
// by path, with RTLD_NOW | RTLD_LOCAL. Errors are the loader's own texts. The library is closed
// when the object goes, unless it was kept for the rest of the process.

#include <string>

#include "common/result.hpp"

namespace corvane::platform {

class DynamicLibrary {
public:
    // The loader's text when it gives one, else "could not load {name_or_path}".
    static common::Result<DynamicLibrary> open(const std::string& name_or_path);

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    // The symbol's address; the loader's text when it gives one, else "{name} not found";
    // "library not loaded" after the handle was moved away or kept.
    common::Result<void*> symbol(const char* name) const;

    // Gives the handle up: the library stays loaded until the process ends (code that lives in
    // it, such as a runtime's environment, may be used at any time).
    void keep_loaded() { handle_ = nullptr; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace corvane::platform
