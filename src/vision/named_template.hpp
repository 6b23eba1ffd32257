#pragma once
// Named templates of the templates folder, as the screen readers load them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vision/scale_cache.hpp"

namespace corvane::vision {

// Loads "templates/<name>" through the resource lookup as grey. Nothing when the resolved path is
// not a regular file (a directory or a symbolic link does not count, the link is not followed),
// or the image cannot be read or is empty. Nothing is logged: callers report missing templates.
std::optional<ScreenTemplate> load_named_template(std::string_view name,
                                                  std::int32_t reference_width,
                                                  std::int32_t reference_height);

}  // namespace corvane::vision
