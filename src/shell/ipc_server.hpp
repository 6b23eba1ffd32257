#pragma once
// The loopback page bridge: one HTTP and WebSocket listener on 127.0.0.1 at a port picked per
// launch. The page's script (page_api.js, filled with the launch values) opens
// ws://127.0.0.1:{port}/ipc; every call is checked against the context's permissions and handed to
// the dispatcher on the one thread "ipc-dispatch", in arrival order; sockets run on "ipc-io". With
// `http_assets` on, the same listener also serves the front-end from the context's asset table.
//
// It stands in for a web-view shell's own page API, and a loopback port is open to every local
// process: so an upgrade needs Host 127.0.0.1:{port}, an allowed origin and the launch secret as a
// subprotocol (each refusal a 403 and one WARN), and the sockets are close-on-exec, so the web
// view's processes never hold the port. The frames are shell/ipc_wire.hpp's; the caps are below and
// in http_session.hpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_context/app_context.hpp"
#include "common/result.hpp"
#include "platform/shell_calls.hpp"
#include "platform/shell_events.hpp"

namespace corvane::shell {

// The largest arguments of one call: base64 of 192 MiB of share images, plus room.
inline constexpr std::uint64_t kMaxCallArgumentBytes = std::uint64_t{272} << 20;
// A page connection's socket is not read while this many of its calls wait for their replies, or
// while the frames of its calls in flight and their replies not yet written reach
// kMaxCallBytesInFlight: a page that sends faster than its calls are answered waits in TCP.
inline constexpr std::size_t kMaxCallsInFlight = 64;
inline constexpr std::uint64_t kMaxCallBytesInFlight = std::uint64_t{4} << 20;
// Past this much queued toward one page connection, that connection is closed.
inline constexpr std::uint64_t kMaxQueuedBytes = std::uint64_t{256} << 20;
// The WebSocket subprotocols: the version, and the launch secret as "corvane.secret.{hex}".
inline constexpr const char* kIpcProtocol = "corvane.v1";
inline constexpr const char* kIpcSecretProtocolPrefix = "corvane.secret.";
// The origin of the scheme road's page.
inline constexpr const char* kSchemeOrigin = "corvane://localhost";

struct IpcServerOptions {
    std::shared_ptr<const app_context::AppContext> context;
    std::shared_ptr<platform::CommandDispatcher> dispatcher;  // null: "Command {name} not found"
    bool http_assets = false;
    // False: calls wait (in order) until release_calls(); the shell releases them once its setup
    // hook returned.
    bool calls_released = false;
};

class IpcServer {
public:
    // Binds 127.0.0.1 at a free port, makes the secret and starts "ipc-io" and "ipc-dispatch".
    static common::Result<std::unique_ptr<IpcServer>> start(IpcServerOptions options);

    virtual ~IpcServer() = default;

    virtual std::uint16_t port() const = 0;
    // "corvane://localhost", and "http://127.0.0.1:{port}" when the http road is on.
    virtual std::vector<std::string> allowed_origins() const = 0;
    // page_api.js with the port, secret, origins and cap written in: the text of the one
    // document-start user script. The secret is nowhere else outside the server.
    virtual const std::string& page_api_script() const = 0;

    // Lets waiting and later calls through to the dispatcher.
    virtual void release_calls() = 0;

    // The sink of application events; it outlives the server and says "The shell has stopped"
    // once stop() ran.
    virtual std::shared_ptr<platform::AppEventSink> event_sink() const = 0;

    // Closes every page connection now (the page reconnects). For tests of a dropped connection.
    virtual void close_connections() = 0;

    // Closes the listener and every connection and joins both threads, then waits for the threads
    // that still hold a connection (a reply, a channel's send, an event) and refuses them later: a
    // connection must not outlive the io context that owns its socket. Idempotent; the destructor
    // calls it.
    virtual void stop() = 0;
};

}  // namespace corvane::shell
