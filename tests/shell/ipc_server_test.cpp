// The page bridge with a raw C++ peer: who may connect, how calls, events and channels travel, and
// the caps.
#include "shell/ipc_server.hpp"

#include "shell/http_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "app_context/permissions.hpp"
#include "common/log_capture.hpp"
#include "json/value.hpp"
#include "support/piped_child.hpp"
#include "support/shell/ipc_test_client.hpp"
#include "support/shell/test_context.hpp"
#include "support/shell/test_dispatcher.hpp"
#include "test_paths.hpp"

namespace corvane::shell {
namespace {

using shell_test::IpcTestClient;
using shell_test::TestDispatcher;
using shell_test::UpgradeRequest;

// The log target under which the tests look for the server's warnings.
constexpr const char* kTarget = "app_lib::shell";

// Starts a server for each test that asks for one and takes the secret out of the page script, as
// a page would get it. The shared helpers then connect with that secret, and the log is captured
// throughout so that refusals can be counted and the secret searched for.
class IpcServerTest : public ::testing::Test {
protected:
    void start(bool http_assets = false, bool released = true,
               std::shared_ptr<platform::CommandDispatcher> dispatcher = nullptr,
               bool with_dispatcher = true) {
        IpcServerOptions options;
        options.context = shell_test::make_test_context();
        // Three choices: no dispatcher at all, the one given by the test, or the fixture's own
        // when none is given.
        options.dispatcher = with_dispatcher ? (dispatcher ? dispatcher : dispatcher_) : nullptr;
        options.http_assets = http_assets;
        options.calls_released = released;
        auto started = IpcServer::start(options);
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(*started);
        // The fixture's dispatcher is wired up even when the test supplies another one, which does
        // no harm since it then receives no calls.
        dispatcher_->set_event_sink(server_->event_sink());
        dispatcher_->set_drop_hook([this] { server_->close_connections(); });
        const std::string& script = server_->page_api_script();
        auto at = script.find("\"secret\":\"");
        ASSERT_NE(at, std::string::npos);
        // The searched text is ten characters long, so the secret starts at + 10 and runs for its
        // 64 digits.
        secret_ = script.substr(at + 10, 64);
    }

    void TearDown() override {
        // Stopping comes before the log check, so that lines written during the shutdown are
        // searched as well.
        if (server_)
            server_->stop();
        // The secret must not show up in any log line of any test, refused connections included.
        for (const auto& line : capture_.lines())
            EXPECT_EQ(line.message.find(secret_), std::string::npos) << line.message;
    }

    // Gives null after recording the failure, so each test asserts on the result before using it.
    std::unique_ptr<IpcTestClient> client() {
        auto connected = IpcTestClient::connect(server_->port(), secret_);
        EXPECT_TRUE(connected) << (connected ? "" : connected.error());
        return connected ? std::move(*connected) : nullptr;
    }

    std::string upgrade(const UpgradeRequest& request) {
        return shell_test::raw_http_exchange(
            server_->port(), shell_test::upgrade_request_text(server_->port(), secret_, request));
    }

