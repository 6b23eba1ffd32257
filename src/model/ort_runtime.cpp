#include "model/ort_runtime.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "model/ort_handles.hpp"
#include "resources/file_names.hpp"

namespace corvane::model {
namespace {

using RuntimeOutcome = common::Result<const OrtRuntime*>;

std::string last_dl_error(std::string_view fallback) {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

RuntimeOutcome load_runtime(const std::filesystem::path& folder) {
    const std::filesystem::path library = folder / resources::onnxruntime_library;
    // The handle is kept for the life of the process: the environment and every session live in
    // the library's code.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return common::fail(last_dl_error("could not load " + library.string()));
    }
    dlerror();
    void* symbol = dlsym(handle, ort::get_api_base_symbol);
    if (symbol == nullptr) {
        return common::fail(last_dl_error(std::string(ort::get_api_base_symbol) + " not found"));
    }
    const auto get_api_base = reinterpret_cast<ort::GetApiBaseFunction>(symbol);
    const ort::ApiBase* base = get_api_base();
    if (base == nullptr || base->GetApi == nullptr) {
        return common::fail(fmt::format("{} gave no API", ort::get_api_base_symbol));
    }
    const char* version = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    auto runtime = std::make_unique<OrtRuntime>();
    runtime->version = version != nullptr ? version : "?";
    runtime->api = base->GetApi(ort::api_version);
    if (runtime->api == nullptr) {
        return common::fail(fmt::format("ONNX Runtime {} does not provide C API version {}",
                                        runtime->version, ort::api_version));
    }
    // The runtime's own default severity: warnings and errors reach its log on stderr.
    ort::Env* env = nullptr;
    auto created = check_status(*runtime->api, runtime->api->CreateEnv(ort::LoggingLevel::warning,
                                                                       ort_environment_name, &env));
    if (!created) {
        return common::fail(created.error());
    }
    runtime->env = env;
    // Deliberately never released: sessions made at any time share it until the process ends.
    return runtime.release();
}

}  // namespace

common::Result<void> check_status(const ort::Api& api, ort::Status* status) {
    if (status == nullptr) {
        return {};
    }
    const char* message = api.GetErrorMessage(status);
    std::string text = message != nullptr ? message : "ONNX Runtime failed without a message";
    api.ReleaseStatus(status);
    return common::fail(std::move(text));
}

common::Result<const OrtRuntime*> init_onnx_runtime(const std::filesystem::path& folder) {
    // A function-local static is initialised exactly once; other first callers block until it is.
    static const RuntimeOutcome outcome = load_runtime(folder);
    return outcome;
}

}  // namespace corvane::model
