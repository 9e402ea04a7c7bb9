#pragma once
// The GTK 3 + WebKitGTK backend of the framework. Nothing of GTK or WebKit shows here.
#include <memory>

#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/clipboard.hpp"

namespace framework::gtk {

std::unique_ptr<framework::Backend> make_backend();

// The system clipboard, for the application to manage as its framework::Clipboard.
Clipboard make_clipboard(App& app);

}  // namespace framework::gtk
