#include "vision/template_match.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/geometry.hpp"
#include "common/work_pool.hpp"
#include "vision/side_by_side.hpp"
#include "vision/strip_match.hpp"

namespace corvane::vision {

namespace {

thread_local MatchCallCounts call_counts;

constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 4.0;
constexpr double kStopScore = 0.97;
constexpr double kPrefilterMargin = 0.3;
constexpr int kPrefilterMinSide = 6;
// Below this many pixels matchTemplate is cheap enough that the shared spectrum does not pay.
constexpr double kSpectralMinArea = 200000.0;
// The shared-spectrum score differs from matchTemplate's by float rounding (a few 1e-6); a score
// this far below the floor is a miss by either.
constexpr double kClearMargin = 1e-3;

}  // namespace

MatchCallCounts match_call_counts() {
    return call_counts;
}
void reset_match_call_counts() {
    call_counts = MatchCallCounts{};
}

namespace detail {

double best_correlation(const cv::Mat& image, const cv::Mat& templ, bool half_size,
                        cv::Point* location) {
    if (half_size) {
        ++call_counts.half_size;
    } else {
        ++call_counts.full_size;
    }
    cv::Mat scores;
    cv::matchTemplate(image, templ, scores, cv::TM_CCOEFF_NORMED);
    double max_value = 0.0;
    cv::minMaxLoc(scores, nullptr, &max_value, nullptr, location);
    return max_value;
}

void count_half_image() {
    ++call_counts.half_images;
}

void add_match_call_counts(const MatchCallCounts& counts) {
    call_counts.full_size += counts.full_size;
    call_counts.half_size += counts.half_size;
    call_counts.half_images += counts.half_images;
}

}  // namespace detail

bool template_usable(const cv::Mat& templ) {
    if (templ.empty() || templ.cols < 3 || templ.rows < 3)
        return false;
    try {
        double lo = 0.0;
        double hi = 0.0;
        cv::minMaxLoc(templ, &lo, &hi);
        return hi > lo;
    } catch (const cv::Exception&) {
        return false;
    }
}

namespace {

std::optional<PointMatch> match_once(const cv::Mat& image, const cv::Mat& templ, std::int32_t width,
                                     std::int32_t height, double floor, bool half_size) {
    if (!template_usable(templ) || image.empty() || width > image.cols || height > image.rows) {
        return std::nullopt;
    }
    try {
        cv::Point location;
        const double best = detail::best_correlation(image, templ, half_size, &location);
        // OpenCV gives no non-finite scores on 8-bit images; should one show, it is no hit.
        if (!std::isfinite(best) || floor > best)
            return std::nullopt;
        return PointMatch{best, location.x + width / 2, location.y + height / 2};
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<PointMatch> match_template_once(const cv::Mat& image, const cv::Mat& templ,
                                              std::int32_t width, std::int32_t height,
                                              double floor) {
    return match_once(image, templ, width, height, floor, false);
}

HalvedImage::~HalvedImage() = default;

const cv::Mat* HalvedImage::half() const {
    std::call_once(made_, [this] {
        try {
            cv::resize(image_, half_, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            detail::count_half_image();
        } catch (const cv::Exception&) {
            failed_ = true;
        }
    });
    return failed_ ? nullptr : &half_;
}

const CorrelationImage* HalvedImage::correlation() const {
    std::call_once(correlation_made_, [this] {
        const cv::Mat* h = half();
        if (h == nullptr || h->empty() || h->type() != CV_8UC1)
            return;
        try {
            correlation_ = std::make_unique<CorrelationImage>(*h);
        } catch (const cv::Exception&) {
            correlation_.reset();
        }
    });
    return correlation_.get();
}

const CorrelationImage* HalvedImage::full_correlation() const {
    std::call_once(full_correlation_made_, [this] {
        if (image_.empty() || image_.type() != CV_8UC1)
            return;
        try {
            full_correlation_ = std::make_unique<CorrelationImage>(image_);
        } catch (const cv::Exception&) {
            full_correlation_.reset();
        }
    });
    return full_correlation_.get();
}

HalvedImage::SizeScores* HalvedImage::scores_of(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    std::lock_guard lock(scores_mutex_);
    for (const auto& entry : scores_)
        if (entry->copies == copies)
            return entry.get();
    scores_.push_back(std::make_unique<SizeScores>());
    scores_.back()->copies = copies;
    return scores_.back().get();
}

std::optional<double> HalvedImage::full_size_best(const std::shared_ptr<const ScaledCopies>& copies,
                                                  std::size_t threads) const {
    SizeScores* entry = scores_of(copies);
    {
        std::lock_guard lock(scores_mutex_);
        if (entry->full_made)
            return entry->full;
    }
    const std::shared_ptr<const ScaledCopies> one[] = {copies};
    make_full_size_bests(one, threads);
    std::lock_guard lock(scores_mutex_);
    return entry->full_made ? entry->full : std::nullopt;
}

void HalvedImage::make_full_size_bests(std::span<const std::shared_ptr<const ScaledCopies>> sizes,
                                       std::size_t threads) const {
    const CorrelationImage* c = full_correlation();
    // A failure on one thread of several leaves the size unmade; on the caller's thread alone,
    // the size has no score, as when its template does not fit.
    const bool alone = threads <= 1;
    if (c != nullptr) {
        try {
            c->make_window_sums(threads);
        } catch (const cv::Exception&) {
            if (!alone)
                return;
        }
    }
    JobQueue queue;
    for (const auto& copies : sizes)
        add_full_size_check(queue, copies, !alone);
    queue.run(threads);
}

void HalvedImage::add_full_size_check(JobQueue& queue,
                                      const std::shared_ptr<const ScaledCopies>& copies,
                                      bool ahead) const {
    if (copies == nullptr)
        return;
    SizeScores* entry = scores_of(copies);
    {
        std::lock_guard lock(scores_mutex_);
        if (entry->full_made || entry->full_started)
            return;
        entry->full_started = true;
    }
    struct Check {
        SizeScores* entry = nullptr;
        std::shared_ptr<const CorrelationImage::Prepared> prepared;
        std::vector<std::optional<double>> part_best;
        std::atomic<std::size_t> left{0};
        std::atomic<bool> failed{false};
    };
    auto check = std::make_shared<Check>();
    check->entry = entry;
    const auto finish = [this, ahead](Check& done) {
        if (done.failed) {
            std::lock_guard lock(scores_mutex_);
            done.entry->full_started = false;
            if (ahead)
                return;  // left to be made when it is asked for
            done.entry->full_made = true;
            done.entry->full.reset();
            return;
        }
        // The best of the parts is the best of all windows, whichever thread scored which.
        std::optional<double> best;
        for (const auto& b : done.part_best) {
            if (!b) {
                best.reset();
                break;
            }
            if (!best || *b > *best)
                best = b;
        }
        if (best && !std::isfinite(*best))
            best.reset();
        std::lock_guard lock(scores_mutex_);
        done.entry->full_made = true;
        done.entry->full = done.part_best.empty() ? std::nullopt : best;
    };

    const CorrelationImage* c = full_correlation();
    try {
        if (c != nullptr) {
            c->make_window_sums(1);  // made already when the caller made them side by side
            check->prepared = c->prepare(copies->scaled);
        }
    } catch (const cv::Exception&) {
        check->failed = true;
    }
    if (check->failed || check->prepared == nullptr) {
        finish(*check);
        return;
    }
    const std::size_t parts = c->part_count(*check->prepared);
    check->part_best.resize(parts);
    check->left = parts;
    // One job per part, so that a few sizes of many bands keep every thread busy; the last one
    // done stores the score.
    for (std::size_t k = 0; k < parts; ++k) {
        queue.add([c, check, k, finish] {
            try {
                check->part_best[k] = c->best_score(*check->prepared, k, k + 1);
            } catch (const cv::Exception&) {
                check->failed = true;
            }
            if (check->left.fetch_sub(1) == 1)
                finish(*check);
        });
    }
}

void HalvedImage::prepare_half_spectra(std::span<const int> half_rows, std::size_t threads) const {
    if (const CorrelationImage* c = correlation()) {
        try {
            c->make_shared_parts(half_rows, threads);
        } catch (const cv::Exception&) {
        }
    }
}

std::optional<HalvedImage::WindowScore> HalvedImage::full_match(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    if (copies == nullptr || !template_usable(copies->scaled) || image_.empty() ||
        copies->scaled.cols > image_.cols || copies->scaled.rows > image_.rows)
        return std::nullopt;
    ++call_counts.full_size;
    return uncounted_full_match(copies);
}

std::optional<HalvedImage::WindowScore> HalvedImage::uncounted_full_match(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    if (copies == nullptr || !template_usable(copies->scaled) || image_.empty() ||
        copies->scaled.cols > image_.cols || copies->scaled.rows > image_.rows)
        return std::nullopt;
    SizeScores* entry = scores_of(copies);
    {
        std::lock_guard lock(scores_mutex_);
        if (entry->match_made)
            return entry->match;
    }
    std::optional<WindowScore> found;
    try {
        const StripBest best = best_window_in_strips(image_, copies->scaled, threads_);
        found = WindowScore{best.score, best.location};
    } catch (const cv::Exception&) {
        found.reset();
    }
    std::lock_guard lock(scores_mutex_);
    entry->match_made = true;
    entry->match = found;
    return found;
}

HalvedImage::MadeScores HalvedImage::made_scores(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    SizeScores* entry = scores_of(copies);
    std::lock_guard lock(scores_mutex_);
    MadeScores made;
    if (entry->half_made)
        made.half = entry->half;
    if (entry->full_made)
        made.full = entry->full;
    if (entry->match_made)
        made.match = entry->match;
    return made;
}

namespace {

bool spectral_full_size_applies(const cv::Mat& image, const cv::Mat& templ) {
    return static_cast<double>(image.cols) * image.rows >= kSpectralMinArea &&
           template_usable(templ) && templ.cols <= image.cols && templ.rows <= image.rows;
}

// A half-size score at or above the floor: the full-size score is most likely above it too, so
// the shared-spectrum check would be made in vain before matchTemplate.
bool likely_hit(const std::optional<double>& half_score, double floor) {
    return half_score && *half_score >= floor;
}

// The half template gives a verdict only when it is usable and fits the half image.
bool prefilter_applies(const cv::Mat& half_templ, const cv::Mat& half_image) {
    return template_usable(half_templ) && !half_image.empty() &&
           half_templ.cols <= half_image.cols && half_templ.rows <= half_image.rows;
}

}  // namespace

namespace {

// The best score of `templ` with its bands of rows scored side by side within `threads`: the best
// of the bands' bests is the best over every window, whichever thread scored which band.
std::optional<double> best_in_parts(const CorrelationImage& image, const cv::Mat& templ,
                                    std::size_t threads) {
    const std::size_t parts = image.part_count(templ);
    if (threads <= 1 || parts <= 1)
        return image.best_score(templ);
    const auto prepared = image.prepare(templ);
    if (prepared == nullptr)
        return std::nullopt;
    image.make_window_sums(threads);
    std::vector<std::optional<double>> part_best(parts);
    common::run_side_by_side(parts, threads, [&](std::size_t k) {
        part_best[k] = image.best_score(*prepared, k, k + 1);
    });
    std::optional<double> best;
    for (const auto& b : part_best) {
        if (!b)
            return std::nullopt;
        if (!best || *b > *best)
            best = b;
    }
    return best;
}

}  // namespace

bool HalvedImage::clearly_below(const std::shared_ptr<const ScaledCopies>& copies,
                                double floor) const {
    if (copies == nullptr || !spectral_full_size_applies(image_, copies->scaled))
        return false;
    const auto best = full_size_best(copies, threads_);
    return best && *best < floor - kClearMargin;
}

std::optional<double> HalvedImage::uncounted_prefilter_score(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    const cv::Mat* h = half();
    if (copies == nullptr || h == nullptr || !prefilter_applies(copies->half, *h))
        return std::nullopt;
    SizeScores* entry = scores_of(copies);
    {
        std::lock_guard lock(scores_mutex_);
        if (entry->half_made)
            return entry->half;
    }
    std::optional<double> score;
    try {
        if (const CorrelationImage* c = correlation()) {
            score = best_in_parts(*c, copies->half, threads_);
        } else {
            cv::Mat scores;
            cv::matchTemplate(*h, copies->half, scores, cv::TM_CCOEFF_NORMED);
            double best = 0.0;
            cv::minMaxLoc(scores, nullptr, &best);
            score = best;
        }
    } catch (const cv::Exception&) {
        score.reset();
    }
    // OpenCV gives no non-finite scores on 8-bit images; should one show, there is no verdict.
    if (score && !std::isfinite(*score))
        score.reset();
    std::lock_guard lock(scores_mutex_);
    entry->half_made = true;
    entry->half = score;
    return score;
}

std::optional<double> HalvedImage::prefilter_score(
    const std::shared_ptr<const ScaledCopies>& copies) const {
    const cv::Mat* h = half();
    if (copies == nullptr || h == nullptr || !prefilter_applies(copies->half, *h))
        return std::nullopt;
    ++call_counts.half_size;
    return uncounted_prefilter_score(copies);
}

std::optional<cv::Size> sweep_size(const cv::Mat& templ, double s, cv::Size image_size) {
    if (!std::isfinite(s) || s < kMinScale || s > kMaxScale)
        return std::nullopt;
    const std::int32_t w = common::round_to_pixel(templ.cols * s);
    const std::int32_t h = common::round_to_pixel(templ.rows * s);
    if (w < 3 || h < 3 || w > image_size.width || h > image_size.height)
        return std::nullopt;
    return cv::Size(w, h);
}

namespace {

// One size of one template over one image, to be made ahead of the sweeps.
struct AheadJob {
    const HalvedImage* image;
    const cv::Mat* templ;
    cv::Size size;
    bool shrinking;
    double threshold;
    bool match;  // the matchTemplate run too, when nothing rules it out
};

void add_ahead_jobs(const HalvedImage& image, const PrefilterWork& w, bool match,
                    std::vector<AheadJob>& jobs) {
    if (w.templ == nullptr || !template_usable(*w.templ) || image.image().empty())
        return;
    std::set<std::pair<int, int>> seen;
    for (const double s : w.scales) {
        const auto size = sweep_size(*w.templ, s, image.image().size());
        if (!size || size->width < kPrefilterMinSide || size->height < kPrefilterMinSide ||
            !seen.emplace(size->width, size->height).second)
            continue;
        jobs.push_back({&image, w.templ, *size, s < 1.0, w.threshold, match});
    }
}

// The jobs within `threads`: the half-size prefilter scores and, queued by the prefilter that
// lets a size through (unless it is a likely hit, which the sweep scores by matchTemplate alone),
// the bands of that size's full-size check, all from one queue; then, for jobs that ask for it,
// the matchTemplate run of every size that nothing rules out, side by side.
void make_side_by_side(std::span<const AheadJob> jobs, std::size_t threads) {
    if (jobs.empty())
        return;
    struct Made {
        std::shared_ptr<const ScaledCopies> copies;
        bool passed = false;
        bool spectral = false;
    };
    std::vector<Made> made(jobs.size());
    // The prefilters, and as each lets a size through that the shared spectrum may rule out, the
    // bands of its full-size check, all on one queue: a check starts on whichever thread is free.
    JobQueue queue;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        queue.add([&, i] {
            const AheadJob& j = jobs[i];
            made[i].copies = scaled_copies(*j.templ, j.size.width, j.size.height, j.shrinking);
            if (made[i].copies == nullptr)
                return;
            const auto quick = j.image->uncounted_prefilter_score(made[i].copies);
            if (quick && *quick < j.threshold - kPrefilterMargin)
                return;
            made[i].passed = true;
            made[i].spectral = !likely_hit(quick, j.threshold) &&
                               spectral_full_size_applies(j.image->image(), made[i].copies->scaled);
            if (made[i].spectral)
                j.image->add_full_size_check(queue, made[i].copies, true);
        });
    }
    queue.run(threads);

    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].match && made[i].passed &&
            !(made[i].spectral && jobs[i].image->clearly_below(made[i].copies, jobs[i].threshold)))
            matches.push_back(i);
    }
    side_by_side(matches.size(), threads, [&](std::size_t k) {
        const std::size_t i = matches[k];
        jobs[i].image->uncounted_full_match(made[i].copies);
    });
}

// The prefilter jobs of `work` on one image with that image's half-size spectra made, or none when
// there is nothing to make ahead.
std::vector<AheadJob> prefilter_jobs_with_spectra(const HalvedImage& image,
                                                  std::span<const PrefilterWork> work,
                                                  std::size_t threads) {
    std::vector<AheadJob> jobs;
    if (threads <= 1 || image.image().empty())
        return jobs;
    for (const PrefilterWork& w : work)
        add_ahead_jobs(image, w, false, jobs);
    if (jobs.empty() || image.half() == nullptr)
        return {};
    // Made on first use, the image's share would keep every job started with the first waiting
    // for the one making it.
    std::vector<int> half_rows;
    for (const AheadJob& job : jobs)
        half_rows.push_back(job.size.height / 2);
    image.prepare_half_spectra(half_rows, threads);
    return jobs;
}

}  // namespace

void prepare_prefilters(const HalvedImage& image, std::span<const PrefilterWork> work,
                        std::size_t threads) {
    std::vector<AheadJob> jobs = prefilter_jobs_with_spectra(image, work, threads);
    if (!jobs.empty())
        make_side_by_side(jobs, threads);
}

void prepare_matches(std::span<const ImageWork> work, std::size_t threads) {
    if (threads <= 1)
        return;
    std::vector<AheadJob> jobs;
    for (const ImageWork& w : work) {
        if (w.image != nullptr && w.image->half() != nullptr)
            add_ahead_jobs(*w.image, w.work, true, jobs);
    }
    make_side_by_side(jobs, threads);
}

namespace {

// What the sweeps of a labelled search still need made ahead, found by walking them as
// match_template_scales does on the scores made so far.
struct SweepNeeds {
    std::vector<std::shared_ptr<const ScaledCopies>> checks;   // full-size spectral checks
    std::vector<std::shared_ptr<const ScaledCopies>> matches;  // matchTemplate runs
};

// Walks the sweeps in order up to the first matchTemplate run not made yet; a full-size check not
// made yet is taken for a miss. Each is listed unless it was asked for before (work that failed
// ahead is left to the sweep; the walk takes it for a miss).
SweepNeeds walk_sweeps(const HalvedImage& image, std::span<const PrefilterWork> work,
                       const std::set<const ScaledCopies*>& asked) {
    SweepNeeds needs;
    const cv::Mat& frame = image.image();
    const auto need = [&](std::vector<std::shared_ptr<const ScaledCopies>>& list,
                          const std::shared_ptr<const ScaledCopies>& copies) {
        if (!asked.contains(copies.get()))
            list.push_back(copies);
    };
    double entry_floor = work.empty() ? 0.0 : work.front().threshold;
    for (const PrefilterWork& w : work) {
        if (w.templ == nullptr || !template_usable(*w.templ))
            continue;
        const double prefilter_limit = entry_floor - kPrefilterMargin;
        double floor = entry_floor;
        bool hit = false;
        std::set<std::pair<std::int32_t, std::int32_t>> tried;
        for (const double s : w.scales) {
            const auto size = sweep_size(*w.templ, s, frame.size());
            if (!size || !tried.emplace(size->width, size->height).second)
                continue;
            const auto copies = scaled_copies(*w.templ, size->width, size->height, s < 1.0);
            if (copies == nullptr)
                continue;
            const HalvedImage::MadeScores made = image.made_scores(copies);
            std::optional<double> quick;
            if (copies->scaled.cols >= kPrefilterMinSide &&
                copies->scaled.rows >= kPrefilterMinSide) {
                quick = made.half.value_or(std::nullopt);
                if (quick && *quick < prefilter_limit)
                    continue;
            }
            if (!likely_hit(quick, floor) && spectral_full_size_applies(frame, copies->scaled)) {
                if (!made.full) {
                    need(needs.checks, copies);
                    continue;
                }
                if (*made.full && **made.full < floor - kClearMargin)
                    continue;
            }
            if (!made.match) {
                // Most likely a hit: what follows depends on its score.
                need(needs.matches, copies);
                return needs;
            }
            const auto& m = *made.match;
            if (!m || !std::isfinite(m->score) || floor > m->score)
                continue;
            floor = m->score;
            hit = true;
            if (m->score >= kStopScore)
                break;
        }
        if (hit)
            entry_floor = floor;
    }
    return needs;
}

}  // namespace

void prepare_labelled_search(const HalvedImage& image, std::span<const PrefilterWork> work,
                             std::size_t threads) {
    std::vector<AheadJob> jobs = prefilter_jobs_with_spectra(image, work, threads);
    if (jobs.empty())
        return;
    side_by_side(jobs.size(), threads, [&](std::size_t i) {
        const AheadJob& j = jobs[i];
        if (const auto copies = scaled_copies(*j.templ, j.size.width, j.size.height, j.shrinking))
            image.uncounted_prefilter_score(copies);
    });

    // Each round makes what the sweeps reach on what is known; a round's misses let the walk go
    // further, its hits raise the floors that rule later sizes out.
    std::set<const ScaledCopies*> asked;
    // Each round asks for something new; the bound holds should copies be made anew meanwhile.
    for (std::size_t round = 0; round <= jobs.size(); ++round) {
        const SweepNeeds needs = walk_sweeps(image, work, asked);
        if (needs.checks.empty() && needs.matches.empty())
            return;
        JobQueue queue;
        for (const auto& copies : needs.matches) {
            asked.insert(copies.get());
            queue.add([&image, copies] { image.uncounted_full_match(copies); });
        }
        for (const auto& copies : needs.checks) {
            asked.insert(copies.get());
            queue.add([&image, &queue, copies] { image.add_full_size_check(queue, copies, true); });
        }
        queue.run(threads);
    }
}

std::vector<double> scale_candidates(double a, std::optional<double> height_ratio) {
    if (!height_ratio) {
        return {a, 1.0, 0.9 * a, 1.1 * a, 0.8 * a, 1.25 * a, 1.4 * a, 1.5 * a, 0.65 * a};
    }
    const double c = *height_ratio;
    return {a,   c,       std::sqrt(a * c), 0.9 * c, 1.1 * c,  0.8 * c, 1.25 * c, 1.5 * c, 0.65 * c,
            1.0, 0.9 * a, 1.1 * a,          0.8 * a, 1.25 * a, 1.4 * a, 1.5 * a,  0.65 * a};
}

std::optional<TemplateMatch> match_template_scales(const cv::Mat& image, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales) {
    const HalvedImage halved(image);
    return match_template_scales(halved, templ, threshold, scales);
}

std::optional<TemplateMatch> match_template_scales(const HalvedImage& halved, const cv::Mat& templ,
                                                   double threshold,
                                                   std::span<const double> scales) {
    const cv::Mat& image = halved.image();
    if (image.empty() || !template_usable(templ))
        return std::nullopt;

    std::set<std::pair<std::int32_t, std::int32_t>> tried;
    const cv::Mat* half_image = nullptr;
    bool half_failed = false;
    double floor = threshold;
    const double prefilter_limit = threshold - kPrefilterMargin;
    std::optional<TemplateMatch> best;

    for (const double s : scales) {
        const auto size = sweep_size(templ, s, image.size());
        if (!size)
            continue;
        const std::int32_t w = size->width;
        const std::int32_t h = size->height;
        if (!tried.emplace(w, h).second)
            continue;

        const auto copies = scaled_copies(templ, w, h, s < 1.0);
        if (copies == nullptr)
            continue;
        const cv::Mat& scaled = copies->scaled;

        std::optional<double> quick;
        if (scaled.cols >= kPrefilterMinSide && scaled.rows >= kPrefilterMinSide && !half_failed) {
            if (half_image == nullptr) {
                half_image = halved.half();
                half_failed = half_image == nullptr;
            }
            if (!half_failed) {
                quick = halved.prefilter_score(copies);
                if (quick && *quick < prefilter_limit)
                    continue;
            }
        }

        // A clear miss is told by the shared spectrum; it counts as the full-size match it
        // replaces. Anything within reach of the floor is scored by matchTemplate as before. A
        // size whose half-size score already reaches the floor is a likely hit, which only
        // matchTemplate can score, so the spectrum is not asked.
        if (!likely_hit(quick, floor) && halved.clearly_below(copies, floor)) {
            ++call_counts.full_size;
            continue;
        }
        const auto hit = halved.full_match(copies);
        // OpenCV gives no non-finite scores on 8-bit images; should one show, it is no hit.
        if (!hit || !std::isfinite(hit->score) || floor > hit->score)
            continue;
        best = TemplateMatch{s, hit->score, hit->location.x + w / 2, hit->location.y + h / 2, w, h};
        floor = hit->score;
        if (hit->score >= kStopScore)
            break;
    }
    return best;
}

std::optional<BoxMatch> find_template_box(const cv::Mat& image, const cv::Mat& templ,
                                          double threshold, double width_ratio) {
    const auto scales = scale_candidates(width_ratio);
    const auto m = match_template_scales(image, templ, threshold, scales);
    if (!m)
        return std::nullopt;
    return BoxMatch{m->score, m->x, m->y, m->width, m->height};
}

std::optional<PointMatch> find_template_scaled(const cv::Mat& image, const cv::Mat& templ,
                                               double threshold, double width_ratio) {
    const auto box = find_template_box(image, templ, threshold, width_ratio);
    if (!box)
        return std::nullopt;
    return PointMatch{box->score, box->x, box->y};
}

std::optional<PointMatch> find_template_ref1080(const cv::Mat& image, const cv::Mat& templ,
                                                double threshold) {
    const auto scales = scale_candidates(image.cols / 1080.0, image.rows / 2340.0);
    const auto m = match_template_scales(image, templ, threshold, scales);
    if (!m)
        return std::nullopt;
    return PointMatch{m->score, m->x, m->y};
}

}  // namespace corvane::vision
