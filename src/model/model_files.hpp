#pragma once
// The model folder: where it is, what it holds, and whether the network and its labels are the ones
// the manifest names.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"
#include "resources/file_names.hpp"

namespace corvane::model {

inline constexpr std::string_view model_file_name = "model.onnx";
inline constexpr std::string_view labels_file_name = "model.labels.json";
inline constexpr std::string_view manifest_file_name = "model.json";
inline constexpr std::string_view runtime_version_file_name = "ONNXRUNTIME_VERSION";
inline constexpr std::string_view model_dir_variable = "CORVANE_MODEL_DIR";

// The files of a model folder, in inventory order.
inline constexpr std::array<std::string_view, 5> model_folder_files = {
    resources::onnxruntime_library, model_file_name, labels_file_name, manifest_file_name,
    runtime_version_file_name};

// What the folder lookup starts from; production reads them from the process.
struct ModelDirSources {
    std::optional<std::string> model_dir_variable;        // CORVANE_MODEL_DIR, when set
    std::optional<std::filesystem::path> recorded_dir;    // recorded by the resource lookup
    std::optional<std::filesystem::path> executable_dir;  // the program's folder, when known
};

ModelDirSources process_model_dir_sources();

// CORVANE_MODEL_DIR as given (not checked; an empty value counts as unset, since it would make
// every file, the native library included, resolve against the working folder); else the
// recorded folder; else `<executable folder>/model-runtime` whether it exists or not; else
// "no model directory".
common::Result<std::filesystem::path> locate_model_dir(const ModelDirSources& sources);

struct ModelInventory {
    json::Value files = json::Value::object();   // file name → size in bytes, or null
    std::optional<std::string> runtime_version;  // ONNXRUNTIME_VERSION, trimmed
};

// Sizes of the five files (null when a file's metadata cannot be read) and the runtime version
// (null when the file cannot be read as UTF-8 text). Never fails.
ModelInventory take_model_inventory(const std::filesystem::path& folder);

// What verification has learnt so far; filled as each value becomes known, so a caller that gets
// an error still has what was read before it.
struct ModelIdentity {
    std::optional<std::string> model_id;  // the first 12 digits of model.onnx's SHA-256
    std::optional<std::string> version;   // the manifest's version; none without a manifest
};

inline constexpr std::size_t model_id_length = 12;

// Digest of model.onnx, then, when model.json exists, the manifest and the digests of model.onnx
// and model.labels.json against it. The error texts are the stage's own.
common::Result<void> verify_model_files(const std::filesystem::path& folder,
                                        ModelIdentity& identity);

}  // namespace corvane::model
