#include "support/fake_adb/simulated_device.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <opencv2/imgproc.hpp>

#include "capture_frames.hpp"
#include "scenario_files.hpp"
#include "state.hpp"
#include "support/fake_adb/fake_adb_scenario.hpp"
#include "test_paths.hpp"

namespace corvane::test {

namespace {

cv::Mat converted(const cv::Mat& image, int from_grey, int from_bgr, int from_bgra) {
    if (image.depth() != CV_8U || image.empty())
        throw std::invalid_argument("a screen is a non-empty 8-bit image");
    cv::Mat out;
    switch (image.channels()) {
        case 1:
            cv::cvtColor(image, out, from_grey);
            break;
        case 3:
            cv::cvtColor(image, out, from_bgr);
            break;
        case 4:
            if (from_bgra < 0)
                out = image.clone();
            else
                cv::cvtColor(image, out, from_bgra);
            break;
        default:
            throw std::invalid_argument("a screen has 1, 3 or 4 channels");
    }
    return out.isContinuous() ? out : out.clone();
}

// `data` deflated at libdeflate's lightest level, as a zlib stream or a gzip member. A story adds
// dozens of full-size screens, each written twice; zlib and the image library's adaptive PNG
// filters made that most of a story's processor time.
enum class Wrapping { zlib, gzip };

std::string light_deflate(std::string_view data, Wrapping wrapping) {
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor)
        throw std::runtime_error("no deflate compressor");
    const bool gzip = wrapping == Wrapping::gzip;
    std::string out(gzip ? libdeflate_gzip_compress_bound(compressor.get(), data.size())
                         : libdeflate_zlib_compress_bound(compressor.get(), data.size()),
                    '\0');
    const std::size_t size = gzip ? libdeflate_gzip_compress(compressor.get(), data.data(),
                                                             data.size(), out.data(), out.size())
                                  : libdeflate_zlib_compress(compressor.get(), data.data(),
                                                             data.size(), out.data(), out.size());
    if (size == 0)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

// A device's screencap writes a 4-channel PNG, lightly compressed; here without row filters.
std::string device_png(const cv::Mat& image) {
    const cv::Mat rgba =
        converted(image, cv::COLOR_GRAY2RGBA, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA);
    const std::size_t row_bytes = static_cast<std::size_t>(rgba.cols) * 4;
    // Each row after its filter type, 0 (none).
    std::string rows(static_cast<std::size_t>(rgba.rows) * (row_bytes + 1), '\0');
    for (int y = 0; y < rgba.rows; ++y)
        std::memcpy(&rows[static_cast<std::size_t>(y) * (row_bytes + 1) + 1], rgba.ptr(y),
                    row_bytes);
    const std::string deflated = light_deflate(rows, Wrapping::zlib);

    const auto big_endian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](std::string_view type, std::string_view data) {
        std::string body = std::string(type) + std::string(data);
        png += big_endian(static_cast<std::uint32_t>(data.size())) + body +
               big_endian(libdeflate_crc32(0, body.data(), body.size()));
    };
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering method, no interlace.
    chunk("IHDR", big_endian(static_cast<std::uint32_t>(rgba.cols)) +
                      big_endian(static_cast<std::uint32_t>(rgba.rows)) +
                      std::string{'\x08', '\x06', '\0', '\0', '\0'});
    chunk("IDAT", deflated);
    chunk("IEND", {});
    return png;
}

// What "screencap | gzip -1" prints: the 16-byte header of format 1 (RGBA_8888), the pixels.
std::string device_raw(const cv::Mat& image) {
    const cv::Mat rgba =
        converted(image, cv::COLOR_GRAY2RGBA, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA);
    RawFrameSpec spec;
    spec.width = static_cast<std::uint32_t>(rgba.cols);
    spec.height = static_cast<std::uint32_t>(rgba.rows);
    spec.format = 1;
    spec.header_bytes = 16;
    spec.bytes_per_pixel = 4;
    spec.pixels = std::vector<std::uint8_t>(rgba.datastart, rgba.dataend);
    return light_deflate(raw_frame_content(spec), Wrapping::gzip);
}

}  // namespace

SimulatedDevice::SimulatedDevice(FakeAdbScenario& scenario) : scenario_(scenario) {}

void SimulatedDevice::set_serial(const std::string& serial) {
    serial_ = serial;
    section_["serial"] = serial;
    scenario_.save();
}

void SimulatedDevice::set_foreground(const std::string& package) {
    section_["foreground"] = package;
    scenario_.save();
}

void SimulatedDevice::set_raw_capture_fails(bool fails) {
    section_["raw_capture"] = fails ? "fail" : "ok";
    scenario_.save();
}

