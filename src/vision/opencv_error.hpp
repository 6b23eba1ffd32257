#pragma once
// The text the readers report for an OpenCV failure: the library's own message without its source
// file and line, and its numeric error code.

#include <string>

#include <opencv2/core.hpp>

namespace corvane::vision {

// "{err} (code: {code})", for example "... !ssize.empty() ... (code: -215)".
std::string opencv_error_text(const cv::Exception& error);

}  // namespace corvane::vision
