/*
 * Turns the parsed configuration into a ready detector state. build_detector loads the built-in
 * panel first, then the static section, then the moving one, and sizes the static scale caches
 * last. Static and moving entries share read_entry_image, which finds the label and the pixels;
 * static ones may then be cropped, while moving ones are filtered, scaled and rotated into many
 * variants. Settings are clamped or replaced by defaults as they are read. Two caps and
 * within_memory bound the work, so a large or broken configuration yields a smaller detector
 * instead of an error.
 */
#include "detector/gem_detector.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log.hpp"
#include "common/unicode.hpp"
#include "detector/list_routines.hpp"
#include "resources/resource_paths.hpp"
#include "vision/color_prefilter.hpp"
#include "vision/png_image.hpp"

namespace corvane::detector {

namespace {

using resources::YamlKind;
using resources::YamlValue;

constexpr std::string_view kLogTarget = "app_lib::detector";
// Written as YAML so that load_template_entry can read it like a configured entry. It has no crop
// and no gem_amount, so the whole image is used and the entry's default amount stays.
constexpr std::string_view kBuiltInStats = "path: templates/stats.png\nlabel: battle stats";
constexpr double kBattleStatsFactors[] = {0.65, 0.8, 0.9, 1.0, 1.1, 1.2, 1.4, 1.5};

// A number of a detector section. NaN counts as not a number, so its key's default applies: a
// NaN threshold would survive clamping and make every scale a hit.
std::optional<double> config_number(const YamlValue& value) {
    const auto n = value.as_number();
    if (n && std::isnan(*n))
        return std::nullopt;
    return n;
}

// A section must say true explicitly: a missing section, a missing key or a value without a
// boolean reading leaves it off.
bool section_enabled(const YamlValue& section) {
    return section.get("enabled").as_bool() == std::optional<bool>(true);
}

// The range is checked on the 64-bit value before narrowing, so callers must pass bounds that fit
// 32 bits for the cast to keep the number.
std::optional<std::int32_t> integer_in(const YamlValue& value, std::int64_t lo, std::int64_t hi) {
    const auto n = value.as_i64();
    if (!n || *n < lo || *n > hi)
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// Written as two positive comparisons, so infinities and NaN both fail.
bool in_unit_range(double v) {
    return v >= 0.0 && v <= 1.0;
}

// A missing file is not handed to OpenCV, whose own warning would come beside ours.
cv::Mat read_image(const std::filesystem::path& path, int mode) {
    // An unreadable file becomes an empty image, which read_entry_image takes as the sign to warn
    // and skip.
    auto image = vision::read_png_file(path, mode);
    return image ? std::move(*image) : cv::Mat();
}

// Crop keys are integers that fit i32; anything else reads as -1 and fails the check.
std::int32_t crop_value(const YamlValue& crop, std::string_view key) {
    return integer_in(crop.get(key), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max())
        .value_or(-1);
}

// Accepts one number or a list; a missing key means 1.0, and other kinds of value leave the list
// empty, which also ends as 1.0. For example [2, 0.05, 1, 2] loses 0.05 as out of range, sorts to
// 1, 2, 2 and gives 1, 2. The result is never empty, so an entry has at least one scale to try.
std::vector<double> moving_scales(const YamlValue& value) {
    std::vector<double> raw;
    if (!value.present()) {
        raw = {1.0};
    } else if (const auto n = value.as_number()) {
        raw = {*n};
    } else if (value.kind() == YamlKind::sequence) {
        const auto items = value.items();
        raw = yaml_number_list(items);
    }
    std::vector<double> scales;
    for (const double s : raw) {
        if (std::isfinite(s) && s >= 0.1 && s <= 4.0)
            scales.push_back(s);
    }
    std::sort(scales.begin(), scales.end());
    // std::unique drops equal neighbours only, so the sort has to come first. A repeated scale
    // would otherwise build the same rotated variants twice and use up the cap.
    scales.erase(std::unique(scales.begin(), scales.end()), scales.end());
    if (scales.empty())
        scales = {1.0};
    return scales;
}

void read_moving_settings(const YamlValue& section, GemDetector& d) {
    // 0.55 is the floor as well as the default: a configured 0.3 is raised to 0.55, and 1.2 is
    // lowered to 1.0.
    d.match_threshold =
        std::clamp(config_number(section.get("match_threshold")).value_or(0.55), 0.55, 1.0);

    // Unsigned values are clamped, so 0 becomes 1 and 25 becomes 10. A signed integer without an
    // unsigned reading gives the minimum of 1, and a missing or non-integer value gives 2.
    const YamlValue confirm = section.get("confirm_frames");
    if (const auto u = confirm.as_u64()) {
        d.confirm_frames = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*u, 1, 10));
    } else if (confirm.kind() == YamlKind::signed_integer) {
        d.confirm_frames = 1;
    } else {
        d.confirm_frames = 2;
    }

