#pragma once
// Our own declarations of the ONNX Runtime C API, reduced to what the detector calls. The runtime
// hands out one table of function pointers (OrtApi) whose order never changes once a C API version
// has shipped; every entry used here shipped in version 1. Entries we do not call are untyped
// placeholders that only keep the positions; the static_asserts below pin each used entry to its
// documented index, so a miscounted gap fails the build instead of calling the wrong function.
//
// Why here: Debian has no ONNX Runtime package, so there is no header; the library is loaded at run
// time with dlopen, and a test that runs a tiny model proves the entries.

#include <cstddef>
#include <cstdint>

namespace corvane::model::ort {

// The lowest C API version that has every entry below.
inline constexpr std::uint32_t api_version = 1;

// Opaque handles; only the runtime knows their layout.
struct Env;
struct Status;
struct MemoryInfo;
struct Session;
struct SessionOptions;
struct RunOptions;
struct Value;
struct TensorTypeAndShapeInfo;

enum class LoggingLevel : int { verbose = 0, info = 1, warning = 2, error = 3, fatal = 4 };

enum class ElementType : int { undefined = 0, float32 = 1, uint8 = 2, int8 = 3, int64 = 7 };

enum class AllocatorType : int { device = 0, arena = 1 };

enum class MemType : int { default_memory = 0 };

// An entry whose signature we never need.
using Placeholder = void (*)();

struct Api {
    Placeholder create_status;   // 0
    Placeholder get_error_code;  // 1
    const char* (*GetErrorMessage)(const Status* status);
    Status* (*CreateEnv)(LoggingLevel level, const char* log_id, Env** out);
    Placeholder unused_4_to_6[3];
    Status* (*CreateSession)(const Env* env, const char* model_path, const SessionOptions* options,
                             Session** out);
    Placeholder unused_8;
    Status* (*Run)(Session* session, const RunOptions* run_options, const char* const* input_names,
                   const Value* const* inputs, std::size_t input_count,
                   const char* const* output_names, std::size_t output_count, Value** outputs);
    Status* (*CreateSessionOptions)(SessionOptions** out);
    Placeholder unused_11_to_23[13];
    Status* (*SetIntraOpNumThreads)(SessionOptions* options, int threads);
    Status* (*SetInterOpNumThreads)(SessionOptions* options, int threads);
    Placeholder unused_26_to_48[23];
    Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo* info, void* data,
                                              std::size_t data_bytes, const std::int64_t* shape,
                                              std::size_t shape_length, ElementType type,
                                              Value** out);
    Status* (*IsTensor)(const Value* value, int* out);
    Status* (*GetTensorMutableData)(Value* value, void** out);
    Placeholder unused_52_to_59[8];
    Status* (*GetTensorElementType)(const TensorTypeAndShapeInfo* info, ElementType* out);
    Status* (*GetDimensionsCount)(const TensorTypeAndShapeInfo* info, std::size_t* out);
    Status* (*GetDimensions)(const TensorTypeAndShapeInfo* info, std::int64_t* dims,
                             std::size_t dims_length);
    Placeholder unused_63;
    Status* (*GetTensorShapeElementCount)(const TensorTypeAndShapeInfo* info, std::size_t* out);
    Status* (*GetTensorTypeAndShape)(const Value* value, TensorTypeAndShapeInfo** out);
    Placeholder unused_66_to_68[3];
    Status* (*CreateCpuMemoryInfo)(AllocatorType type, MemType mem_type, MemoryInfo** out);
    Placeholder unused_70_to_91[22];
    void (*ReleaseEnv)(Env* env);
    void (*ReleaseStatus)(Status* status);
    void (*ReleaseMemoryInfo)(MemoryInfo* info);
    void (*ReleaseSession)(Session* session);
    void (*ReleaseValue)(Value* value);
    Placeholder release_run_options;  // 97
    Placeholder release_type_info;    // 98
    void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo* info);
    void (*ReleaseSessionOptions)(SessionOptions* options);
    // Later entries are never read, so the table may be longer than this struct.
};

struct ApiBase {
    const Api* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

// The one symbol the library exports for the C API.
using GetApiBaseFunction = const ApiBase* (*)();
inline constexpr const char* get_api_base_symbol = "OrtGetApiBase";

namespace detail {
constexpr std::size_t slot(std::size_t byte_offset) {
    return byte_offset / sizeof(void*);
}
}  // namespace detail

static_assert(sizeof(Placeholder) == sizeof(void*));
static_assert(detail::slot(offsetof(Api, GetErrorMessage)) == 2);
static_assert(detail::slot(offsetof(Api, CreateEnv)) == 3);
static_assert(detail::slot(offsetof(Api, CreateSession)) == 7);
static_assert(detail::slot(offsetof(Api, Run)) == 9);
static_assert(detail::slot(offsetof(Api, CreateSessionOptions)) == 10);
static_assert(detail::slot(offsetof(Api, SetIntraOpNumThreads)) == 24);
static_assert(detail::slot(offsetof(Api, SetInterOpNumThreads)) == 25);
static_assert(detail::slot(offsetof(Api, CreateTensorWithDataAsOrtValue)) == 49);
static_assert(detail::slot(offsetof(Api, IsTensor)) == 50);
static_assert(detail::slot(offsetof(Api, GetTensorMutableData)) == 51);
static_assert(detail::slot(offsetof(Api, GetTensorElementType)) == 60);
static_assert(detail::slot(offsetof(Api, GetDimensionsCount)) == 61);
static_assert(detail::slot(offsetof(Api, GetDimensions)) == 62);
static_assert(detail::slot(offsetof(Api, GetTensorShapeElementCount)) == 64);
static_assert(detail::slot(offsetof(Api, GetTensorTypeAndShape)) == 65);
static_assert(detail::slot(offsetof(Api, CreateCpuMemoryInfo)) == 69);
static_assert(detail::slot(offsetof(Api, ReleaseEnv)) == 92);
static_assert(detail::slot(offsetof(Api, ReleaseStatus)) == 93);
static_assert(detail::slot(offsetof(Api, ReleaseMemoryInfo)) == 94);
static_assert(detail::slot(offsetof(Api, ReleaseSession)) == 95);
static_assert(detail::slot(offsetof(Api, ReleaseValue)) == 96);
static_assert(detail::slot(offsetof(Api, ReleaseTensorTypeAndShapeInfo)) == 99);
static_assert(detail::slot(offsetof(Api, ReleaseSessionOptions)) == 100);

}  // namespace corvane::model::ort
