#include "app_context/window_icon.hpp"

namespace corvane::app_context {
namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kDark{24, 20, 38, 255};
constexpr Rgba kViolet{150, 92, 246, 255};

constexpr int kSide = kWindowIconSide;
constexpr int kRadius = 6;  // of the rounded corners
constexpr int kBorder = 2;

constexpr int clamp_to(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Inside the square inset by `inset` pixels, whose corners are quarter circles. Worked in doubled
// coordinates so that pixel centres (2x + 1) and circle centres are whole numbers.
constexpr bool inside_square(int x, int y, int inset) {
    int lo = 2 * inset;
    int hi = 2 * (kSide - inset);
    int px = 2 * x + 1;
    int py = 2 * y + 1;
    if (px < lo || px > hi || py < lo || py > hi)
        return false;
    int r = 2 * (kRadius - inset);
    if (r <= 0)
        return true;
    int dx = px - clamp_to(px, lo + r, hi - r);
    int dy = py - clamp_to(py, lo + r, hi - r);
    return dx * dx + dy * dy <= r * r;
}

struct Bar {
    int top, height, half_width;
};
constexpr Bar kBars[] = {{9, 3, 5}, {15, 3, 7}, {21, 3, 9}};

constexpr Rgba pixel(int x, int y) {
    if (!inside_square(x, y, 0))
        return kClear;
    if (!inside_square(x, y, kBorder))
        return kViolet;
    for (const Bar& bar : kBars) {
        bool rows = y >= bar.top && y < bar.top + bar.height;
        bool cols = x >= kSide / 2 - bar.half_width && x < kSide / 2 + bar.half_width;
        if (rows && cols)
            return kViolet;
    }
    return kDark;
}

constexpr std::array<std::uint8_t, kWindowIconBytes> draw_icon() {
    std::array<std::uint8_t, kWindowIconBytes> out{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            Rgba p = pixel(x, y);
            std::size_t at = static_cast<std::size_t>((y * kSide + x) * 4);
            out[at] = p.r;
            out[at + 1] = p.g;
            out[at + 2] = p.b;
            out[at + 3] = p.a;
        }
    return out;
}

constexpr std::array<std::uint8_t, kWindowIconBytes> kIcon = draw_icon();

}  // namespace

std::span<const std::uint8_t, kWindowIconBytes> default_window_icon() {
    return kIcon;
}

}  // namespace corvane::app_context