    // Members are destroyed in reverse order: the server goes before the dispatcher, and the log
    // capture goes last.
    common::LogCapture capture_;
    std::shared_ptr<TestDispatcher> dispatcher_ = std::make_shared<TestDispatcher>();
    std::unique_ptr<IpcServer> server_;
    std::string secret_;
};

std::string status_line(const std::string& head) {
    // Without a line break find gives npos and the whole text is returned, so a connection closed
    // with no reply yields an empty line.
    return head.substr(0, head.find("\r\n"));
}

TEST_F(IpcServerTest, TheSecretIs64HexDigitsAndTheListenerOnlyOn127001) {
    start();
    EXPECT_EQ(secret_.size(), 64u);
    EXPECT_EQ(secret_.find_first_not_of("0123456789abcdef"), std::string::npos);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.2"), server_->port()}, error);
    EXPECT_TRUE(error) << "127.0.0.2 reached the listener";
    EXPECT_EQ(server_->allowed_origins(), std::vector<std::string>{"corvane://localhost"});
}

TEST_F(IpcServerTest, UpgradesOnlyWithExactHostAllowedOriginAndTheSecret) {
    start();
    const std::uint16_t port = server_->port();
    const std::string host = fmt::format("127.0.0.1:{}", port);
    std::string changed = secret_;
    // The digit is swapped for one that surely differs, so the secret keeps its length and its
    // alphabet and is wrong in a single place.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        UpgradeRequest request;
        const char* reason;  // null: granted
    };
    // Each case spoils one part of an otherwise good request, so the logged reason shows which
    // check refused it. The look-alike origin begins with the allowed one and catches a comparison
    // by prefix; the 63-digit secret does the same for the secret. In the query, even the right
    // secret counts for nothing.
    const std::vector<Case> cases = {
        {"all right", {}, nullptr},
        {"no Host", {.host = "-"}, "wrong Host"},
        {"localhost", {.host = fmt::format("localhost:{}", port)}, "wrong Host"},
        {"rebind", {.host = fmt::format("rebind.test:{}", port)}, "wrong Host"},
        {"other port", {.host = fmt::format("127.0.0.1:{}", port + 1)}, "wrong Host"},
        {"no Origin", {.origin = std::nullopt}, "Origin \"\" not allowed"},
        {"http origin, road off",
         {.origin = fmt::format("http://127.0.0.1:{}", port)},
         "not allowed"},
        {"other http origin",
         {.origin = "http://127.0.0.1:1"},
         "Origin \"http://127.0.0.1:1\" not allowed"},
        {"look-alike", {.origin = "corvane://localhost.evil"}, "not allowed"},
        {"no secret", {.protocols = {"corvane.v1"}}, "missing or wrong secret"},
        {"no protocols", {.protocols = {"-"}}, "missing or wrong secret"},
        {"no version", {.protocols = {"corvane.secret." + secret_}}, "missing or wrong secret"},
        {"one changed",
         {.protocols = {"corvane.v1", "corvane.secret." + changed}},
         "missing or wrong secret"},
        {"prefix",
         {.protocols = {"corvane.v1", "corvane.secret." + secret_.substr(0, 63)}},
         "missing or wrong secret"},
        {"in the query",
         {.protocols = {"corvane.v1"}, .target = "/ipc?secret=" + secret_},
         "missing or wrong secret"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the counts below belong to this request alone.
        capture_.clear();
        std::string head = upgrade(c.request);
        if (c.reason == nullptr) {
            EXPECT_EQ(status_line(head), "HTTP/1.1 101 Switching Protocols") << c.name;
            // The server picks the version and nothing else from the offered protocols, so the
            // secret is not echoed back in the reply.
            EXPECT_NE(head.find("Sec-WebSocket-Protocol: corvane.v1\r\n"), std::string::npos)
                << c.name;
            EXPECT_EQ(capture_.count(common::LogLevel::warn, kTarget, "Refused"), 0u) << c.name;
        } else {
            EXPECT_EQ(status_line(head), "HTTP/1.1 403 Forbidden") << c.name;
            EXPECT_EQ(
                capture_.count(common::LogLevel::warn, kTarget, "Refused an IPC connection: "), 1u)
                << c.name;
            EXPECT_TRUE(capture_.contains(common::LogLevel::warn, kTarget, c.reason)) << c.name;
        }
        (void)host;
    }
    EXPECT_TRUE(dispatcher_->calls().empty());
    // Other paths are not found; an upgrade there too.
    EXPECT_EQ(status_line(upgrade({.target = "/other"})), "HTTP/1.1 404 Not Found");
    // With the HTTP road off, a plain request for a page file finds nothing, even with the right
    // Host.
    EXPECT_EQ(status_line(shell_test::raw_http_exchange(
                  port, fmt::format("GET /index.html HTTP/1.1\r\nHost: {}\r\n\r\n", host))),
              "HTTP/1.1 404 Not Found");
}

TEST_F(IpcServerTest, TheHttpOriginIsAllowedOnlyWithTheRoadOn) {
    start(/*http_assets=*/true);
    const std::string origin = fmt::format("http://127.0.0.1:{}", server_->port());
    EXPECT_EQ(server_->allowed_origins(),
              (std::vector<std::string>{"corvane://localhost", origin}));
    // The same origin was refused in the test above, where the road was off. Being local is not
    // enough: another port on the same address stays forbidden.
    EXPECT_EQ(status_line(upgrade({.origin = origin})), "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(status_line(upgrade({.origin = "http://127.0.0.1:1"})), "HTTP/1.1 403 Forbidden");
}

TEST_F(IpcServerTest, OversizedHeadsAreClosedAndANewConnectionClosesTheOldestPending) {
    start();
    // The padding alone is 9000 bytes, in a request that is otherwise well formed, so its size is
    // what gets it closed. No status line is sent back.
    std::string big = fmt::format("GET /ipc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Pad: {}\r\n\r\n",
                                  server_->port(), std::string(9000, 'a'));
    EXPECT_EQ(shell_test::raw_http_exchange(server_->port(), big), "");

    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> idle;
    // Fills every pending place with connections that never send a byte.
    for (std::size_t i = 0; i < kMaxPendingUpgrades; ++i) {
        idle.emplace_back(io);
        idle.back().connect({boost::asio::ip::make_address_v4("127.0.0.1"), server_->port()});
    }
    // Let the listener take all of them before the next arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // At the cap the page still gets through; the first idle connection made room.
    EXPECT_EQ(status_line(upgrade({})), "HTTP/1.1 101 Switching Protocols");
    char byte = 0;
    boost::system::error_code error;
    // A blocking read: it returns when the server closes its end, and eof shows an orderly close
    // with nothing sent before it.
    idle.front().read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::eof);
    // The second one, still within the cap, is open: nothing to read yet.
    idle[1].non_blocking(true);
    idle[1].read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::would_block);
    idle.clear();
    // The idle sockets were closed just above; the pause lets the server notice before one more
    // upgrade shows that it still serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(status_line(upgrade({})), "HTTP/1.1 101 Switching Protocols");
}

TEST_F(IpcServerTest, ARequestHeadNotDoneInThreeSecondsIsClosed) {
    start();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server_->port()});
    // One header line without the blank line that would end the head, so the server keeps waiting
    // for the rest.
    boost::asio::write(socket, boost::asio::buffer(std::string("GET /ipc HTTP/1.1\r\n")));
    auto started = std::chrono::steady_clock::now();
    char byte = 0;
    boost::system::error_code error;
    // The server sends nothing, so this returns when it gives up on the connection.
    socket.read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_TRUE(error);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The clock here starts after the connect, so slightly less than three seconds is accepted.
    // The upper bound is loose, to allow for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(9));
}

