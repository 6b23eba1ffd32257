#include "vision/spectral_correlation.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "vision/side_by_side.hpp"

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

// 1 less a margin far above the rounding of the squared comparison of a window with the best.
constexpr double kBelow = 1.0 - 1e-9;

// Inclusive-exclusive running sums of the pixels and of their squares, one row and column of
// zeros first, as exact integers held in doubles: rows [first, last) of the image, summed from
// zero at row `first` (the sums of the rows above are added afterwards, see integrate).
void integrate_rows(const cv::Mat& image, int first, int last, cv::Mat& sums, cv::Mat& squares) {
    for (int y = first; y < last; ++y) {
        const std::uint8_t* pixels = image.ptr<std::uint8_t>(y);
        const double* sum_above = y > first ? sums.ptr<double>(y) : nullptr;
        const double* square_above = y > first ? squares.ptr<double>(y) : nullptr;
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
            sum_row[x + 1] = (sum_above != nullptr ? sum_above[x + 1] : 0.0) + row_sum;
            square_row[x + 1] = (square_above != nullptr ? square_above[x + 1] : 0.0) + row_squares;
        }
    }
}

// The running sums in bands of rows side by side: each band sums its rows from zero, then adds
// the sums of every row above it, known once the bands above are (one row per band). The sums
// are integers below 2^53, so the order of the additions changes no value.
void integrate(const cv::Mat& image, cv::Mat& sums, cv::Mat& squares, std::size_t threads) {
    std::fill_n(sums.ptr<double>(0), sums.cols, 0.0);
    std::fill_n(squares.ptr<double>(0), squares.cols, 0.0);
    // Bands under this many rows are not worth a thread.
    constexpr int kMinBandRows = 128;
    const std::size_t bands = std::clamp<std::size_t>(
        static_cast<std::size_t>(image.rows / kMinBandRows), 1, std::max<std::size_t>(threads, 1));
    const auto first_row = [&](std::size_t band) {
        return static_cast<int>(static_cast<std::size_t>(image.rows) * band / bands);
    };
    if (bands == 1) {
        integrate_rows(image, 0, image.rows, sums, squares);
        return;
    }
    // side_by_side passes over a failed job; a band left unsummed must not go unnoticed.
    std::atomic<std::size_t> done{0};
    side_by_side(bands, bands, [&](std::size_t band) {
        integrate_rows(image, first_row(band), first_row(band + 1), sums, squares);
        ++done;
    });
    // above[band]: the sums of every row above the band, from the last row of each band above.
    std::vector<cv::Mat> above_sums(bands);
    std::vector<cv::Mat> above_squares(bands);
    for (std::size_t band = 1; band < bands; ++band) {
        const int last = first_row(band);  // the sums' row of the band above's last image row
        above_sums[band] = sums.row(last).clone();
        above_squares[band] = squares.row(last).clone();
        if (band > 1) {
            above_sums[band] += above_sums[band - 1];
            above_squares[band] += above_squares[band - 1];
        }
    }
    side_by_side(bands - 1, bands - 1, [&](std::size_t k) {
        const std::size_t band = k + 1;
        for (int y = first_row(band); y < first_row(band + 1); ++y) {
            sums.row(y + 1) += above_sums[band];
            squares.row(y + 1) += above_squares[band];
        }
        ++done;
    });
    if (done != 2 * bands - 1)
        CV_Error(cv::Error::StsError, "the window sums could not be made");
}

