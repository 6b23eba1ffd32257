/*
 * Prepares what the program needs to run without a phone: a drawn screen on the simulated device,
 * and a settings store that names that device. The two functions share no state and may run in
 * either order. What ties them is the serial "SIM123", which must equal the one the
 * SimulatedDevice has by default.
 */
#include "support/fake_adb/simulated_device_folder.hpp"

#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "support/fake_adb/simulated_device.hpp"

namespace corvane::test {

namespace {

// A dark screen of a phone's size with a label, so a capture shows what answers.
cv::Mat simulated_screen() {
    // Rows come before columns here, so the image is 1080 wide and 2400 high; colours are in BGR
    // order.
    cv::Mat screen(2400, 1080, CV_8UC3, cv::Scalar(40, 24, 16));
    cv::rectangle(screen, cv::Rect(90, 1000, 900, 400), cv::Scalar(120, 80, 40), cv::FILLED);
    cv::putText(screen, "Simulated device", cv::Point(150, 1220), cv::FONT_HERSHEY_SIMPLEX, 2.6,
                cv::Scalar(235, 235, 235), 5);
    return screen;
}

}  // namespace

void draw_simulated_device(SimulatedDevice& device) {
    device.set_foreground("com.TechTreeGames.TheTower");
    // As the first screen added, "home" is also the start screen.
    device.add_screen("home", simulated_screen());
}

void store_simulated_device_settings(const std::filesystem::path& data_dir) {
    std::filesystem::create_directories(data_dir);
    auto database = db::open_database(data_dir / "vantor.db", common::system_clock());
    if (!database)
        throw std::runtime_error(database.error());
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"adb_device", "SIM123"},
                                     {"detector_backend", "legacy"}}) {
        if (auto stored = db::set_setting(**database, key, json::Value(std::string(value)));
            !stored)
            throw std::runtime_error(stored.error());
    }
}

}  // namespace corvane::test
