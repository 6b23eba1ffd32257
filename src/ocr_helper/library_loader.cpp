/*
 * Implements the loader interface over two optional dynamic libraries, one for Tesseract and one
 * for Leptonica. Opening fills a slot, symbol lookups read from it, and closing empties both. A
 * slot still filled at destruction is marked to stay loaded, so an explicit close is the way to
 * release a library.
 */
#include "ocr_helper/library_loader.hpp"

#include <optional>

#include "platform/dynamic_library.hpp"

namespace corvane::ocr_helper {

namespace {

class DlopenLoader final : public LibraryLoader {
public:
    ~DlopenLoader() override {
        // A running helper keeps its libraries until exit.
        for (auto* library : {&leptonica_, &tesseract_}) {
            if (*library)
                (*library)->keep_loaded();
        }
    }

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
    // Empties both slots, so the destructor then finds nothing to keep loaded. Addresses obtained
    // earlier must not be called after this.
    void close() override {
        leptonica_.reset();
        tesseract_.reset();
    }

private:
    using Library = std::optional<platform::DynamicLibrary>;

    static common::Result<void> open(const std::string& path, Library& library) {
        auto opened = platform::DynamicLibrary::open(path);
        if (!opened)
            return common::fail(opened.error());
        // Assigned only once opening succeeded, so a failed open leaves the slot as it was.
        library = std::move(*opened);
        return {};
    }
    static common::Result<void*> symbol(const Library& library, const char* name) {
        // A lookup before open, or after close, becomes an ordinary error instead of a read of an
        // empty optional.
        if (!library)
            return common::fail("library not loaded");
        return library->symbol(name);
    }

    Library tesseract_;
    Library leptonica_;
};

}  // namespace

std::unique_ptr<LibraryLoader> make_dlopen_loader() {
    return std::make_unique<DlopenLoader>();
}

}  // namespace corvane::ocr_helper
