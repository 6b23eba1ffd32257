/*
 * Ties each store template to its image file by position: an enumerator's value picks both its row
 * in the file array and its slot in the loaded table.
 */
#pragma once
// The store reader's template set: its eleven files and its one instance.

#include <array>
#include <cstddef>

#include "missions/template_set.hpp"

namespace corvane::daily_gems {

enum class StoreTemplate : std::size_t {
    cart,
    heading,
    return_button,
    free_offer,
    gem_icon,
    reward_claim,
    reward_gems_label,
    free_label,
    website_label,
    website_label_current,
    website_claim,
};

// The rows must keep the order of StoreTemplate: gem_icon is 4 and daily_gem_icon.png is row 4. A
// row added in one place alone shifts the later names onto other files.
inline constexpr std::array<missions::TemplateFile, 11> store_template_files = {{
    {"store_cart.png", 720, 1280},
    {"store_heading.png", 720, 1280},
    {"store_return.png", 720, 1280},
    {"daily_free_offer.png", 720, 1280},
    {"daily_gem_icon.png", 720, 1280},
    {"daily_reward_claim.png", 720, 1280},
    {"daily_reward_gems_label.png", 720, 1280},
    {"daily_free_label.png", 720, 1280},
    {"weekly_website_label.png", 720, 1280},
    {"weekly_website_label_current.png", 1080, 2340},
    {"weekly_website_claim.png", 720, 1280},
}};

using StoreTemplates = missions::TemplateTable<store_template_files.size()>;
using StoreTemplateSet = missions::TemplateSetInstance<store_template_files.size()>;

// The slot may be empty, so test it before use.
inline std::optional<vision::ScreenTemplate>& entry_of(StoreTemplates& set, StoreTemplate t) {
    return set[static_cast<std::size_t>(t)];
}

StoreTemplateSet& store_templates();

}  // namespace corvane::daily_gems
