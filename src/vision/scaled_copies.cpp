/*
 * Resizes templates on demand and keeps the results in one process-wide list. A call hashes the
 * template and searches the list under the lock; on a miss it resizes with the lock released, then
 * locks again to insert. A hit moves to the front and the back is dropped first. An entry dropped
 * from the list lives on while a caller still holds its pointer.
 */
#include "vision/scaled_copies.hpp"

#include <cstring>
#include <list>
#include <mutex>
#include <tuple>

#include <opencv2/imgproc.hpp>

namespace corvane::vision {

namespace {

constexpr std::size_t kKeptCopies = 512;

struct Kept {
    std::uint64_t digest = 0;
    cv::Mat original;  // compared byte for byte on a digest match
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool shrinking = false;
    std::shared_ptr<const ScaledCopies> copies;
};

// FNV-1a over the rows, with the size mixed in.
std::uint64_t digest_of(const cv::Mat& templ) {
    std::uint64_t h = 1469598103934665603ULL;
    const auto mix = [&h](std::uint64_t byte) {
        h ^= byte;
        h *= 1099511628211ULL;
    };
    mix(static_cast<std::uint64_t>(templ.cols));
    mix(static_cast<std::uint64_t>(templ.rows));
    mix(static_cast<std::uint64_t>(templ.type()));
    const std::size_t row_bytes = templ.cols * templ.elemSize();
    // Row by row, since a crop's rows are not contiguous in memory.
    for (int y = 0; y < templ.rows; ++y) {
        const std::uint8_t* row = templ.ptr<std::uint8_t>(y);
        for (std::size_t i = 0; i < row_bytes; ++i)
            mix(row[i]);
    }
    return h;
}

bool same_content(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const std::size_t row_bytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0)
            return false;
    }
    return true;
}

struct Store {
    std::mutex mutex;
    std::list<Kept> kept;  // most recently used first
};

Store& store() {
    // Never destroyed: matching threads may still run while the process exits.
    static auto* s = new Store();
    return *s;
}

}  // namespace

std::shared_ptr<const ScaledCopies> scaled_copies(const cv::Mat& templ, std::int32_t width,
                                                  std::int32_t height, bool shrinking) {
    if (templ.empty())
        return nullptr;
    const std::uint64_t digest = digest_of(templ);
    Store& s = store();
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.kept.begin(); it != s.kept.end(); ++it) {
            // The pixel comparison comes last, so it runs only when digest, size and mode already
            // agree.
            if (it->digest == digest && it->width == width && it->height == height &&
                it->shrinking == shrinking && same_content(it->original, templ)) {
                // Splicing relinks the node without copying it, so `it` stays valid for the
                // return.
                s.kept.splice(s.kept.begin(), s.kept, it);
                return it->copies;
            }
        }
    }

    // Two threads missing the same key may both get here and insert equal entries; lookups take
    // the one nearer the front.
    auto made = std::make_shared<ScaledCopies>();
    try {
        if (width == templ.cols && height == templ.rows) {
            made->scaled = templ.clone();
        } else {
            cv::resize(templ, made->scaled, cv::Size(width, height), 0, 0,
                       shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
        }
    } catch (const cv::Exception&) {
        // A failure is not kept, so the next call tries again.
        return nullptr;
    }
    try {
        // A side of 1 halves to 0 (1 x 40 gives 0 x 20), which resize rejects; the full-size copy
        // is still returned.
        cv::resize(made->scaled, made->half, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        made->half = cv::Mat();
    }

    std::lock_guard lock(s.mutex);
    // A clone, so later writes to the caller's pixels cannot alter the key.
    s.kept.push_front(Kept{digest, templ.clone(), width, height, shrinking, made});
    if (s.kept.size() > kKeptCopies)
        s.kept.pop_back();
    return made;
}

}  // namespace corvane::vision
