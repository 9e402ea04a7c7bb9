#pragma once
#include <string_view>

namespace framework {

class App;

// A plug-in adds a facility to the application. Plug-ins start in the order they were
// added: on_build right after the application exists (before the loop), on_ready when
// the loop runs, before the setup function.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual void on_build(App&) {}
  virtual void on_ready(App&) {}
};

}  // namespace framework
