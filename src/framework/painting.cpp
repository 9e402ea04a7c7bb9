/*
 * Decides from environment variables and device nodes whether OpenGL runs in software, and if so
 * sets the variable that moves WebKit's page painting to the processor. The three-argument
 * software_gl is the decision alone, and the one without arguments feeds it this machine's values.
 */
#include "framework/painting.hpp"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace framework {

namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// Mesa reads a boolean variable as true for "1", "y", "yes" and "true", in any case.
bool mesa_true(std::string_view value) {
  // strcasecmp needs a terminated string, which a string_view does not promise.
  const std::string text(value);
  for (const char* yes : {"1", "y", "yes", "true"})
    if (strcasecmp(text.c_str(), yes) == 0) return true;
  return false;
}

bool render_node_exists() {
  std::error_code ec;
  // The error code keeps a missing or unreadable /dev/dri from throwing; it counts as having no
  // render node.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool software_gl(std::string_view always_software, std::string_view gallium_driver,
                 bool has_render_node) {
  if (mesa_true(always_software)) return true;
  if (gallium_driver == "llvmpipe" || gallium_driver == "softpipe") return true;
  return !has_render_node;
}

bool software_gl() {
  return software_gl(env("LIBGL_ALWAYS_SOFTWARE"), env("GALLIUM_DRIVER"), render_node_exists());
}

void paint_on_cpu_where_gl_is_software() {
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
  if (software_gl()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace framework
