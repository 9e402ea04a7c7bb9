// The marking's picture road on a real display (run under scripts/with-display with
// BRISKLET_SCREEN=2560x1600): from the end of a stroke to a ready marked picture (capture of
// the whole display, cut-out, ink, scale, PNG, signature, thumbnail), and on to its text;
// beside the floor it cannot beat: a bare capture of the cut-out's rectangle and one PNG
// encode of it. The screen shows a window full of code in a 13-pixel monospaced font.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "marking/capture.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"

namespace {

// A stroke under a few lines in the middle of the screen, in points (scale 1).
const std::vector<framework::Point> kStroke{{800, 700}, {1100, 730}, {1400, 760}};

struct Setup {
  std::shared_ptr<platform::Screen> screen;
  platform::ScreenArea bounds;
  capture::Crop crop;
  bool ok = false;
};

Setup& setup() {
  static Setup s;
  return s;
}

void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(10'000);
  }
}

bool prepare() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "marking_bench: no display\n");
    return false;
  }
  auto screen = platform::x11::open_screen();
  auto recognizer = platform::tess::open_recognizer();
  if (!screen || !recognizer) {
    std::fprintf(stderr, "marking_bench: %s\n",
                 (!screen ? screen.error() : recognizer.error()).c_str());
    return false;
  }
  platform::install_screen(*screen);
  platform::install_text_recognizer(*recognizer);
  auto bounds = (*screen)->bounds();
  if (!bounds) return false;

  std::string code;
  for (int i = 0; i < 110; ++i)
    code += "    let total_" + std::to_string(i) +
            " = items.iter().map(|item| item.price * item.count).sum::<u64>() + offsets[" +
            std::to_string(i) + "].min(limit) * scale_factor(width, height, depth) - base; // " +
            "line " + std::to_string(i) + " of the listing\n";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(bounds->width),
                              static_cast<int>(bounds->height));
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), code.c_str(), -1);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  pump(100);

  auto crop = capture::crop_for_stroke(kStroke, {double(bounds->width), double(bounds->height)},
                                       bounds->width, bounds->height);
  if (!crop) return false;
  setup() = {*screen, *bounds, *crop, true};
  return true;
}

capture::Frame whole() {
  const auto& b = setup().bounds;
  return {b.x, b.y, b.width, b.height};
}

capture::ViewSize view() { return {double(setup().bounds.width), double(setup().bounds.height)}; }

// The floor: the cut-out's rectangle straight from the screen, encoded once.
void BM_Floor_CaptureRectAndEncode(benchmark::State& state) {
  const auto& c = setup().crop;
  for (auto _ : state) {
    auto picture = setup().screen->capture(
        {static_cast<std::int32_t>(c.px), static_cast<std::int32_t>(c.py), c.pw, c.ph});
    auto png = capture::encode_png(*picture);
    benchmark::DoNotOptimize(png);
  }
  state.counters["pixels"] = double(c.pw) * c.ph;
}

void BM_CaptureWholeDisplay(benchmark::State& state) {
  for (auto _ : state) {
    auto shot = capture::capture_display(whole(), 1);
    if (!shot) state.SkipWithError(shot.error().c_str());
    benchmark::DoNotOptimize(shot);
  }
}

// The critical path of "mark_done": the display captured at the start, then the cut-out.
void BM_Road_CaptureAndCutOut(benchmark::State& state) {
  for (auto _ : state) {
    auto shot = capture::capture_display(whole(), 1);
    auto marked = capture::cut_out(kStroke, view(), *shot->picture, 1);
    if (!marked) state.SkipWithError(marked.error().c_str());
    benchmark::DoNotOptimize(marked);
  }
}

void BM_CutOutOnly(benchmark::State& state) {
  auto shot = capture::capture_display(whole(), 1);
  for (auto _ : state) {
    auto marked = capture::cut_out(kStroke, view(), *shot->picture, 1);
    benchmark::DoNotOptimize(marked);
  }
}

// Text recognition of the cut-out (off the critical path: it runs while the user types).
void BM_RecognizeCutOut(benchmark::State& state) {
  auto shot = capture::capture_display(whole(), 1);
  auto marked = capture::cut_out(kStroke, view(), *shot->picture, 1);
  std::size_t chars = 0;
  for (auto _ : state) {
    auto text = platform::recognize_text(*marked->cut_out);
    if (!text) state.SkipWithError(text.error().c_str());
    chars = text->size();
  }
  state.counters["chars"] = double(chars);
}

// Everything from the stroke's end to a context with its text.
void BM_Road_Full(benchmark::State& state) {
  for (auto _ : state) {
    auto shot = capture::capture_display(whole(), 1);
    auto marked = capture::cut_out(kStroke, view(), *shot->picture, 1);
    auto text = platform::recognize_text(*marked->cut_out);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Floor_CaptureRectAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureWholeDisplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutOutOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Road_CaptureAndCutOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeCutOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Road_Full)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The road from the stroke's end (the display was captured at the shortcut) to a ready
// marked picture, and the floor, in turns; the medians and their ratio.
void paired_runs() {
  const auto& c = setup().crop;
  auto shot = capture::capture_display(whole(), 1);
  if (!shot) return;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<double> road, floor;
  for (int i = 0; i < 31; ++i) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(capture::cut_out(kStroke, view(), *shot->picture, 1));
    road.push_back(ms(t0));
    t0 = Clock::now();
    auto picture = setup().screen->capture(
        {static_cast<std::int32_t>(c.px), static_cast<std::int32_t>(c.py), c.pw, c.ph});
    benchmark::DoNotOptimize(capture::encode_png(*picture));
    floor.push_back(ms(t0));
  }
  const double r = median(road), f = median(floor);
  std::printf("\nstroke end -> marked picture (%ux%u): %.2f ms   floor (capture + one PNG) %.2f ms   "
              "ratio %.2fx  (31 pairs)\n",
              c.pw, c.ph, r, f, f > 0 ? r / f : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!prepare()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  paired_runs();
  benchmark::Shutdown();
  return 0;
}
