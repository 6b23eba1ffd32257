#include "http/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "http/testing.hpp"

namespace corvane::http {
namespace {

using namespace std::chrono_literals;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// curl's global set-up is not safe to run from two threads at once; it runs once, first.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct BodySink {
    std::string body;
    std::size_t limit = 0;
};

// Keeps at most the limit; answering fewer bytes than given stops the transfer there.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t given = size * count;
    const std::size_t room = sink.limit - sink.body.size();
    if (given > room) {
        sink.body.append(data, room);
        return 0;
    }
    sink.body.append(data, given);
    return given;
}

ClientSettings weekly_settings() {
    ClientSettings settings;
    settings.total_timeout = 4s;
    settings.follow_redirects = false;
    settings.protocols = "https";
    return settings;
}

}  // namespace

HttpClient::HttpClient(ClientSettings settings) : settings_(std::move(settings)) {}

common::Result<HttpReply> HttpClient::get(std::string_view url, std::size_t body_limit) const {
    if (!curl_ready())
        return common::fail("Could not initialize the HTTP library");
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return common::fail("Could not initialize an HTTP request");
    CURL* easy = handle.get();
    const std::string target(url);
    BodySink sink;
    sink.limit = body_limit;
    char error[CURL_ERROR_SIZE] = {};

    bool set =
        curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, settings_.protocols.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, settings_.protocols.c_str()) ==
            CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings_.follow_redirects ? 1L : 0L) ==
            CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(settings_.total_timeout.count())) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &take_body) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (set && settings_.connect_timeout)
        set = curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(settings_.connect_timeout->count())) == CURLE_OK;
    if (set && settings_.user_agent)
        set = curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent->c_str()) == CURLE_OK;
    if (!set)
        return common::fail("Could not configure an HTTP request");

    const CURLcode done = curl_easy_perform(easy);
    // A transfer stopped at the limit is a complete answer of that many bytes.
    const bool stopped_at_limit = done == CURLE_WRITE_ERROR && sink.body.size() == body_limit;
    if (done != CURLE_OK && !stopped_at_limit)
        return common::fail(error[0] != '\0' ? std::string(error)
                                             : std::string(curl_easy_strerror(done)));
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return common::fail("Could not read the HTTP status");
    return HttpReply{status, std::move(sink.body)};
}

common::Result<HttpClient> weekly_metadata_http_client() {
    return HttpClient(weekly_settings());
}

namespace testing {

common::Result<HttpClient> weekly_client_allowing_http() {
    ClientSettings settings = weekly_settings();
    settings.protocols = "http,https";
    return HttpClient(std::move(settings));
}

}  // namespace testing

}  // namespace corvane::http