// Whatever another local user can do with plain TCP connections to the port (which every user
// sees in /proc/net/tcp), the page's own upgrade gets through.
TEST_F(IpcServerTest, IdleConnectionsOfAnotherUserCannotKeepThePageOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    start();
    // Opens 64 connections, then prints its process id and holds them for a minute. The line is
    // printed after the last connect, so reading it means that all are open.
    const std::string opener =
        "import os, socket, sys, time\n"
        "held = [socket.create_connection(('127.0.0.1', int(sys.argv[1]))) for _ in range(64)]\n"
        "print(os.getpid(), flush=True)\n"
        "time.sleep(60)\n";
    // The script stands between double quotes in the shell command, which is why it uses single
    // quotes throughout.
    const std::string command = fmt::format(
        "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"{}\" {}", opener,
        server_->port());
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, child), nullptr) << "the connections were not opened";
    // popen gives a stream and no process id, so the script reports its own. It is killed before
    // pclose, which would otherwise wait for the whole minute of sleep.
    const pid_t holder = static_cast<pid_t>(std::atoi(line));
    // A line without a number reads as 0, and kill with 0 would signal the test's own process
    // group.
    ASSERT_GT(holder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(status_line(upgrade({})), "HTTP/1.1 101 Switching Protocols") << attempt;
        // Getting through is not enough: the page must not wait until the idle connections time
        // out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << attempt;
    }
    ::kill(holder, SIGKILL);
    ::pclose(child);
}

// The inodes of the sockets whose local end is 127.0.0.1:{port} (the listener and what it
// accepted), from /proc/net/tcp.
std::set<std::string> server_socket_inodes(std::uint16_t port) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    const std::string local = fmt::format("0100007F:{:04X}", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote, state, queues, timer, retransmits, uid, timeout,
            inode;
        // The inode is the tenth field, and the nine before it are read to get there.
        fields >> slot >> local_address >> remote >> state >> queues >> timer >> retransmits >>
            uid >> timeout >> inode;
        // The test client's own end has the server's port in the remote column, so it is left out.
        if (local_address == local)
            inodes.insert(inode);
    }
    return inodes;
}