void SimulatedDevice::add_screen(const std::string& name, const cv::Mat& image,
                                 std::optional<std::string> foreground) {
    auto& screens = section_["screens"];
    // Files are named by the screen's place, so any screen name makes a safe file name.
    std::string stem;
    if (screens.contains(name)) {
        stem = std::filesystem::path(screens[name]["png"].get<std::string>()).stem().string();
    } else {
        stem = "screen-" + std::to_string(screens.size());
    }
    const std::string png = "screens/" + stem + ".png";
    const std::string raw = "screens/" + stem + ".raw.gz";
    scenario_.write_file(png, device_png(image));
    scenario_.write_file(raw, device_raw(image));
    nlohmann::json screen = {
        {"png", png}, {"raw", raw}, {"width", image.cols}, {"height", image.rows}};
    if (foreground)
        screen["foreground"] = *foreground;
    screens[name] = std::move(screen);
    if (!section_.contains("start"))
        section_["start"] = name;
    scenario_.save();
}

void SimulatedDevice::set_start(const std::string& name) {
    if (!has_screen(name)) {
        ADD_FAILURE() << "set_start: no screen \"" << name << "\"";
        return;
    }
    section_["start"] = name;
    scenario_.save();
}

void SimulatedDevice::add_tap(const std::string& on, const cv::Rect& rect, const std::string& to) {
    section_["taps"].push_back(
        {{"on", on}, {"rect", {rect.x, rect.y, rect.width, rect.height}}, {"to", to}});
    scenario_.save();
}

void SimulatedDevice::add_swipe(const std::string& on, const cv::Rect& rect,
                                const std::string& drag, const std::string& to) {
    section_["swipes"].push_back({{"on", on},
                                  {"rect", {rect.x, rect.y, rect.width, rect.height}},
                                  {"drag", drag},
                                  {"to", to}});
    scenario_.save();
}

void SimulatedDevice::set_ui_snapshot(const std::string& screen, std::string_view xml) {
    if (!has_screen(screen)) {
        ADD_FAILURE() << "set_ui_snapshot: no screen \"" << screen << "\"";
        return;
    }
    auto& shown = section_["screens"][screen];
    const std::string stem = std::filesystem::path(shown["png"].get<std::string>()).stem().string();
    const std::string file = "screens/" + stem + ".xml";
    scenario_.write_file(file, xml);
    shown["hierarchy"] = file;
    scenario_.save();
}

void SimulatedDevice::set_stack_list(const std::string& screen, const std::string& listing) {
    if (!has_screen(screen)) {
        ADD_FAILURE() << "set_stack_list: no screen \"" << screen << "\"";
        return;
    }
    section_["screens"][screen]["stack_list"] = listing;
    scenario_.save();
}

void SimulatedDevice::add_command(const std::string& on, const std::vector<std::string>& argv,
                                  const std::string& to) {
    section_["commands"].push_back({{"on", on}, {"argv", argv}, {"to", to}});
    scenario_.save();
}

void SimulatedDevice::stream(nlohmann::json keys) {
    keys["server"] = CORVANE_FAKE_STREAM_SERVER;
    section_["stream"] = std::move(keys);
    scenario_.save();
}

