#pragma once
// Export: the answer the card shows, written into the user's Downloads folder as a PNG of
// one step, a PDF with one page per step, or an MP4 that plays every step's drawing.
//
// The native side draws nothing itself. It opens a second copy of the card, the "export"
// window (off screen, its page export.html reuses the card's renderer), drives it step by
// step through "export-call" events that the page answers with the command export_reply,
// takes pictures or PDF pages of its web view, and assembles the file here: PNG encoding,
// PDF merging (qpdf), video encoding (FFmpeg with libx264). One export runs at a time; the
// card hears "exporting" [fraction, label] while it works and "exported" [ok, text] at the
// end.
//
// Locking: ExportState has one mutex over its fields, held only for short reads and writes,
// never across a wait. The export window has its own lock (a plain mutex held by the task
// that uses the window for the whole time it does).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"

namespace lib {
class Commands;
}

namespace export_ {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::export";
inline constexpr std::string_view kPlatformLogTarget =
    "brisklet_desktop_lib::platform::export_macos";
inline constexpr std::string_view kWindowLabel = "export";
inline constexpr const char* kNotFinished = "Wait for the answer to finish, then download it.";

using Bytes = std::vector<std::uint8_t>;

// 8-bit RGBA, rows from the top, colours not premultiplied, sRGB.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};
using SharedPicture = std::shared_ptr<const Picture>;

enum class ExportFormat { Png = 0, Pdf = 1, Mp4 = 2 };

std::optional<ExportFormat> format_from_text(std::string_view text);
std::string_view progress_label(ExportFormat f);
std::string_view failure_noun(ExportFormat f);
std::string_view extension(ExportFormat f);

struct ExportRequest {
  std::string scene;
  std::string question;
  std::string title;
};

// Success carries the saved file's full path, failure the message.
struct ExportOutcome {
  bool ok = false;
  std::filesystem::path path;
  std::string message;
};
// "None", "Some(Ok(\"<path>\"))" or "Some(Err(\"<message>\"))", for the self-test's rows.
std::string fmt_option_debug(const std::optional<ExportOutcome>& outcome);

using CallResult = std::expected<framework::Json, std::string>;
using PictureResult = std::expected<Picture, std::string>;
using PdfResult = std::expected<std::string, std::string>;

// How pictures and PDF pages of the export page are taken. The program's own go to the
// export window's web view; tests put fakes in their place.
struct Camera {
  // A picture of the page's w × h points at `scale` pixels per point.
  std::function<void(framework::App&, double w, double h, double scale,
                     std::function<void(PictureResult)> done)>
      snapshot;
  // One PDF page of w × h points.
  std::function<void(framework::App&, double w, double h, std::function<void(PdfResult)> done)>
      create_pdf;
};
Camera web_view_camera();

// Time limits, kept in the state so that tests of the failure roads need not wait them out.
struct Limits {
  std::chrono::milliseconds ready{15000};
  std::chrono::milliseconds call{20000};
  std::chrono::milliseconds picture{15000};
  std::chrono::milliseconds resize_settle{200};
  std::chrono::milliseconds frame_retry{250};
};

class ExportState {
 public:
  std::mutex mutex;
  bool busy = false;
  std::optional<ExportOutcome> outcome;
  std::optional<std::filesystem::path> last_file;
  std::optional<std::filesystem::path> destination;
  std::shared_ptr<std::promise<void>> ready;
  std::map<std::uint64_t, std::shared_ptr<std::promise<CallResult>>> pending;
  std::uint64_t last_id = 0;
  // The format of the export under way, for the progress label.
  ExportFormat running = ExportFormat::Png;

  Camera camera = web_view_camera();
  Limits limits;
  // Whether the export window is built off screen (false only where tests look at it).
  bool offscreen = true;

