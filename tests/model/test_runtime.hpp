#pragma once
// The runtime every non-forked test of this executable shares: loaded from the folder of the
// library the build uses, so whichever test runs first, the process-wide outcome is the same.

#include <gtest/gtest.h>

#include "model/ort_runtime.hpp"
#include "support/model_folders.hpp"

namespace corvane::model::testing {

inline const OrtRuntime* shared_test_runtime() {
    auto runtime = init_onnx_runtime(test::onnx_runtime_library().parent_path());
    EXPECT_TRUE(runtime.has_value()) << runtime.error();
    return runtime.value_or(nullptr);
}

}  // namespace corvane::model::testing
