// A stand-in for libonnxruntime.so.1 that fails the way a wrong or broken runtime would, so the
// loader's failure texts can be shown. FAKE_ORT_MODE picks the failure: "no_api" answers no C API,
// anything else answers a table whose CreateEnv fails.

#include <cstdlib>
#include <cstring>
#include <string>

#include "model/ort_api.hpp"

namespace {

using namespace corvane::model;

struct FakeStatus {
    std::string message;
};

const char* get_error_message(const ort::Status* status) {
    return reinterpret_cast<const FakeStatus*>(status)->message.c_str();
}

void release_status(ort::Status* status) {
    delete reinterpret_cast<FakeStatus*>(status);
}

ort::Status* create_env(ort::LoggingLevel, const char* name, ort::Env**) {
    return reinterpret_cast<ort::Status*>(new FakeStatus{std::string("fake env refused ") + name});
}

ort::Api make_api() {
    ort::Api api{};
    api.GetErrorMessage = get_error_message;
    api.ReleaseStatus = release_status;
    api.CreateEnv = create_env;
    return api;
}

const ort::Api fake_api = make_api();

const ort::Api* get_api(std::uint32_t) {
    const char* mode = std::getenv("FAKE_ORT_MODE");
    if (mode != nullptr && std::strcmp(mode, "no_api") == 0) {
        return nullptr;
    }
    return &fake_api;
}

const char* version_string() {
    return "0.0.7-fake";
}

const ort::ApiBase fake_base{get_api, version_string};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ort::ApiBase* OrtGetApiBase() {
    return &fake_base;
}
