#include "vision/color_prefilter.hpp"

#include <opencv2/imgproc.hpp>

namespace corvane::vision {

common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr) {
    cv::Mat magenta;
    return apply_color_prefilter(bgr, magenta);
}

common::Result<cv::Mat> apply_color_prefilter(const cv::Mat& bgr, cv::Mat& magenta) {
    try {
        // Scratch images kept by the thread: frames of one size follow each other, and a fresh
        // frame-sized buffer costs its page faults every time.
        thread_local cv::Mat hsv, bright, mask, grey;
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(135, 65, 100), cv::Scalar(175, 255, 255), magenta);
        cv::inRange(hsv, cv::Scalar(0, 0, 180), cv::Scalar(179, 65, 255), bright);
        cv::bitwise_or(magenta, bright, mask);
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::Mat out;
        cv::bitwise_and(grey, mask, out);
        return out;
    } catch (const cv::Exception& e) {
        return common::fail(e.what());
    }
}

}  // namespace corvane::vision