// The highest squared positive numerator over spread (the window's squared deviation) of a row
// of windows, the square of each window's score times the template's squared norm at most; a
// window of no spread counts as unbounded. Two windows at a time where the machine has double
// vectors, without branches.
double row_bound(const float* corr, const double* s0, const double* s1, const double* q0,
                 const double* q1, int w, int out_cols, double inv_area) {
    double bound = 0.0;
    int x = 0;
#if CV_SIMD128_64F
    const cv::v_float64x2 zero = cv::v_setzero_f64();
    const cv::v_float64x2 least = cv::v_setall_f64(DBL_MIN);
    const cv::v_float64x2 area = cv::v_setall_f64(inv_area);
    cv::v_float64x2 most = zero;
    // Inlined in every build: a call per pair, its vector argument on the stack, costs the
    // sanitizer build more than the arithmetic.
    const auto pair_bound = [&](int at, const cv::v_float64x2& num) __attribute__((always_inline)) {
        const cv::v_float64x2 sum = cv::v_load(s0 + at) - cv::v_load(s0 + at + w) -
                                    cv::v_load(s1 + at) + cv::v_load(s1 + at + w);
        const cv::v_float64x2 squares = cv::v_load(q0 + at) - cv::v_load(q0 + at + w) -
                                        cv::v_load(q1 + at) + cv::v_load(q1 + at + w);
        const cv::v_float64x2 spread = cv::v_max(squares - sum * sum * area, least);
        const cv::v_float64x2 positive = cv::v_max(num, zero);
        return positive * positive / spread;
    };
    for (; x + 4 <= out_cols; x += 4) {
        const cv::v_float32x4 nums = cv::v_load(corr + x);
        most = cv::v_max(most, pair_bound(x, cv::v_cvt_f64(nums)));
        most = cv::v_max(most, pair_bound(x + 2, cv::v_cvt_f64_high(nums)));
    }
    double lanes[2];
    cv::v_store(lanes, most);
    bound = std::max(lanes[0], lanes[1]);
#endif
    for (; x < out_cols; ++x) {
        const double sum = s0[x] - s0[x + w] - s1[x] + s1[x + w];
        const double squares = q0[x] - q0[x + w] - q1[x] + q1[x + w];
        const double spread = std::max(squares - sum * sum * inv_area, DBL_MIN);
        const double positive = std::max(static_cast<double>(corr[x]), 0.0);
        bound = std::max(bound, positive * positive / spread);
    }
    return bound;
}

// The band shapes, tried in order: output rows per band and transform rows per band. A template
// fits a shape when its height is at most the overlap plus one. Both transform heights are fast
// sizes for OpenCV's transform.
struct BandShape {
    int step;
    int rows;
};
constexpr BandShape kBandShapes[] = {{256, 320}, {512, 640}};
constexpr std::size_t kShapeCount = std::size(kBandShapes);

// The shape for a template of `templ_rows` over an image of `image_rows`, or kShapeCount for the
// whole image: an image no taller than a band is one transform anyway.
std::size_t shape_for(int templ_rows, int image_rows) {
    for (std::size_t i = 0; i < kShapeCount; ++i) {
        const BandShape& shape = kBandShapes[i];
        if (image_rows > shape.rows && templ_rows <= shape.rows - shape.step + 1)
            return i;
    }
    return kShapeCount;
}

// A pooled buffer that goes back to the pool when the scope ends.
struct PooledBuffer {
    cv::Mat mat;
    PooledBuffer(int rows, int cols) : mat(pool().take(rows, cols, CV_32F)) {}
    ~PooledBuffer() { pool().give(mat); }
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
};

}  // namespace

// The bands of one shape: their spectra side by side in one buffer, each made on first use.
struct CorrelationImage::Bands {
    std::once_flag allocated;
    int step = 0;
    int rows = 0;
    std::size_t count = 0;
    cv::Mat spectra;  // count * rows x padded columns
    std::unique_ptr<std::once_flag[]> made;
};

CorrelationImage::CorrelationImage(const cv::Mat& image)
    : image_(image),
      cols_(image.cols),
      rows_(image.rows),
      padded_cols_(cv::getOptimalDFTSize(image.cols)),
      bands_(std::make_unique<Bands[]>(kShapeCount)) {
    CV_Assert(image.type() == CV_8UC1 && !image.empty());
}

void CorrelationImage::make_window_sums(std::size_t threads) const {
    std::call_once(sums_made_, [&] {
        cv::Mat sums = pool().take(rows_ + 1, cols_ + 1, CV_64F);
        cv::Mat squares = pool().take(rows_ + 1, cols_ + 1, CV_64F);
        integrate(image_, sums, squares, threads);
        sums_ = sums;
        squares_ = squares;
    });
}

CorrelationImage::~CorrelationImage() {
    pool().give(spectrum_);
    for (std::size_t i = 0; i < kShapeCount; ++i)
        pool().give(bands_[i].spectra);
    pool().give(sums_);
    pool().give(squares_);
}

const cv::Mat& CorrelationImage::whole_spectrum() const {
    std::call_once(whole_made_, [this] {
        // Zero padding keeps every window that lies inside the image free of wrap-around: a
        // window starting at x reads x .. x + w - 1 < cols <= padded width.
        cv::Mat spectrum = pool().take(cv::getOptimalDFTSize(rows_), padded_cols_, CV_32F);
        spectrum.setTo(0);
        image_.convertTo(spectrum(cv::Rect(0, 0, cols_, rows_)), CV_32F);
        cv::dft(spectrum, spectrum, 0, rows_);
        spectrum_ = spectrum;
    });
    return spectrum_;
}

const CorrelationImage::Bands* CorrelationImage::bands_for(int templ_rows) const {
    const std::size_t shape = shape_for(templ_rows, rows_);
    if (shape == kShapeCount)
        return nullptr;
    return bands_of_shape(shape);
}

