// The program's own scheme: the page and its assets are served from memory at pelmor://localhost.
#include "shell/gtk/gtk_shell.hpp"

namespace pelmor::shell::gtk {

// Registers the pelmor scheme with the web context, marked secure and CORS-enabled, and answers
// each of its requests from the program's assets in memory. serve builds the whole response at
// once: an asset found for the program's origin gets 200 with its MIME type, any other address
// under the scheme gets a plain-text 404, and a failed lookup ends the request with an error and
// no response.
void GtkShell::register_scheme() {
  webkit_web_context_register_uri_scheme(web_context_, "pelmor", &GtkShell::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "pelmor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pelmor");
}

void GtkShell::serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetResponse> found;
  // Only the program's own origin is looked up; a request for another host of the scheme falls
  // through to the 404. A request with no path is looked up as the root, "/".
  if (origin_of(uri) == kAppOrigin) {
    auto looked = lookup_asset(self->context_.assets, path ? path : "/");
    if (!looked) {
      // A lookup that fails ends the request with its error text, so the page sees a load error
      // rather than a 404 body.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, looked.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    found = std::move(*looked);
  }
  int status = found ? 200 : 404;
  std::string mime = found ? found->mime_type : "text/plain";
  std::string body = found ? std::move(found->body) : std::string("Not found");
  // g_bytes_new copies the body, so the stream still has its data after the local string is gone.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_status(response, status, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The program's origin is allowed as the cross-origin reader of every answer, the 404 included.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kAppOrigin).c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace pelmor::shell::gtk
