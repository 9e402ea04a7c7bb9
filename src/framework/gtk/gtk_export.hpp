#pragma once
// Pictures and PDF pages of a web view, and off-screen toplevels. GTK backend only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "framework/window.hpp"

namespace framework::gtk::detail {

// A toplevel for a window's view: an off-screen one for pages that are only pictured or
// printed, else an ordinary window.
GtkWidget* new_toplevel(bool offscreen);

// The view's top-left `points` at its device scale, colours premultiplied. Main thread;
// `done` runs there.
void snapshot_view(WebKitWebView* view, Size points, std::function<void(PixelsResult)> done);

// The page printed onto one PDF page of `points` with no margins (vector text and shapes);
// when printing fails, the page's picture on a page of that size. Main thread.
void pdf_page_of_view(WebKitWebView* view, Size points, std::function<void(PdfBytesResult)> done);

}  // namespace framework::gtk::detail
