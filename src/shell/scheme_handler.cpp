/*
 * Answers the web view's requests for the page's own scheme out of the asset table. A request is
 * first looked up on the calling thread; small files and errors are answered there, while a large
 * file travels as a job through a GTask worker and comes back to a callback that sends it. Both
 * roads end in the same finishing step, which hands the body to WebKit without copying it again.
 * The context is held by plain pointer throughout.
 */
#include "shell/scheme_handler.hpp"

#include <gio/gio.h>

#include <string>

namespace corvane::shell {

namespace {

struct SchemeState {
    const app_context::AppContext* context = nullptr;
    std::uint16_t ipc_port = 0;
};

// Task data shared by the two threads without a lock: the worker writes response before it returns
// the task, and the completion callback reads it only afterwards.
struct DecompressJob {
    const app_context::AppContext* context = nullptr;
    const app_context::AssetEntry* entry = nullptr;
    std::uint16_t ipc_port = 0;
    AssetResponse response;
};

// Hands the answer to WebKit. The body moves into a heap string that the GBytes borrows, and the
// free function deletes that string once the last reference, usually the stream's, is gone.
void finish(WebKitURISchemeRequest* request, AssetResponse response) {
    // Read before the move below, which leaves response.body without its content.
    const std::size_t size = response.body.size();
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") {
            // The content type setter gets the bare type, while the header keeps its parameters:
            // "text/html; charset=utf-8" gives "text/html" here.
            const std::string mime = value.substr(0, value.find(';'));
            webkit_uri_scheme_response_set_content_type(answer, mime.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

// Runs on a GTask worker thread, so it only fills the job and leaves the WebKit objects to the
// completion callback.
void decompress_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<DecompressJob*>(data);
    job->response = answer_asset(*job->context, *job->entry, job->ipc_port, false);
    g_task_return_boolean(task, TRUE);
}

void decompressed(GObject*, GAsyncResult* result, gpointer user_data) {
    auto* request = static_cast<WebKitURISchemeRequest*>(user_data);
    auto* job = static_cast<DecompressJob*>(g_task_get_task_data(G_TASK(result)));
    finish(request, std::move(job->response));
    // Drops the reference taken in answer_request, which kept the request alive while the worker
    // ran.
    g_object_unref(request);
}

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* state = static_cast<const SchemeState*>(user_data);
    SchemeLookup lookup = look_up_page_request(
        *state->context, webkit_uri_scheme_request_get_uri(request), state->ipc_port);
    if (lookup.entry_to_decompress == nullptr) {
        finish(request, std::move(lookup.response));
        return;
    }
    auto* job = new DecompressJob{state->context, lookup.entry_to_decompress, state->ipc_port, {}};
    GTask* task = g_task_new(nullptr, nullptr, decompressed, g_object_ref(request));
    // The task owns the job from here and deletes it when the task itself is finalised, after
    // decompressed has run.
    g_task_set_task_data(task, job,
                         [](gpointer data) { delete static_cast<DecompressJob*>(data); });
    g_task_run_in_thread(task, decompress_in_thread);
    g_object_unref(task);
}

}  // namespace

SchemeLookup look_up_page_request(const app_context::AppContext& context, std::string_view uri,
                                  std::uint16_t ipc_port) {
    SchemeLookup lookup;
    // The default for every early return. It also stays in place when entry_to_decompress is set,
    // so callers must test that pointer first.
    lookup.response = not_found_response();
    const std::string_view prefix = "corvane://localhost";
    if (context.assets == nullptr || !uri.starts_with(prefix))
        return lookup;
    std::string_view rest = uri.substr(prefix.size());
    // Another host ("localhost.evil"), a port or user part: not the page's origin.
    if (!rest.starts_with('/'))
        return lookup;
    // A fragment is no part of the asset's key: "/a.js#top" is looked up as "/a.js".
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    const app_context::AssetEntry* entry = find_requested_asset(*context.assets, rest);
    if (entry == nullptr)
        return lookup;
    // A file of exactly the limit is still answered inline.
    if (entry->size > kInlineDecompressBytes) {
        lookup.entry_to_decompress = entry;
        return lookup;
    }
    lookup.response = answer_asset(context, *entry, ipc_port, false);
    return lookup;
}

void register_page_scheme(WebKitWebContext* web_context, const app_context::AppContext& context,
                          std::uint16_t ipc_port) {
    // Owned by the web context, which deletes it through the destroy function given with the
    // registration.
    auto* state = new SchemeState{&context, ipc_port};
    webkit_web_context_register_uri_scheme(
        web_context, kPageScheme, answer_request, state,
        [](gpointer data) { delete static_cast<SchemeState*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

}  // namespace corvane::shell
