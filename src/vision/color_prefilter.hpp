#pragma once
// Turns a colour frame into a grey image in which only gem-coloured (magenta to purple) and
// near-white pixels survive, so moving gems stand out from the battlefield.

#include <opencv2/core.hpp>

#include "common/result.hpp"

namespace corvane::vision {

// Grey values of pixels with HSV hue 135-175, S >= 65, V >= 100, or V >= 180 and S <= 65; zero
// elsewhere. The one matching operation that hands its OpenCV error back.
common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr);
// The same, also handing back the magenta part of the mask (255 where hue 135-175, S >= 65,
// V >= 100), for a caller that looks for magenta blobs in the same frame.
common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr, cv::Mat& magenta);

}  // namespace corvane::vision
