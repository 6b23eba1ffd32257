// The page bridge without a window: IpcServer with the http road on over the fixture pages (or,
// with
// `--assets program`, the program's own front-end table) and the test dispatcher, which leaves each
// `--decline NAME` unhandled. Prints one JSON line
// {"port","secret","init_script"} (init_script: page_api.js with its launch values, for a browser's
// init script), then serves until its stdin ends.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "corvane_embedded_assets.hpp"
#include "json/value.hpp"
#ifdef CORVANE_SHELL_BENCH_ASSETS
#include "corvane_shell_bench_assets.hpp"
#endif
#include "shell/ipc_server.hpp"
#include "support/shell/test_context.hpp"
#include "support/shell/test_dispatcher.hpp"

int main(int argc, char** argv) {
    using namespace corvane;
    const app_context::AssetTable* assets = nullptr;
    std::vector<std::string> declined;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--assets" && i + 1 < argc && std::string_view(argv[i + 1]) == "program") {
            assets = &embedded_assets();
            ++i;
        } else if (arg == "--decline" && i + 1 < argc) {
            declined.emplace_back(argv[++i]);
        } else {
            std::cerr << "usage: shell_test_server [--assets program] [--decline NAME]...\n";
            return 2;
        }
    }
    auto dispatcher = std::make_shared<shell_test::TestDispatcher>();
    dispatcher->decline(std::move(declined));
    shell::IpcServerOptions options;
#ifdef CORVANE_SHELL_BENCH_ASSETS
    if (assets == nullptr)
        assets = &shell_bench_assets();
#endif
    options.context = shell_test::make_test_context(assets);
    options.dispatcher = dispatcher;
    options.http_assets = true;
    options.calls_released = true;
    auto server = shell::IpcServer::start(options);
    if (!server) {
        std::cerr << server.error() << "\n";
        return 1;
    }
    shell::IpcServer* bridge = server->get();
    dispatcher->set_event_sink(bridge->event_sink());
    dispatcher->set_drop_hook([bridge] { bridge->close_connections(); });

    // The secret sits in the script; the test reads it from there for its raw WebSocket cases.
    const std::string& script = bridge->page_api_script();
    std::string secret;
    if (auto at = script.find("\"secret\":\""); at != std::string::npos)
        secret = script.substr(at + 10, 64);
    nlohmann::json ready = {{"port", bridge->port()}, {"secret", secret}, {"init_script", script}};
    std::cout << json::to_compact_text(ready) << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
    }
    bridge->stop();
    return 0;
}
