// Linked into every test that opens windows on a display: the pages are painted as the
// program's main has them painted, set before any thread starts.
#include "framework/painting.hpp"

namespace {

[[maybe_unused]] const bool kPainting = (framework::paint_on_cpu_where_gl_is_software(), true);

}  // namespace
