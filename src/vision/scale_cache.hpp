#pragma once
// What a template has learned about the scale at which it matches a frame size, and the
// process-wide table that lets one template's finding seed the others.
//
// Lock order: a template's cache lock first, then the shared table's lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "common/clock.hpp"
#include "vision/template_match.hpp"

namespace corvane::vision {

enum class ScaleState { empty, size_known, good };

struct ScaleCache {
    ScaleState state = ScaleState::empty;
    double scale = 0.0;        // meaningful when good
    common::MonoTime since{};  // last full sweep for this frame size, or the first record
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
};

// A ScaleCache behind a lock of its own. A plain mutex on purpose: a thread that fails while
// holding it leaves the cache usable (its content is a hint, never half-written state that
// matters). A copy owns a fresh lock and a snapshot of the content.
class LockedScaleCache {
public:
    LockedScaleCache() = default;
    LockedScaleCache(const LockedScaleCache& other) : cache_(other.snapshot()) {}
    LockedScaleCache& operator=(const LockedScaleCache& other) {
        if (this != &other) {
            const ScaleCache copy = other.snapshot();
            std::lock_guard lock(mutex_);
            cache_ = copy;
        }
        return *this;
    }

    ScaleCache snapshot() const {
        std::lock_guard lock(mutex_);
        return cache_;
    }

    // Runs `f` on the cache with the lock held for the whole call.
    template <class F>
    decltype(auto) with_lock(F&& f) {
        std::lock_guard lock(mutex_);
        return f(cache_);
    }

private:
    mutable std::mutex mutex_;
    ScaleCache cache_;
};

// The frame size for which a template's pixel size is correct.
struct ReferenceSize {
    double width = 1080.0;
    std::optional<double> height;
};

// A named template of the templates folder with its scale cache.
struct ScreenTemplate {
    LockedScaleCache cache;
    cv::Mat image;
    std::int32_t reference_width = 0;
    std::int32_t reference_height = 0;
};

// The real monotonic clock, the default of the operations below.
const common::Clock& default_clock();

// Tries the remembered scale (or the shared table's hint) first; runs a full sweep at most once
// per 5 s per template and frame size after a miss. `frame_width`/`frame_height` are the whole
// screenshot's, also when `image` is a crop of it.
std::optional<TemplateMatch> match_cached_scale(LockedScaleCache& cache, const cv::Mat& image,
                                                const cv::Mat& templ, double threshold,
                                                std::int32_t frame_width, std::int32_t frame_height,
                                                const ReferenceSize& reference,
                                                const common::Clock& clock = default_clock());

// The same lookup with the half-size copy taken from (and kept in) `image`.
std::optional<TemplateMatch> match_cached_scale(LockedScaleCache& cache, const HalvedImage& image,
                                                const cv::Mat& templ, double threshold,
                                                std::int32_t frame_width, std::int32_t frame_height,
                                                const ReferenceSize& reference,
                                                const common::Clock& clock = default_clock());

// One template of an ordered lookup: its cache, its image and the frame size it was cut for.
struct CachedScaleLookup {
    LockedScaleCache* cache = nullptr;
    const cv::Mat* templ = nullptr;
    ReferenceSize reference;
};

// match_cached_scale for each lookup in order until the first hit, with the same outcome as
// running them one after the other: the index of the first hit, and every cache and the shared
// table as the sequential run leaves them (a lookup after the first hit leaves its cache as it
// was). Up to `threads` lookups run side by side on the process's pool (the calling thread is one
// of them); with one thread, or when the pool has no thread free, they run in order on the calling
// thread.
std::optional<std::size_t> first_cached_scale_hit(std::span<const CachedScaleLookup> lookups,
                                                  const HalvedImage& image, double threshold,
                                                  std::int32_t frame_width,
                                                  std::int32_t frame_height, std::size_t threads,
                                                  const common::Clock& clock = default_clock());

// Records a hit found by other means (a refined match) so the next lookup starts from it.
void remember_scale(ScreenTemplate& templ, std::int32_t frame_width, std::int32_t frame_height,
                    double scale, double score, double reference_width,
                    const common::Clock& clock = default_clock());

// True when the shared table holds a row for this frame size.
bool shared_scale_known(std::int32_t frame_width, std::int32_t frame_height);

struct SharedScaleRow {
    std::int32_t frame_width = 0;
    std::int32_t frame_height = 0;
    double normalised_scale = 0.0;  // scale x reference width / 1080
};

// Test hooks: the shared table is process-wide, so tests reset it to stay order-independent.
namespace testing {
void reset_shared_scale_table();
// Throws while holding the table's lock, as a failing thread would.
void poison_shared_scale_table();
// The rows, most recent first (empty when the table is poisoned).
std::vector<SharedScaleRow> shared_scale_rows();
}  // namespace testing

}  // namespace corvane::vision
