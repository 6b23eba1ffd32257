#pragma once
// Small list routines of the detector's configuration and static pass.

#include <cstdint>
#include <span>
#include <vector>

#include "resources/yaml_view.hpp"
#include "vision/template_entry.hpp"

namespace corvane::detector {

// The numbers among the elements as doubles, in order; tags are looked through and anything that
// is not a number (text, boolean, null, lists, mappings) is skipped.
std::vector<double> yaml_number_list(std::span<const resources::YamlValue> items);

// One resized copy per factor that could be resized, in factor order.
std::vector<vision::TemplateEntry> scaled_template_variants(const vision::TemplateEntry& templ,
                                                            std::span<const double> factors);

// Six sizes per base (x 0.96, 1.0, 1.04, 1.08, 1.12, 1.16), rounded to pixels, keeping those
// above 0, in order.
std::vector<std::int32_t> candidate_sizes(std::span<const double> bases);

}  // namespace corvane::detector
