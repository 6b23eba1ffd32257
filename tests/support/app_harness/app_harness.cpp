// corvane_app_harness: the program's start-up and command dispatcher without the window, for the
// tests that start, kill and restart the application as a process. Never installed.
//
// Standard input, one JSON line each: {"call": name, "args": {...}} dispatches a command; the text
// "close" and "destroyed" play the window's two events through the program's listener; the end
// of input counts as "close". Standard output, one JSON line each: {"reply": value},
// {"rejected": text}, {"unhandled": name}, {"event": name, "payload": value}. The window's
// request_exit(code) ends the harness with that code.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "db/settings.hpp"
#include "lib/application.hpp"
#include "lib/setup.hpp"
#include "lib/shutdown.hpp"
#include "platform/shell_calls.hpp"
#include "platform/shell_dialogs.hpp"
#include "platform/shell_events.hpp"
#include "platform/shell_window.hpp"
#include "support/app_harness/harness_application.hpp"

namespace {

using namespace corvane;

std::mutex output_mutex;

void write_line(const nlohmann::json& line) {
    std::lock_guard<std::mutex> held(output_mutex);
    std::fputs((line.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class HarnessWindow final : public platform::WindowControl {
public:
    void hide() override {}
    void focus() override {}
    bool has_window() const override { return true; }
    void request_exit(int code) override {
        std::lock_guard<std::mutex> held(output_mutex);
        std::fflush(stdout);
        _exit(code);
    }
};

class LineEvents final : public platform::AppEventSink {
public:
    common::Result<void> emit(std::string_view name, const nlohmann::json& payload) override {
        write_line({{"event", std::string(name)}, {"payload", payload}});
        return {};
    }
};

class LineReply final : public platform::ReplyTarget {
public:
    void deliver(common::Result<nlohmann::json> reply) override {
        if (reply)
            write_line({{"reply", *reply}});
        else
            write_line({{"rejected", reply.error()}});
    }
};

}  // namespace

int main() {
    auto app = test::make_harness_application(std::make_shared<HarnessWindow>(),
                                              std::make_shared<LineEvents>());
    auto started = lib::setup_app(app);
    platform::log_scripted_dialogs_switch();
    if (!started) {
        std::fprintf(stderr, "start-up failed: %s\n", started.error().c_str());
        return 101;
    }
    // The automatic detector report would post to the build's service host: never from a test.
    if (app->services.db && !db::set_setting(*app->services.db, "detector_auto_report", false)) {
        std::fprintf(stderr, "cannot switch the automatic reports off\n");
        return 1;
    }
    const auto dispatcher = commands::invoke_handler([app] { return app; });
    lib::ShutdownListener listener([app] { return app; });

    const auto close = [&] {
        if (listener.on_close_requested() == platform::CloseDecision::allow)
            listener.on_destroyed();
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "close") {
            close();
            continue;
        }
        if (line == "destroyed") {
            listener.on_destroyed();
            continue;
        }
        const auto input = nlohmann::json::parse(line, nullptr, false);
        if (!input.is_object() || !input.contains("call") || !input["call"].is_string()) {
            std::fprintf(stderr, "unreadable input line\n");
            continue;
        }
        const std::string name = input["call"].get<std::string>();
        const nlohmann::json args = input.value("args", nlohmann::json::object());
        platform::CommandCall call{
            name, args, platform::ReplySender(name, std::make_shared<LineReply>()), nullptr};
        if (!dispatcher->dispatch(std::move(call)))
            write_line({{"unhandled", name}});
    }
    close();
    // The shutdown thread ends the process through request_exit.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
