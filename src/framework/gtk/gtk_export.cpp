// Pictures and single PDF pages of a web view, for pages that are pictured or printed
// rather than looked at (the export window), and the off-screen toplevel such a page lives
// in: a GtkOffscreenWindow never reaches the window manager, so nothing can pull it onto a
// screen, while its view goes on laying out and painting as if it were shown.
#include <cairo-pdf.h>
#include <cairo.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>

#include "framework/gtk/gtk_export.hpp"

namespace framework::gtk::detail {
namespace {

// Takes over the error and frees it, so the message is copied first. The fallback serves when
// there is no error or it has no message.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// What one snapshot needs until its callback: allocated in snapshot_view, owned and freed by
// on_snapshot.
struct SnapshotJob {
  Size points;
  int scale;
  std::function<void(PixelsResult)> done;
};

// Cairo's ARGB32 is one native-endian 32-bit word per pixel with premultiplied colours;
// the copy is R, G, B, A bytes, still premultiplied.
PixelsResult pixels_of(cairo_surface_t* surface, Size points, int widget_scale) {
  cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
  if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("the picture could not be read"));
  // Drawing that is still pending must reach memory before the bytes are read directly.
  cairo_surface_flush(image);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  // WebKit draws the picture at the widget's scale without always saying so on the surface.
  if (sx == 1 && sy == 1 && widget_scale > 1) sx = sy = widget_scale;
  const int full_w = cairo_image_surface_get_width(image);
  const int full_h = cairo_image_surface_get_height(image);
  // Only the page's own rectangle: the view may be a little larger than the page asked.
  const int w = std::min(full_w, static_cast<int>(std::lround(points.width * sx)));
  // Points become pixels by the scale, rounded: 100.3 points at scale 2 are 200.6, so 201 rows, or
  // fewer if the image has fewer.
  const int h = std::min(full_h, static_cast<int>(std::lround(points.height * sy)));
  const cairo_format_t format = cairo_image_surface_get_format(image);
  // The loop below reads 32-bit words, so only the two formats with that layout get through.
  if (w <= 0 || h <= 0 || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
    cairo_surface_unmap_image(surface, image);
    return std::unexpected(std::string(w <= 0 || h <= 0 ? "the picture is empty"
                                                        : "the picture could not be read"));
  }
  // RGB24 leaves the top byte of each word undefined, so alpha is written as 0xFF instead of being
  // copied.
  const bool opaque = format == CAIRO_FORMAT_RGB24;
  // Rows may be padded, so source rows are found by stride, while the output is packed at w * 4
  // bytes a row.
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  Pixels out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.premultiplied = true;
  out.rgba.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + std::size_t(y) * stride;
    std::uint8_t* dst = out.rgba.data() + std::size_t(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      std::uint32_t word;
      // Shifting the word's value works in either byte order: 0x80402010 gives red 0x40, green
      // 0x20, blue 0x10 and alpha 0x80.
      std::memcpy(&word, row + x * 4, 4);
      dst[x * 4] = static_cast<std::uint8_t>(word >> 16);
      dst[x * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
      dst[x * 4 + 2] = static_cast<std::uint8_t>(word);
      dst[x * 4 + 3] = opaque ? 0xFF : static_cast<std::uint8_t>(word >> 24);
    }
  }
  // `data` points into the mapped image and must not be used after this.
  cairo_surface_unmap_image(surface, image);
  return out;
}

// Owns the job from here on, and calls `done` exactly once, with the pixels or with an error.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    job->done(std::unexpected(take_error(error, "no picture came back")));
    return;
  }
  auto pixels = pixels_of(surface, job->points, job->scale);
  cairo_surface_destroy(surface);
  job->done(std::move(pixels));
}

// State shared by the two print signals. It holds its own reference on the view, which
// on_print_finished gives up.
struct PdfJob {
  WebKitWebView* view;
  Size points;
  std::string path;
  std::optional<std::string> error;
  std::function<void(PdfBytesResult)> done;
};

