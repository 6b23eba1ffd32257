#include "ocr_helper/library_loader.hpp"

#include <dlfcn.h>

namespace corvane::ocr_helper {

namespace {

std::string last_dl_error(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

class DlopenLoader final : public LibraryLoader {
public:
    ~DlopenLoader() override = default;  // a running helper keeps its libraries until exit

    common::Result<void> open_tesseract(const std::string& path) override {
        return open(path, tesseract_);
    }
    common::Result<void> open_leptonica(const std::string& path) override {
        return open(path, leptonica_);
    }
    common::Result<void*> tesseract_symbol(const char* name) override {
        return symbol(tesseract_, name);
    }
    common::Result<void*> leptonica_symbol(const char* name) override {
        return symbol(leptonica_, name);
    }
    void close() override {
        for (void** handle : {&leptonica_, &tesseract_}) {
            if (*handle != nullptr)
                ::dlclose(*handle);
            *handle = nullptr;
        }
    }

private:
    static common::Result<void> open(const std::string& path, void*& handle) {
        ::dlerror();
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return common::fail(last_dl_error("dlopen failed"));
        return {};
    }
    static common::Result<void*> symbol(void* handle, const char* name) {
        if (handle == nullptr)
            return common::fail("library not loaded");
        ::dlerror();
        void* address = ::dlsym(handle, name);
        if (address == nullptr)
            return common::fail(last_dl_error("dlsym failed"));
        return address;
    }

    void* tesseract_ = nullptr;
    void* leptonica_ = nullptr;
};

}  // namespace

std::unique_ptr<LibraryLoader> make_dlopen_loader() {
    return std::make_unique<DlopenLoader>();
}

}  // namespace corvane::ocr_helper
