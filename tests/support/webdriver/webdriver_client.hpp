#pragma once
// A small W3C WebDriver client for the window tests: each command one HTTP/1.1 request with a JSON
// body to a driver on 127.0.0.1:{port} (no proxy, nothing else), one session at a time. A reply
// of a status other than 200 is an error naming the command, the status and the driver's error
// and message.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvane::test {

class WebDriverClient {
public:
    explicit WebDriverClient(int port,
                             std::chrono::milliseconds command_timeout = std::chrono::seconds(60));

    // POST /session {"capabilities": capabilities}; the session's id is kept for the commands.
    common::Result<void> new_session(const nlohmann::json& capabilities);
    // DELETE /session/{id}; afterwards there is no session.
    common::Result<void> delete_session();
    bool has_session() const { return session_.has_value(); }

    // The first element matching the CSS selector: its reference.
    common::Result<std::string> find_element(std::string_view css);
    common::Result<void> click(const std::string& element);
    common::Result<void> clear(const std::string& element);
    // Keys typed into the element; "\xee\x80\x84" (U+E004) is Tab, "\xee\x80\x8c" (U+E00C) Escape.
    common::Result<void> send_keys(const std::string& element, std::string_view text);
    // The script's return value; `args` a JSON array (element() makes an element argument).
    common::Result<nlohmann::json> execute(std::string_view script,
                                           nlohmann::json args = nlohmann::json::array());
    // The window's outer size (Set Window Rect); the window manager may keep it above its minimum.
    common::Result<void> set_window_size(int width, int height);
    // The session's view as PNG bytes.
    common::Result<std::vector<std::uint8_t>> screenshot();

    // An element reference as a script argument.
    static nlohmann::json element(const std::string& reference);

    // Any command: "GET", "POST" or "DELETE" on `path` (from the root, e.g. "/status"), with a body
    // for POST; the reply's "value".
    common::Result<nlohmann::json> command(std::string_view method, const std::string& path,
                                           const nlohmann::json& body = nullptr);

private:
    common::Result<std::string> session_path() const;

    int port_;
    std::chrono::milliseconds command_timeout_;
    std::optional<std::string> session_;
};

}  // namespace corvane::test
