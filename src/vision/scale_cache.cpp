#include "vision/scale_cache.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>

#include "common/poison_mutex.hpp"
#include "common/work_pool.hpp"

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

// A hit of 0.94 or more makes the cache good and seeds the shared table, at once or, with
// `deferred`, through the caller.
void record_hit(ScaleCache& cache, std::int32_t w, std::int32_t h, double scale, double score,
                double reference_width, common::MonoTime now,
                std::optional<double>* deferred = nullptr) {
    if (!(score >= kRecordScore))
        return;
    const common::MonoTime since = holds_size(cache, w, h) ? cache.since : now;
    cache = ScaleCache{ScaleState::good, scale, since, w, h};
    const double normalised = scale * reference_width / 1080.0;
    if (deferred != nullptr)
        *deferred = normalised;
    else
        share_scale(w, h, normalised);
}

// What one lookup will try: the remembered (or shared) scale first, then, when the cache holds
// nothing for this frame size or its last sweep is 5 s old, the full sweep.
struct LookupPlan {
    double reference_width = 1.0;
    std::optional<ScaleCache> known;
    std::vector<double> quick;
    bool sweep_due = true;
    std::vector<double> sweep;
};

LookupPlan plan_lookup(const ScaleCache& cache, std::int32_t fw, std::int32_t fh,
                       const ReferenceSize& reference, common::MonoTime now) {
    LookupPlan plan;
    plan.reference_width = std::max(reference.width, 1.0);
    std::optional<double> ref_h;
    if (reference.height)
        ref_h = std::max(*reference.height, 1.0);

    if (holds_size(cache, fw, fh))
        plan.known = cache;

    if (plan.known && plan.known->state == ScaleState::good) {
        plan.quick = {plan.known->scale};
    } else if (const auto shared = shared_normalised_scale(fw, fh)) {
        const double s = *shared * 1080.0 / plan.reference_width;
        plan.quick = {s, 0.9 * s, 1.1 * s};
    }

    if (plan.known) {
        // A clock that went backwards counts as no time passed.
        const auto elapsed = std::max(now - plan.known->since, common::Duration::zero());
        plan.sweep_due =
            std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= kSweepInterval;
    }
    if (plan.sweep_due) {
        plan.sweep = scale_candidates(fw / plan.reference_width,
                                      ref_h ? std::optional<double>(fh / *ref_h) : std::nullopt);
    }
    return plan;
}

// One lookup on a cache the caller holds; the shared table is read here, and written here too
// unless `deferred` takes the row.
std::optional<TemplateMatch> cached_scale_step(ScaleCache& cache, const HalvedImage& image,
                                               const cv::Mat& templ, double threshold,
                                               std::int32_t fw, std::int32_t fh,
                                               const ReferenceSize& reference, common::MonoTime now,
                                               std::optional<double>* deferred) {
    const LookupPlan plan = plan_lookup(cache, fw, fh, reference, now);
    const double ref_w = plan.reference_width;
    const std::optional<ScaleCache>& known = plan.known;

    std::optional<TemplateMatch> q;
    if (!plan.quick.empty()) {
        q = match_template_scales(image, templ, threshold, plan.quick);
        if (q && q->score >= kQuickAccept) {
            record_hit(cache, fw, fh, q->scale, q->score, ref_w, now, deferred);
            return q;
        }
    }

    if (!plan.sweep_due) {
        if (q)
            record_hit(cache, fw, fh, q->scale, q->score, ref_w, now, deferred);
        return q;
    }

    const auto f = match_template_scales(image, templ, threshold, plan.sweep);

    const bool was_good = known && known->state == ScaleState::good;
    cache.state = was_good ? ScaleState::good : ScaleState::size_known;
    cache.since = now;
    cache.frame_width = fw;
    cache.frame_height = fh;

    std::optional<TemplateMatch> result = f;
    if (q && (!f || q->score > f->score))
        result = q;
    if (result)
        record_hit(cache, fw, fh, result->scale, result->score, ref_w, now, deferred);
    return result;
}

// One lookup of an ordered run, done on a copy of its cache so that the run can drop it.
struct LookupOutcome {
    ScaleCache cache;
    std::optional<double> shared_row;
    bool hit = false;
    bool done = false;
};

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
    const HalvedImage halved(image);
    return match_cached_scale(locked, halved, templ, threshold, fw, fh, reference, clock);
}

