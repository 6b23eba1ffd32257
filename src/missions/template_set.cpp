/*
 * Passes one table row to the named-template loader, as a plain function the header's template can
 * call.
 */
#include "missions/template_set.hpp"

#include "vision/named_template.hpp"

namespace corvane::missions::detail {

std::optional<vision::ScreenTemplate> load_template_file(const TemplateFile& file) {
    return vision::load_named_template(file.name, file.reference_width, file.reference_height);
}

}  // namespace corvane::missions::detail
