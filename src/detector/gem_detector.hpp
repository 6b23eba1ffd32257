#pragma once
// The gem detector's state, built from the `static_gem` and `moving_gem` sections of config.yaml.
// Building never fails: every problem is logged on "app_lib::detector" and the affected template or
// value is left out (or falls back to its default).
//
// The detector unit holds this state, the static gem pass (one half-size frame shared by every
// template) and whether the battle stats show; the moving-gem tracker is the nested unit
// detector/moving. Both run within the caller's thread budget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resources/yaml_view.hpp"
#include "vision/scale_cache.hpp"
#include "vision/template_entry.hpp"

namespace corvane::detector {

// Fractions of the frame.
struct DetectionRoi {
    double x_min = 0.0;
    double y_min = 0.0;
    double x_max = 1.0;
    double y_max = 1.0;
};

struct OrbitCenter {
    double x = 0.0;
    double y = 0.0;
};

// Copyable: the engine clones it per recognition worker, and a copy owns its scale caches.
struct GemDetector {
    // Static pass.
    std::vector<vision::TemplateEntry> static_templates;
    std::vector<vision::LockedScaleCache> static_scale_caches;  // one per static template
    double static_match_threshold = 0.8;

    // Moving-gem settings and rotated template variants.
    std::vector<vision::TemplateEntry> moving_templates;
    double match_threshold = 0.75;  // a read moving_gem section always sets it (default 0.55)
    std::uint32_t confirm_frames = 2;
    bool color_prefilter = true;
    std::uint64_t max_color_candidates = 30;
    double max_confirmation_shift_px = 700.0;
    std::optional<OrbitCenter> orbit_center;
    std::optional<double> hud_y;
    std::optional<DetectionRoi> detection_roi;

    // The built-in battle-stats panel, at eight scales.
    std::vector<vision::TemplateEntry> battle_stats_templates;
    std::int32_t battle_stats_width = 0;

    std::string status = "waiting_for_capture";
};

// Bounds on what config.yaml can make the detector build. A real configuration lists a few
// templates per section and gets a few hundred rotated variants (24 angles at the usual 15°
// step, a few scales each); the caps leave a wide margin above that while keeping the
// detector's memory bounded whatever the document repeats or aliases.
inline constexpr std::size_t max_section_templates = 256;
inline constexpr std::size_t max_moving_variants = 4096;

// `document` is the top-level mapping of config.yaml.
GemDetector build_detector(const resources::YamlValue& document);

// Reads one static template entry and appends it to `list`, or appends nothing.
void load_template_entry(const resources::YamlValue& entry,
                         std::vector<vision::TemplateEntry>& list);

// The label of an entry without one: the file name without its last extension, "unknown" when
// there is no such name (or it is not valid text).
std::string default_template_label(const std::string& path);

}  // namespace corvane::detector
