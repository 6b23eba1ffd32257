#pragma once
// The device-side snapshot helper (android/snapshot/Snapshot.smali), assembled into a DEX file at
// build time and carried in the program; the UI snapshot pushes it to the device.

#include <cstdint>
#include <span>

namespace corvane::adb {

extern const std::span<const std::uint8_t> SNAPSHOT_HELPER_DEX;

}  // namespace corvane::adb
