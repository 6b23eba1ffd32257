#pragma once
// The ONNX Runtime library of the process: loaded once, from the model folder that first asks for
// it, and kept with its one environment until the process ends.

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "model/ort_api.hpp"

namespace corvane::model {

// The loaded runtime: its C API table, the shared environment and the library's version text.
struct OrtRuntime {
    const ort::Api* api = nullptr;
    ort::Env* env = nullptr;
    std::string version;
};

// The name of the environment every session of the program runs in.
inline constexpr const char* ort_environment_name = "corvane";

// Loads `<folder>/libonnxruntime.so.1` by its full path (never by bare name, so the loader's
// search path plays no part), takes the C API and creates the environment "corvane". Only the
// first call of the process does that; it keeps its outcome, and every later call, from any thread
// and with any folder, returns the same outcome. Concurrent first callers wait for the one that
// performs it. The runtime is never unloaded.
common::Result<const OrtRuntime*> init_onnx_runtime(const std::filesystem::path& folder);

}  // namespace corvane::model