TEST_F(IpcServerTest, ChildProcessesInheritNoSocketOfTheBridge) {
    start();
    auto page = client();
    ASSERT_TRUE(page);
    const auto inodes = server_socket_inodes(server_->port());
    ASSERT_GE(inodes.size(), 2u);  // the listener and the page's connection

    // A child started as the web view's processes are: every descriptor not close-on-exec stays.
    pid_t child = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    // No file actions and no attributes are given, so the child keeps every descriptor that is not
    // marked close-on-exec.
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    std::vector<std::string> held;
    for (const auto& entry :
         std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", child))) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Cuts the inode out of the link's text: "socket:[12345]" has 14 characters, and substr(8,
        // 5) leaves 12345.
        if (target.starts_with("socket:[") && inodes.count(target.substr(8, target.size() - 9)) > 0)
            held.push_back(target);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(held.empty()) << held.front();
}

TEST_F(IpcServerTest, CallsAreCheckedAgainstThePermissionsBeforeAnyDispatch) {
    start();
    auto page = client();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->negotiated_protocol(), "corvane.v1");
    struct Case {
        std::string name;
        std::string reply;
    };
    // The first four names are near misses or foreign to the page, and are refused by the
    // permissions. The last one is permitted but has no handler, so it gets another error and is
    // the one name that reaches the dispatcher.
    const std::vector<Case> refused = {
        {"get_app_info ",
         R"({"id":1,"ok":false,"error":"Command get_app_info  not allowed by ACL"})"},
        {"Get_App_Info",
         R"({"id":2,"ok":false,"error":"Command Get_App_Info not allowed by ACL"})"},
        {"get_app_inf13",
         R"({"id":3,"ok":false,"error":"Command get_app_inf13 not allowed by ACL"})"},
        {"window:set_title",
         R"({"id":4,"ok":false,"error":"Command window:set_title not allowed by ACL"})"},
        {"never_handled", R"({"id":5,"ok":false,"error":"Command never_handled not found"})"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(page->reply(page->invoke(c.name)), c.reply) << c.name;
    // Proves that a refused call stops before the dispatcher, rather than being dispatched and its
    // result withheld.
    EXPECT_EQ(dispatcher_->calls(), std::vector<std::string>{"never_handled"});

    // The client numbers its calls from 1 and five were used above, so the first command here has
    // id 6. Its place in the list comes from pointer arithmetic, which needs name to be a
    // reference into that same list.
    for (const std::string& name : app_context::program_commands())
        EXPECT_EQ(
            page->reply(page->invoke(name)),
            fmt::format(R"({{"id":{},"ok":true,"value":{{"command":"{}"}}}})",
                        refused.size() + 1 + (&name - &app_context::program_commands()[0]), name));
    auto calls = dispatcher_->calls();
    // One call of never_handled and 48 program commands. A command added to the permissions
    // changes this number.
    ASSERT_EQ(calls.size(), 49u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              app_context::program_commands());
    // Every dispatch runs on the server's one dispatch thread, so a dispatcher sees the calls one
    // after another.
    for (const std::string& thread : dispatcher_->dispatch_threads())
        EXPECT_EQ(thread, "ipc-dispatch");
}

TEST_F(IpcServerTest, WithoutADispatcherEveryAllowedCallIsNotFound) {
    start(false, true, nullptr, /*with_dispatcher=*/false);
    auto page = client();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->reply(page->invoke("get_stats")),
              R"({"id":1,"ok":false,"error":"Command get_stats not found"})");
    // The permissions still come first: a name outside them gets the ACL error although no
    // dispatcher exists.
    EXPECT_EQ(page->reply(page->invoke("nope")),
              R"({"id":2,"ok":false,"error":"Command nope not allowed by ACL"})");
}

TEST_F(IpcServerTest, FramesOutsideTheProtocolCloseTheConnectionAndRunNothing) {
    start();
    // Covers text that is not JSON, a frame that is no object, an id that is missing, negative or
    // fractional, arguments that are missing or of the wrong type, an unknown key, two requests in
    // one frame and a frame with no request.
    const std::vector<std::string> frames = {
        "not json",
        "[1]",
        R"({"invoke":"echo","args":{}})",
        R"({"id":-1,"invoke":"echo","args":{}})",
        R"({"id":1.5,"invoke":"echo","args":{}})",
        R"({"id":1,"invoke":"echo"})",
        R"({"id":1,"invoke":"echo","args":[]})",
        R"({"id":1,"invoke":"echo","args":{},"extra":1})",
        R"({"id":1,"invoke":7,"args":{}})",
        R"({"id":1,"listen":3})",
        R"({"id":1,"listen":"a","unlisten":"a"})",
        R"({"id":1})",
    };
    // Each frame needs a connection of its own, since the server closes the one that carried it.
    for (const std::string& frame : frames) {
        auto page = client();
        ASSERT_TRUE(page);
        page->send_text(frame);
        EXPECT_FALSE(page->read()) << frame;
        // 1008 is the WebSocket close code for a policy violation. No error reply comes first,
        // because a malformed frame may have no id to answer.
        EXPECT_EQ(page->close_code(), 1008) << frame;
    }
    auto page = client();
    ASSERT_TRUE(page);
    page->send_binary("\x00\x00\x00\x01");
    EXPECT_FALSE(page->read());
    EXPECT_EQ(page->close_code(), 1008);
    EXPECT_TRUE(dispatcher_->calls().empty());
}

TEST_F(IpcServerTest, AMessageOverTheCapClosesTheConnectionUnread) {
    start();
    auto page = client();
    ASSERT_TRUE(page);
    std::string frame = R"({"id":1,"invoke":"echo","args":{"big":")";
    // Goes 64 KiB past the argument cap, so that any small room left for the rest of the frame
    // cannot let it through.
    frame.append(kMaxCallArgumentBytes + 64 * 1024, 'x');
    frame += "\"}}";
    page->send_text(frame);
    // The test's large copy is no longer needed once sent, so its memory is given up before the
    // wait.
    frame.clear();
    frame.shrink_to_fit();
    EXPECT_FALSE(page->read());
    // 1009 is the close code for a message that is too big, distinct from the 1008 of a malformed
    // one.
    EXPECT_EQ(page->close_code(), 1009);
    EXPECT_TRUE(dispatcher_->calls().empty());
}

TEST_F(IpcServerTest, RepliesAfterTheConnectionClosedAreDropped) {
    // Accepts a call and keeps its reply, so the test decides when, and whether, it is answered.
    struct Hold : platform::CommandDispatcher {
        std::mutex mutex;
        std::optional<platform::ReplySender> reply;
        bool dispatch(platform::CommandCall call) override {
            std::lock_guard lock(mutex);
            reply = call.reply;
            return true;
        }
    };
    auto hold = std::make_shared<Hold>();
    start(false, true, hold);
    auto page = client();
    ASSERT_TRUE(page);
    page->invoke("slow");
    for (int i = 0; i < 200; ++i) {
        std::lock_guard lock(hold->mutex);
        if (hold->reply)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    page.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<platform::ReplySender> late;
    {
        std::lock_guard lock(hold->mutex);
        // Takes the reply out under the lock, so that it is answered and destroyed outside it.
        late.swap(hold->reply);
    }
    ASSERT_TRUE(late);
    late->resolve("late");
    // The sender counts as answered even though the page is gone and nobody will read the value.
    EXPECT_TRUE(late->answered());
    late.reset();
    // The server is still sound for the next page; this call's held reply goes unanswered.
    auto next = client();
    ASSERT_TRUE(next);
    auto id = next->invoke("get_app_info");
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(hold->mutex);
            if (hold->reply) {
                // Dropping the kept sender without an answer is what rejects the call; the page
                // must not wait for ever.
                hold->reply.reset();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The id is 1 again because the numbering belongs to the connection's client, not to the
    // server.
    EXPECT_EQ(next->reply(id),
              R"({"id":1,"ok":false,"error":"Command get_app_info got no reply"})");
}

// Holds every call's reply until the test lets it go.
struct HoldingDispatcher : platform::CommandDispatcher {
    bool dispatch(platform::CommandCall call) override {
        std::lock_guard lock(mutex);
        replies.push_back(call.reply);
        changed.notify_all();
        return true;
    }
    // Waits up to 10 s for `count` calls; the number dispatched.
    std::size_t wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() >= count; });
        // After a timeout this is smaller than asked, so callers compare it with the number they
        // expect.
        return replies.size();
    }
    std::size_t dispatched() {
        std::lock_guard lock(mutex);
        return replies.size();
    }
    void answer_first() {
        std::lock_guard lock(mutex);
        // Replies are answered in the order of dispatch. at() throws when no unanswered call is
        // left, instead of reading past the end.
        replies.at(answered++).resolve(nullptr);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::ReplySender> replies;
    std::size_t answered = 0;
};

