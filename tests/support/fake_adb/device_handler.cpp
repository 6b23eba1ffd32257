#include "device_handler.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "answer.hpp"
#include "scenario_error.hpp"

namespace fake_adb {

namespace {

// `other`: a call for the device that it only answers while absent (as adb refuses every call
// for a device that is gone).
enum class Action {
    devices,
    screencap_png,
    screencap_raw,
    foreground,
    tap,
    swipe,
    keyevent,
    push,
    forward,
    forward_remove,
    stream_server,
    other
};

const char* action_name(Action action) {
    switch (action) {
        case Action::devices:
            return "devices";
        case Action::screencap_png:
            return "screencap_png";
        case Action::screencap_raw:
            return "screencap_raw";
        case Action::foreground:
            return "foreground";
        case Action::tap:
            return "tap";
        case Action::swipe:
            return "swipe";
        case Action::keyevent:
            return "keyevent";
        case Action::push:
            return "push";
        case Action::forward:
            return "forward";
        case Action::forward_remove:
            return "forward_remove";
        case Action::stream_server:
            return "stream_server";
        case Action::other:
            return "other";
    }
    return "";
}

struct DeviceCommand {
    Action action;
    long long x = 0;  // the tap's point
    long long y = 0;
    bool activity_dump = false;  // the foreground asked as the device link's second query
    std::string local = {};      // push: the local file
    std::string port = {};       // forward, forward_remove: the local port's digits
    std::string scid = {};       // forward, stream_server: the session id
};

std::optional<long long> integer(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// The device command an argument list is, when it is one for this device.
std::optional<DeviceCommand> device_command(const std::vector<std::string>& argv,
                                            const std::string& serial, bool stream) {
    std::vector<std::string_view> args(argv.begin(), argv.end());
    bool for_device = false;
    if (args.size() >= 2 && args[0] == "-s") {
        if (args[1] != serial)
            return std::nullopt;
        args.erase(args.begin(), args.begin() + 2);
        for_device = true;
    }
    for_device = for_device || (!args.empty() && (args[0] == "shell" || args[0] == "exec-out"));
    const std::optional<DeviceCommand> other =
        for_device ? std::optional<DeviceCommand>(DeviceCommand{Action::other}) : std::nullopt;
    using Args = std::vector<std::string_view>;
    if (args == Args{"devices", "-l"})
        return DeviceCommand{Action::devices};
    if (args == Args{"exec-out", "screencap", "-p"} ||
        args == Args{"shell", "-T", "screencap", "-p"})
        return DeviceCommand{Action::screencap_png};
    if (args == Args{"exec-out", "screencap | gzip -1"})
        return DeviceCommand{Action::screencap_raw};
    if (args == Args{"shell", "dumpsys", "window"})
        return DeviceCommand{Action::foreground};
    if (args == Args{"shell", "dumpsys", "activity", "activities"})
        return DeviceCommand{Action::foreground, 0, 0, true};
    if (stream) {
        if (args.size() == 3 && args[0] == "push" && args[2].starts_with("/data/local/tmp/") &&
            args[2].ends_with(".jar"))
            return DeviceCommand{Action::push, 0, 0, false, std::string(args[1])};
        if (args.size() == 3 && args[0] == "forward" && args[1].starts_with("tcp:") &&
            args[2].starts_with("localabstract:scrcpy_"))
            return DeviceCommand{Action::forward,
                                 0,
                                 0,
                                 false,
                                 {},
                                 std::string(args[1].substr(4)),
                                 std::string(args[2].substr(21))};
        if (args.size() == 3 && args[0] == "forward" && args[1] == "--remove" &&
            args[2].starts_with("tcp:"))
            return DeviceCommand{Action::forward_remove,        0, 0, false, {},
                                 std::string(args[2].substr(4))};
        if (args.size() >= 3 && args[0] == "shell" && args[1].starts_with("CLASSPATH=") &&
            args[2] == "app_process") {
            DeviceCommand server{Action::stream_server};
            for (const auto arg : args) {
                if (arg.starts_with("scid="))
                    server.scid = std::string(arg.substr(5));
            }
            return server;
        }
    }
    if (args.size() >= 3 && args[0] == "shell" && args[1] == "input") {
        if (args[2] == "tap" && args.size() == 5) {
            const auto x = integer(args[3]);
            const auto y = integer(args[4]);
            if (x && y)
                return DeviceCommand{Action::tap, *x, *y};
            return other;
        }
        if (args[2] == "swipe")
            return DeviceCommand{Action::swipe};
        if (args[2] == "keyevent")
            return DeviceCommand{Action::keyevent};
    }
    return other;
}

Answer text_answer(std::string out, std::string err = {}, int exit_code = 0) {
    Answer answer;
    answer.out = ByteSource::of_bytes(std::move(out));
    answer.err = ByteSource::of_bytes(std::move(err));
    answer.exit_code = exit_code;
    return answer;
}

Answer file_answer(const std::filesystem::path& file) {
    Answer answer;
    answer.out = ByteSource::of_file(file);
    return answer;
}

class DeviceHandler final : public Handler {
public:
    explicit DeviceHandler(DeviceScenario device) : device_(std::move(device)) {}

    std::string state_section() const override { return "device"; }

    std::optional<Reply> handle(const Call& call, nlohmann::json& state) override {
        const auto command = device_command(call.argv, device_.serial, device_.stream.has_value());
        if (!command)
            return std::nullopt;
        if (!state.is_object())
            state = nlohmann::json::object();
        const bool present = !state.contains("present") || state["present"] != false;
        if (command->action == Action::other && present)
            return std::nullopt;
        std::optional<std::string> screen = device_.start;
        if (state.contains("screen"))
            screen = state["screen"].is_string()
                         ? std::optional<std::string>(state["screen"].get<std::string>())
                         : std::nullopt;

        Reply reply;
        reply.rule = "device";
        nlohmann::json journal = {
            {"action", action_name(command->action)},
            {"screen", present && screen ? nlohmann::json(*screen) : nlohmann::json(nullptr)}};
        std::optional<Answer> answer;
        std::optional<std::string> fault;
        if (command->action == Action::devices) {
            std::string list = "List of devices attached\n";
            if (present)
                list += device_.serial +
                        "\tdevice product:sim model:Simulated_Device device:sim transport_id:1\n";
            answer = text_answer(list + "\n");
        } else if (!present) {
            if (command->action == Action::tap)
                journal["to"] = nullptr;
            answer = text_answer({}, "error: no devices/emulators found\n", 1);
        } else {
            switch (command->action) {
                case Action::screencap_png:
                case Action::screencap_raw: {
                    const DeviceScreen* shown = screen_named(screen);
                    if (shown == nullptr) {
                        fault = screen ? "device: the current screen \"" + *screen +
                                             "\" is not in the scenario"
                                       : std::string("device: no screen to capture (no \"start\")");
                    } else if (command->action == Action::screencap_png) {
                        answer = file_answer(shown->png);
                    } else if (device_.raw_capture_fails) {
                        answer = text_answer({}, "/system/bin/sh: gzip: not found\n", 1);
                    } else {
                        answer = file_answer(shown->raw);
                    }
                    break;
                }
                case Action::foreground: {
                    const DeviceScreen* shown = screen_named(screen);
                    const std::string package = shown != nullptr && shown->foreground
                                                    ? *shown->foreground
                                                    : device_.foreground;
                    // Each dump in the form a device prints it, so either query of the device
                    // link finds the package.
                    const std::string activity = package + "/" + package + ".MainActivity";
                    answer = text_answer(
                        command->activity_dump
                            ? "  mResumedActivity: ActivityRecord{5f1d2c u0 " + activity + " t12}\n"
                            : "  mCurrentFocus=Window{5f1d2c u0 " + activity + "}\n");
                    break;
                }
                case Action::tap: {
                    for (const auto& tap : device_.taps) {
                        if (tap.applies(screen, command->x, command->y)) {
                            screen = tap.to;
                            state["screen"] = tap.to;
                            break;
                        }
                    }
                    journal["to"] = screen ? nlohmann::json(*screen) : nlohmann::json(nullptr);
                    answer = text_answer({});
                    break;
                }
                case Action::push:
                case Action::forward:
                case Action::forward_remove:
                case Action::stream_server:
                    return stream_reply(*command, call, state, std::move(reply),
                                        std::move(journal));
                case Action::swipe:
                case Action::keyevent:
                case Action::devices:
                case Action::other:
                    answer = text_answer({});
                    break;
            }
        }
        reply.journal_extra["device"] = std::move(journal);
        if (fault) {
            reply.respond = [text = *fault]() -> int { throw ScenarioError(text); };
        } else {
            reply.respond = [answer = std::move(*answer), argv = call.argv] {
                return perform_answer(answer, argv, std::nullopt);
            };
        }
        return reply;
    }

private:
    // The stream server's calls: the jar, the forwards (scid -> port in the state) and the
    // server itself, which the call becomes by exec so that the client's kill reaches it.
    Reply stream_reply(const DeviceCommand& command, const Call& call, nlohmann::json& state,
                       Reply reply, nlohmann::json journal) {
        auto& forwards = state["forwards"];
        if (!forwards.is_object())
            forwards = nlohmann::json::object();
        std::optional<Answer> answer;
        switch (command.action) {
            case Action::push: {
                std::error_code error;
                if (!std::filesystem::is_regular_file(command.local, error)) {
                    answer = text_answer({},
                                         "adb: error: cannot stat '" + command.local +
                                             "': No such file or directory\n",
                                         1);
                    break;
                }
                std::filesystem::create_directories(call.files->kept_files, error);
                const auto copy = call.files->kept_files /
                                  (std::to_string(call.number) + "-" +
                                   std::filesystem::path(command.local).filename().string());
                std::filesystem::copy_file(
                    command.local, copy, std::filesystem::copy_options::overwrite_existing, error);
                if (error)
                    throw ScenarioError("device: cannot keep the pushed jar: " + error.message());
                state["pushed"] = true;
                journal["kept_file"] = copy.string();
                answer = text_answer(command.local + ": 1 file pushed, 0 skipped.\n");
                break;
            }
            case Action::forward:
                forwards[command.scid] = command.port;
                answer = text_answer(command.port + "\n");
                break;
            case Action::forward_remove: {
                std::optional<std::string> found;
                for (const auto& [scid, port] : forwards.items()) {
                    if (port == command.port)
                        found = scid;
                }
                if (!found) {
                    answer = text_answer(
                        {}, "error: listener 'tcp:" + command.port + "' not found\n", 1);
                } else {
                    forwards.erase(*found);
                    answer = text_answer({});
                }
                break;
            }
            default: {
                const bool pushed = state.contains("pushed") && state["pushed"] == true;
                if (!pushed) {
                    answer = text_answer({}, "fake device: no server jar\n", 1);
                } else if (!forwards.contains(command.scid)) {
                    answer = text_answer(
                        {}, "fake device: no forward for scid " + command.scid + "\n", 1);
                } else {
                    const std::string port = forwards[command.scid].get<std::string>();
                    journal["port"] = port;
                    reply.journal_extra["device"] = std::move(journal);
                    reply.respond = [server = device_.stream->server.string(),
                                     scenario = call.files->scenario.string(), port]() -> int {
                        std::fflush(nullptr);
                        std::vector<char*> argv = {const_cast<char*>(server.c_str()),
                                                   const_cast<char*>(scenario.c_str()),
                                                   const_cast<char*>(port.c_str()), nullptr};
                        ::execv(server.c_str(), argv.data());
                        throw ScenarioError("device: cannot run the stream server " + server +
                                            ": " + std::strerror(errno));
                    };
                    return reply;
                }
                break;
            }
        }
        reply.journal_extra["device"] = std::move(journal);
        reply.respond = [answer = std::move(*answer), argv = call.argv] {
            return perform_answer(answer, argv, std::nullopt);
        };
        return reply;
    }

    const DeviceScreen* screen_named(const std::optional<std::string>& name) const {
        if (!name)
            return nullptr;
        const auto found = device_.screens.find(*name);
        return found == device_.screens.end() ? nullptr : &found->second;
    }

    DeviceScenario device_;
};

}  // namespace

std::unique_ptr<Handler> make_device_handler(DeviceScenario device) {
    return std::make_unique<DeviceHandler>(std::move(device));
}

}  // namespace fake_adb
