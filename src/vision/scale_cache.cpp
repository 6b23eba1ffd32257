#include "vision/scale_cache.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "common/poison_mutex.hpp"

namespace corvane::vision {

namespace {

constexpr std::size_t kSharedRows = 8;
constexpr double kRecordScore = 0.94;
constexpr double kQuickAccept = 0.97;
constexpr auto kSweepInterval = std::chrono::seconds(5);

using SharedTable = common::PoisonMutex<std::vector<SharedScaleRow>>;

// Replaced only by the test reset; never destroyed, since recognition threads may still match
// while the process exits.
std::atomic<SharedTable*>& shared_table_slot() {
    static std::atomic<SharedTable*> slot{new SharedTable()};
    return slot;
}

SharedTable& shared_table() {
    return *shared_table_slot().load(std::memory_order_acquire);
}

std::optional<double> shared_normalised_scale(std::int32_t w, std::int32_t h) {
    auto guard = shared_table().lock();
    if (!guard)
        return std::nullopt;  // poisoned: the table is out of use for the run
    for (const auto& row : **guard) {
        if (row.frame_width == w && row.frame_height == h)
            return row.normalised_scale;
    }
    return std::nullopt;
}

void share_scale(std::int32_t w, std::int32_t h, double normalised) {
    auto guard = shared_table().lock();
    if (!guard)
        return;
    auto& rows = **guard;
    std::erase_if(
        rows, [&](const SharedScaleRow& r) { return r.frame_width == w && r.frame_height == h; });
    rows.insert(rows.begin(), SharedScaleRow{w, h, normalised});
    if (rows.size() > kSharedRows)
        rows.resize(kSharedRows);
}

bool holds_size(const ScaleCache& c, std::int32_t w, std::int32_t h) {
    return c.state != ScaleState::empty && c.frame_width == w && c.frame_height == h;
}

// A hit of 0.94 or more makes the cache good and seeds the shared table.
void record_hit(ScaleCache& cache, std::int32_t w, std::int32_t h, double scale, double score,
                double reference_width, common::MonoTime now) {
    if (!(score >= kRecordScore))
        return;
    const common::MonoTime since = holds_size(cache, w, h) ? cache.since : now;
    cache = ScaleCache{ScaleState::good, scale, since, w, h};
    share_scale(w, h, scale * reference_width / 1080.0);
}

}  // namespace

const common::Clock& default_clock() {
    static const std::shared_ptr<common::Clock> clock = common::system_clock();
    return *clock;
}

std::optional<TemplateMatch> match_cached_scale(LockedScaleCache& locked, const cv::Mat& image,
                                                const cv::Mat& templ, double threshold,
                                                std::int32_t fw, std::int32_t fh,
                                                const ReferenceSize& reference,
                                                const common::Clock& clock) {
    const common::MonoTime now = clock.now_mono();
    const double ref_w = std::max(reference.width, 1.0);
    std::optional<double> ref_h;
    if (reference.height)
        ref_h = std::max(*reference.height, 1.0);

    return locked.with_lock([&](ScaleCache& cache) -> std::optional<TemplateMatch> {
        std::optional<ScaleCache> known;
        if (holds_size(cache, fw, fh))
            known = cache;

        std::vector<double> quick;
        if (known && known->state == ScaleState::good) {
            quick = {known->scale};
        } else if (const auto shared = shared_normalised_scale(fw, fh)) {
            const double s = *shared * 1080.0 / ref_w;
            quick = {s, 0.9 * s, 1.1 * s};
        }

        std::optional<TemplateMatch> q;
        if (!quick.empty()) {
            q = match_template_scales(image, templ, threshold, quick);
            if (q && q->score >= kQuickAccept) {
                record_hit(cache, fw, fh, q->scale, q->score, ref_w, now);
                return q;
            }
        }

        if (known) {
            // A clock that went backwards counts as no time passed.
            const auto elapsed = std::max(now - known->since, common::Duration::zero());
            if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) < kSweepInterval) {
                if (q)
                    record_hit(cache, fw, fh, q->scale, q->score, ref_w, now);
                return q;
            }
        }

        const auto scales =
            scale_candidates(fw / ref_w, ref_h ? std::optional<double>(fh / *ref_h) : std::nullopt);
        const auto f = match_template_scales(image, templ, threshold, scales);

        const bool was_good = known && known->state == ScaleState::good;
        cache.state = was_good ? ScaleState::good : ScaleState::size_known;
        cache.since = now;
        cache.frame_width = fw;
        cache.frame_height = fh;

        std::optional<TemplateMatch> result = f;
        if (q && (!f || q->score > f->score))
            result = q;
        if (result)
            record_hit(cache, fw, fh, result->scale, result->score, ref_w, now);
        return result;
    });
}

void remember_scale(ScreenTemplate& templ, std::int32_t fw, std::int32_t fh, double scale,
                    double score, double reference_width, const common::Clock& clock) {
    const common::MonoTime now = clock.now_mono();
    templ.cache.with_lock(
        [&](ScaleCache& cache) { record_hit(cache, fw, fh, scale, score, reference_width, now); });
}

bool shared_scale_known(std::int32_t frame_width, std::int32_t frame_height) {
    return shared_normalised_scale(frame_width, frame_height).has_value();
}

namespace testing {

void reset_shared_scale_table() {
    // The old table stays alive (and reachable): a caller may still hold a reference to it.
    static auto* retired = new std::vector<SharedTable*>();
    retired->push_back(shared_table_slot().exchange(new SharedTable(), std::memory_order_acq_rel));
}

void poison_shared_scale_table() {
    try {
        auto guard = shared_table().lock();
        if (!guard)
            return;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

std::vector<SharedScaleRow> shared_scale_rows() {
    auto guard = shared_table().lock();
    if (!guard)
        return {};
    return **guard;
}

}  // namespace testing

}  // namespace corvane::vision