TEST_F(IpcServerTest, ThePagesSocketIsNotReadPastTheCallsInFlight) {
    auto hold = std::make_shared<HoldingDispatcher>();
    start(false, true, hold);
    auto page = client();
    ASSERT_TRUE(page);
    // By count: the calls at the cap are read, the one past it waits until a reply is made.
    for (std::size_t i = 0; i <= kMaxCallsInFlight; ++i)
        page->invoke("slow");
    // One call more than the cap was sent, and the last of them must stay unread.
    EXPECT_EQ(hold->wait_for(kMaxCallsInFlight), kMaxCallsInFlight);
    // The pause gives a call past the cap the time to arrive wrongly before the count is checked
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hold->dispatched(), kMaxCallsInFlight);
    hold->answer_first();
    EXPECT_EQ(hold->wait_for(kMaxCallsInFlight + 1), kMaxCallsInFlight + 1);
    EXPECT_EQ(page->reply(1), R"({"id":1,"ok":true,"value":null})");
    // One call was answered above, so these answers settle the rest and the part below starts with
    // nothing in flight.
    for (std::size_t i = 1; i <= kMaxCallsInFlight; ++i)
        hold->answer_first();

    // By bytes: calls one byte short of the bound in all, and the next call is read; once they
    // reach it, the one after waits until a reply is made.
    auto frame = [](std::uint64_t id, std::uint64_t size) {
        std::string text = fmt::format(R"({{"id":{},"invoke":"slow","args":{{"pad":")", id);
        const std::string tail = "\"}}";
        // Pads the frame to exactly size bytes. With a one-digit id the text before the padding
        // has 39 characters and the tail 3, so a size of 100 takes 58 letters. The size must
        // exceed those fixed parts, as the subtraction is unsigned.
        text.append(size - text.size() - tail.size(), 'x');
        return text + tail;
    };
    // The first part used the ids from 1 to kMaxCallsInFlight + 1.
    const std::uint64_t id = kMaxCallsInFlight + 2;
    const std::size_t before = hold->dispatched();
    page->send_text(frame(id, kMaxCallBytesInFlight / 2));
    // Half the bound and half less one leave a single byte free, so the first small call is still
    // read. It takes the total past the bound, and the second small call has to wait.
    page->send_text(frame(id + 1, kMaxCallBytesInFlight / 2 - 1));
    page->send_text(frame(id + 2, 100));
    page->send_text(frame(id + 3, 100));
    EXPECT_EQ(hold->wait_for(before + 3), before + 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hold->dispatched(), before + 3);
    // Settles the first large call, which gives back half of the bound and lets the waiting call
    // in.
    hold->answer_first();
    EXPECT_EQ(hold->wait_for(before + 4), before + 4);
    std::lock_guard lock(hold->mutex);
    // The senders still unanswered are dropped here, under the lock, before TearDown stops the
    // server.
    hold->replies.clear();
}

