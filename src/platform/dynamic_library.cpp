/*
 * Ties one dlopen handle to one object, where a null handle means there is nothing to close.
 * Reading dlerror also clears it, so open and symbol call it once beforehand; otherwise an older
 * failure's text could be reported as theirs.
 */
#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace corvane::platform {

namespace {

std::string last_loader_error(std::string fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::move(fallback);
}

}  // namespace

common::Result<DynamicLibrary> DynamicLibrary::open(const std::string& name_or_path) {
    ::dlerror();
    void* handle = ::dlopen(name_or_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return common::fail(last_loader_error("could not load " + name_or_path));
    return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Moving an object onto itself would otherwise close the library and keep the dead handle.
    if (this != &other) {
        if (handle_ != nullptr)
            ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

common::Result<void*> DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr)
        return common::fail("library not loaded");  // dlsym would search every loaded library
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    // A symbol that exists with a null address is also reported as not found.
    if (address == nullptr)
        return common::fail(last_loader_error(std::string(name) + " not found"));
    return address;
}

}  // namespace corvane::platform
