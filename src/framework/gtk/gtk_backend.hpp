#pragma once
// The GTK 3 + WebKitGTK backend of the framework. Nothing of GTK or WebKit shows here.
#include <memory>

#include "framework/backend.hpp"

namespace framework::gtk {

std::unique_ptr<framework::Backend> make_backend();

}  // namespace framework::gtk