// A page that sends large calls faster than they are answered is read only as fast as they are:
// a child server's peak memory, not the number of calls, bounds what it holds.
TEST(IpcServerMemory, AHundredLargeCallsOnOneConnectionHoldFewAtATime) {
    // The server runs in a process of its own, so that its peak memory can be read apart from the
    // test's own large buffers.
    test::PipedChild server(CORVANE_SHELL_TEST_SERVER, {CORVANE_SHELL_TEST_SERVER});
    std::string ready;
    // Reads byte by byte up to the line's end. The line is JSON and carries the port and the
    // secret.
    while (!ready.ends_with("\n")) {
        auto byte = server.read_exact(1, std::chrono::seconds(20));
        ASSERT_TRUE(byte) << "the test server printed no ready line";
        ready += *byte;
    }
    const auto launch = json::parse_json_value(ready).value();
    shell_test::RawPage page(launch["port"].get<std::uint16_t>(),
                             launch["secret"].get<std::string>());
    ASSERT_TRUE(page.upgraded());
    ASSERT_TRUE(page.send_text(R"({"id":1,"invoke":"echo","args":{"small":1}})"));
    ASSERT_EQ(page.read_text(), R"({"id":1,"ok":true,"value":{"small":1}})");
    // Taken after one small call, so that the cost of the connection and a first dispatch is
    // already part of the baseline.
    const std::uint64_t idle = shell_test::peak_resident_bytes(server.pid());

    constexpr std::size_t kCalls = 100;
    constexpr std::size_t kPayload = 4 << 20;
    // Writing and reading must go on together. The server stops reading while too much is in
    // flight, so one thread that wrote everything before reading a reply could block for ever.
    std::thread writer([&] {
        const std::string pad(kPayload, 'x');
        // Ids run from 2 to 101, since the small call above took 1.
        for (std::size_t id = 2; id < kCalls + 2; ++id) {
            const std::string frame =
                fmt::format(R"({{"id":{},"invoke":"echo","args":{{"pad":"{}"}}}})", id, pad);
            if (!page.send_text(frame))
                return;
        }
    });
    std::map<std::uint64_t, int> answers;
    for (std::size_t n = 0; n < kCalls; ++n) {
        auto reply = page.read_text();
        if (!reply)
            break;
        const auto at = reply->find(',');
        // The id lies between the six characters of {"id": and the first comma. In {"id":17,"ok"
        // the comma is at 8, so substr(6, 2) gives 17.
        answers[std::stoull(reply->substr(6, at - 6))] += 1;
    }
    writer.join();
    const std::uint64_t peak = shell_test::peak_resident_bytes(server.pid());
    EXPECT_EQ(answers.size(), kCalls);
    for (const auto& [id, count] : answers)
        EXPECT_EQ(count, 1) << id;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps what was freed in quarantine: the peak would be its own.
    (void)peak;
    (void)idle;
#else
    // Sixteen payloads of 4 MiB allow 64 MiB above the baseline, while holding all hundred calls
    // at once would take 400 MiB.
    EXPECT_LT(peak, idle + 16 * kPayload)
        << "idle " << (idle >> 20) << " MiB, peak " << (peak >> 20) << " MiB";
#endif
}

TEST_F(IpcServerTest, CallsWaitForTheReleaseThenGoInOrder) {
    start(false, /*released=*/false);
    auto page = client();
    ASSERT_TRUE(page);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(page->invoke("echo", fmt::format(R"({{"i":{}}})", i)));
    // Gives the held calls time to reach the dispatcher wrongly before the list is found empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(dispatcher_->calls().empty());
    server_->release_calls();
    // Each reply must carry its own call's id and argument, in the order in which the calls were
    // sent.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(page->reply(ids[i]),
                  fmt::format(R"({{"id":{},"ok":true,"value":{{"i":{}}}}})", ids[i], i));
    EXPECT_EQ(dispatcher_->calls().size(), 5u);
}

TEST_F(IpcServerTest, RepliesSettleInTheOrderMadeAndUnansweredCallsAreRejected) {
    // Eight held calls, answered from this thread in a shuffled order, two of them twice.
    struct Hold : platform::CommandDispatcher {
        std::mutex mutex;
        std::vector<platform::ReplySender> replies;
        bool dispatch(platform::CommandCall call) override {
            // Reports the call as handled but keeps no sender, so the last one is destroyed
            // unanswered.
            if (call.name == "drop_reply")
                return true;
            std::lock_guard lock(mutex);
            replies.push_back(call.reply);
            return true;
        }
        std::size_t held() {
            std::lock_guard lock(mutex);
            return replies.size();
        }
    };
    auto hold = std::make_shared<Hold>();
    start(false, true, hold);
    auto page = client();
    ASSERT_TRUE(page);
    for (int i = 0; i < 8; ++i)
        page->invoke("slow");
    for (int i = 0; i < 200 && hold->held() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hold->held(), 8u);
    const std::vector<int> order = {5, 2, 7, 0, 3, 6, 1, 4};
    std::thread other([&] {
        // No lock is needed here: all eight calls have arrived, so nothing else is adding to the
        // list, and the join comes before this thread touches it again.
        for (int i : order)
            hold->replies[i].resolve(i);
    });
    other.join();
    // Second answers, one a value and one an error, must both be ignored. A message sent for
    // either would turn up in the reads below.
    hold->replies[5].resolve(99);
    hold->replies[2].reject("too late");
    std::vector<int> seen;
    for (int i = 0; i < 8; ++i) {
        auto message = page->read();
        ASSERT_TRUE(message);
        auto parsed = json::parse_json_value(message->data);
        ASSERT_TRUE(parsed);
        // The calls have the ids 1 to 8 and call i is answered with i, so the id is one more than
        // the value.
        EXPECT_EQ((*parsed)["id"].get<int>(), (*parsed)["value"].get<int>() + 1);
        seen.push_back((*parsed)["value"].get<int>());
    }
    EXPECT_EQ(seen, order);
    EXPECT_EQ(page->reply(page->invoke("drop_reply")),
              R"({"id":9,"ok":false,"error":"Command drop_reply got no reply"})");
}