// Cairo delivers the PDF in pieces; each is added to the string behind `closure`.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The fallback when printing fails: the page's picture on a PDF page of the same size.
void raster_pdf(WebKitWebView* view, Size points, std::function<void(PdfBytesResult)> done) {
  // The picture comes later, so the page size and `done` travel inside the callback.
  snapshot_view(view, points, [points, done = std::move(done)](PixelsResult pixels) {
    if (!pixels) {
      done(std::unexpected(pixels.error()));
      return;
    }
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels->width),
                                   static_cast<int>(pixels->height));
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (std::uint32_t y = 0; y < pixels->height; ++y)
      for (std::uint32_t x = 0; x < pixels->width; ++x) {
        const std::uint8_t* p = pixels->rgba.data() + (std::size_t(y) * pixels->width + x) * 4;
        // The reverse of the unpacking in pixels_of: bytes 40 20 10 80 (hex) become 0x80402010
        // again. Both sides are premultiplied, so no colour is recomputed.
        std::uint32_t word = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) |
                             (std::uint32_t(p[1]) << 8) | p[2];
        std::memcpy(data + std::size_t(y) * stride + x * 4, &word, 4);
      }
    // Tells cairo that the pixels were changed behind its back, before it uses them as a source.
    cairo_surface_mark_dirty(image);
    std::string bytes;
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, points.width, points.height);
    cairo_t* cr = cairo_create(pdf);
    // The PDF surface is measured in points: 1190 pixels on a 595-point page are scaled by 0.5.
    // This must precede setting the source, which is fixed to the scale in force at that moment.
    cairo_scale(cr, points.width / pixels->width, points.height / pixels->height);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the document through append_bytes; before it, `bytes` is
    // incomplete and the status does not yet cover those writes.
    cairo_surface_finish(pdf);
    cairo_status_t status = cairo_surface_status(pdf);
    cairo_surface_destroy(pdf);
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS || bytes.empty()) {
      done(std::unexpected(std::string("no PDF came back")));
      return;
    }
    done(std::move(bytes));
  });
}

// Only notes the error. WebKit emits "finished" after "failed", and the cleanup and the fallback
// happen there.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PdfJob*>(data);
  job->error = error && error->message ? error->message : "printing failed";
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
  // Both handlers carry the job as their data, and it is freed when this function returns.
  g_signal_handlers_disconnect_by_data(operation, data);
  g_object_unref(operation);
  std::string bytes;
  if (!job->error) {
    std::ifstream in(job->path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The temporary file goes whether or not printing worked; its bytes are already in memory.
  g_unlink(job->path.c_str());
  // An empty or unreadable file counts as a failure too, even when no error was signalled.
  if (job->error || bytes.empty()) {
    // Printing lays the page out as vector text and shapes; when it cannot, the page's
    // picture still makes a page of the right size.
    raster_pdf(job->view, job->points, std::move(job->done));
    g_object_unref(job->view);
    return;
  }
  g_object_unref(job->view);
  job->done(std::move(bytes));
}

}  // namespace

// Both kinds are GtkWindows, so the caller can treat the result alike.
GtkWidget* new_toplevel(bool offscreen) {
  return offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

// Takes only the visible part of the view, so the view should already be at least `points` large;
// pixels_of cuts off any surplus. The result arrives later through `done`.
void snapshot_view(WebKitWebView* view, Size points, std::function<void(PixelsResult)> done) {
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot,
                               new SnapshotJob{points, gtk_widget_get_scale_factor(GTK_WIDGET(view)),
                                               std::move(done)});
}

// Prints the view to a temporary PDF file with GTK's file printer, then on_print_finished reads
// the file back and hands over its bytes. Failures before printing starts call `done` at once,
// within this call.
void pdf_page_of_view(WebKitWebView* view, Size points, std::function<void(PdfBytesResult)> done) {
  GError* error = nullptr;
  char* temp = nullptr;
  int fd = g_file_open_tmp("brisklet-page-XXXXXX.pdf", &temp, &error);
  if (fd < 0) {
    done(std::unexpected(take_error(error, "no room for the PDF page")));
    return;
  }
  // Only the name is needed: the printer opens the file itself through its URI.
  close(fd);
  std::string path = temp;
  g_free(temp);
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_unlink(path.c_str());
    done(std::unexpected(take_error(error, "the PDF path is not usable")));
    return;
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  // The file printer's name is translated along with GTK.
  gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPageSetup* setup = gtk_page_setup_new();
  // The paper is exactly the page's size in points, so page and sheet correspond one to one.
  GtkPaperSize* paper = gtk_paper_size_new_custom("brisklet-page", "brisklet page", points.width,
                                                  points.height, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  // Without zero margins GTK's defaults would shrink the area the page is laid out in.
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                   gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
    set(setup, 0, GTK_UNIT_POINTS);
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  gtk_paper_size_free(paper);
  g_object_unref(setup);
  g_object_unref(settings);
  // The view is referenced because printing goes on after this function returns and the fallback
  // may still need it.
  auto* job = new PdfJob{WEBKIT_WEB_VIEW(g_object_ref(view)), points, path, std::nullopt, std::move(done)};
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);
  webkit_print_operation_print(operation);  // released when it finishes
}

}  // namespace framework::gtk::detail
