#pragma once
// Temporary detector model folders for tests, assembled from the tiny models that make_models.py
// wrote into the build tree and the ONNX Runtime library that scripts/setup fetched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace corvane::test {

// The folder of one generated model ("constant_box", "channel_means", ...).
std::filesystem::path generated_model_dir(std::string_view model);

// The runtime library that the build uses (CORVANE_ORT_LIBRARY).
std::filesystem::path onnx_runtime_library();

enum class ManifestKind { none, matching, upper_case_digest };

struct ModelFolderSpec {
    std::string model = "constant_box";
    bool runtime = true;  // link the runtime library in under its Linux name
    ManifestKind manifest = ManifestKind::matching;
    bool labels = true;                                     // copy the model's labels file
    std::optional<std::string> runtime_version = "1.30.0";  // ONNXRUNTIME_VERSION, when given
};

// Builds the folder `<dir>/<name>` from the given description and returns its path. Model files are
// copied, so a test may change them.
std::filesystem::path make_model_folder(const TempDir& dir, const ModelFolderSpec& spec,
                                        std::string_view name = "model-runtime");

}  // namespace corvane::test
