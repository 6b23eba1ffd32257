#pragma once
// The tracker's steps one by one, for the tracker itself and for tests that drive them directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "common/geometry.hpp"
#include "common/result.hpp"
#include "detector/moving/moving_gem.hpp"

namespace corvane::detector::moving::detail {

inline constexpr std::int32_t kNormalWidth = 1080;

// The height of a frame normalised to width 1080: max(1, round(height x 1080 / width)),
// saturated to i32.
std::int32_t normalized_height(std::int32_t width, std::int32_t height);

// The frame at width 1080 (area interpolation when shrinking, else bilinear); a frame already
// 1080 wide comes back as it is, sharing its pixels.
common::Result<cv::Mat> normalize_to_width(const cv::Mat& image);

// The effective orbit centre, else the configured one, else none.
std::optional<OrbitCenter> orbit_centre(const GemDetector& detector,
                                        const MovingGemTracker& tracker);

// The search region in pixels, [x0, x1) x [y0, y1).
struct RegionPx {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
RegionPx search_region(const GemDetector& detector, std::int32_t width, std::int32_t height);

// The battle-HUD check on a 1080-wide grey image; updates the HUD scale and the orbit centre. The
// strip's half-size prefilter scores are made up to `parallelism` at a time (the check and its
// result stay as they are). Throws cv::Exception on an image failure.
bool find_battle_hud(GemDetector& detector, MovingGemTracker& tracker, const cv::Mat& grey,
                     std::size_t parallelism = 1);

// Stores the observation and moves the effective orbit centre with the HUD; answers found.
bool update_orbit_center(const GemDetector& detector, MovingGemTracker& tracker,
                         const HudObservation& observation);

// The blob sizes the moving-gem templates allow.
struct SizeModel {
    std::int32_t min_px = 0;
    std::int32_t max_px = 0;
    double expected_area = 0.0;
    std::int32_t max_side = 0;
};
SizeModel size_model(std::span<const vision::TemplateEntry> templates);

// A measured contour of the colour mask: bounding box inside the region and contour area.
struct BlobShape {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double area = 0.0;
};

// The search windows around the blobs the size model accepts: best shape first, blobs closer than
// 24 px to a taken one skipped, at most max_windows.
std::vector<common::Bounds> select_color_windows(std::span<const BlobShape> blobs,
                                                 const SizeModel& model, const RegionPx& region,
                                                 std::uint64_t max_windows);

// Contours of the gem-coloured pixels of the region (BGR image, 1080 wide). Throws cv::Exception.
std::vector<BlobShape> color_blobs(const cv::Mat& bgr, const RegionPx& region);
// The same from the frame's magenta mask (the colour prefilter's), so the frame is converted to
// HSV once. Throws cv::Exception.
std::vector<BlobShape> magenta_blobs(const cv::Mat& magenta, const RegionPx& region);

// detect_moving_gem with the coarse check's thread budget given (`parallelism` as for
// track_moving_gem). Image exceptions pass through; detect_moving_gem catches them.
std::optional<GemDetection> template_pass(GemDetector& detector, MovingGemTracker& tracker,
                                          const cv::Mat& bgr, const cv::Mat& grey,
                                          common::MonoTime captured_at, std::size_t parallelism);

// One gem candidate in 1080-wide coordinates from the two normalised images, or nothing.
// `parallelism` is the share of the process's work pool to use (0 or 1: one thread). Throws
// cv::Exception.
std::optional<GemDetection> track_moving_gem(GemDetector& detector, const cv::Mat& bgr,
                                             const cv::Mat& grey, std::size_t parallelism);

// Full-size verification: unrotated templates over every window first, the in-between angles
// only when those found nothing; each hit raises the bar. With `parallelism` above one, each
// pass's matches are made up to that many at a time first (the result stays as it is).
std::optional<GemDetection> match_moving_templates(const GemDetector& detector,
                                                   const cv::Mat& image,
                                                   std::span<const common::Bounds> windows,
                                                   std::size_t parallelism = 1);

// Counts sightings and confirms; width and height are the normalised frame's.
std::optional<GemDetection> confirm_moving_candidate(GemDetector& detector,
                                                     MovingGemTracker& tracker,
                                                     const std::optional<GemDetection>& candidate,
                                                     std::int32_t width, std::int32_t height,
                                                     common::MonoTime captured_at);

// x, y, width and height multiplied by `scale`, rounded and saturated.
GemDetection scaled_detection(GemDetection detection, double scale);

}  // namespace corvane::detector::moving::detail