TEST_F(IpcServerTest, EventsReachListenersInEachThreadsOrderAndStopAtUnlisten) {
    start();
    auto page = client();
    ASSERT_TRUE(page);
    auto sink = server_->event_sink();
    // No listener: nothing is sent.
    EXPECT_TRUE(sink->emit("engine-event", {{"n", -1}}));
    EXPECT_EQ(page->reply(page->listen("engine-event")), R"({"id":1,"ok":true,"value":null})");

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&sink, t] {
            for (int i = 0; i < 1000; ++i)
                EXPECT_TRUE(sink->emit("engine-event", {{"t", t}, {"i", i}}));
        });
    for (auto& thread : threads)
        thread.join();
    std::array<int, 4> next{};
    for (int k = 0; k < 4000; ++k) {
        auto message = page->read();
        ASSERT_TRUE(message);
        auto parsed = json::parse_json_value(message->data);
        ASSERT_TRUE(parsed);
        ASSERT_EQ((*parsed)["event"], "engine-event");
        int t = (*parsed)["payload"]["t"].get<int>();
        // Messages of the four threads may mix freely, but each thread's own numbers must come
        // without a gap. next holds the number expected from each.
        EXPECT_EQ((*parsed)["payload"]["i"].get<int>(), next[t]++);
    }
    EXPECT_EQ(next, (std::array<int, 4>{1000, 1000, 1000, 1000}));

    // Passing false takes the listener away. Its reply is awaited first, so the emit below surely
    // comes after the removal.
    EXPECT_EQ(page->reply(page->listen("engine-event", false)),
              R"({"id":2,"ok":true,"value":null})");
    EXPECT_TRUE(sink->emit("engine-event", {{"late", true}}));
    // The next message is the echo's reply: the late event never came.
    auto id = page->invoke("echo");
    auto message = page->read();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->data, fmt::format(R"({{"id":{},"ok":true,"value":{{}}}})", id));

    server_->stop();
    // Once the server has stopped the sink reports an error, unlike the silent success without a
    // listener. The sink outlives the stop because the test holds a reference.
    auto stopped = sink->emit("engine-event", {});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "The shell has stopped");
}

// A channel's send on another thread holds its connection while it sends: the server's end must
// not leave that send the last holder of a connection whose sockets the server owned (its end
// once crashed the process that way, or after the test's pass, on a loaded machine).
TEST_F(IpcServerTest, TheServersEndWaitsForASendInFlightOnAChannel) {
    // The fault depends on timing, so the stop is tried against a running burst twenty times, each
    // with a fresh server.
    for (int round = 0; round < 20; ++round) {
        start();
        auto page = client();
        ASSERT_TRUE(page);
        page->invoke("channel_burst",
                     R"({"onEvent":{"$channel":7},"count":400000,"until_closed":true})");
        // Three messages show that the burst is under way. It is asked for 400000, so the stop
        // lands in the middle.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(page->read()) << round;
        server_->stop();
        server_.reset();
    }
}

