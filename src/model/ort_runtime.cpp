#include "model/ort_runtime.hpp"

#include <fmt/format.h>

#include "model/ort_handles.hpp"
#include "platform/dynamic_library.hpp"
#include "resources/file_names.hpp"

namespace corvane::model {
namespace {

using RuntimeOutcome = common::Result<const OrtRuntime*>;

RuntimeOutcome load_runtime(const std::filesystem::path& folder) {
    const std::filesystem::path library_path = folder / resources::onnxruntime_library;
    auto library = platform::DynamicLibrary::open(library_path.string());
    if (!library) {
        return common::fail(library.error());
    }
    auto symbol = library->symbol(ort::get_api_base_symbol);
    if (!symbol) {
        return common::fail(symbol.error());
    }
    // Kept for the life of the process: the environment and every session live in the
    // library's code.
    library->keep_loaded();
    const auto get_api_base = reinterpret_cast<ort::GetApiBaseFunction>(*symbol);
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