    d.color_prefilter = section.get("color_prefilter").as_bool().value_or(true);

    // At least one candidate remains allowed even when 0 is written; 500 is cut to 60.
    if (const auto u = section.get("max_color_candidates").as_u64()) {
        d.max_color_candidates = std::clamp<std::uint64_t>(*u, 1, 60);
    } else {
        d.max_color_candidates = 30;
    }

    d.max_confirmation_shift_px = std::clamp(
        config_number(section.get("max_confirmation_shift_px")).value_or(700.0), 0.0, 1500.0);

    const YamlValue orbit = section.get("orbit_center");
    const auto ox = config_number(orbit.get("x"));
    const auto oy = config_number(orbit.get("y"));
    // Both coordinates must be present and within 0 to 1. One alone leaves the centre unset
    // instead of pairing it with a made-up value.
    if (ox && oy && in_unit_range(*ox) && in_unit_range(*oy))
        d.orbit_center = OrbitCenter{*ox, *oy};
    // Judged apart from x and y, so hud_y may be set while the centre is not.
    if (const auto hud = config_number(orbit.get("hud_y")); hud && in_unit_range(*hud)) {
        d.hud_y = *hud;
    }

    // Stored as written: what an inverted region means is the tracker's affair.
    const YamlValue roi = section.get("detection_roi");
    // A side that is missing or not a number falls back to the frame's edge: a region with just
    // x_min 0.2 spans x 0.2 to 1 and y 0 to 1.
    if (roi.present()) {
        d.detection_roi = DetectionRoi{config_number(roi.get("x_min")).value_or(0.0),
                                       config_number(roi.get("y_min")).value_or(0.0),
                                       config_number(roi.get("x_max")).value_or(1.0),
                                       config_number(roi.get("y_max")).value_or(1.0)};
    }
}

struct EntryImage {
    std::string path;  // as written
    std::string label;
    std::filesystem::path resolved;
    cv::Mat image;
};

// The image an entry's `path` names, with the entry's label. Nothing, silently, when `path` is
// not text; nothing, with a warning, when the image cannot be read.
std::optional<EntryImage> read_entry_image(const YamlValue& entry, int mode) {
    const auto path = entry.get("path").as_text();
    if (!path)
        return std::nullopt;
    EntryImage out;
    out.path = *path;
    // A label that is absent or not text is replaced by one made from the path as written, not
    // from the resolved path.
    out.label = entry.get("label").as_text().value_or(default_template_label(*path));
    out.resolved = resources::resolve_resource_path(*path);
    out.image = read_image(out.resolved, mode);
    if (out.image.empty()) {
        common::logger(kLogTarget)
            ->warn("Could not load template '{}' from {} — skipping", out.label,
                   out.resolved.string());
        return std::nullopt;
    }
    return out;
}

// Every scale of the entry, each rotated every `step` degrees, with half images for the
// tracker's half-resolution screening. False when max_moving_variants stopped it before its last
// variant.
bool load_moving_entry(const YamlValue& entry, int step, GemDetector& d) {
    // Returning true means "carry on with the next entry", not "something was loaded": an
    // unreadable image or a failed filter also returns true. Variants are appended to the shared
    // list as they are made, so those built before a stop or an exception stay in use.
    const auto& log = common::logger(kLogTarget);
    const auto loaded =
        read_entry_image(entry, d.color_prefilter ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    if (!loaded)
        return true;
    const std::string& label = loaded->label;
    const cv::Mat& image = loaded->image;
    cv::Mat base = image;
    // The filter runs once on the image at its original size, before scaling and rotation, so all
    // variants of the entry derive from the same filtered pixels. The image was read in colour
    // above for this case.
    if (d.color_prefilter) {
        auto filtered = vision::apply_color_prefilter(image);
        if (!filtered)
            return true;
        base = std::move(*filtered);
    }

    std::size_t variants = 0;
    bool within_cap = true;
    for (const double scale : moving_scales(entry.get("scales"))) {
        if (!within_cap)
            break;
        cv::Mat scaled;
        try {
            cv::resize(base, scaled, cv::Size(), scale, scale, cv::INTER_CUBIC);
        } catch (const cv::Exception&) {
            // A scale that cannot be produced is skipped alone; the remaining scales are still
            // tried.
            continue;
        }
        if (scaled.empty())
            continue;
        // A step of 15 gives 24 angles, 0 to 345. A step of 360 gives just the upright one, and a
        // step that does not divide 360 leaves a shorter last gap: 100 gives 0, 100, 200 and 300.
        for (int angle = 0; angle <= 359; angle += step) {
            // Counted over the whole list, so variants of earlier entries use up the same cap. The
            // test comes before the work for a variant, and within_cap then ends the outer loop
            // over scales too.
            if (d.moving_templates.size() >= max_moving_variants) {
                within_cap = false;
                break;
            }
            cv::Mat variant;
            if (angle == 0) {
                // The upright variant needs no interpolation. It is cloned because assigning a
                // cv::Mat shares its pixels, and `scaled` remains the source for the following
                // angles.
                variant = scaled.clone();
            } else {
                cv::Mat rotation;
                try {
                    rotation = cv::getRotationMatrix2D(
                        cv::Point2f(scaled.cols * 0.5f, scaled.rows * 0.5f), angle, 1.0);
                } catch (const cv::Exception& e) {
                    log->warn("Failed to create rotation matrix for {}°: {}", angle, e.what());
                    continue;
                }
                try {
                    // The output keeps the size of the upright image, so corners turned outside it
                    // are cut off, and the areas they uncover are filled by repeating the edge
                    // pixels.
                    cv::warpAffine(scaled, variant, rotation, scaled.size(), cv::INTER_LINEAR,
                                   cv::BORDER_REPLICATE);
                } catch (const cv::Exception& e) {
                    log->warn("Failed to warp template at {}°: {}", angle, e.what());
                    continue;
                }
            }
            cv::Mat half;
            try {
                cv::resize(variant, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            } catch (const cv::Exception&) {
                // A failed halving does not cost the variant: it is kept at full size with an
                // empty half image.
                half = cv::Mat();
            }
            vision::TemplateEntry out;
            out.gem_amount = 2;
            out.label = fmt::format("{}@{:.2f}x@{}°", label, scale, angle);
            // The size must be read before the image is moved out, since a moved-from cv::Mat is
            // left empty.
            out.width = variant.cols;
            out.height = variant.rows;
            out.image = std::move(variant);
            out.half_image = std::move(half);
            // Marks the odd multiples of 15 degrees (15, 45, 75 and so on), which is 12 of the 24
            // angles at that step. With another step no variant is marked.
            out.in_between_angle = step == 15 && angle % 30 != 0;
            d.moving_templates.push_back(std::move(out));
            ++variants;
        }
    }
    log->info("Loaded template '{}' ({}x{}) with {} rotations (every {}°) from {}", label,
              base.cols, base.rows, variants, step, loaded->path);
    return within_cap;
}

// The entries of a section's `templates`, at most max_section_templates of them.
std::vector<YamlValue> section_templates(const YamlValue& section, std::string_view name) {
    std::vector<YamlValue> items = section.get("templates").items();
    // Cutting the list here, before an image is opened, bounds the files read per section as well
    // as the entries kept.
    if (items.size() > max_section_templates) {
        common::logger(kLogTarget)
            ->warn("{} lists {} templates; only the first {} are used", name, items.size(),
                   max_section_templates);
        items.resize(max_section_templates);
    }
    return items;
}

// Runs one part of the build. When memory runs out there, the build goes on with what it has:
// building the detector never fails. False when that happened.
template <class Part>
bool within_memory(Part&& part) {
    std::string reason;
    try {
        part();
        return true;
    } catch (const std::bad_alloc& e) {
        reason = e.what();
    } catch (const cv::Exception& e) {
        reason = e.what();
    }
    common::logger(kLogTarget)
        ->warn("Detector templates left out after a failed allocation: {}", reason);
    return false;
}

}  // namespace

std::string default_template_label(const std::string& path) {
    // The last component, ignoring trailing separators and "." components.
    std::string_view rest = path;
    // Separators and "." endings can alternate, so both are stripped until neither is left:
    // "a/b.png/./" becomes "a/b.png/.", then "a/b.png".
    while (true) {
        while (!rest.empty() && rest.back() == '/')
            rest.remove_suffix(1);
        if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/.") {
            rest.remove_suffix(2);
            continue;
        }
        break;
    }
    const std::size_t slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return "unknown";
    const std::size_t dot = name.rfind('.');
    // A leading dot starts the name and not an extension, so ".png" stays whole, while "a.tar.gz"
    // gives "a.tar".
    const std::string_view stem =
        (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    const std::string text(stem);
    // The lossy conversion alters text that is not valid UTF-8, so a difference shows that the
    // name cannot serve as a label.
    if (common::utf8_lossy(text) != text)
        return "unknown";
    return text;
}

void load_template_entry(const YamlValue& entry, std::vector<vision::TemplateEntry>& list) {
    // The entry is appended as the last step, so a rejected crop or image leaves the list as it
    // was.
    const auto& log = common::logger(kLogTarget);
    auto loaded = read_entry_image(entry, cv::IMREAD_GRAYSCALE);
    if (!loaded)
        return;
    const std::string& label = loaded->label;
    const std::filesystem::path& resolved = loaded->resolved;
    cv::Mat image = std::move(loaded->image);

    const YamlValue crop = entry.get("crop");
    if (crop.present()) {
        const std::int64_t x = crop_value(crop, "x");
        const std::int64_t y = crop_value(crop, "y");
        const std::int64_t w = crop_value(crop, "width");
        const std::int64_t h = crop_value(crop, "height");
        // Width and height are compared with the image first, which keeps the subtractions from
        // going below zero. In an image 100 wide, a crop 40 wide may start at x 60 at most. A
        // missing key reads as -1 and therefore fails.
        const bool valid = x >= 0 && y >= 0 && w >= 1 && h >= 1 && w <= image.cols &&
                           h <= image.rows && x <= image.cols - w && y <= image.rows - h;
        if (!valid) {
            log->warn("Invalid source crop for template '{}' — skipping", label);
            return;
        }
        try {
            // A cv::Mat made from a rectangle is a view into the larger image. The clone copies
            // the crop, so the full image's memory can be released.
            image = cv::Mat(image, cv::Rect(static_cast<int>(x), static_cast<int>(y),
                                            static_cast<int>(w), static_cast<int>(h)))
                        .clone();
        } catch (const cv::Exception&) {
            log->warn("Could not crop template '{}' — skipping", label);
            return;
        }
    }

    vision::TemplateEntry out;
    // A missing or negative amount leaves the default of TemplateEntry in place.
    if (const auto amount = entry.get("gem_amount").as_i64(); amount && *amount >= 0) {
        out.gem_amount = static_cast<std::uint64_t>(*amount);
    }
    out.label = label;
    constexpr std::int64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();
    // A reference size that is absent, below 1 or too large stays unset; the entry is still used.
    out.reference_width = integer_in(entry.get("reference_width"), 1, kMaxI32);
    out.reference_height = integer_in(entry.get("reference_height"), 1, kMaxI32);
    out.width = image.cols;
    out.height = image.rows;
    out.image = std::move(image);
    list.push_back(std::move(out));
    log->info("Loaded template '{}' ({}x{}) from {}", label, list.back().width, list.back().height,
              resolved.string());
}

GemDetector build_detector(const YamlValue& document) {
    const auto& log = common::logger(kLogTarget);
    GemDetector d;

    // The battle-stats panel ships with the program; it is read like a configured entry.
    if (const auto stats = YamlValue::parse(kBuiltInStats)) {
        // Loaded into a list of its own because the panel is wanted at several scales. If it
        // cannot be read, the templates stay empty and the width 0, and battle_stats_visible then
        // answers false.
        within_memory([&] {
            std::vector<vision::TemplateEntry> loaded;
            load_template_entry(*stats, loaded);
            if (!loaded.empty()) {
                d.battle_stats_templates =
                    scaled_template_variants(loaded.front(), kBattleStatsFactors);
                // The width recorded is that of the unscaled panel, not of one of its variants.
                d.battle_stats_width = loaded.front().width;
            }
        });
    }

    const YamlValue static_gem = document.get("static_gem");
    if (section_enabled(static_gem)) {
        // Just the missing and NaN cases are replaced here; unlike the moving threshold, the value
        // is not clamped.
        d.static_match_threshold = config_number(static_gem.get("match_threshold")).value_or(0.8);
        for (const auto& item : section_templates(static_gem, "static_gem")) {
            // After a failed allocation the rest of the section is not tried, but the templates
            // already loaded are kept and the moving section still gets its turn.
            if (!within_memory([&] { load_template_entry(item, d.static_templates); }))
                break;
        }
    }

    const YamlValue moving_gem = document.get("moving_gem");
    if (section_enabled(moving_gem)) {
        // Must come before the entries are loaded, because load_moving_entry reads color_prefilter
        // to choose how to open and filter each image.
        read_moving_settings(moving_gem, d);
        // The lower bound of 1 matters: a step of 0 would keep the rotation loop at angle 0 until
        // the variant cap stopped it.
        const int step = integer_in(moving_gem.get("rotation_step_deg"), 1, 360).value_or(15);
        bool within_cap = true;
        for (const auto& item : section_templates(moving_gem, "moving_gem")) {
            // A list already full here triggers the warning without opening the next image. When
            // the last entry fills the cap exactly, nothing was left out and no warning appears.
            within_cap = d.moving_templates.size() < max_moving_variants;
            if (within_cap &&
                !within_memory([&] { within_cap = load_moving_entry(item, step, d); }))
                break;
            if (!within_cap) {
                log->warn(
                    "moving_gem would build more than {} rotated variants; the rest are "
                    "left out",
                    max_moving_variants);
                break;
            }
        }
        if (d.detection_roi) {
            const auto& roi = *d.detection_roi;
            log->info("Moving gem ROI set: x=[{:.2f},{:.2f}] y=[{:.2f},{:.2f}]", roi.x_min,
                      roi.x_max, roi.y_min, roi.y_max);
        }
    }

    // One cache per static template, matched by position, so this has to wait until the static
    // list is final.
    d.static_scale_caches.assign(d.static_templates.size(), vision::LockedScaleCache());
    log->info("Detector ready — {} static template(s), {} moving template(s)",
              d.static_templates.size(), d.moving_templates.size());
    return d;
}

}  // namespace corvane::detector
