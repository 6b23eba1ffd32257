#pragma once
// The default window icon: 32 × 32 pixels of 8-bit RGBA, rows top to bottom, in read-only data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::app_context {

inline constexpr int kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

// A dark rounded square with a violet border and three violet bars that widen downward; the
// corners are transparent.
std::span<const std::uint8_t, kWindowIconBytes> default_window_icon();

}  // namespace corvane::app_context
