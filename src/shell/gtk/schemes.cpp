// The app scheme (embedded interface) and the asset scheme (local files).
#include <string>

#include "shell/core/asset_table.hpp"
#include "shell/core/page_scripts.hpp"
#include "shell/gtk/shell_app.hpp"

namespace norvu::shell {

namespace {

// Fails the request with a not-found GIO error carrying the given text. The error is freed here,
// after WebKit has taken it.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

}  // namespace

// Serves the embedded interface by looking the request path up in the asset table. A miss fails
// the load with the path in the message.
void ShellApp::serve_app_scheme(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(*ctx_.assets, path != nullptr ? path : "");
  if (!asset) {
    finish_not_found(request, std::string("no asset for ") + (path != nullptr ? path : ""));
    return;
  }
  const auto size = static_cast<gint64>(asset->bytes.size());
  // The asset bytes move into a heap string owned by the GBytes. Its free function deletes the
  // string once the stream no longer needs it, so the bytes are never copied.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  const std::string type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The CORS header names the app origin, so pages from that origin may read these responses.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void ShellApp::serve_asset_scheme(WebKitURISchemeRequest* request) {
  // norvu-asset://localhost/<percent-encoded absolute path>
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // The path arrives percent-encoded. For example, "/home/u/a%20b.png" becomes "/home/u/a b.png",
  // and it must then start with "/".
  const std::string path = percent_decode(raw != nullptr ? raw : "");
  if (path.empty() || path.front() != '/') {
    finish_not_found(request, "not an absolute path");
    return;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &err);
  GFileInputStream* in = nullptr;
  // Only regular files are opened. A folder or a missing file yields no stream, and the request
  // fails with GIO's error, or with a not-a-file error when GIO set none.
  if (info != nullptr && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) in = g_file_read(file, nullptr, &err);
  if (in == nullptr) {
    if (err == nullptr) err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a file: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    if (info != nullptr) g_object_unref(info);
    g_object_unref(file);
    return;
  }
  const goffset size = g_file_info_get_size(info);
  // The real type: by name, then by the first bytes when the name says nothing.
  guchar head[4096];
  gsize head_len = 0;
  {
    // A separate stream reads up to 4096 bytes for sniffing, so the response stream still starts
    // at offset zero. If it fails, the type is guessed from the name alone.
    GFileInputStream* peek = g_file_read(file, nullptr, nullptr);
    if (peek != nullptr) {
      g_input_stream_read_all(G_INPUT_STREAM(peek), head, sizeof head, &head_len, nullptr, nullptr);
      g_object_unref(peek);
    }
  }
  gboolean uncertain = FALSE;
  gchar* content_type = g_content_type_guess(path.c_str(), head, head_len, &uncertain);
  gchar* mime = content_type != nullptr ? g_content_type_get_mime_type(content_type) : nullptr;
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(in), size);
  // When no MIME type can be derived, the generic binary type is used.
  webkit_uri_scheme_response_set_content_type(response, mime != nullptr ? mime : "application/octet-stream");
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_free(mime);
  g_free(content_type);
  // Once the request is finished, the local references to the stream, the info and the file are
  // dropped.
  g_object_unref(in);
  g_object_unref(info);
  g_object_unref(file);
}

}  // namespace norvu::shell
