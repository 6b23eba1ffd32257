#include "support/webdriver/webdriver_client.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/base64.hpp"

namespace corvane::test {

namespace {

// The reference key of an element in the W3C protocol.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// libcurl may call this several times for one reply, each time with a piece that is not
// null-terminated, so the pieces are appended by length. Returning any other count would make
// libcurl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

WebDriverClient::WebDriverClient(int port, std::chrono::milliseconds command_timeout)
    : port_(port), command_timeout_(command_timeout) {}

// Succeeds only with status 200 and a JSON object holding "value", and returns that value, which
// may itself be null. Transport errors, other statuses and malformed replies all come back as a
// failure that begins with the method and path.
common::Result<nlohmann::json> WebDriverClient::command(std::string_view method,
                                                        const std::string& path,
                                                        const nlohmann::json& body) {
    const std::string what = std::string(method) + " " + path;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return common::fail(what + ": curl_easy_init failed");
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    // A null body sends no content, whereas an empty object is sent as "{}", which is why click()
    // and clear() pass an object.
    const std::string request_body = body.is_null() ? std::string() : body.dump();
    std::string reply;
    // libcurl keeps only a pointer to this list, so it has to outlive the transfer.
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    // Bypasses any proxy set in the environment, which could not reach this machine's loopback
    // address.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole test
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(command_timeout_.count()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    if (method == "POST") {
        // The body is not copied by libcurl, so `request_body` must stay alive until the transfer
        // ends.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request_body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request_body.size()));
    } else if (method != "GET") {
        // Replaces just the method word of the request, as for DELETE; no body is attached on this
        // branch. libcurl copies the string, so a temporary is enough.
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
    }
    if (const CURLcode code = curl_easy_perform(handle); code != CURLE_OK)
        return common::fail(what + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // With exceptions turned off, text that is not JSON gives a discarded value, which the next
    // check catches.
    const auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("value"))
        return common::fail(what + ": " + std::to_string(status) +
                            " without a JSON value: " + reply.substr(0, 400));
    const nlohmann::json& value = answer["value"];
    // An error reply carries its code and message inside "value", so a missing element reads like
    // "POST /session/ID/element: 404 no such element: ...".
    if (status != 200) {
        std::string error = what + ": " + std::to_string(status);
        if (value.is_object()) {
            error += " " + value.value("error", std::string()) + ": " +
                     value.value("message", std::string());
        }
        return common::fail(error);
    }
    return value;
}

common::Result<std::string> WebDriverClient::session_path() const {
    if (!session_)
        return common::fail("No WebDriver session");
    return "/session/" + *session_;
}

common::Result<void> WebDriverClient::new_session(const nlohmann::json& capabilities) {
    auto value = command("POST", "/session", {{"capabilities", capabilities}});
    if (!value)
        return common::fail(value.error());
    // The object check has to come first, because indexing an array or a string by key throws. On
    // an object, a missing key reads as null and fails the string test.
    if (!value->is_object() || !(*value)["sessionId"].is_string())
        return common::fail("POST /session: no sessionId in " + value->dump());
    session_ = (*value)["sessionId"].get<std::string>();
    return {};
}

common::Result<void> WebDriverClient::delete_session() {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    // The id is dropped whatever the reply was, so after a failed delete later calls report that
    // there is no session. The failure itself is still returned.
    auto value = command("DELETE", *path);
    session_.reset();
    if (!value)
        return common::fail(value.error());
    return {};
}

common::Result<std::string> WebDriverClient::find_element(std::string_view css) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    auto value = command("POST", *path + "/element",
                         {{"using", "css selector"}, {"value", std::string(css)}});
    if (!value)
        return common::fail(value.error());
    // Same order as in new_session(): object first, then the key.
    if (!value->is_object() || !(*value)[kElementKey].is_string())
        return common::fail("No element reference for " + std::string(css) + ": " + value->dump());
    return (*value)[kElementKey].get<std::string>();
}

common::Result<void> WebDriverClient::set_window_size(int width, int height) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    if (auto value =
            command("POST", *path + "/window/rect", {{"width", width}, {"height", height}});
        !value)
        return common::fail(value.error());
    return {};
}

common::Result<void> WebDriverClient::click(const std::string& element) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    if (auto value =
            command("POST", *path + "/element/" + element + "/click", nlohmann::json::object());
        !value)
        return common::fail(value.error());
    return {};
}

common::Result<void> WebDriverClient::clear(const std::string& element) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    if (auto value =
            command("POST", *path + "/element/" + element + "/clear", nlohmann::json::object());
        !value)
        return common::fail(value.error());
    return {};
}

common::Result<void> WebDriverClient::send_keys(const std::string& element, std::string_view text) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    if (auto value = command("POST", *path + "/element/" + element + "/value",
                             {{"text", std::string(text)}});
        !value)
        return common::fail(value.error());
    return {};
}

// The script runs synchronously, and its return value becomes the result. `args` should be a JSON
// array; an element goes into it wrapped by element(), not as the bare reference.
common::Result<nlohmann::json> WebDriverClient::execute(std::string_view script,
                                                        nlohmann::json args) {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    return command("POST", *path + "/execute/sync",
                   {{"script", std::string(script)}, {"args", std::move(args)}});
}

common::Result<std::vector<std::uint8_t>> WebDriverClient::screenshot() {
    auto path = session_path();
    if (!path)
        return common::fail(path.error());
    auto value = command("GET", *path + "/screenshot");
    if (!value)
        return common::fail(value.error());
    if (!value->is_string())
        return common::fail("The screenshot is not a text: " + value->dump().substr(0, 200));
    // The picture arrives as base64 text; what is returned are the decoded bytes, still in their
    // image file format.
    auto png = common::decode_base64_strict(value->get<std::string>());
    if (!png)
        return common::fail("The screenshot is not base64: " + png.error());
    return std::move(*png);
}

// Wraps a bare reference in the keyed object by which the protocol recognises an element, the
// reverse of what find_element() unpacks.
nlohmann::json WebDriverClient::element(const std::string& reference) {
    return {{kElementKey, reference}};
}

}  // namespace corvane::test
