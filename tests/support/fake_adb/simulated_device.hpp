#pragma once
// SimulatedDevice: the "device" section of a FakeAdbScenario, built in code. Screens are drawn as
// cv::Mat and written as the two files a device would print (a 4-channel PNG, the raw framebuffer
// through gzip -1); taps and swipes move between screens by region. While a test runs it changes
// the current screen and whether the device is attached under the scenario's state lock, and reads
// the device's calls back from the journal.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

namespace corvane::test {

class FakeAdbScenario;

struct DeviceCall {
    int number = 0;
    std::vector<std::string> argv;
    // devices, screencap_png, screencap_raw, foreground, tap, swipe, keyevent, keyguard, uptime,
    // pidof, ps, resolve, start, monkey, force_stop, dismiss, size, pull, helper_push, chmod,
    // snapshot, uiautomator, remove, stack_list, stack_remove, density; other: any other call for
    // the device, refused while it is absent
    std::string action;
    std::optional<std::string> screen;  // none while the device is absent
    std::optional<std::string> to;      // a tap's or swipe's screen afterwards
    std::chrono::steady_clock::time_point start;
    std::optional<std::chrono::steady_clock::time_point> end;
    std::optional<int> exit_code;
};

class SimulatedDevice {
public:
    explicit SimulatedDevice(FakeAdbScenario& scenario);
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // ---- the scenario (each rewrites the scenario file)
    void set_serial(const std::string& serial);
    void set_foreground(const std::string& package);
    void set_raw_capture_fails(bool fails);
    // An image of 1, 3 (BGR) or 4 (BGRA) channels of 8 bits. The first screen added is the start
    // screen unless set_start names another; adding a name again replaces its image.
    void add_screen(const std::string& name, const cv::Mat& image,
                    std::optional<std::string> foreground = std::nullopt);
    void set_start(const std::string& name);
    // `on` a screen name or "*" (every screen).
    void add_tap(const std::string& on, const cv::Rect& rect, const std::string& to);
    // A swipe starting inside `rect` on `on` (or "*") dragging `drag` ("up": the end above the
    // start, "down": below it; "left" and "right" for a swipe whose larger movement is across)
    // shows `to`.
    void add_swipe(const std::string& on, const cv::Rect& rect, const std::string& drag,
                   const std::string& to);
    // What the UI snapshot helper prints while the screen shows (without it the helper and
    // "uiautomator dump" fail), and what "am stack list" prints then (empty: no freeform task).
    // Both belong to the screen as added: adding it again drops them.
    void set_ui_snapshot(const std::string& screen, std::string_view xml);
    void set_stack_list(const std::string& screen, const std::string& listing);
    // A call the device answers whose arguments after "-s SERIAL" match `argv` (fake adb's
    // patterns) while `on` (or "*") shows makes `to` the current screen once answered: "am
    // start -n …", "monkey -p …", "am stack remove N".
    void add_command(const std::string& on, const std::vector<std::string>& argv,
                     const std::string& to);
    // The device's screen-stream server: `keys` of the "stream" section (log, start_delay_ms,
    // close_first, dummy_byte, video, pace, loop, after, control, device_messages); "server" is
    // the built fake_stream_server. Replaces an earlier section.
    void stream(nlohmann::json keys = nlohmann::json::object());
    // Files the stream server writes beside the scenario.
    std::string stream_control_bytes() const;         // <scenario>.control
    std::vector<nlohmann::json> stream_sent() const;  // <scenario>.sent, one object a packet
    // The state's forwards: session id -> local port.
    nlohmann::json stream_forwards() const;
    // The game: its package (none: the device's foreground), launcher activity, process id and
    // the screens a start (the game running) and a stop or crash lead to.
    struct App {
        std::optional<std::string> package{};
        std::string activity = "com.unity3d.player.UnityPlayerActivity";
        long long pid = 4242;
        std::optional<std::string> launch_screen{};
        std::optional<std::string> home_screen{};
    };
    void set_app(const App& app);
    // The screen captured while the device is locked.
    void set_lock_screen(const std::string& name);
    void set_uptime(double seconds);

    // ---- while the test runs (under the state lock; the scenario stays as it is)
    void set_screen(const std::string& name);
    void set_present(bool present);
    // Makes `to` the current screen only while `from` is (compare-and-set under the state lock,
    // so a change a tap made in between is never overwritten); whether it moved.
    bool advance_if(const std::string& from, const std::string& to);
    void set_app_running(bool running);
    void set_locked(bool locked);
    // "runs", "crashes" or "fails": what the next start of the game does.
    void set_launch(const std::string& mode);
    // "dismisses", "needs_swipe" or "stays": what a request to dismiss the lock screen does.
    void set_keyguard(const std::string& mode);
    // The current screen as the state holds it.
    std::optional<std::string> screen() const;
    // What "pull DEVICE_PATH LOCAL_PATH" copies: the bytes go to a new file beside the scenario,
    // which the state then names (a pull under way keeps reading the file it began with).
    void set_file(const std::string& device_path, std::string_view bytes);
    // A pull of the path then fails as for a missing file, or as Android's denied access does.
    void remove_file(const std::string& device_path);
    void deny_file(const std::string& device_path);
    // Each pull waits this long before it writes anything.
    void set_pull_delay_ms(int delay_ms);
    // Further devices in the listing (`devices -l`), in the order added; a serial added again
    // takes its new state. Only listed: calls for them reach the rules.
    void add_device(const std::string& serial, const std::string& state = "device");
    void remove_device(const std::string& serial);

    // The calls the device answered, in call order.
    std::vector<DeviceCall> calls() const;

    const std::string& serial() const { return serial_; }
    // The section as the scenario file holds it.
    const nlohmann::json& section() const { return section_; }

private:
    bool has_screen(const std::string& name) const;
    // The screen the state names, else the start screen; the caller holds the state lock.
    std::optional<std::string> current_screen(const nlohmann::json& state) const;
    void change_state(const char* key, nlohmann::json value);
    // Changes the state's device section under the state lock.
    void change_device_state(const std::function<void(nlohmann::json&)>& change);

    FakeAdbScenario& scenario_;
    nlohmann::json section_ = nlohmann::json::object();
    std::string serial_ = "SIM123";
    int files_written_ = 0;
};

}  // namespace corvane::test