const CorrelationImage::Bands* CorrelationImage::bands_of_shape(std::size_t shape) const {
    Bands& bands = bands_[shape];
    std::call_once(bands.allocated, [&] {
        const BandShape& s = kBandShapes[shape];
        const std::size_t count = static_cast<std::size_t>((rows_ + s.step - 1) / s.step);
        bands.spectra = pool().take(static_cast<int>(count) * s.rows, padded_cols_, CV_32F);
        bands.made = std::make_unique<std::once_flag[]>(count);
        bands.step = s.step;
        bands.rows = s.rows;
        bands.count = count;
    });
    return &bands;
}

const cv::Mat& CorrelationImage::band_spectrum(const Bands& bands, std::size_t band) const {
    // Band k holds image rows k * step on, zero beyond the image: the windows starting in its
    // first `step` rows read at most step + h - 1 <= rows rows, so none wraps around.
    std::call_once(bands.made[band], [&] {
        cv::Mat spectrum = bands.spectra.rowRange(static_cast<int>(band) * bands.rows,
                                                  static_cast<int>(band + 1) * bands.rows);
        const int top = static_cast<int>(band) * bands.step;
        const int filled = std::min(bands.rows, rows_ - top);
        spectrum.setTo(0);
        image_.rowRange(top, top + filled)
            .convertTo(spectrum(cv::Rect(0, 0, cols_, filled)), CV_32F);
        cv::dft(spectrum, spectrum, 0, filled);
    });
    return bands.spectra;
}

void CorrelationImage::make_shared_parts(std::span<const int> templ_rows,
                                         std::size_t threads) const {
    make_window_sums(threads);
    // Per band shape, the bands the tallest-reaching of these templates reads; the whole
    // image's spectrum for templates too tall for any shape.
    std::size_t needed[kShapeCount] = {};
    bool whole = false;
    for (const int rows : templ_rows) {
        if (rows < 1 || rows > rows_)
            continue;
        const std::size_t shape = shape_for(rows, rows_);
        if (shape == kShapeCount) {
            whole = true;
            continue;
        }
        needed[shape] = std::max(
            needed[shape], static_cast<std::size_t>((rows_ - rows) / kBandShapes[shape].step) + 1);
    }
    std::vector<std::pair<const Bands*, std::size_t>> spectra;  // a null Bands: the whole image
    for (std::size_t shape = 0; shape < kShapeCount; ++shape) {
        if (needed[shape] == 0)
            continue;
        const Bands* bands = bands_of_shape(shape);
        for (std::size_t band = 0; band < needed[shape]; ++band)
            spectra.emplace_back(bands, band);
    }
    if (whole)
        spectra.emplace_back(nullptr, 0);
    side_by_side(spectra.size(), threads, [&](std::size_t i) {
        if (spectra[i].first != nullptr)
            band_spectrum(*spectra[i].first, spectra[i].second);
        else
            whole_spectrum();
    });
}

std::size_t CorrelationImage::part_count(const cv::Mat& templ) const {
    if (templ.empty() || templ.type() != CV_8UC1 || templ.cols > cols_ || templ.rows > rows_)
        return 0;
    const std::size_t shape = shape_for(templ.rows, rows_);
    if (shape == kShapeCount)
        return 1;
    return static_cast<std::size_t>((rows_ - templ.rows) / kBandShapes[shape].step) + 1;
}

std::optional<double> CorrelationImage::best_score(const cv::Mat& templ) const {
    return best_score(templ, 0, part_count(templ));
}

struct CorrelationImage::Prepared {
    cv::Mat templ;  // a header sharing the caller's pixels
    std::size_t parts = 0;
    bool flat = false;
    double inv_area = 0.0;
    double norm = 0.0;
    double norm_squared = 0.0;
    const Bands* bands = nullptr;
    int grid_rows = 0;
    // The template less its mean, zero-padded and transformed at the grid's size; each part's
    // product with the image's conjugate spectrum, transformed back, is the correlation
    // numerator of its windows.
    cv::Mat spectrum;