std::optional<TemplateMatch> match_cached_scale(LockedScaleCache& locked, const HalvedImage& image,
                                                const cv::Mat& templ, double threshold,
                                                std::int32_t fw, std::int32_t fh,
                                                const ReferenceSize& reference,
                                                const common::Clock& clock) {
    const common::MonoTime now = clock.now_mono();
    return locked.with_lock([&](ScaleCache& cache) {
        return cached_scale_step(cache, image, templ, threshold, fw, fh, reference, now, nullptr);
    });
}

std::optional<std::size_t> first_cached_scale_hit(std::span<const CachedScaleLookup> lookups,
                                                  const HalvedImage& image, double threshold,
                                                  std::int32_t fw, std::int32_t fh,
                                                  std::size_t threads, const common::Clock& clock) {
    // Every size the lookups may try is scored at half size first, all side by side; the lookups
    // then find their prefilter verdicts made.
    if (threads > 1) {
        const common::MonoTime planned_at = clock.now_mono();
        std::vector<PrefilterWork> work;
        work.reserve(lookups.size());
        for (const auto& l : lookups) {
            LookupPlan plan = plan_lookup(l.cache->snapshot(), fw, fh, l.reference, planned_at);
            plan.quick.insert(plan.quick.end(), plan.sweep.begin(), plan.sweep.end());
            work.push_back({l.templ, std::move(plan.quick), threshold});
        }
        prepare_prefilters(image, work, threads);
    }

    const std::size_t workers = std::min(std::max<std::size_t>(threads, 1), lookups.size());
    if (workers <= 1) {
        for (std::size_t i = 0; i < lookups.size(); ++i) {
            const auto& l = lookups[i];
            if (match_cached_scale(*l.cache, image, *l.templ, threshold, fw, fh, l.reference,
                                   clock))
                return i;
        }
        return std::nullopt;
    }

    // Lookups are taken in order; once one hit, the later ones are not started (the sequential
    // run would not have reached them).
    std::vector<LookupOutcome> outcomes(lookups.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_hit{lookups.size()};
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= lookups.size() || i > first_hit.load(std::memory_order_acquire))
                return;
            const auto& l = lookups[i];
            LookupOutcome& out = outcomes[i];
            out.cache = l.cache->snapshot();
            const common::MonoTime now = clock.now_mono();
            out.hit = cached_scale_step(out.cache, image, *l.templ, threshold, fw, fh, l.reference,
                                        now, &out.shared_row)
                          .has_value();
            out.done = true;
            if (out.hit) {
                std::size_t seen = first_hit.load(std::memory_order_relaxed);
                while (i < seen &&
                       !first_hit.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
                }
            }
        }
    };
    // Each taker counts its calls apart, on whichever thread of the pool it runs, and the caller
    // gets their sum: the calls of the run are counted as if it had run in order.
    std::vector<MatchCallCounts> taker_counts(workers);
    std::vector<std::exception_ptr> taker_failures(workers);
    common::run_side_by_side(workers, workers, [&](std::size_t t) {
        const MatchCallCounts before = match_call_counts();
        reset_match_call_counts();
        try {
            work();
        } catch (...) {
            taker_failures[t] = std::current_exception();
            first_hit.store(0);  // the other takers stop taking lookups
        }
        taker_counts[t] = match_call_counts();
        reset_match_call_counts();
        detail::add_match_call_counts(before);
    });
    for (const auto& counts : taker_counts)
        detail::add_match_call_counts(counts);
    // A failing lookup fails the whole run, as it would have done in order; no cache changes.
    std::exception_ptr failure;
    for (const auto& taker_failure : taker_failures)
        if (!failure && taker_failure)
            failure = taker_failure;
    if (failure)
        std::rethrow_exception(failure);

    const std::size_t first = first_hit.load();
    const std::size_t last = std::min(first, lookups.size() - 1);
    for (std::size_t i = 0; i <= last; ++i) {
        LookupOutcome& out = outcomes[i];
        if (!out.done)
            continue;
        lookups[i].cache->with_lock([&](ScaleCache& cache) { cache = out.cache; });
        if (out.shared_row)
            share_scale(fw, fh, *out.shared_row);
    }
    if (first < lookups.size())
        return first;
    return std::nullopt;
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
