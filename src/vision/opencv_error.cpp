/*
 * Joins the err text and numeric code of an OpenCV exception.
 */
#include "vision/opencv_error.hpp"

#include <fmt/format.h>

namespace corvane::vision {

std::string opencv_error_text(const cv::Exception& error) {
    return fmt::format("{} (code: {})", error.err, error.code);
}

}  // namespace corvane::vision