    explicit Prepared(const cv::Mat& t) : templ(t) {}
    ~Prepared() { pool().give(spectrum); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

std::shared_ptr<const CorrelationImage::Prepared> CorrelationImage::prepare(
    const cv::Mat& templ) const {
    const std::size_t parts = part_count(templ);
    if (parts == 0)
        return nullptr;
    auto prepared = std::make_shared<Prepared>(templ);
    prepared->parts = parts;
    const int w = templ.cols;
    const int h = templ.rows;
    prepared->inv_area = 1.0 / (static_cast<double>(w) * h);

    cv::Scalar mean, deviation;
    cv::meanStdDev(templ, mean, deviation);
    const double variance = deviation[0] * deviation[0];
    if (variance < DBL_EPSILON) {
        prepared->flat = true;  // OpenCV scores every window of a flat template 1
        return prepared;
    }
    prepared->norm = std::sqrt(variance) / std::sqrt(prepared->inv_area);
    prepared->norm_squared = prepared->norm * prepared->norm;

    prepared->bands = bands_for(h);
    prepared->grid_rows =
        prepared->bands != nullptr ? prepared->bands->rows : whole_spectrum().rows;
    prepared->spectrum = pool().take(prepared->grid_rows, padded_cols_, CV_32F);
    cv::Mat& spectrum = prepared->spectrum;
    spectrum.setTo(0);
    templ.convertTo(spectrum(cv::Rect(0, 0, w, h)), CV_32F, 1.0, -mean[0]);
    cv::dft(spectrum, spectrum, 0, h);
    return prepared;
}

std::size_t CorrelationImage::part_count(const Prepared& templ) const {
    return templ.parts;
}

std::optional<double> CorrelationImage::best_score(const cv::Mat& templ, std::size_t first,
                                                   std::size_t last) const {
    if (first >= last || last > part_count(templ))
        return std::nullopt;
    const auto prepared = prepare(templ);
    if (prepared == nullptr)
        return std::nullopt;
    return best_score(*prepared, first, last);
}

std::optional<double> CorrelationImage::best_score(const Prepared& prepared, std::size_t first,
                                                   std::size_t last) const {
    if (first >= last || last > prepared.parts)
        return std::nullopt;
    if (prepared.flat)
        return 1.0;
    make_window_sums(1);
    const int w = prepared.templ.cols;
    const int h = prepared.templ.rows;
    const double inv_area = prepared.inv_area;
    const double templ_norm = prepared.norm;
    const double templ_norm_squared = prepared.norm_squared;
    const Bands* bands = prepared.bands;
    const int grid_rows = prepared.grid_rows;
    const cv::Mat& templ_spectrum = prepared.spectrum;
    PooledBuffer work(grid_rows, padded_cols_);
    const int out_rows = rows_ - h + 1;
    const int out_cols = cols_ - w + 1;

    double best = -DBL_MAX;
    for (std::size_t part = first; part < last; ++part) {
        int top = 0;
        int bottom = out_rows;
        if (bands != nullptr) {
            const cv::Mat& spectra = band_spectrum(*bands, part);
            const int offset = static_cast<int>(part) * bands->rows;
            cv::mulSpectrums(spectra.rowRange(offset, offset + bands->rows), templ_spectrum,
                             work.mat, 0, true);
            top = static_cast<int>(part) * bands->step;
            bottom = std::min(top + bands->step, out_rows);
        } else {
            cv::mulSpectrums(whole_spectrum(), templ_spectrum, work.mat, 0, true);
        }
        cv::dft(work.mat, work.mat, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT,
                bottom - top);
        for (int y = top; y < bottom; ++y) {
            const float* corr = work.mat.ptr<float>(y - top);
            const double* s0 = sums_.ptr<double>(y);
            const double* s1 = sums_.ptr<double>(y + h);
            const double* q0 = squares_.ptr<double>(y);
            const double* q1 = squares_.ptr<double>(y + h);
            // A row whose windows all score clearly below the best is passed over after one pass
            // without branches: the squared numerator over the window's spread bounds each
            // score's square times the template's. Only rows that may hold a better window are
            // scored window by window.
            if (best > 0.0 && row_bound(corr, s0, s1, q0, q1, w, out_cols, inv_area) <
                                  best * best * templ_norm_squared * kBelow)
                continue;
            for (int x = 0; x < out_cols; ++x) {
                const double num = corr[x];
                // A window whose numerator is not positive scores at most 0.
                if (num <= 0.0 && best >= 0.0)
                    continue;
                const double sum = s0[x] - s0[x + w] - s1[x] + s1[x + w];
                const double squares = q0[x] - q0[x + w] - q1[x] + q1[x + w];
                const double spread = std::max(squares - sum * sum * inv_area, 0.0);
                // A window whose score is clearly no higher than the best is passed over without
                // the root and the division; the margin is far above the rounding of either form.
                if (best > 0.0 && num * num < best * best * spread * templ_norm_squared * kBelow)
                    continue;
                const double denominator = std::sqrt(spread) * templ_norm;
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
    }
    return best;
}

}  // namespace corvane::vision
