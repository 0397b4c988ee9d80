/*
 * Answers WebKit requests to the app's custom URI scheme. A URI must begin with kOrigin followed
 * by nothing or a slash; the rest goes to shell::serve_asset. The asset's body, status, content
 * type and headers go back as a WebKit response, and a URI for any other host finishes with a
 * not-found error.
 */
#include "window/app_scheme.h"

#include "shell/asset_server.h"

#include <string>
#include <utility>

namespace window {
namespace {

void refuse_unknown_host(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The body's bytes without a copy: the string goes with the last reference to them.
GBytes* bytes_of(std::string body) {
    auto* holder = new std::string(std::move(body));
    return g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, holder);
}

}  // namespace

void serve_app_request(WebKitURISchemeRequest* request, const context::AppContext& context) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Checking the character after the origin refuses a longer host that merely begins with the
    // origin's text.
    if (!uri.starts_with(kOrigin) || (uri.size() > kOrigin.size() && uri[kOrigin.size()] != '/'))
        return refuse_unknown_host(request);
    auto answer = shell::serve_asset(*context.assets, context.csp, uri.substr(kOrigin.size()));
    GBytes* bytes = bytes_of(std::move(answer.body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // Content-Type is sent in the headers as well as through set_content_type. Cache-Control:
    // no-store keeps every answer out of the cache.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (answer.csp) soup_message_headers_append(headers, "Content-Security-Policy", answer.csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's own references are dropped here; the memory stream holds its own
    // reference to the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace window
