#pragma once
// Ownership of runtime objects: each handle releases its object through the matching Release entry
// of the API table, and every returned status becomes its message text and is released.

#include <string>
#include <utility>

#include "common/result.hpp"
#include "model/ort_api.hpp"

namespace corvane::model {

// Turns a status into nothing (success) or its message text, releasing it either way.
common::Result<void> check_status(const ort::Api& api, ort::Status* status);

// An owned runtime object; `Release` names the table entry that frees it.
template <class T, void (*ort::Api::*Release)(T*)>
class OrtHandle {
public:
    OrtHandle() = default;
    OrtHandle(const ort::Api* api, T* object) : api_(api), object_(object) {}
    OrtHandle(OrtHandle&& other) noexcept
        : api_(other.api_), object_(std::exchange(other.object_, nullptr)) {}
    OrtHandle& operator=(OrtHandle&& other) noexcept {
        if (this != &other) {
            reset();
            api_ = other.api_;
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    OrtHandle(const OrtHandle&) = delete;
    OrtHandle& operator=(const OrtHandle&) = delete;
    ~OrtHandle() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void reset() {
        if (object_ != nullptr) {
            (api_->*Release)(object_);
            object_ = nullptr;
        }
    }

private:
    const ort::Api* api_ = nullptr;
    T* object_ = nullptr;
};

using OrtSessionHandle = OrtHandle<ort::Session, &ort::Api::ReleaseSession>;
using OrtSessionOptionsHandle = OrtHandle<ort::SessionOptions, &ort::Api::ReleaseSessionOptions>;
using OrtMemoryInfoHandle = OrtHandle<ort::MemoryInfo, &ort::Api::ReleaseMemoryInfo>;
using OrtValueHandle = OrtHandle<ort::Value, &ort::Api::ReleaseValue>;
using OrtTensorInfoHandle =
    OrtHandle<ort::TensorTypeAndShapeInfo, &ort::Api::ReleaseTensorTypeAndShapeInfo>;

}  // namespace corvane::model
