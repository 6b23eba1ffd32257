/*
 * Carries out one blocking HTTP exchange per call through libcurl. The public get and post
 * overloads all end in perform, which sets up a fresh handle, adds trust, headers and body, runs
 * the transfer and then decides between a reply and an error. While it runs, libcurl calls
 * take_body and take_header, which fill two sinks on perform's stack. perform reads them
 * afterwards to tell a body cut at the limit from a broken transfer, and a final answer from a
 * redirect on its way. Calls share only the client's unchanging settings and trust.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

#include "common/text_case.hpp"
#include "http/clients.hpp"

namespace corvane::http {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl's global set-up is not safe to run from two threads at once; it runs once, first.
bool curl_ready() {
    // The result is remembered, so if the set-up fails once, every later request fails as well.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The body never grows past limit, and over separates a stop at the limit from other write errors.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool over = false;
};

// Keeps at most the limit; answering fewer bytes than given stops the transfer there.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t given = size * count;
    // Cannot wrap below zero, because the body never holds more than the limit.
    const std::size_t room = sink.limit - sink.body.size();
    // With a limit of 10 and 8 bytes held, a chunk of 5 keeps 2, sets over and returns 0, which
    // libcurl reports as CURLE_WRITE_ERROR. A body of exactly the limit passes without setting
    // over.
    if (given > room) {
        sink.body.append(data, room);
        sink.over = true;
        return 0;
    }
    sink.body.append(data, given);
    return given;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The reply's headers as they arrive. A status line starts the headers of a new response (after
// a redirect or an interim 1xx answer), so only the last response's headers remain; the blank
// line ends its head.
struct HeaderSink {
    std::map<std::string, std::string> headers;
    bool head_complete = false;
};

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<HeaderSink*>(user);
    const std::size_t given = size * count;
    // libcurl's header data is not null-terminated, so the length has to come from the arguments.
    std::string_view line(data, given);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        sink.headers.clear();
        sink.head_complete = false;
        return given;
    }
    if (line.empty()) {
        sink.head_complete = true;
        return given;
    }
    const auto colon = line.find(':');
    // A line without a name is skipped but still counted as taken; returning less would abort the
    // transfer.
    if (colon == std::string_view::npos || colon == 0)
        return given;
    // Splits at the first colon, so later colons stay in the value. "Retry-After: 120" is stored
    // as "retry-after" with "120".
    sink.headers[common::ascii_lower(line.substr(0, colon))] =
        std::string(trim_blanks(line.substr(colon + 1)));
    return given;
}

// Ignores case, as HTTP header names do, so a caller's "content-type" also counts.
bool has_header(const RequestOptions& options, std::string_view name) {
    for (const auto& [header, value] : options.headers) {
        if (common::ascii_lower(header) == common::ascii_lower(name))
            return true;
    }
    return false;
}

// A name or value that would end the header line early is refused rather than sent.
bool header_safe(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

HttpClient::HttpClient(ClientSettings settings, TrustRoots trust, bool allow_http)
    : settings_(std::move(settings)), trust_(std::move(trust)), allow_http_(allow_http) {}

common::Result<HttpReply> HttpClient::get(std::string_view url,
                                          const RequestOptions& options) const {
    return perform(url, nullptr, options);
}

common::Result<HttpReply> HttpClient::get(std::string_view url, std::size_t body_limit) const {
    RequestOptions options;
    options.body_limit = body_limit;
    return perform(url, nullptr, options);
}

common::Result<HttpReply> HttpClient::post(std::string_view url, const RequestBody& body,
                                           const RequestOptions& options) const {
    return perform(url, &body, options);
}

// Set-up errors give this function's own messages and are returned before anything is sent; errors
// after that carry libcurl's text. The pointers handed to libcurl refer to locals, to body and to
// this client, so all of these must stay in place until curl_easy_perform returns.
common::Result<HttpReply> HttpClient::perform(std::string_view url, const RequestBody* body,
                                              const RequestOptions& options) const {
    if (!curl_ready())
        return common::fail("Could not initialize the HTTP library");
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return common::fail("Could not initialize an HTTP request");
    CURL* easy = handle.get();
    // A string_view need not end in a null byte, which libcurl's URL option requires.
    const std::string target(url);
    const char* protocols = allow_http_ ? "http,https" : "https";
    BodySink sink;
    sink.limit = options.body_limit;
    HeaderSink reply_head;
    // Starts empty, so an empty text after the transfer means libcurl left no detail.
    char error[CURL_ERROR_SIZE] = {};
    const long total_ms =
        static_cast<long>(settings_.total_timeout.value_or(default_total_timeout).count());

    // The chain stops at the first option that fails, and set carries that result through the
    // later steps to the single check before the transfer. CURLOPT_NOSIGNAL keeps libcurl from
    // using signals for time-outs, which matters when several threads make requests.
    bool set = curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION,
                                settings_.follow_redirects ? 1L : 0L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &take_body) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &take_header) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply_head) == CURLE_OK;
    if (set && settings_.connect_timeout)
        set = curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(settings_.connect_timeout->count())) == CURLE_OK;
    // libcurl sends no User-Agent of its own, so leaving the option unset omits the header.
    if (set && settings_.send_user_agent)
        set = curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent().c_str()) == CURLE_OK;

    // Trust: the bundled roots alone, or the system store's file and folder.
    curl_blob roots{};
    if (set && trust_.bundled_pem) {
        roots.data = const_cast<char*>(trust_.bundled_pem->data());
        roots.len = trust_.bundled_pem->size();
        // libcurl reads the PEM bytes in place; they stay alive because the client holds the
        // shared pointer.
        roots.flags = CURL_BLOB_NOCOPY;
        // Clearing file and folder first removes libcurl's built-in default locations, which would
        // otherwise be trusted beside the bundle.
        set = curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK;
    } else if (set) {
        // An empty path becomes null, which switches that source off instead of naming a file or
        // folder with no name.
        set = curl_easy_setopt(easy, CURLOPT_CAINFO,
                               trust_.ca_file.empty() ? nullptr : trust_.ca_file.c_str()) ==
                  CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CAPATH,
                               trust_.ca_dir.empty() ? nullptr : trust_.ca_dir.c_str()) == CURLE_OK;
    }

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    auto add_header = [&](const std::string& line) {
        // On success the returned list contains the old nodes, so the old pointer is released, not
        // freed, before the new one is taken over. On failure the old list is untouched and still
        // owned by header_list.
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown == nullptr)
            return false;
        (void)header_list.release();
        header_list.reset(grown);
        return true;
    };
    for (const auto& [name, value] : options.headers) {
        // Returns at once with the header's name but not its value.
        if (name.empty() || !header_safe(name) || !header_safe(value))
            return common::fail("Invalid HTTP header: " + name);
        set = set && add_header(name + ": " + value);
    }

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (set && body != nullptr) {
        // Expect: 100-continue would hold the body back for a round trip; it is never sent.
        set = add_header("Expect:");
        if (const auto* json = std::get_if<JsonBody>(body)) {
            // A Content-Type given by the caller wins; adding ours as well would send two.
            if (set && !has_header(options, "Content-Type"))
                set = add_header("Content-Type: application/json");
            // libcurl does not copy the text, so the caller's body must outlive the transfer. The
            // explicit size means it is not measured by its first null byte.
            set = set && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(json->text.size())) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, json->text.data()) == CURLE_OK;
        } else if (const auto* form = std::get_if<MultipartForm>(body)) {
            // For a form, libcurl itself writes the multipart Content-Type with its boundary, so
            // none is added here.
            mime.reset(curl_mime_init(easy));
            set = set && mime != nullptr;
            for (const FormPart& part : form->parts) {
                if (!set)
                    break;
                curl_mimepart* added = curl_mime_addpart(mime.get());
                // The type and file name are set only where the part has them; a part without a
                // file name goes out as an ordinary form field.
                set = added != nullptr && curl_mime_name(added, part.name.c_str()) == CURLE_OK &&
                      curl_mime_data(added, part.content.data(), part.content.size()) == CURLE_OK &&
                      (part.content_type.empty() ||
                       curl_mime_type(added, part.content_type.c_str()) == CURLE_OK) &&
                      (!part.file_name ||
                       curl_mime_filename(added, part.file_name->c_str()) == CURLE_OK);
            }
            set = set && curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.get()) == CURLE_OK;
        }
    } else if (set) {
        set = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    // libcurl keeps only the pointer, so header_list has to live until the transfer is over.
    if (set && header_list)
        set = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK;
    if (!set)
        return common::fail("Could not configure an HTTP request");

    const CURLcode done = curl_easy_perform(easy);
    // A transfer stopped at the limit is a complete answer of that many bytes.
    const bool stopped_at_limit = done == CURLE_WRITE_ERROR && sink.over;
    // Empty means the transfer counts as successful, including one stopped at the body limit.
    // Otherwise the detailed message is preferred to the general one for the code.
    const std::string failure =
        done == CURLE_OK || stopped_at_limit
            ? std::string()
            : (error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(done)));
    long status = 0;
    // Zero stands for no status received.
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    // A redirect being followed is no final response, whatever came of the next request.
    const bool redirect_followed = settings_.follow_redirects && status >= 300 && status < 400 &&
                                   reply_head.headers.contains("location");
    // True only when the last response's head arrived in full and is final. If a following client
    // gets a 302 with a Location and the next host cannot be reached, the status is still 302, but
    // the caller gets an error and not that redirect as a reply.
    const bool answered = reply_head.head_complete && status != 0 && !redirect_followed;
    // A failure becomes a reply only if the caller asked for that and a final head arrived; a
    // time-out in the middle of the body then keeps its status, headers and partial body.
    if (!failure.empty() && !(options.body_failure_in_reply && answered))
        return common::fail(failure);
    if (status == 0)
        return common::fail("Could not read the HTTP status");
    HttpReply reply;
    reply.status = status;
    reply.headers = std::move(reply_head.headers);
    reply.body = std::move(sink.body);
    // Tells the caller that the body is only the first part of what the server sent.
    reply.body_over_limit = sink.over;
    // Reached with a failure text only when the caller chose body_failure_in_reply.
    if (!failure.empty()) {
        reply.body_error = failure;
        reply.body_timed_out = done == CURLE_OPERATION_TIMEDOUT;
    }
    return reply;
}

}  // namespace corvane::http
