/*
 * Plays one Android device behind the adb command line. device_command classifies an argument
 * list, and DeviceHandler::handle combines that command with the fixed scenario and the changeable
 * JSON state to build a Reply. State changes such as a new screen, an unlock or a forward happen
 * while the reply is built; output, waiting and the start of the stream server happen later, when
 * its respond function runs. A call that is not recognised, or that the device does not model
 * while present, is declined with nullopt. The stream calls depend on order: the jar must be
 * pushed and a forward set up before the server will run.
 */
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
    // Asked by either of two dumps, of the windows or of the activities; activity_dump in
    // DeviceCommand tells which one, since their answers differ.
    foreground,
    tap,
    swipe,
    keyevent,
    keyguard,
    uptime,
    pidof,
    ps,
    resolve,
    start,
    monkey,
    force_stop,
    dismiss,
    size,
    // The push of a .jar, recognised only when the scenario has a stream; a .dex push is
    // helper_push and needs none.
    push,
    forward,
    forward_remove,
    stream_server,
    pull,
    helper_push,
    chmod,
    snapshot,
    uiautomator,
    remove,
    stack_list,
    stack_remove,
    density,
    other
};

// The names go into the journal as the "action" of a call, so changing one changes what a reader
// of the journal sees. The switch has no default, which lets a compiler with switch warnings point
// at an Action that was added without a name.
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
        case Action::keyguard:
            return "keyguard";
        case Action::uptime:
            return "uptime";
        case Action::pidof:
            return "pidof";
        case Action::ps:
            return "ps";
        case Action::resolve:
            return "resolve";
        case Action::start:
            return "start";
        case Action::monkey:
            return "monkey";
        case Action::force_stop:
            return "force_stop";
        case Action::dismiss:
            return "dismiss";
        case Action::size:
            return "size";
        case Action::push:
            return "push";
        case Action::forward:
            return "forward";
        case Action::forward_remove:
            return "forward_remove";
        case Action::stream_server:
            return "stream_server";
        case Action::pull:
            return "pull";
        case Action::helper_push:
            return "helper_push";
        case Action::chmod:
            return "chmod";
        case Action::snapshot:
            return "snapshot";
        case Action::uiautomator:
            return "uiautomator";
        case Action::remove:
            return "remove";
        case Action::stack_list:
            return "stack_list";
        case Action::stack_remove:
            return "stack_remove";
        case Action::density:
            return "density";
        case Action::other:
            return "other";
    }
    return "";
}

// The action, the point and activity_dump are filled by position, as in DeviceCommand{Action::tap,
// *x, *y}, so the order of the first four members matters. The later ones are assigned by name and
// keep their defaults for commands that do not use them.
struct DeviceCommand {
    Action action;
    long long x = 0;  // the tap's point; a swipe's start
    long long y = 0;
    bool activity_dump = false;  // the foreground asked as the device link's second query
    long long x_to = 0;          // a swipe's end column
    long long y_to = 0;          // a swipe's end row
    std::string argument{};      // the package or component named, as the device's shell reads it
    bool gles = false;           // a start with "-e unity -force-gles30"
    std::string local{};         // push, pull: the local file
    std::string port{};          // forward, forward_remove: the local port's digits
    std::string scid{};          // forward, stream_server: the session id
    bool points = false;         // a swipe whose start point and end row are integers
};

// The whole text has to be a number: "-5" gives -5, while "12px" stops before the end and gives
// nothing. A leading plus sign or space, an empty text and a value too large for long long are
// refused as well.
std::optional<long long> integer(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// One argument as the device's shell reads it: a single-quoted word loses its quotes (with '\''
// for a quote inside), anything else stays as it is.
std::string shell_word(std::string_view text) {
    // The length test keeps a lone quote, which is both first and last character, from being taken
    // for a quoted word.
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'')
        return std::string(text);
    std::string word;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // The text 'it'\''s' has the inner part it'\''s. At i = 2 the four characters match, one
        // quote is added, and i moves on by 3 here and 1 in the loop to the s, giving it's. Near
        // the end substr returns fewer characters, so the comparison simply fails.
        if (inner.substr(i, 4) == "'\\''") {
            word += '\'';
            i += 3;
        } else {
            word += inner[i];
        }
    }
    return word;
}

