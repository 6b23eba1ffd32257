/*
 * Holds the one store template set, built on the first call.
 */
#include "daily_gems/store_templates.hpp"

namespace corvane::daily_gems {

StoreTemplateSet& store_templates() {
    static StoreTemplateSet set(store_template_files);
    return set;
}

}  // namespace corvane::daily_gems