TEST_F(IpcServerTest, ChannelMessagesFollowTheReplyInOrderAndFailOnceClosed) {
    start();
    auto page = client();
    ASSERT_TRUE(page);
    auto id = page->invoke("channel_burst", R"({"onEvent":{"$channel":7},"count":10000})");
    auto reply = page->read();
    ASSERT_TRUE(reply);
    // The reply is the first message read, although the burst may already be sending: the
    // channel's messages are held behind it.
    EXPECT_EQ(reply->data, fmt::format(R"({{"id":{},"ok":true,"value":{{"count":10000}}}})", id));
    for (int i = 0; i < 10000; ++i) {
        auto message = page->read();
        ASSERT_TRUE(message) << i;
        // Every third message is binary, those numbered 2, 5, 8 and so on, and they share one
        // order with the text messages between them.
        if (i % 3 == 2) {
            ASSERT_TRUE(message->binary) << i;
            // Four bytes of channel id, four of sequence number and sixteen of payload.
            ASSERT_EQ(message->data.size(), 4u + 4u + 16u);
            EXPECT_EQ(message->data.substr(0, 4), std::string("\0\0\0\x07", 4));
            std::uint32_t seq = 0;
            // Puts the number together with the high byte first: the bytes 0, 0, 1, 4 give 260.
            for (int b = 4; b < 8; ++b)
                seq = (seq << 8) | static_cast<std::uint8_t>(message->data[b]);
            ASSERT_EQ(seq, static_cast<std::uint32_t>(i));
        } else {
            ASSERT_FALSE(message->binary) << i;
            ASSERT_EQ(message->data, fmt::format(R"({{"channel":7,"message":{{"seq":{}}}}})", i));
        }
    }

    // The same id on the same connection is the same object; closed, it says so.
    struct Capture : platform::CommandDispatcher {
        std::shared_ptr<platform::MessageChannel> first, second, other;
        bool dispatch(platform::CommandCall call) override {
            first = call.channel("a");
            second = call.channel("b");
            other = call.channel("c");
            call.reply.resolve(nullptr);
            return true;
        }
    };
    auto capture = std::make_shared<Capture>();
    server_->stop();
    server_.reset();
    start(false, true, capture);
    auto again = client();
    ASSERT_TRUE(again);
    // Both a and b name channel 3. The object under c has an extra key, so it is plain data and
    // not a channel.
    again->reply(again->invoke(
        "echo", R"({"a":{"$channel":3},"b":{"$channel":3},"c":{"$channel":3,"x":1}})"));
    ASSERT_TRUE(capture->first);
    EXPECT_EQ(capture->first, capture->second);
    EXPECT_EQ(capture->other, nullptr);
    EXPECT_TRUE(capture->first->is_open());
    again.reset();
    // The server learns of the closed connection a little later, so up to a second is allowed for
    // it.
    for (int i = 0; i < 100 && capture->first->is_open(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(capture->first->is_open());
    auto sent = capture->first->send_json_text("{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "The page's channel is closed");
    EXPECT_EQ(capture->first->send_binary({}).error(), "The page's channel is closed");
}

TEST_F(IpcServerTest, AConnectionWithMoreThan256MiBWaitingIsClosed) {
    struct Keep : platform::CommandDispatcher {
        std::shared_ptr<platform::MessageChannel> channel;
        bool dispatch(platform::CommandCall call) override {
            channel = call.channel("onEvent");
            call.reply.resolve(nullptr);
            return true;
        }
    };
    auto keep = std::make_shared<Keep>();
    start(false, true, keep);
    auto page = client();
    ASSERT_TRUE(page);
    page->reply(page->invoke("echo", R"({"onEvent":{"$channel":1}})"));
    ASSERT_TRUE(keep->channel);
    // The page reads nothing more; sends never block, and past the cap the connection goes.
    std::vector<std::uint8_t> mib(std::size_t{1} << 20, 0x5a);
    int sent = 0;
    // Each send adds 1 MiB to what waits for the page. The loop ends when a send fails, or at 400
    // if none does.
    while (sent < 400 && keep->channel->send_binary(mib))
        ++sent;
    // The bounds are wide around 256, since part of the data leaves the queue for the socket's
    // buffers. Reaching 400 would mean that the cap did not work.
    EXPECT_GE(sent, 200);
    EXPECT_LT(sent, 400);
    EXPECT_TRUE(capture_.contains(common::LogLevel::warn, kTarget,
                                  "IPC connection closed: 256 MiB waiting to be sent"));
    EXPECT_FALSE(keep->channel->send_json_text("{}"));
}

// A reply can hold the last road to the dispatcher (reply, connection, delivery, dispatcher), so
// the test dispatcher can end on one of its own workers: it must not join that worker.
TEST(TestDispatcherEnd, TheLastReferenceDroppedOnItsOwnWorkerEndsTheDispatcher) {
    struct HoldingTarget : platform::ReplyTarget {
        std::shared_ptr<TestDispatcher> held;
        std::promise<void> delivered;
        void deliver(common::Result<nlohmann::json>) override {
            // Runs on the dispatcher's worker. The test has dropped its own reference by then, so
            // this one is the last and the dispatcher is destroyed here.
            held.reset();
            delivered.set_value();
        }
    };
    auto dispatcher = std::make_shared<TestDispatcher>();
    auto target = std::make_shared<HoldingTarget>();
    target->held = dispatcher;
    auto delivered = target->delivered.get_future();
    platform::CommandCall call{
        "slow", {{"ms", 50}}, platform::ReplySender("slow", target), nullptr};
    // The call takes 50 ms to answer, which leaves time for the two resets below to come before
    // the delivery.
    ASSERT_TRUE(dispatcher->dispatch(std::move(call)));
    dispatcher.reset();
    // The reply sender inside the call keeps the target alive until the answer has been delivered.
    target.reset();
    EXPECT_EQ(delivered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// That worker is detached and still runs the dispatcher's and the reply's destructors: the process
// must not end under it (static destruction beside a running worker crashed a test after it
// passed).
[[noreturn]] void end_the_dispatcher_on_its_worker_then_exit(const std::filesystem::path& marker) {
    struct SlowToEndTarget : platform::ReplyTarget {
        std::shared_ptr<TestDispatcher> held;
        std::promise<void> delivered;
        std::filesystem::path marker;
        void deliver(common::Result<nlohmann::json>) override {
            held.reset();
            delivered.set_value();
        }
        ~SlowToEndTarget() override {
            // Delays the end of the target past the moment when the main thread calls exit. The
            // marker is written last, so it exists only if the worker was allowed to finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::ofstream(marker) << "ended";
        }
    };
    auto dispatcher = std::make_shared<TestDispatcher>();
    auto target = std::make_shared<SlowToEndTarget>();
    target->held = dispatcher;
    target->marker = marker;
    auto delivered = target->delivered.get_future();
    platform::CommandCall call{"slow", {{"ms", 0}}, platform::ReplySender("slow", target), nullptr};
    (void)dispatcher->dispatch(std::move(call));
    dispatcher.reset();
    target.reset();
    // Fulfilled inside deliver, before the target's slow destructor has run, so the exit below
    // overlaps with it.
    delivered.wait();
    // A normal exit, because static destruction is the very thing that must wait for the worker.
    std::exit(0);
}

TEST(TestDispatcherEnd, TheProcessEndsOnlyAfterTheWorkerThatEndedTheDispatcher) {
    // The threadsafe child runs this body again from its start: the name must not depend on the
    // process.
    const auto marker =
        std::filesystem::path(::testing::TempDir()) / "corvane-dispatcher-worker-ended";
    // A marker left by an earlier run would let the check at the end pass by mistake.
    std::filesystem::remove(marker);
    // This style starts the test program afresh for the child instead of continuing from a bare
    // fork, which suits a body that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_the_dispatcher_on_its_worker_then_exit(marker), ::testing::ExitedWithCode(0),
                "");
    // The exit code alone would also be 0 if the worker had been cut off; the marker shows that
    // its destructors ran to the end.
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}

}  // namespace
}  // namespace corvane::shell
