/*
 * Finds badges by colour thresholds on BGR bytes. The corner test counts red pixels first and
 * turns to the blob search only when there are too few; the box test goes straight to the strict
 * search. That search masks reddish and bluish pixels, traces the outlines and filters them by
 * size, shape and, when strict, position and white content. Frames that are not 8-bit with three
 * channels give false.
 */
#include "vision/badges.hpp"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vision/region_view.hpp"

namespace corvane::vision {

namespace {

// Red must exceed 1.6 times each other channel: at r = 200, g and b may reach 124, since 16 * 125
// = 2000 is not below 2000.
bool reddish(int b, int g, int r) {
    return r > 140 && 10 * r > 16 * g && 10 * r > 16 * b;
}

// Strict accepts darker blues (from 151 instead of 181); its position and glyph tests then sort
// out the extra blobs.
bool bluish(int b, int g, int r, bool strict) {
    return b > (strict ? 150 : 180) && 10 * b > 13 * r && 10 * b > 14 * g;
}

// The cap of 109 matters only above r = 176: at r = 200 it shuts out g = 120, which reddish
// accepts.
bool badge_red(int b, int g, int r) {
    return r > 140 && g <= 109 && b <= 109 && reddish(b, g, r);
}

bool is_colour_frame(const cv::Mat& frame) {
    return frame.type() == CV_8UC3;
}

}  // namespace

bool badge_near_point(const cv::Mat& frame, const common::Bounds& rect) {
    const long long x = rect.x;
    const long long y = rect.y;
    // Before clipping, a rect 48 wide at x = 100 is searched from 94 to 116.
    const auto box = detail::clip_box(x - rect.width / 8, y - rect.height / 8, x + rect.width / 3,
                                      y + rect.height / 3, frame);
    if (!box || !is_colour_frame(frame))
        return false;
    long long count = 0;
    for (int row = box->y; row < box->y + box->height; ++row) {
        const cv::Vec3b* p = frame.ptr<cv::Vec3b>(row);
        for (int col = box->x; col < box->x + box->width; ++col) {
            if (badge_red(p[col][0], p[col][1], p[col][2]))
                ++count;
        }
    }
    const long long area = static_cast<long long>(box->width) * box->height;
    // A tenth of the box must be red: 48 pixels in a 22 by 22 box. The floor of 4 keeps a box
    // under 10 pixels from passing with none.
    if (count >= std::max(area / 10, 4LL))
        return true;
    return scan_colour_badge(frame, rect, *box, false);
}

bool badge_in_box(const cv::Mat& frame, const common::Bounds& rect) {
    const long long x = rect.x;
    const long long y = rect.y;
    const long long w = rect.width;
    const auto box = detail::clip_box(x - w, y - w, x + 2 * w, y + w + rect.height, frame);
    if (!box)
        return false;
    return scan_colour_badge(frame, rect, *box, true);
}

bool scan_colour_badge(const cv::Mat& frame, const common::Bounds& target,
                       const common::Bounds& box, bool strict) {
    const auto view = detail::region_view(frame, box);
    if (!view || !is_colour_frame(frame) || box.width <= 0 || box.height <= 0)
        return false;

    std::vector<std::vector<cv::Point>> contours;
    try {
        cv::Mat mask(box.height, box.width, CV_8UC1, cv::Scalar(0));
        for (int row = 0; row < view->rows; ++row) {
            const cv::Vec3b* p = view->ptr<cv::Vec3b>(row);
            std::uint8_t* m = mask.ptr<std::uint8_t>(row);
            for (int col = 0; col < view->cols; ++col) {
                const int b = p[col][0];
                const int g = p[col][1];
                const int r = p[col][2];
                if (reddish(b, g, r) || bluish(b, g, r, strict))
                    m[col] = 255;
            }
        }
        // Outer outlines only, so the hole a glyph leaves in a blob does not become a contour of
        // its own. The points are relative to `box`.
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    } catch (const cv::Exception&) {
        return false;
    }

    // Sets the smallest blob side: for a target of 48, 12 pixels when strict and 6 otherwise, with
    // 48 as the largest.
    const long long k = strict ? 4 : 8;
    const long long tw = target.width;
    const long long th = target.height;
    for (const auto& contour : contours) {
        long long bx = 0, by = 0, bw = 0, bh = 0;
        double area = 0.0;
        try {
            const cv::Rect r = cv::boundingRect(contour);
            bx = r.x;
            by = r.y;
            bw = r.width;
            bh = r.height;
            area = cv::contourArea(contour);
        } catch (const cv::Exception&) {
            continue;
        }
        if (bw < tw / k || bw > tw || bh < th / k || bh > th)
            continue;
        // The shorter side must be at least 0.6 of the longer: 12 by 20 passes, 11 by 20 does not.
        if (10 * bw < 6 * bh || 10 * bh < 6 * bw)
            continue;  // roughly round
        // A disc fills about 0.79 of its bounding box, while thin or ragged shapes fall below
        // half.
        if (area < 0.5 * static_cast<double>(bw * bh))
            continue;

        if (strict) {
            // Back in frame coordinates, the centre may lie up to half a target outside it: for x
            // = 100 and width 40, from 80 to 160.
            const long long cx = box.x + bx + bw / 2;
            const long long cy = box.y + by + bh / 2;
            const long long tx = target.x;
            const long long ty = target.y;
            if (cx < tx - tw / 2 || cx > tx + tw + tw / 2)
                continue;
            if (cy < ty - th / 2 || cy > ty + th + th / 2)
                continue;
            // The badge's white glyph: present, but not most of the blob.
            long long white = 0;
            for (long long row = box.y + by; row < box.y + by + bh; ++row) {
                const cv::Vec3b* p = frame.ptr<cv::Vec3b>(static_cast<int>(row));
                for (long long col = box.x + bx; col < box.x + bx + bw; ++col) {
                    const auto& px = p[col];
                    if (px[0] > 210 && px[1] > 210 && px[2] > 210)
                        ++white;
                }
            }
            // Counted over the whole bounding box, corners included: a 16 by 16 blob needs 3 to
            // 127 white pixels.
            if (white >= 3 && white < (bw * bh) / 2)
                return true;
        } else if (bw < box.width - 1 || bh < box.height - 1) {
            // Refused only when both sides come within a pixel of the box: in a 22 by 22 box, 21
            // by 21 fails and 20 by 22 passes.
            return true;
        }
    }
    return false;
}

}  // namespace corvane::vision
