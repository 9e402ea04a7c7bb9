#pragma once
// How WebKit paints the pages, chosen once for the process.
#include <string_view>

namespace framework {

// Whether OpenGL on this machine is drawn by the processor (Mesa's llvmpipe or softpipe):
// the environment asks Mesa for it (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER), or there is no
// GPU device node (/dev/dri/renderD*) for Mesa to open, so it falls back to llvmpipe. The
// arguments are the two variables' values (empty when unset) and whether a node exists.
bool software_gl(std::string_view always_software, std::string_view gallium_driver,
                 bool has_render_node);
bool software_gl();

// Where OpenGL is software, the web processes started from here paint their pages with Skia
// on the processor (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) while composing them through OpenGL
// as before. Skia's GL painting gains nothing on llvmpipe, and the threads it paints on make
// llvmpipe crash now and then (a race in Mesa 22's llvmpipe), which takes every page of the
// web process down with it. A value the user set is kept. It changes the environment: call
// it first thing in main, before any thread starts.
void paint_on_cpu_where_gl_is_software();

}  // namespace framework
