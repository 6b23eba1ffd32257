#include "vision/color_prefilter.hpp"

#include <opencv2/imgproc.hpp>

namespace corvane::vision {

common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr) {
    cv::Mat magenta;
    return apply_color_prefilter(bgr, magenta);
}

common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr, cv::Mat& magenta) {
    try {
        cv::Mat hsv;
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(135, 65, 100), cv::Scalar(175, 255, 255), magenta);
        cv::Mat bright;
        cv::inRange(hsv, cv::Scalar(0, 0, 180), cv::Scalar(179, 65, 255), bright);
        cv::Mat mask;
        cv::bitwise_or(magenta, bright, mask);
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::Mat out;
        cv::bitwise_and(grey, mask, out);
        return out;
    } catch (const cv::Exception& e) {
        return common::fail(e.what());
    }
}

}  // namespace corvane::vision
