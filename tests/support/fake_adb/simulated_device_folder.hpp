#pragma once
// A simulated device to look at the program with: the device "SIM123" with the game in front and
// one drawn 1080 x 2400 screen, and a data folder whose store names that device and the legacy
// detector, so a start of the program, then "Start automation", runs on it.

#include <filesystem>

namespace corvane::test {

class SimulatedDevice;

// Draws the device's one screen and puts the game in front.
void draw_simulated_device(SimulatedDevice& device);

// Stores "adb_device" "SIM123" and "detector_backend" "legacy" in {data_dir}/vantor.db (created
// when absent). Throws when the store cannot be written.
void store_simulated_device_settings(const std::filesystem::path& data_dir);

}  // namespace corvane::test
