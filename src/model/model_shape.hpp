#pragma once
// The size of the network's input image, fixed by how the detector was trained.

#include <cstddef>

namespace corvane::model {

inline constexpr int model_input_width = 512;
inline constexpr int model_input_height = 1024;
inline constexpr std::size_t model_input_values =
    std::size_t{3} * model_input_width * model_input_height;

}  // namespace corvane::model
