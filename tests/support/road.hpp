#pragma once
// The real program's loop with a user's road walked beside it: once the app is ready, `road`
// runs on a thread of its own and the app ends when it returns; every other run event goes
// to the shell as in the program.
#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "shell/lib.hpp"

namespace test_support {

// The program as a road builds it: started as at login (no main window shown), beside any
// other copy, without its background jobs. A road adds what it needs (key grabs, clipboard).
inline lib::BuildOptions road_options() {
  lib::BuildOptions options;
  options.args = {"brisklet", "--at-login"};
  options.single_instance = false;
  options.background_threads = false;
  return options;
}

inline auto build_program(const lib::BuildOptions& options) {
  return lib::builder(options).build(lib::build_context(), framework::gtk::make_backend());
}

inline std::expected<int, std::string> run_with_road(framework::App& app,
                                                     std::function<void(framework::App&)> road) {
  std::thread user;
  auto code = app.run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a, &road] {
        try {
          road(a);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "the road threw: " << e.what();
        }
        (void)a.exit(0);
      });
      return;
    }
    lib::on_run_event(a, event);
  });
  if (user.joinable()) user.join();
  return code;
}

}  // namespace test_support
