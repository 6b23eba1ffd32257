#pragma once
// Real Tesseract for the reader tests: the built corvane as the OCR helper, its bundled runtime,
// and an OCR function that repeats a run that missed its deadline on a busy machine (a timing
// failure says nothing about the words). A misreading fails at once.

#include <chrono>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/result.hpp"
#include "ocr_helper/ocr_client.hpp"
#include "ocr_helper/ocr_runner.hpp"
#include "resources/resource_paths.hpp"

namespace corvane::test {

// Call once per process before the first run (the executable and runtime folder are the build's).
inline void use_built_ocr_helper(const std::string& executable, const std::string& runtime_dir) {
    resources::process_resources().ocr_runtime_dir.set(runtime_dir);
    ocr_helper::set_ocr_helper_exe(executable);
}

// run_ocr with the helper's start given a minute and up to three repeats of a timed-out run.
inline common::Result<std::string> run_ocr_patiently(const cv::Mat& image, std::string_view mode) {
    ocr_helper::thread_ocr_client().greeting_timeout = std::chrono::seconds(60);
    auto text = ocr_helper::run_ocr(image, mode);
    for (int attempt = 1;
         attempt < 4 && !text && text.error().find("timed out") != std::string::npos; ++attempt) {
        text = ocr_helper::run_ocr(image, mode);
    }
    return text;
}

}  // namespace corvane::test
