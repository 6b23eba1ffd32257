/*
 * Builds small lists for the detector by converting or scaling each input in order and leaving out
 * unusable results, so an output can be shorter than its input.
 */
#include "detector/list_routines.hpp"

#include "common/geometry.hpp"

namespace corvane::detector {

std::vector<double> yaml_number_list(std::span<const resources::YamlValue> items) {
    std::vector<double> out;
    out.reserve(4);
    for (const auto& item : items) {
        if (const auto n = item.as_number())
            out.push_back(*n);
    }
    return out;
}

std::vector<vision::TemplateEntry> scaled_template_variants(const vision::TemplateEntry& templ,
                                                            std::span<const double> factors) {
    std::vector<vision::TemplateEntry> out;
    out.reserve(4);
    for (const double factor : factors) {
        // A failed factor leaves no gap, so a variant's position does not tell its factor.
        if (auto variant = vision::scaled_template(templ, factor))
            out.push_back(std::move(*variant));
    }
    return out;
}

std::vector<std::int32_t> candidate_sizes(std::span<const double> bases) {
    static constexpr double kFactors[] = {0.96, 1.0, 1.04, 1.08, 1.12, 1.16};
    std::vector<std::int32_t> out;
    out.reserve(4);
    for (const double base : bases) {
        for (const double factor : kFactors) {
            // A base of 50 gives 48, 50, 52, 54, 56 and 58; zero and negative sizes are dropped.
            const std::int32_t size = common::round_to_pixel(base * factor);
            if (size > 0)
                out.push_back(size);
        }
    }
    return out;
}

}  // namespace corvane::detector