std::string SimulatedDevice::stream_control_bytes() const {
    std::ifstream in(scenario_.path().string() + ".control", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<nlohmann::json> SimulatedDevice::stream_sent() const {
    std::vector<nlohmann::json> sent;
    std::ifstream in(scenario_.path().string() + ".sent");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            sent.push_back(nlohmann::json::parse(line));
    }
    return sent;
}

nlohmann::json SimulatedDevice::stream_forwards() const {
    const auto files = fake_adb::ScenarioFiles::beside(scenario_.path());
    const fake_adb::StateLock lock(files);
    const auto state = fake_adb::load_state(files);
    if (state.contains("device") && state["device"].contains("forwards"))
        return state["device"]["forwards"];
    return nlohmann::json::object();
}

void SimulatedDevice::set_app(const App& app) {
    nlohmann::json section = {{"activity", app.activity}, {"pid", app.pid}};
    if (app.package)
        section["package"] = *app.package;
    for (const auto& [key, name] : {std::pair{"launch_screen", app.launch_screen},
                                    std::pair{"home_screen", app.home_screen}}) {
        if (!name)
            continue;
        if (!has_screen(*name)) {
            ADD_FAILURE() << "set_app: no screen \"" << *name << "\"";
            return;
        }
        section[key] = *name;
    }
    section_["app"] = std::move(section);
    scenario_.save();
}

void SimulatedDevice::set_lock_screen(const std::string& name) {
    if (!has_screen(name)) {
        ADD_FAILURE() << "set_lock_screen: no screen \"" << name << "\"";
        return;
    }
    section_["lock_screen"] = name;
    scenario_.save();
}

void SimulatedDevice::set_uptime(double seconds) {
    section_["uptime"] = seconds;
    scenario_.save();
}

bool SimulatedDevice::has_screen(const std::string& name) const {
    return section_.contains("screens") && section_["screens"].contains(name);
}

void SimulatedDevice::change_state(const char* key, nlohmann::json value) {
    change_device_state([&](nlohmann::json& device) { device[key] = std::move(value); });
}

void SimulatedDevice::change_device_state(const std::function<void(nlohmann::json&)>& change) {
    const auto files = fake_adb::ScenarioFiles::beside(scenario_.path());
    const fake_adb::StateLock lock(files);
    auto state = fake_adb::load_state(files);
    auto& device = state["device"];
    if (!device.is_object())
        device = nlohmann::json::object();
    change(device);
    fake_adb::save_state(files, state);
}

void SimulatedDevice::set_file(const std::string& device_path, std::string_view bytes) {
    const std::filesystem::path written =
        scenario_.write_file("device-files/file-" + std::to_string(++files_written_), bytes);
    change_device_state([&](nlohmann::json& device) {
        device["files"][device_path] = {{"file", written.string()}};
    });
}

void SimulatedDevice::remove_file(const std::string& device_path) {
    change_device_state([&](nlohmann::json& device) {
        if (device.contains("files"))
            device["files"].erase(device_path);
    });
}

void SimulatedDevice::deny_file(const std::string& device_path) {
    change_device_state([&](nlohmann::json& device) {
        device["files"][device_path] = {{"denied", true}};
    });
}

void SimulatedDevice::set_pull_delay_ms(int delay_ms) {
    change_state("pull_delay_ms", delay_ms);
}

void SimulatedDevice::add_device(const std::string& serial, const std::string& state) {
    change_device_state([&](nlohmann::json& device) {
        auto& devices = device["devices"];
        if (!devices.is_array())
            devices = nlohmann::json::array();
        for (auto& listed : devices) {
            if (listed["serial"] == serial) {
                listed["state"] = state;
                return;
            }
        }
        devices.push_back({{"serial", serial}, {"state", state}});
    });
}

void SimulatedDevice::remove_device(const std::string& serial) {
    change_device_state([&](nlohmann::json& device) {
        if (!device.contains("devices") || !device["devices"].is_array())
            return;
        auto& devices = device["devices"];
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            if ((*it)["serial"] == serial) {
                devices.erase(it);
                return;
            }
        }
    });
}

void SimulatedDevice::set_screen(const std::string& name) {
    if (!has_screen(name)) {
        ADD_FAILURE() << "set_screen: no screen \"" << name << "\"";
        return;
    }
    change_state("screen", name);
}

void SimulatedDevice::set_present(bool present) {
    change_state("present", present);
}

void SimulatedDevice::set_app_running(bool running) {
    change_state("running", running);
}

void SimulatedDevice::set_locked(bool locked) {
    change_state("locked", locked);
}

void SimulatedDevice::set_launch(const std::string& mode) {
    if (mode != "runs" && mode != "crashes" && mode != "fails") {
        ADD_FAILURE() << "set_launch: no mode \"" << mode << "\"";
        return;
    }
    change_state("launch", mode);
}

void SimulatedDevice::set_keyguard(const std::string& mode) {
    if (mode != "dismisses" && mode != "needs_swipe" && mode != "stays") {
        ADD_FAILURE() << "set_keyguard: no mode \"" << mode << "\"";
        return;
    }
    change_state("keyguard", mode);
}

bool SimulatedDevice::advance_if(const std::string& from, const std::string& to) {
    if (!has_screen(to)) {
        ADD_FAILURE() << "advance_if: no screen \"" << to << "\"";
        return false;
    }
    const auto files = fake_adb::ScenarioFiles::beside(scenario_.path());
    const fake_adb::StateLock lock(files);
    auto state = fake_adb::load_state(files);
    if (current_screen(state) != std::optional<std::string>(from))
        return false;
    auto& device = state["device"];
    if (!device.is_object())
        device = nlohmann::json::object();
    device["screen"] = to;
    fake_adb::save_state(files, state);
    return true;
}

std::optional<std::string> SimulatedDevice::current_screen(const nlohmann::json& state) const {
    if (state.contains("device") && state["device"].contains("screen")) {
        const auto& screen = state["device"]["screen"];
        return screen.is_string() ? std::optional<std::string>(screen.get<std::string>())
                                  : std::nullopt;
    }
    if (section_.contains("start"))
        return section_["start"].get<std::string>();
    return std::nullopt;
}

std::optional<std::string> SimulatedDevice::screen() const {
    const auto files = fake_adb::ScenarioFiles::beside(scenario_.path());
    const fake_adb::StateLock lock(files);
    return current_screen(fake_adb::load_state(files));
}

std::vector<DeviceCall> SimulatedDevice::calls() const {
    std::vector<DeviceCall> calls;
    for (auto& call : scenario_.calls()) {
        if (!call.device)
            continue;
        calls.push_back(DeviceCall{call.number, std::move(call.argv), call.device->action,
                                   call.device->screen, call.device->to, call.start, call.end,
                                   call.exit_code});
    }
    return calls;
}

}  // namespace corvane::test
