// The front-end's answers, shared by the scheme road and the http road.
#include "shell/asset_response.hpp"

#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "shell/http_road.hpp"
#include "shell/ipc_server.hpp"
#include "support/shell/ipc_test_client.hpp"
#include "support/shell/test_context.hpp"

namespace corvane::shell {
namespace {

// Checks how front-end assets are answered, first through the shared functions and then over a
// real local socket. The first three tests call the path lookup, the type table and the response
// builder directly on a test context. The later ones start an IpcServer through the fixture, send
// raw HTTP text and match on status lines and header text. The http_assets option decides whether
// that server hands out assets, so a test has to call start() with its choice before it sends
// anything.
std::string header(const AssetResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "<none>";
}

// The refused rows cover letter case, a missing leading slash, an encoded NUL, a cut-off escape
// and one with non-hex digits. The last check passes the length 13 explicitly: 11 characters of
// path, the NUL and the x. Built from the bare literal, the view would stop at the NUL and match
// "/index.html".
TEST(AssetAnswers, PathsAreDecodedOnceWithTheQueryCutAndNulRefused) {
    auto context = shell_test::make_test_context();
    const auto& table = *context->assets;
    struct Case {
        const char* path;
        const char* key;  // null: not found
    };
    const std::vector<Case> cases = {
        {"/index.html", "/index.html"},
        {"/index.html?x=1", "/index.html"},
        {"/index.html#top", "/index.html"},
        {"/%69ndex.html", "/index.html"},
        {"/%2569ndex.html", nullptr},  // decoded once: "/%69ndex.html" is no key
        {"/Index.html", nullptr},
        {"index.html", nullptr},
        {"/index.html%00", nullptr},
        {"/index.html%", nullptr},
        {"/index.html%zz", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string_view path = c.path;
        const auto* entry = find_requested_asset(table, path);
        if (c.key == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.path;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the entry.
            ASSERT_NE(entry, nullptr) << c.path;
            EXPECT_EQ(entry->key, c.key);
        }
    }
    // A NUL inside the path text itself.
    EXPECT_EQ(find_requested_asset(table, std::string_view("/index.html\0x", 13)), nullptr);
}

// Only the last extension of the last path segment counts: "/vendor/kit.js.sha256" is plain text,
// not JavaScript, and the dot in "/folder.js/file" belongs to a folder. A name that is nothing but
// an extension, "/.js", falls back to the octet-stream type.
TEST(AssetAnswers, TypesByExtensionWithTheTextCharset) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/data.json", "application/json; charset=utf-8"},
        {"/notes.txt", "text/plain; charset=utf-8"},
        {"/README.md", "text/markdown; charset=utf-8"},
        {"/vendor/kit.js.sha256", "text/plain; charset=utf-8"},
        {"/icon.svg", "image/svg+xml; charset=utf-8"},
        {"/game-art/perks/12.png", "image/png"},
        {"/game-art/ui/circuit.jpg", "image/jpeg"},
        {"/font.woff2", "font/woff2"},
        {"/noextension", "application/octet-stream"},
        {"/.js", "application/octet-stream"},
        {"/folder.js/file", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases)
        EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(AssetAnswers, PagesCarryThePolicyForTheIpcPortAndEveryAnswerNosniff) {
    auto context = shell_test::make_test_context();
    const auto* page = app_context::find_asset(*context->assets, "/index.html");
    const auto* script = app_context::find_asset(*context->assets, "/index.js");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(script, nullptr);
    // With false as the last argument the body must come back as readable markup, which the marker
    // search below relies on.
    AssetResponse html = answer_asset(*context, *page, 4321, false);
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.headers.front().first, "Content-Type");
    EXPECT_EQ(header(html, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(html, "X-Content-Type-Options"), "nosniff");
    // The expected policy is built for the same port, 4321, that was given to answer_asset; a
    // different number here would make the texts differ.
    EXPECT_EQ(header(html, "Content-Security-Policy"),
              *app_context::content_security_policy(4321, {}));
    EXPECT_NE(html.body.find("<div id=\"marker\">"), std::string::npos);
    EXPECT_FALSE(html.body_is_brotli);

    AssetResponse js = answer_asset(*context, *script, 4321, true);
    EXPECT_EQ(js.status, 200);
    EXPECT_TRUE(js.body_is_brotli);
    // With brotli accepted, the stored bytes go out unchanged. The length is passed explicitly
    // because compressed data may contain zero bytes.
    EXPECT_EQ(js.body,
              std::string(reinterpret_cast<const char*>(script->stored), script->stored_size));
    EXPECT_EQ(header(js, "Content-Security-Policy"), "<none>");
    EXPECT_EQ(header(js, "X-Content-Type-Options"), "nosniff");

    AssetResponse missing = not_found_response();
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(header(missing, "X-Content-Type-Options"), "nosniff");
}

class HttpRoadTest : public ::testing::Test {
protected:
    // Returns void because gtest's ASSERT macros leave the function with a plain return.
    void start(bool http_assets) {
        IpcServerOptions options;
        options.context = shell_test::make_test_context();
        options.http_assets = http_assets;
        auto started = IpcServer::start(options);
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(*started);
    }

    std::string exchange(const std::string& request) {
        return shell_test::raw_http_exchange(server_->port(), request);
    }

    // The Host value the server accepts, with the port it reports after starting.
    std::string host() const { return fmt::format("127.0.0.1:{}", server_->port()); }

    // Empty until start() succeeds. gtest builds a new fixture for each test, so no server is
    // shared between tests.
    std::unique_ptr<IpcServer> server_;
};

TEST_F(HttpRoadTest, ServesGetAndHeadWithTheSchemeRoadsHeaders) {
    start(true);
    std::string get = exchange(fmt::format("GET /index.html HTTP/1.1\r\nHost: {}\r\n\r\n", host()));
    EXPECT_TRUE(get.starts_with("HTTP/1.1 200 OK\r\n")) << get;
    EXPECT_NE(get.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(get.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(get.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(get.find(fmt::format("connect-src 'self' ipc: ws://127.0.0.1:{};", server_->port())),
              std::string::npos);
    // The request sent no Accept-Encoding, so the body must not be labelled as compressed.
    EXPECT_EQ(get.find("Content-Encoding"), std::string::npos);

    // br is chosen although gzip is listed first.
    std::string head = exchange(fmt::format(
        "HEAD /index.js HTTP/1.1\r\nHost: {}\r\nAccept-Encoding: gzip, br\r\n\r\n", host()));
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("Content-Encoding: br\r\n"), std::string::npos);

    // A quality of 0 means "not acceptable" in HTTP, so merely finding "br" in the header is not
    // enough to send brotli.
    std::string refused_br = exchange(fmt::format(
        "GET /index.js HTTP/1.1\r\nHost: {}\r\nAccept-Encoding: br;q=0\r\n\r\n", host()));
    EXPECT_EQ(refused_br.find("Content-Encoding"), std::string::npos);

    EXPECT_TRUE(exchange(fmt::format("POST /index.html HTTP/1.1\r\nHost: {}\r\n"
                                     "Content-Length: 0\r\n\r\n",
                                     host()))
                    .starts_with("HTTP/1.1 405 Method Not Allowed\r\n"));
    EXPECT_TRUE(exchange(fmt::format("GET /missing.html HTTP/1.1\r\nHost: {}\r\n\r\n", host()))
                    .starts_with("HTTP/1.1 404 Not Found\r\n"));
    // The path exists and the port is right, so only the foreign host name can cause the 403.
    EXPECT_TRUE(exchange(fmt::format("GET /index.html HTTP/1.1\r\nHost: rebind.test:{}\r\n\r\n",
                                     server_->port()))
                    .starts_with("HTTP/1.1 403 Forbidden\r\n"));
}

TEST_F(HttpRoadTest, HostIsCheckedOnEveryRequestOfAConnection) {
    start(true);
    // Two requests on one connection: the second names another host and is refused.
    std::string both = fmt::format(
        "GET /index.js HTTP/1.1\r\nHost: {}\r\n\r\nGET /index.js HTTP/1.1\r\nHost: rebind.test:{}"
        "\r\n\r\n",
        host(), server_->port());
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server_->port()});
    // Both requests are written before anything is read, so the second is already on its way while
    // the first is answered.
    boost::asio::write(socket, boost::asio::buffer(both));
    std::string all;
    boost::system::error_code error;
    std::array<char, 4096> chunk{};
    // Ends only when a read reports an error, normally end of stream, so the test depends on the
    // server closing the connection after the refusal. Bytes are gathered across reads because
    // either answer may arrive in pieces.
    while (!error) {
        std::size_t n = socket.read_some(boost::asio::buffer(chunk), error);
        all.append(chunk.data(), n);
    }
    EXPECT_TRUE(all.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(all.find("HTTP/1.1 403 Forbidden\r\n"), std::string::npos) << all;
}

// The Host header is valid here, so the answer is 404 and not 403. "/index.html" is the telling
// case: the same request gets 200 when the option is on.
TEST_F(HttpRoadTest, OffEveryPathButIpcIsNotFound) {
    start(false);
    for (const char* path : {"/index.html", "/", "/csp.html"})
        EXPECT_TRUE(exchange(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", path, host()))
                        .starts_with("HTTP/1.1 404 Not Found\r\n"))
            << path;
}

}  // namespace
}  // namespace corvane::shell
