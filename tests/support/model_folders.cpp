#include "support/model_folders.hpp"

#include <stdexcept>
#include "test_paths.hpp"

namespace corvane::test {

std::filesystem::path generated_model_dir(std::string_view model) {
    return std::filesystem::path(CORVANE_TEST_MODELS_DIR) / model;
}

std::filesystem::path onnx_runtime_library() {
    return CORVANE_TEST_ORT_LIBRARY;
}

std::filesystem::path make_model_folder(const TempDir& dir, const ModelFolderSpec& spec,
                                        std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path source = generated_model_dir(spec.model);
    if (!fs::exists(source / "model.onnx")) {
        throw std::runtime_error("no generated model " + source.string());
    }
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    fs::copy_file(source / "model.onnx", folder / "model.onnx");
    if (spec.labels) {
        fs::copy_file(source / "model.labels.json", folder / "model.labels.json");
    }
    if (spec.manifest == ManifestKind::matching) {
        fs::copy_file(source / "model.json", folder / "model.json");
    } else if (spec.manifest == ManifestKind::upper_case_digest) {
        fs::copy_file(source / "model-upper.json", folder / "model.json");
    }
    if (spec.runtime) {
        fs::create_symlink(onnx_runtime_library(), folder / "libonnxruntime.so.1");
    }
    if (spec.runtime_version) {
        dir.write((fs::path(name) / "ONNXRUNTIME_VERSION").string(), *spec.runtime_version + "\n");
    }
    return folder;
}

}  // namespace corvane::test

// LeakSanitizer reads this hook at exit. ONNX Runtime keeps a few process-lifetime allocations of
// its own that it never frees; the suppression names only that library, so a leak in our code is
// still reported.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime.so.1\n";
}