  // Held by the one user of the export window, across all its waits.
  std::mutex window_lock;
};

ExportState& get_state(framework::App& app);

// The card's "download": refuses a blank scene or an unknown format at once, drops the
// request while another export runs, else starts the export on a thread of its own.
void download_answer(framework::App& app, std::string_view format, std::uint64_t index,
                     ExportRequest request);
void set_destination(framework::App& app, std::optional<std::filesystem::path> folder);
std::optional<ExportOutcome> take_result(framework::App& app);
std::optional<std::filesystem::path> last_file(framework::App& app);
// The export task itself (what download_answer starts); blocks until it ends.
void run_export(framework::App& app, ExportFormat format, std::uint64_t index,
                const ExportRequest& request);

// ---- the export window and its calls ----

// Holds the export window (and its lock) for one user; closing and releasing happen when it
// goes.
class WindowHandle {
 public:
  WindowHandle(framework::App& app, std::unique_lock<std::mutex> lock);
  WindowHandle(WindowHandle&&) = default;
  ~WindowHandle();

 private:
  framework::App* app_;
  std::unique_lock<std::mutex> lock_;
};
std::expected<WindowHandle, std::string> open_window(framework::App& app);
CallResult call_page(framework::App& app, std::string_view fn, framework::Json args);
std::expected<void, std::string> resize_window(framework::App& app, double w, double h);
// The body of export_reply. Calls from any window but the export window are refused.
framework::CommandResult answer_reply(framework::App& app, const std::string& window_label,
                                      std::uint64_t id, bool ok, const framework::Json& value);
void register_commands(lib::Commands& commands);

// ---- pictures ----

// Undoes premultiplied alpha in place (pixels with alpha 0 or 255 stay as they are).
void unpremultiply(Bytes& rgba);
// Exactly width × height: the same picture when it already is, else resampled (triangle).
Picture fit_picture(Picture picture, std::uint32_t width, std::uint32_t height);
SharedPicture fit_shared(SharedPicture picture, std::uint32_t width, std::uint32_t height);
std::expected<Bytes, std::string> encode_png(const Picture& picture);
// A picture of the export window's page of w × h points, at twice that size in pixels.
PictureResult take_page_picture(framework::App& app, double w, double h);
// PNG bytes of the whole card for `scene`, drawn to its last step by the export window at
// twice the card's size (the picture of a saved or shared answer). Blocks.
std::expected<std::string, std::string> render_card_picture(framework::App& app,
                                                            const std::string& scene,
                                                            const std::string& question);

// ---- file names and destination ----

std::filesystem::path destination_folder(framework::App& app);
// The cleaned name (no folder, suffix or extension): what file_name_from_title composes.
std::string clean_title(std::string_view title);
// The first free path: the folder joined with "<name><suffix>.<ext>", then "<… 2>" to
// "<… 999>". Free means nothing exists there now; the write then takes it exclusively.
std::filesystem::path file_name_from_title(const std::filesystem::path& folder,
                                           std::string_view title, std::string_view suffix,
                                           std::string_view extension);
// Writes `bytes` to a new file under the title's name in `folder`, never replacing a file:
// each name is taken with an exclusive create and the next number is tried when another
// file took it first. Returns the path written.
std::expected<std::filesystem::path, std::string> write_new_file(
    const std::filesystem::path& folder, std::string_view title, std::string_view suffix,
    std::string_view extension, const Bytes& bytes);
// Moves a finished file into a new name of the folder (never replacing one); copies when a
// rename cannot cross file systems. Returns the path, or the system's error text.
std::expected<std::filesystem::path, std::string> move_into_new_file(
    const std::filesystem::path& source, const std::filesystem::path& folder,
    std::string_view title, std::string_view suffix, std::string_view extension);
inline constexpr int kLastNumber = 999;

// ---- PDF ----

// One PDF of one page per input (each input's first page), in order, with the title.
std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& documents,
                                                   std::string_view title);
// The Info dictionary's text form of `text`: as is when ASCII, else UTF-16BE with its mark.
std::string pdf_text_string(std::string_view text);

}  // namespace export_
