#include "vision/spectral_correlation.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <vector>

namespace corvane::vision {

namespace {

// Buffers of a few MiB are taken from here and given back: on this kind of machine a fresh one
// costs more in page faults than the transform that fills it, and the callers' threads are too
// short-lived for per-thread buffers to be reused.
class BufferPool {
public:
    cv::Mat take(int rows, int cols, int type) {
        if (static_cast<std::size_t>(rows) * cols * CV_ELEM_SIZE(type) >= kMinPooledBytes) {
            std::lock_guard lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if (it->rows == rows && it->cols == cols && it->type() == type) {
                    cv::Mat found = *it;
                    held_bytes_ -= bytes_of(found);
                    free_.erase(it);
                    return found;
                }
            }
        }
        return cv::Mat(rows, cols, type);
    }

    void give(cv::Mat& buffer) {
        if (buffer.empty() || buffer.u == nullptr || buffer.u->refcount != 1 ||
            buffer.total() * buffer.elemSize() < kMinPooledBytes) {
            buffer.release();
            return;
        }
        std::lock_guard lock(mutex_);
        // The oldest go first, to stay within the count and the bytes held.
        while (!free_.empty() &&
               (free_.size() >= kMaxFree || held_bytes_ + bytes_of(buffer) > kMaxHeldBytes)) {
            held_bytes_ -= bytes_of(free_.front());
            free_.erase(free_.begin());
        }
        if (bytes_of(buffer) <= kMaxHeldBytes) {
            held_bytes_ += bytes_of(buffer);
            free_.push_back(buffer);
        }
        buffer.release();
    }

private:
    static constexpr std::size_t kMaxFree = 24;
    // Smaller buffers come from the heap without fresh pages; pooling them would only push the
    // large ones out.
    static constexpr std::size_t kMinPooledBytes = 256 * 1024;
    // A bound on what is kept: a 1080 x 2400 frame, its half and a transform buffer of each size
    // per thread of an eight-thread budget come to about 170 MiB.
    static constexpr std::size_t kMaxHeldBytes = 256 * 1024 * 1024;

    static std::size_t bytes_of(const cv::Mat& m) { return m.total() * m.elemSize(); }

    std::mutex mutex_;
    std::vector<cv::Mat> free_;
    std::size_t held_bytes_ = 0;
};

BufferPool& pool() {
    // Never destroyed: matching threads may still run while the process exits.
    static auto* buffers = new BufferPool();
    return *buffers;
}

// Inclusive-exclusive running sums of the pixels and of their squares, one row and column of
// zeros first, as exact integers held in doubles.
void integrate(const cv::Mat& image, cv::Mat& sums, cv::Mat& squares) {
    std::fill_n(sums.ptr<double>(0), sums.cols, 0.0);
    std::fill_n(squares.ptr<double>(0), squares.cols, 0.0);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* pixels = image.ptr<std::uint8_t>(y);
        const double* sum_above = sums.ptr<double>(y);
        const double* square_above = squares.ptr<double>(y);
        double* sum_row = sums.ptr<double>(y + 1);
        double* square_row = squares.ptr<double>(y + 1);
        double row_sum = 0.0;
        double row_squares = 0.0;
        sum_row[0] = 0.0;
        square_row[0] = 0.0;
        for (int x = 0; x < image.cols; ++x) {
            const double v = pixels[x];
            row_sum += v;
            row_squares += v * v;
            sum_row[x + 1] = sum_above[x + 1] + row_sum;
            square_row[x + 1] = square_above[x + 1] + row_squares;
        }
    }
}

}  // namespace

CorrelationImage::CorrelationImage(const cv::Mat& image) : cols_(image.cols), rows_(image.rows) {
    CV_Assert(image.type() == CV_8UC1 && !image.empty());
    // Zero padding keeps every window that lies inside the image free of wrap-around: a window
    // starting at x reads x .. x + w - 1 < cols <= padded width.
    spectrum_ = pool().take(cv::getOptimalDFTSize(rows_), cv::getOptimalDFTSize(cols_), CV_32F);
    spectrum_.setTo(0);
    image.convertTo(spectrum_(cv::Rect(0, 0, cols_, rows_)), CV_32F);
    cv::dft(spectrum_, spectrum_, 0, rows_);
    sums_ = pool().take(rows_ + 1, cols_ + 1, CV_64F);
    squares_ = pool().take(rows_ + 1, cols_ + 1, CV_64F);
    integrate(image, sums_, squares_);
}

CorrelationImage::~CorrelationImage() {
    pool().give(spectrum_);
    pool().give(sums_);
    pool().give(squares_);
}

std::optional<double> CorrelationImage::best_score(const cv::Mat& templ) const {
    if (templ.empty() || templ.type() != CV_8UC1 || templ.cols > cols_ || templ.rows > rows_)
        return std::nullopt;
    const int w = templ.cols;
    const int h = templ.rows;
    const double inv_area = 1.0 / (static_cast<double>(w) * h);

    cv::Scalar mean, deviation;
    cv::meanStdDev(templ, mean, deviation);
    const double variance = deviation[0] * deviation[0];
    if (variance < DBL_EPSILON)
        return 1.0;  // OpenCV scores every window of a flat template 1
    const double templ_norm = std::sqrt(variance) / std::sqrt(inv_area);

    // The template less its mean, zero-padded, transformed, multiplied by the image's conjugate
    // spectrum and transformed back, all in one buffer: the correlation numerator of every window.
    cv::Mat work = pool().take(spectrum_.rows, spectrum_.cols, CV_32F);
    struct GiveBack {
        cv::Mat& buffer;
        ~GiveBack() { pool().give(buffer); }
    } give_back{work};
    work.setTo(0);
    templ.convertTo(work(cv::Rect(0, 0, w, h)), CV_32F, 1.0, -mean[0]);
    cv::dft(work, work, 0, h);
    cv::mulSpectrums(spectrum_, work, work, 0, true);
    const int out_rows = rows_ - h + 1;
    const int out_cols = cols_ - w + 1;
    cv::dft(work, work, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, out_rows);

    double best = -DBL_MAX;
    for (int y = 0; y < out_rows; ++y) {
        const float* corr = work.ptr<float>(y);
        const double* s0 = sums_.ptr<double>(y);
        const double* s1 = sums_.ptr<double>(y + h);
        const double* q0 = squares_.ptr<double>(y);
        const double* q1 = squares_.ptr<double>(y + h);
        for (int x = 0; x < out_cols; ++x) {
            const double num = corr[x];
            // A window whose numerator is not positive scores at most 0.
            if (num <= 0.0 && best >= 0.0)
                continue;
            const double sum = s0[x] - s0[x + w] - s1[x] + s1[x + w];
            const double squares = q0[x] - q0[x + w] - q1[x] + q1[x + w];
            const double denominator =
                std::sqrt(std::max(squares - sum * sum * inv_area, 0.0)) * templ_norm;
            double score;
            if (std::fabs(num) < denominator)
                score = num / denominator;
            else if (std::fabs(num) < denominator * 1.125)
                score = num > 0 ? 1.0 : -1.0;
            else
                score = 0.0;
            // cv::matchTemplate stores its scores as float.
            score = static_cast<float>(score);
            if (score > best)
                best = score;
        }
    }
    return best;
}

}  // namespace corvane::vision
