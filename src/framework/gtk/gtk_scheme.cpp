// Answering requests on our URL schemes: the embedded front end, and the schemes the
// application registers, whose responders may answer later and from any thread.
#include <libsoup/soup.h>

#include <atomic>
#include <utility>

#include "framework/gtk/gtk_internal.hpp"

namespace framework::gtk::detail {
namespace {

// Destroy callback for the GBytes built in finish_request; it frees the body once the last
// reference to those bytes is gone.
void delete_string(gpointer data) { delete static_cast<std::string*>(data); }

// The size test comes first because the subtraction is unsigned: a text of 1 character and a tail
// of 5 would wrap around instead of giving -4.
bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One request of an application scheme in flight. Its responder may be called from any
// thread, once; when every copy of the responder is gone unanswered, the page gets
// not-found instead of waiting forever.
class PendingRequest {
 public:
  // Takes its own reference, since the answer may come long after the scheme callback has
  // returned; answer() hands that reference on to the main thread.
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (!answered_.load()) answer(SchemeResponse::not_found());
  }

  void answer(SchemeResponse response) {
    // The exchange lets exactly one caller through, even when two threads answer at once; a later
    // answer is dropped without touching request_.
    if (answered_.exchange(true)) return;
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    // std::function needs a copyable callable, so the response sits behind a shared_ptr and is
    // moved out when the task runs. The task captures no `this`, because the destructor also comes
    // through here and the object is gone before a queued task runs.
    auto shared = std::make_shared<SchemeResponse>(std::move(response));
    on_main([request, shared] {
      finish_request(request, std::move(*shared));
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::string request_path(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw ? raw : "";
  // Cut before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1" becomes
  // "/a%3Fb", then "/a?b".
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  // Unescaping yields null for a malformed escape or an escaped zero byte; the path then stays as
  // it was, undecoded.
  if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
    path = decoded;
    g_free(decoded);
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string request_query(const std::string& uri) {
  std::string_view rest = uri;
  // The fragment goes first, so a "?" inside it does not start a query: "/a?x=1#t" gives "x=1",
  // "/a#t?x=1" gives nothing. Escapes are left undecoded.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto mark = rest.find('?');
  if (mark == std::string_view::npos) return {};
  return std::string(rest.substr(mark + 1));
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves to the heap and is lent to the GBytes without a copy; the stream keeps the
  // bytes alive after the local references are dropped below.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), delete_string, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // A status of zero or less, such as one never filled in, is sent as 500.
  int status = response.status > 0 ? response.status : 500;
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(status),
                                        soup_status_get_phrase(static_cast<guint>(status)));
  const char* type =
      response.content_type.empty() ? "application/octet-stream" : response.content_type.c_str();
  webkit_uri_scheme_response_set_content_type(answer, type);
  // The type goes into the headers as well, or a page's fetch() would not see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool typed = false;
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Header names match in any letter case, so a handler's own "content-type" is kept and no
    // second one is added.
    typed = typed || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (!typed) soup_message_headers_replace(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_asset(WebKitURISchemeRequest* request, const AssetScheme& scheme) {
  std::string path = request_path(request);
  // Without a provider, every path is answered as not found.
  std::optional<std::string> bytes = scheme.assets ? scheme.assets->get(path) : std::nullopt;
  if (!bytes) {
    finish_request(request, SchemeResponse::not_found());
    return;
  }
  SchemeResponse response;
  response.status = 200;
  response.content_type = std::string(content_type_for(path));
  response.body = std::move(*bytes);
  if (ends_with(path, ".html"))
    response.headers.emplace_back(
        "Content-Security-Policy",
        csp_header(scheme.security, scheme.assets->script_hashes_for(path)));
  finish_request(request, std::move(response));
}

void serve_app_scheme(WebKitURISchemeRequest* request, const AppScheme& scheme) {
  SchemeRequest info;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  info.uri = uri ? uri : "";
  info.path = request_path(request);
  info.query = request_query(info.uri);
  info.window_label = label_of(webkit_uri_scheme_request_get_web_view(request));
  // After this function returns, only the copies of the responder keep the request pending. A
  // handler may also answer before it returns: on the main thread the response is then finished at
  // once.
  auto pending = std::make_shared<PendingRequest>(request);
  (*scheme.handler)(info, [pending](SchemeResponse response) {
    pending->answer(std::move(response));
  });
}

}  // namespace framework::gtk::detail
