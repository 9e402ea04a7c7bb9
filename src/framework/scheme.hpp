#pragma once
// Custom URL schemes answered by the application, possibly later and from another thread.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace framework {

struct SchemeRequest {
  std::string uri;    // the whole request URI
  std::string path;   // path part, starting with "/", without query or fragment
  std::string query;  // without the "?"
  std::string window_label;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static SchemeResponse not_found() { return {404, "text/plain", "not found", {}}; }
};

// The responder may be called once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

}  // namespace framework
