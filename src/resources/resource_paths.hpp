#pragma once
// Where the program's resources are: config.yaml, the templates folder, the OCR runtime folder and
// the detector model folder. An environment variable wins where one exists, then the resource
// folder beside the program, then the search folders (working folder and program folder with their
// parents). At start resolve_resources() records what it found once; the lookups read those values
// first, and each has a form over an explicit ResolvedResources and LookupContext for tests.
// app_data_dir() picks the folder for the program's data files.
//
// The resources unit also holds the bundled programs' and libraries' names, the Tesseract command,
// and config.yaml read once (config_file.hpp) with its typed view (yaml_view.hpp) for its readers.

#include <filesystem>
#include <optional>

#include "common/set_once.hpp"
#include "resources/file_names.hpp"
#include "resources/search_dirs.hpp"

namespace corvane::resources {

// Folder names the lookups use.
inline constexpr std::string_view ocr_resource_name = "ocr";  // inside the resource folder
inline constexpr std::string_view ocr_runtime_dir_name = "ocr-runtime";  // found by searching
inline constexpr std::string_view model_runtime_dir_name = "model-runtime";
inline constexpr std::string_view config_file_name = "config.yaml";
inline constexpr std::string_view templates_dir_name = "templates";
inline constexpr std::string_view data_dir_name = "data";

// The four values resolve_resources() sets, each at most once.
struct ResolvedResources {
    common::SetOnce<std::filesystem::path> ocr_runtime_dir;
    common::SetOnce<std::filesystem::path> model_dir;
    common::SetOnce<std::filesystem::path> config_path;
    common::SetOnce<std::filesystem::path> template_dir;
};

// The process-wide values.
ResolvedResources& process_resources();

// Resolves the OCR runtime folder, the model folder, config.yaml and the templates folder, in
// that order, logs what was found (log target "app_lib::resources") and sets the values that are
// still unset.
void resolve_resources(ResolvedResources& resolved, const LookupContext& context);
void resolve_resources();

// The detector model folder recorded at start, if any. The model loader looks at
// CORVANE_MODEL_DIR before this.
std::optional<std::filesystem::path> resolved_model_dir();

// The configuration file: the recorded path, else "config.yaml" found by searching, else the
// relative "config.yaml".
std::filesystem::path config_path(const ResolvedResources& resolved, const LookupContext& context);
std::filesystem::path config_path();

// The OCR runtime folder: the recorded folder, else "resources/ocr-runtime" then "ocr-runtime"
// found by searching (development builds only, trusted folders only), else none.
std::optional<std::filesystem::path> ocr_runtime_dir(const ResolvedResources& resolved,
                                                     const LookupContext& context);
std::optional<std::filesystem::path> ocr_runtime_dir();

// A usable path for one written relative to the resources ("config.yaml", "templates/x.png"):
// absolute paths and paths that exist from the working folder come back unchanged; "config.yaml"
// gives config_path(); "templates/..." goes into the recorded templates folder (even when the file
// is missing there); otherwise the first file found by searching; otherwise the path unchanged.
std::filesystem::path resolve_resource_path(const std::filesystem::path& path,
                                            const ResolvedResources& resolved,
                                            const LookupContext& context);
std::filesystem::path resolve_resource_path(const std::filesystem::path& path);
// The same rule for a path handed over by value.
std::filesystem::path resolve_template_path(std::filesystem::path path);

// The data folder: VANTOR_DATA_DIR as given, else the platform's data folder, else (with a warning)
// "data" found by searching, else the relative "data". Always gives a path; creates nothing.
std::filesystem::path app_data_dir(const LookupContext& context);
std::filesystem::path app_data_dir();

}  // namespace corvane::resources
