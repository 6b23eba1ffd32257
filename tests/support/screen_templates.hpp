#pragma once
// Template files for the screen-reader tests, written into the test process's templates folder.
// Each name gets its own seeded texture (coarse blocks, so a resized copy still matches only
// itself) with a bright band across its middle third, so it passes the brightness tests at 200
// (and at any lower level).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/templates_folder.hpp"

namespace corvane::test {

// The texture of `name` at `size`; the same name always gives the same image.
inline cv::Mat template_texture(std::string_view name, cv::Size size = {64, 40}) {
    std::uint64_t seed = 1469598103934665603ULL;
    for (const char c : name) {
        seed ^= static_cast<unsigned char>(c);
        seed *= 1099511628211ULL;
    }
    cv::RNG rng(seed);
    cv::Mat blocks((size.height + 3) / 4, (size.width + 3) / 4, CV_8UC1);
    rng.fill(blocks, cv::RNG::UNIFORM, 40, 180);
    cv::Mat image;
    cv::resize(blocks, image, cv::Size(blocks.cols * 4, blocks.rows * 4), 0, 0, cv::INTER_NEAREST);
    image = image(cv::Rect(0, 0, size.width, size.height)).clone();
    cv::Mat band = image(cv::Rect(0, size.height / 3, size.width, size.height / 3));
    cv::Mat bright(band.size(), CV_8UC1);
    rng.fill(bright, cv::RNG::UNIFORM, 215, 256);
    // Keep the band textured across its width so it does not flatten the correlation.
    for (int col = 0; col < bright.cols; col += 8)
        bright.col(col).setTo(cv::Scalar(120));
    bright.copyTo(band);
    return image;
}

// Writes the texture of `name` as "<templates folder>/<name>" and returns it.
inline cv::Mat write_template(std::string_view name, cv::Size size = {64, 40}) {
    const cv::Mat image = template_texture(name, size);
    cv::imwrite((templates_folder() / std::string(name)).string(), image);
    return image;
}

inline void remove_template(std::string_view name) {
    std::filesystem::remove(templates_folder() / std::string(name));
}

}  // namespace corvane::test
