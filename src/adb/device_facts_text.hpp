#pragma once
// Readers of the short texts the device's tools print ("wm size", "wm density", /proc/uptime,
// "dumpsys package", the getprop dump). Each takes the command's trimmed stdout and gives the
// value or nothing; they are kept apart from the commands so they can be tested and fuzzed alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::adb {

struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// "Physical size: 1080x2400" (an "Override size:" line after it wins, being after the last ":"),
// or a bare "1080x2400": exactly two 32-bit integers around one "x".
std::optional<ScreenSize> read_wm_size(std::string_view output);

// The density in dpi under "Override density:", else "Physical density:"; only the first line
// that begins with the label counts, and its number must lie in 60..1000.
std::optional<double> read_wm_density(std::string_view output);

// The first field of /proc/uptime: seconds since boot, finite and not negative.
std::optional<double> read_uptime(std::string_view output);

// The first "versionName=" line whose value is 1 to 32 of A-Z a-z 0-9 . + -.
std::optional<std::string> read_version_name(std::string_view output);

// The emulator kind whose marker occurs in the lowercased property dump, tried in table order;
// "android_emulator" for a qemu property set to 1; nothing otherwise.
std::optional<std::string> emulator_kind_of_dump(std::string_view lowercased_dump);

// Density (dpi / 160) back to dpi, rounded half away from zero.
std::uint32_t density_dpi(double density);

// A decimal or exponent floating-point number with an optional sign and nothing around it.
std::optional<double> parse_f64(std::string_view text);

}  // namespace corvane::adb