// The device command an argument list is, when it is one for this device.
std::optional<DeviceCommand> device_command(const std::vector<std::string>& argv,
                                            const std::string& serial, bool stream) {
    // These views point into argv. What the command keeps is copied into its own strings, so it
    // does not depend on argv afterwards.
    std::vector<std::string_view> args(argv.begin(), argv.end());
    bool for_device = false;
    if (args.size() >= 2 && args[0] == "-s") {
        // A call addressed to a different serial is declined outright, even when the rest of it
        // would match.
        if (args[1] != serial)
            return std::nullopt;
        args.erase(args.begin(), args.begin() + 2);
        for_device = true;
    }
    // A shell or exec-out call without "-s" is taken to be for this device too. Commands like
    // these fall back to Action::other when no pattern fits, while something like a bare "version"
    // gives nullopt and is declined whether or not the device is present.
    for_device = for_device || (!args.empty() && (args[0] == "shell" || args[0] == "exec-out"));
    const std::optional<DeviceCommand> other =
        for_device ? std::optional<DeviceCommand>(DeviceCommand{Action::other}) : std::nullopt;
    using Args = std::vector<std::string_view>;
    // For commands that pass a package or component through the device's shell: the quotes are
    // removed here, so later comparisons with the scenario's package see the plain name.
    const auto named = [](Action action, std::string_view argument, bool gles = false) {
        DeviceCommand command{action};
        command.argument = shell_word(argument);
        command.gles = gles;
        return command;
    };
    if (args == Args{"devices", "-l"})
        return DeviceCommand{Action::devices};
    // Both paths are taken as they stand, without shell_word, because adb receives them as plain
    // arguments and no device shell splits them.
    if (args.size() == 3 && args[0] == "pull") {
        DeviceCommand pull{Action::pull};
        pull.argument = std::string(args[1]);
        pull.local = std::string(args[2]);
        return pull;
    }
    if (args == Args{"exec-out", "screencap", "-p"} ||
        args == Args{"shell", "-T", "screencap", "-p"})
        return DeviceCommand{Action::screencap_png};
    if (args == Args{"exec-out", "screencap | gzip -1"})
        return DeviceCommand{Action::screencap_raw};
    if (args == Args{"shell", "dumpsys", "window"})
        return DeviceCommand{Action::foreground};
    // The UI snapshot helper's round: pushed, made read-only, run, removed.
    if (args.size() == 3 && args[0] == "push" && args[2].starts_with("/data/local/tmp/") &&
        args[2].ends_with(".dex")) {
        DeviceCommand push{Action::helper_push};
        push.local = std::string(args[1]);
        return push;
    }
    // Only the first words are compared here and in the next tests, so the remaining arguments,
    // such as a file mode or path, have no influence on the answer.
    if (args.size() >= 2 && args[0] == "shell" && args[1] == "chmod")
        return DeviceCommand{Action::chmod};
    if (args.size() >= 2 && args[0] == "exec-out" && args[1] == "env")
        return DeviceCommand{Action::snapshot};
    if (args.size() >= 2 && args[0] == "shell" && args[1] == "uiautomator")
        return DeviceCommand{Action::uiautomator};
    if (args.size() >= 2 && args[0] == "shell" && args[1] == "rm")
        return DeviceCommand{Action::remove};
    if (args == Args{"shell", "am", "stack", "list"})
        return DeviceCommand{Action::stack_list};
    if (args.size() == 5 &&
        Args(args.begin(), args.begin() + 4) == Args{"shell", "am", "stack", "remove"}) {
        // A stack id that is not an integer makes the call an unknown one instead of a removal
        // that succeeds.
        if (integer(args[4]))
            return DeviceCommand{Action::stack_remove};
        return other;
    }
    if (args == Args{"shell", "wm", "density"})
        return DeviceCommand{Action::density};
    if (args == Args{"shell", "dumpsys", "activity", "activities"})
        return DeviceCommand{Action::foreground, 0, 0, true};
    // Without a stream in the scenario these calls are not recognised and end as Action::other or
    // nullopt. That keeps the four stream actions from reaching stream_reply when there is no
    // stream section to read.
    if (stream) {
        if (args.size() == 3 && args[0] == "push" && args[2].starts_with("/data/local/tmp/") &&
            args[2].ends_with(".jar")) {
            DeviceCommand push{Action::push};
            push.local = std::string(args[1]);
            return push;
        }
        if (args.size() == 3 && args[0] == "forward" && args[1].starts_with("tcp:") &&
            args[2].starts_with("localabstract:scrcpy_")) {
            DeviceCommand forward{Action::forward};
            forward.port = std::string(args[1].substr(4));
            // "localabstract:scrcpy_" is 14 + 7 = 21 characters long, and the session id is what
            // follows it. With "localabstract:scrcpy_1a2b" the scid is "1a2b", which must equal
            // the value of the server's "scid=" argument later.
            forward.scid = std::string(args[2].substr(21));
            return forward;
        }
        if (args.size() == 3 && args[0] == "forward" && args[1] == "--remove" &&
            args[2].starts_with("tcp:")) {
            DeviceCommand remove{Action::forward_remove};
            remove.port = std::string(args[2].substr(4));
            return remove;
        }
        if (args.size() >= 3 && args[0] == "shell" && args[1].starts_with("CLASSPATH=") &&
            args[2] == "app_process") {
            DeviceCommand server{Action::stream_server};
            // The options can come in any order, so all arguments are searched. If "scid=" occurs
            // twice the last one counts, and without it the scid stays empty.
            for (const auto arg : args) {
                if (arg.starts_with("scid="))
                    server.scid = std::string(arg.substr(5));
            }
            return server;
        }
    }
    if (args == Args{"shell", "dumpsys", "window", "policy"})
        return DeviceCommand{Action::keyguard};
    if (args == Args{"shell", "cat", "/proc/uptime"})
        return DeviceCommand{Action::uptime};
    if (args == Args{"shell", "ps", "-A"} || args == Args{"shell", "ps"})
        return DeviceCommand{Action::ps};
    if (args == Args{"shell", "wm", "dismiss-keyguard"})
        return DeviceCommand{Action::dismiss};
    if (args == Args{"shell", "wm", "size"})
        return DeviceCommand{Action::size};
    if (args.size() == 3 && args[0] == "shell" && args[1] == "pidof")
        return named(Action::pidof, args[2]);
    if (args.size() == 10 &&
        Args(args.begin(), args.begin() + 9) == Args{"shell", "cmd", "package", "resolve-activity",
                                                     "--brief", "-a", "android.intent.action.MAIN",
                                                     "-c", "android.intent.category.LAUNCHER"}) {
        return named(Action::resolve, args[9]);
    }
    if (args.size() == 5 &&
        Args(args.begin(), args.begin() + 4) == Args{"shell", "am", "start", "-n"})
        return named(Action::start, args[4]);
    // The same start with three more words at the end. The exact length in each pattern keeps the
    // two apart, and any other set of extras matches neither.
    if (args.size() == 8 &&
        Args(args.begin(), args.begin() + 4) == Args{"shell", "am", "start", "-n"} &&
        Args(args.begin() + 5, args.end()) == Args{"-e", "unity", "-force-gles30"}) {
        return named(Action::start, args[4], true);
    }
    if (args.size() == 7 && args[0] == "shell" && args[1] == "monkey" && args[2] == "-p" &&
        Args(args.begin() + 4, args.end()) == Args{"-c", "android.intent.category.LAUNCHER", "1"}) {
        return named(Action::monkey, args[3]);
    }
    if (args.size() == 4 &&
        Args(args.begin(), args.begin() + 3) == Args{"shell", "am", "force-stop"})
        return named(Action::force_stop, args[3]);
    if (args.size() >= 3 && args[0] == "shell" && args[1] == "input") {
        if (args[2] == "tap" && args.size() == 5) {
            const auto x = integer(args[3]);
            const auto y = integer(args[4]);
            // Both coordinates must be whole numbers, otherwise the call counts as unknown and no
            // tap is simulated.
            if (x && y)
                return DeviceCommand{Action::tap, *x, *y};
            return other;
        }
        if (args[2] == "swipe") {
            DeviceCommand swipe{Action::swipe};
            // The rows are stored even when the columns cannot be read, because the unlock gesture
            // looks at the rows alone. Matching against the scenario's swipes also needs the start
            // column, which is what points records. For "input swipe 360 1000 360 300" the row
            // goes from 1000 to 300 and points is true; an unreadable end column is replaced by
            // the start column.
            if (args.size() >= 7) {
                const auto x_from = integer(args[3]);
                const auto y_from = integer(args[4]);
                const auto x_to = integer(args[5]);
                const auto y_to = integer(args[6]);
                if (y_from && y_to) {
                    swipe.y = *y_from;
                    swipe.y_to = *y_to;
                }
                if (x_from && y_from && y_to) {
                    swipe.x = *x_from;
                    swipe.x_to = x_to ? *x_to : *x_from;
                    swipe.points = true;
                }
            }
            // A swipe with too few arguments is still a swipe: its coordinates stay 0 and points
            // stays false, so it is answered but moves nothing by itself.
            return swipe;
        }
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

// Only the path is stored. The file is read when the answer is performed, so a missing one is
// reported then and not here.
Answer file_answer(const std::filesystem::path& file) {
    Answer answer;
    answer.out = ByteSource::of_file(file);
    return answer;
}

// A member of the state's device section, or its start value from the scenario.
bool state_flag(const nlohmann::json& state, const char* key, bool start) {
    // A value of another type is ignored like a missing one, so "locked": "yes" in the state
    // leaves the scenario's start value in force.
    return state.contains(key) && state[key].is_boolean() ? state[key].get<bool>() : start;
}

std::string state_mode(const nlohmann::json& state, const char* key, const std::string& start) {
    return state.contains(key) && state[key].is_string() ? state[key].get<std::string>() : start;
}

std::string uptime_text(double seconds) {
    char text[64];
    // The layout follows /proc/uptime, which holds two numbers: the uptime and the idle time. Here
    // the second is a constant, so 12.5 seconds gives "12.50 1000.00".
    std::snprintf(text, sizeof text, "%.2f 1000.00\n", seconds);
    return text;
}

// Keeps the scenario unchanged in device_ and puts whatever varies between calls into the JSON
// state. The scenario supplies the start value for as long as the state has no entry of its own,
// which is why the lookups go through current_screen, state_flag and state_mode instead of reading
// device_ directly.
class DeviceHandler final : public Handler {
public:
    explicit DeviceHandler(DeviceScenario device) : device_(std::move(device)) {}

    std::string state_section() const override { return "device"; }

    std::optional<Reply> handle(const Call& call, nlohmann::json& state) override {
        // The presence of a stream section decides whether the stream patterns are tried at all.
        const auto command = device_command(call.argv, device_.serial, device_.stream.has_value());
        if (!command)
            return std::nullopt;
        // The state may not be an object yet, for instance null before anything was stored; the
        // member accesses below need one.
        if (!state.is_object())
            state = nlohmann::json::object();
        // Only an explicit false makes the device absent. A missing entry, or a value of another
        // kind, counts as present.
        const bool present = !state.contains("present") || state["present"] != false;
        // An unmodelled command is declined while the device is there, but must go on when it is
        // absent so that it gets the same "no devices" error as the rest.
        if (command->action == Action::other && present)
            return std::nullopt;
        // Declining here is what allows present_answer to read the width and height without
        // testing them, since both look at the same current screen.
        if (command->action == Action::size && present && !size_known(state))
            return std::nullopt;
        // A working copy of the name. show changes it together with state["screen"], so code that
        // runs after a move sees the new screen.
        std::optional<std::string> screen = current_screen(state);
        const bool locked = state_flag(state, "locked", device_.locked);

        Reply reply;
        reply.rule = "device";
        // While locked, captures and the journal show the lock screen (when there is one).
        const std::optional<std::string> shown_name =
            locked && device_.lock_screen ? device_.lock_screen : screen;
        nlohmann::json journal = {{"action", action_name(command->action)},
                                  {"screen", present && shown_name ? nlohmann::json(*shown_name)
                                                                   : nlohmann::json(nullptr)}};
        if (command->gles)
            journal["gles"] = true;
        std::optional<Answer> answer;
        std::optional<std::string> fault;
        if (command->action == Action::devices) {
            // This command is answered even when the device is absent: its own line is then left
            // out, while the further devices are still listed and the exit code is 0.
            std::string list = "List of devices attached\n";
            if (present)
                list += device_.serial +
                        "\tdevice product:sim model:Simulated_Device device:sim transport_id:1\n";
            list += further_devices(state);
            answer = text_answer(list + "\n");
        } else if (!present) {
            // A tap or swipe always records a "to", here null because no screen can be reached.
            if (command->action == Action::tap || command->action == Action::swipe)
                journal["to"] = nullptr;
            answer = text_answer({}, "error: no devices/emulators found\n", 1);
        } else if (is_stream_call(command->action)) {
            // Handled apart because the reply may replace the process instead of printing an
            // answer, so stream_reply fills in the journal and respond itself.
            return stream_reply(*command, call, state, std::move(reply), std::move(journal));
        } else {
            answer = present_answer(*command, state, screen, shown_name, locked, journal, fault);
            // The rules run after the command's own effect, so a rule limited to a screen is
            // compared with the screen the command has just moved to. The answer's content is
            // already chosen by then and does not change. A fault leaves answer empty and skips
            // the rules.
            if (answer && apply_command_rules(call.argv, state, screen))
                journal["to"] = *screen;
        }
        reply.journal_extra["device"] = std::move(journal);
        if (fault) {
            // Thrown when the reply is carried out and not here, so that handle still returns a
            // reply with its journal entry. The text is copied because the local variable is gone
            // by then.
            reply.respond = [text = *fault]() -> int { throw ScenarioError(text); };
        } else {
            // Without a fault present_answer has always returned an answer, so the dereference
            // holds. The answer and argv are stored in the function because it runs after handle
            // has returned.
            reply.respond = [answer = std::move(*answer), argv = call.argv] {
                return perform_answer(answer, argv, std::nullopt);
            };
        }
        return reply;
    }

private:
    static bool is_stream_call(Action action) {
        return action == Action::push || action == Action::forward ||
               action == Action::forward_remove || action == Action::stream_server;
    }

    // The stream server's calls: the jar, the forwards (scid -> port in the state) and the
    // server itself, which the call becomes by exec so that the client's kill reaches it.
    Reply stream_reply(const DeviceCommand& command, const Call& call, nlohmann::json& state,
                       Reply reply, nlohmann::json journal) {
        // Looking the key up creates it when missing, as null, and the next test turns it into an
        // empty object that can be searched and filled.
        auto& forwards = state["forwards"];
        if (!forwards.is_object())
            forwards = nlohmann::json::object();
        std::optional<Answer> answer;
        switch (command.action) {
            case Action::push: {
                std::error_code error;
                // A jar that does not exist is an ordinary adb failure with exit code 1 and leaves
                // "pushed" unset. A copy that fails further down is a problem of the test setup
                // and throws instead.
                if (!std::filesystem::is_regular_file(command.local, error)) {
                    answer = text_answer({},
                                         "adb: error: cannot stat '" + command.local +
                                             "': No such file or directory\n",
                                         1);
                    break;
                }
                std::filesystem::create_directories(call.files->kept_files, error);
                // Named like the copies of kept_file_path: call 4 pushing "scrcpy-server.jar"
                // gives "4-scrcpy-server.jar". The copy is made at once, while the reply is being
                // built, and its path goes into the journal.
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
                // One port per session id: a second forward for the same scid replaces the first.
                forwards[command.scid] = command.port;
                answer = text_answer(command.port + "\n");
                break;
            case Action::forward_remove: {
                // The map is keyed by scid but the command names a port, so the entries have to be
                // searched. Erasing waits until after the loop because it would invalidate the
                // iterator in use. If two sessions share the port, the last one visited is
                // removed.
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
            // The stream server. It is refused with exit code 1 until a jar was pushed and a
            // forward exists for its scid; the port stored with that forward is the one the server
            // program is given.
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
                    // The strings are owned by the function, so the pointers in argv stay valid up
                    // to execv.
                    reply.respond = [server = device_.stream->server.string(),
                                     scenario = call.files->scenario.string(), port]() -> int {
                        // execv discards the process image together with any stdio output still in
                        // its buffers, so they are written out first.
                        std::fflush(nullptr);
                        // execv expects pointers to non-const characters and a null pointer at the
                        // end, hence the casts and the last element.
                        std::vector<char*> argv = {const_cast<char*>(server.c_str()),
                                                   const_cast<char*>(scenario.c_str()),
                                                   const_cast<char*>(port.c_str()), nullptr};
                        ::execv(server.c_str(), argv.data());
                        // Reached only when execv failed, since on success it does not return;
                        // errno still holds the reason.
                        throw ScenarioError("device: cannot run the stream server " + server +
                                            ": " + std::strerror(errno));
                    };
                    // Leaves directly because journal has been moved away and answer is empty
                    // here, while the code after the switch uses both.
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

    // The first command rule for this screen and these arguments (after "-s SERIAL") moves the
    // screen; whether one did.
    bool apply_command_rules(const std::vector<std::string>& argv, nlohmann::json& state,
                             std::optional<std::string>& screen) const {
        // Rules are written without the serial, so it is dropped from a copy. Whether it is the
        // right serial was settled by device_command.
        std::vector<std::string> args = argv;
        if (args.size() >= 2 && args[0] == "-s")
            args.erase(args.begin(), args.begin() + 2);
        for (const auto& rule : device_.commands) {
            // A rule without "on" applies on every screen, and the first match ends the search, so
            // the order in the scenario decides between overlapping rules.
            if ((!rule.on || rule.on == screen) && rule.argv.matches(args)) {
                show(state, screen, rule.to);
                return true;
            }
        }
        return false;
    }

    // The lines of the devices the test attached beside this one, transport ids from 2.
    static std::string further_devices(const nlohmann::json& state) {
        std::string lines;
        if (!state.contains("devices") || !state["devices"].is_array())
            return lines;
        // Number 1 belongs to the simulated device itself and is not reused even while that device
        // is absent.
        int transport = 2;
        for (const auto& device : state["devices"]) {
            // An entry without "state" is listed as "device", adb's word for a device that is
            // ready; a test can give another, such as "offline" or "unauthorized".
            lines += device.value("serial", "") + "\t" + device.value("state", "device") +
                     " product:sim model:Simulated_Device device:sim transport_id:" +
                     std::to_string(transport++) + "\n";
        }
        return lines;
    }

    // A pull of a device file: its bytes written to the local path, after the state's delay.
    static Answer pull_answer(const DeviceCommand& command, const nlohmann::json& state) {
        const std::string& source = command.argument;
        // The state's "files" object maps a device path to an entry with "file", the local source
        // of the bytes, and optionally "denied". A path without an entry, or with one that is not
        // an object, is answered as a missing file.
        const nlohmann::json* file = nullptr;
        if (state.contains("files") && state["files"].is_object() &&
            state["files"].contains(source))
            file = &state["files"][source];
        Answer answer;
        if (file == nullptr || !file->is_object()) {
            answer = text_answer({},
                                 "adb: error: failed to stat remote object '" + source +
                                     "': No such file or directory\n",
                                 1);
        } else if (file->value("denied", false)) {
            answer = text_answer({},
                                 "adb: error: failed to copy '" + source + "' to '" +
                                     command.local + "': remote open failed: Permission denied\n",
                                 1);
        } else {
            const std::filesystem::path bytes = file->value("file", "");
            std::error_code error;
            // The size is needed for the message and also proves that the source exists. A missing
            // source is an error in the test's setup, so it throws instead of imitating an adb
            // failure.
            const auto size = std::filesystem::file_size(bytes, error);
            if (error)
                throw ScenarioError("device: the file of " + source +
                                    " is missing: " + error.message());
            answer = text_answer(source + ": 1 file pulled, 0 skipped. (" + std::to_string(size) +
                                 " bytes in 0.001s)\n");
            // -1 names the last argument, which is the local path because a pull is recognised
            // only with exactly two paths. perform_answer writes the bytes there.
            answer.write_file = FileWrite{-1, ByteSource::of_file(bytes)};
        }
        // Applies to failed pulls as well. perform_answer waits before it writes, so the local
        // file is not written until the delay is over.
        if (state.contains("pull_delay_ms") && state["pull_delay_ms"].is_number_integer())
            answer.delay_ms = state["pull_delay_ms"].get<int>();
        return answer;
    }

    std::optional<std::string> current_screen(const nlohmann::json& state) const {
        // A missing entry and a null one differ: the first means nothing has moved yet and gives
        // the start screen, the second says that there is no current screen.
        if (!state.contains("screen"))
            return device_.start;
        return state["screen"].is_string()
                   ? std::optional<std::string>(state["screen"].get<std::string>())
                   : std::nullopt;
    }

    bool size_known(const nlohmann::json& state) const {
        // False when there is no screen, when its name is unknown to the scenario, or when either
        // dimension is missing.
        const DeviceScreen* shown = screen_named(current_screen(state));
        return shown != nullptr && shown->width && shown->height;
    }

    // Moves to `name` when the scenario names a screen for it.
    static void show(nlohmann::json& state, std::optional<std::string>& screen,
                     const std::optional<std::string>& name) {
        if (!name)
            return;
        // Both copies change together: the state for later calls, and the local name for the rest
        // of this one.
        screen = name;
        state["screen"] = *name;
    }

    // The game's start by am start or the monkey, as the scenario's launch mode has it.
    std::optional<Answer> start_game(const DeviceCommand& command, nlohmann::json& state,
                                     std::optional<std::string>& screen) const {
        const std::string& package = device_.app.package;
        const std::string component = package + "/" + device_.app.activity;
        const bool monkey = command.action == Action::monkey;
        // The monkey is given a bare package and am start a full component, so each is compared
        // with its own form, such as "com.example.game" against "com.example.game/.Main". A wrong
        // name fails in the same way as the launch mode "fails" and changes no state.
        if ((monkey ? command.argument != package : command.argument != component) ||
            state_mode(state, "launch", device_.launch) == "fails") {
            if (monkey)
                return text_answer({}, "** No activities found to run, monkey aborted.\n", 252);
            // Exits with 0 although nothing was started, so the caller can learn of the failure
            // only from the text, unlike the monkey's exit code 252.
            return text_answer("Starting: Intent { cmp=" + command.argument +
                               " }\nError: Activity not started, unable to resolve Intent\n");
        }
        // A mode other than "runs" and "fails" reports a normal start but leaves the game not
        // running and goes to the home screen, so a caller that trusts the output alone would be
        // misled.
        const bool runs = state_mode(state, "launch", device_.launch) == "runs";
        state["running"] = runs;
        show(state, screen, runs ? device_.app.launch_screen : device_.app.home_screen);
        if (monkey)
            return text_answer("  bash arg: -p\n  bash arg: " + package +
                               "\nEvents injected: 1\n## Network stats: elapsed time=12ms\n");
        return text_answer("Starting: Intent { cmp=" + component + " }\n");
    }

    std::optional<Answer> present_answer(const DeviceCommand& command, nlohmann::json& state,
                                         std::optional<std::string>& screen,
                                         const std::optional<std::string>& shown_name, bool locked,
                                         nlohmann::json& journal,
                                         std::optional<std::string>& fault) const {
        const std::string& package = device_.app.package;
        // Read once before the switch, so a case that changes the state still works with the
        // values from before the command.
        const bool running = state_flag(state, "running", device_.running);
        const std::string keyguard = state_mode(state, "keyguard", device_.keyguard);
        switch (command.action) {
            case Action::screencap_png:
            case Action::screencap_raw: {
                // Uses the name that is visible, so a locked device with a lock screen yields that
                // image and not the screen behind it. With no image to give, fault is set and
                // nullopt returned; this is the one case here that returns no answer.
                const DeviceScreen* shown = screen_named(shown_name);
                if (shown == nullptr) {
                    fault = shown_name ? "device: the current screen \"" + *shown_name +
                                             "\" is not in the scenario"
                                       : std::string("device: no screen to capture (no \"start\")");
                    return std::nullopt;
                }
                if (command.action == Action::screencap_png)
                    return file_answer(shown->png);
                // Only the raw form can be made to fail, which leaves the PNG form working for the
                // same screen.
                if (device_.raw_capture_fails)
                    return text_answer({}, "/system/bin/sh: gzip: not found\n", 1);
                return file_answer(shown->raw);
            }
            case Action::foreground: {
                // Looks at the screen behind the lock, not the visible one. A screen can name its
                // own package in front, otherwise the device's general one is used.
                const DeviceScreen* shown = screen_named(screen);
                const std::string in_front =
                    shown != nullptr && shown->foreground ? *shown->foreground : device_.foreground;
                // Each dump in the form a device prints it, so either query of the device
                // link finds the package.
                const std::string activity = in_front + "/" + in_front + ".MainActivity";
                // Tested before the lock, so on a locked device the activity dump still names the
                // app while the window dump reports the notification shade.
                if (command.activity_dump)
                    return text_answer("  mResumedActivity: ActivityRecord{5f1d2c u0 " + activity +
                                       " t12}\n");
                if (locked)
                    return text_answer(
                        "  mCurrentFocus=Window{7a1 u0 NotificationShade}\n"
                        "  mShowingLockscreen=true\n");
                return text_answer("  mCurrentFocus=Window{5f1d2c u0 " + activity + "}\n");
            }
            case Action::keyguard:
                return text_answer(std::string("    isKeyguardShowing=") +
                                   (locked ? "true" : "false") + "\n");
            case Action::uptime:
                return text_answer(uptime_text(device_.uptime));
            case Action::pidof:
                if (running && command.argument == package)
                    return text_answer(std::to_string(device_.app.pid) + "\n");
                // No output and exit code 1, as pidof does when it finds no process.
                return text_answer({}, {}, 1);
            case Action::ps: {
                std::string table =
                    "USER           PID  PPID     VSZ    RSS WCHAN            ADDR S NAME\n"
                    "root             1     0 10882140  4120 0                   0 S init\n"
                    "u0_a45        1820   612 15623408 182344 0                  0 S "
                    "com.android.launcher3\n";
                // The game has a row only while it runs, with the same pid that pidof gives, so
                // both queries agree.
                if (running)
                    table += "u0_a123       " + std::to_string(device_.app.pid) +
                             "   612 16734020 402112 0                  0 S " + package + "\n";
                return text_answer(table);
            }
            case Action::resolve:
                if (command.argument != package)
                    return text_answer("No activity found\n");
                return text_answer(
                    "priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\n" +
                    package + "/" + device_.app.activity + "\n");
            case Action::start:
            case Action::monkey:
                return start_game(command, state, screen);
            case Action::force_stop:
                // Stopping another package changes nothing, yet the answer is the same silent
                // success.
                if (command.argument == package) {
                    state["running"] = false;
                    show(state, screen, device_.app.home_screen);
                }
                return text_answer({});
            case Action::dismiss:
                // In the other keyguard modes the command also reports success, but the device
                // stays locked; a later keyguard query shows the difference.
                if (locked && keyguard == "dismisses")
                    state["locked"] = false;
                return text_answer({});
            case Action::size: {
                // The pointer and both dimensions exist here because handle declines the call when
                // size_known is false.
                const DeviceScreen* shown = screen_named(screen);
                return text_answer("Physical size: " + std::to_string(*shown->width) + "x" +
                                   std::to_string(*shown->height) + "\n");
            }
            case Action::tap:
                // A tap on the lock screen reaches nothing behind it.
                if (!locked) {
                    // The first tap rule that applies wins, so the scenario's order decides where
                    // areas overlap.
                    for (const auto& tap : device_.taps) {
                        if (tap.applies(screen, command.x, command.y)) {
                            show(state, screen, tap.to);
                            break;
                        }
                    }
                }
                // Written even when nothing moved; "to" then repeats the current screen, and on a
                // locked device it names the one behind the lock.
                journal["to"] = screen ? nlohmann::json(*screen) : nlohmann::json(nullptr);
                return text_answer({});
            case Action::swipe:
                if (locked) {
                    // A drag up on the lock screen is the unlock gesture; nothing behind moves.
                    if (keyguard == "needs_swipe" && command.y_to < command.y)
                        state["locked"] = false;
                } else if (command.points) {
                    for (const auto& swipe : device_.swipes) {
                        if (swipe.applies(screen, command.x, command.y, command.x_to,
                                          command.y_to)) {
                            show(state, screen, swipe.start.to);
                            break;
                        }
                    }
                }
                journal["to"] = screen ? nlohmann::json(*screen) : nlohmann::json(nullptr);
                return text_answer({});
            case Action::pull:
                return pull_answer(command, state);
            case Action::helper_push:
                return text_answer(command.local + ": 1 file pushed, 0 skipped.\n");
            case Action::snapshot: {
                // Follows the visible screen like the captures do, so while the lock screen is
                // shown its hierarchy is given, or the error if it has none.
                const DeviceScreen* shown = screen_named(shown_name);
                if (shown != nullptr && shown->hierarchy)
                    return file_answer(*shown->hierarchy);
                return text_answer({},
                                   "Exception in thread \"main\" java.lang.IllegalStateException: "
                                   "no accessibility root\n",
                                   1);
            }
            case Action::uiautomator:
                // This dump fails on every screen, with its message on stdout and exit code 1,
                // even where the snapshot above succeeds.
                return text_answer("ERROR: null root node returned by UiTestAutomationBridge.\n",
                                   {}, 1);
            case Action::stack_list: {
                const DeviceScreen* shown = screen_named(screen);
                return text_answer(shown != nullptr ? shown->stack_list : std::string());
            }
            case Action::density:
                return text_answer("Physical density: 420\n");
            // The first four cases succeed silently and change nothing themselves, though a
            // command rule may still move the screen afterwards. The others are dealt with in
            // handle before this switch and are listed so that it names every Action.
            case Action::chmod:
            case Action::remove:
            case Action::stack_remove:
            case Action::keyevent:
            case Action::devices:
            case Action::push:
            case Action::forward:
            case Action::forward_remove:
            case Action::stream_server:
            case Action::other:
                return text_answer({});
        }
        return text_answer({});
    }

    // Gives null both for no name and for a name the scenario does not define. The pointer leads
    // into device_, so it is valid only as long as this handler.
    const DeviceScreen* screen_named(const std::optional<std::string>& name) const {
        if (!name)
            return nullptr;
        const auto found = device_.screens.find(*name);
        return found == device_.screens.end() ? nullptr : &found->second;
    }

    DeviceScenario device_;
};

}  // namespace

// The class is local to this source file, so this function is how other code obtains the handler;
// the caller owns it and sees only the Handler interface.
std::unique_ptr<Handler> make_device_handler(DeviceScenario device) {
    return std::make_unique<DeviceHandler>(std::move(device));
}

}  // namespace fake_adb
