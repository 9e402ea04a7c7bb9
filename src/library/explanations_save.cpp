// Saving an answer to Notes: the card's picture from the hidden export copy of the card, its
// JPEG thumbnail, the note with the picture, the Play link, the steps and the footer, and the
// saved explanation beside it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <turbojpeg.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "asking/card.hpp"
#include "base/encoding.hpp"
#include "framework/log.hpp"
#include "library/explanations.hpp"
#include "library/export.hpp"
#include "notes/notes_store.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"

namespace explanations {
namespace {

namespace fs = std::filesystem;
using framework::Json;

constexpr int kJpegQuality = 82;
constexpr unsigned kThumbnailWidth = 480;

std::string now_note_title(const SavedExplanation& record) { return display_title(record); }

// The newest record of this exact scene.
const SavedExplanation* newest_for_scene(const Store& store, const std::string& scene) {
  // Returns a pointer into the store, null when no record has this scene. It holds only while the
  // caller keeps the store's lock and leaves `saved` unchanged.
  const SavedExplanation* best = nullptr;
  // Only a strictly later `updated_at` replaces the best so far, so of two records with the same
  // time the one met first wins.
  for (const auto& [id, r] : store.saved)
    if (r.scene == scene && (!best || r.updated_at > best->updated_at)) best = &r;
  return best;
}

// The live note (there and out of the Trash) of the newest record of this scene.
std::optional<std::string> live_note(const notes::Store& notes_store, const Store& store,
                                     const std::string& scene) {
  // Older records of the scene are not consulted. When the newest one has lost its note or has it
  // in the Trash, the answer is nullopt, and make_note_and_explanation goes on to make a new note.
  const auto* r = newest_for_scene(store, scene);
  if (!r || !r->note_id) return std::nullopt;
  const auto* note = notes::find_note(notes_store.notes, *r->note_id);
  if (!note || note->deleted_at) return std::nullopt;
  return note->id;
}

std::string lower_uuid() { return notes::text::lower(notes::text::new_uuid()); }

}  // namespace

// Builds the HTML and the plain text side by side, in the same order, so a change to one normally
// needs its twin in the other. Without a picture the placeholder character and the attachment name
// are left out together. `record.id` must already be set, because the file name and the link use
// it.
NoteContent note_content(const SavedExplanation& record, const std::optional<std::string>& png) {
  NoteContent c;
  if (png) {
    c.html += fmt::format("<p><img src=\"data:image/png;base64,{}\" alt=\"Explanation\"></p>",
                          server::base64_encode(*png));
    // These three bytes are U+FFFC, the object replacement character: it holds the place of the
    // one attachment in the plain text.
    c.text += "\xEF\xBF\xBC\n";
    c.attachments.push_back(fmt::format("Explanation-{}.png", record.id.substr(0, 8)));
  }
  c.html += fmt::format(
      "<p><a href=\"{}{}\"><b>\xE2\x96\xB6&nbsp; Play this explanation</b></a></p><p><br></p>",
      kLinkPrefix, record.id);
  c.text += "\xE2\x96\xB6  Play this explanation\n\n";
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const auto& s = record.steps[i];
    // Only the HTML side is escaped. The plain text takes the title as it is, since escaping there
    // would show up as stray entities.
    c.html += fmt::format("<p><b>{}. {}</b></p>", i + 1, escape_html(s.title));
    c.text += fmt::format("{}. {}\n", i + 1, s.title);
    // A caption of nothing but white space trims to empty and adds no paragraph; the blank line
    // after the step is added either way.
    const auto caption = notes::text::trim(s.caption);
    if (!caption.empty()) {
      c.html += fmt::format("<p>{}</p>", escape_html(caption));
      c.text += fmt::format("{}\n", caption);
    }
    c.html += "<p><br></p>";
    c.text += "\n";
  }
  // Composed raw once, then escaped only for the HTML. A record from an app named Reader ends as:
  // Asked: “Why?” · in Reader. Without a source app it stops after the closing quote.
  std::string footer = fmt::format("Asked: \xE2\x80\x9C{}\xE2\x80\x9D", record.question);
  if (!record.source_app.empty()) footer += fmt::format(" \xC2\xB7 in {}", record.source_app);
  c.html += fmt::format("<p><span style=\"color: rgba(242, 239, 232, 0.56)\">{}</span></p>",
                        escape_html(footer));
  c.text += footer;
  return c;
}

// Every failure, from unreadable bytes to an encoder error, comes back as nullopt. The INT32_MAX
// test is there because stb_image takes the length as an int.
std::optional<std::string> picture_to_jpeg(std::string_view picture, unsigned max_width) {
  if (picture.empty() || picture.size() > static_cast<std::size_t>(INT32_MAX) || max_width == 0)
    return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // The last argument forces three channels, so the buffer is always w × h × 3 bytes; `channels`
  // only reports what the file itself had.
  unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(picture.data()),
                                             static_cast<int>(picture.size()), &w, &h, &channels, 3);
  if (!rgb) return std::nullopt;
  // Copied into a vector and freed at once, so that the early returns below have nothing to
  // release.
  std::vector<std::uint8_t> pixels(rgb, rgb + static_cast<std::size_t>(w) * h * 3);
  stbi_image_free(rgb);
  // Capped at 1, so a small picture is never enlarged. With a limit of 480, a 1200 × 1120 picture
  // gets 0.4 and becomes 480 × 448, while one 300 wide keeps its size.
  const double f = std::min(static_cast<double>(max_width) / w, 1.0);
  // At least one pixel a side: a 10000 × 5 picture at 0.048 would otherwise round to a height of
  // 0.
  const auto nw = static_cast<std::uint32_t>(std::max(1.0, std::round(f * w)));
  const auto nh = static_cast<std::uint32_t>(std::max(1.0, std::round(f * h)));
  // JPEG stores each side in 16 bits, so 65535 is the longest it can hold. A narrow but very tall
  // picture can still get here with too great a height.
  if (nw >= 65536 || nh >= 65536) return std::nullopt;
  // The resampler works on RGBA; the alpha it carries is dropped again before encoding.
  export_::Picture rgba{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  rgba.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
    rgba.rgba[i * 4] = pixels[i * 3];
    rgba.rgba[i * 4 + 1] = pixels[i * 3 + 1];
    rgba.rgba[i * 4 + 2] = pixels[i * 3 + 2];
    rgba.rgba[i * 4 + 3] = 255;
  }
  // The result must be exactly nw × nh, because the encoder below is told those sizes and reads
  // the pixels by them.
  auto scaled = export_::fit_picture(std::move(rgba), nw, nh);
  tjhandle tj = tjInitCompress();
  if (!tj) return std::nullopt;
  // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it is
  // released with tjFree and not with free or delete.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The pitch of 0 means rows packed without padding, which is how the RGBA buffer is laid out.
  const int rc = tjCompress2(tj, scaled.rgba.data(), static_cast<int>(nw), 0, static_cast<int>(nh),
                             TJPF_RGBA, &out, &size, TJSAMP_420, kJpegQuality, 0);
  std::optional<std::string> jpeg;
  if (rc == 0 && out) jpeg = std::string(reinterpret_cast<const char*>(out), size);
  if (out) tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// Gives the newest record's note id as stored, without looking it up in the notes; live_note is
// the one that checks that the note is there and out of the Trash.
std::optional<std::string> note_for_scene(framework::App& app, const std::string& scene) {
  auto* st = try_get_state(app);
  if (!st) return std::nullopt;
  auto locked = st->lock();
  const auto* r = newest_for_scene(*locked, scene);
  if (!r) return std::nullopt;
  return r->note_id;
}

std::expected<Made, std::string> make_note_and_explanation(framework::App& app,
                                                           const SaveInput& input,
                                                           const std::optional<std::string>& png) {
  // The notes lock is taken before the explanations lock. Code that needs both must keep this
  // order, or two threads can each wait for the other. Both are held to the end, so the check for
  // an existing note and the making of a new one are one step.
  auto notes_locked = notes::get_state(app).lock();
  auto locked = get_state(app).lock();

  // A second save of the same card may have passed the card's check while the first one was
  // still drawing its picture; under both locks only one of them makes the note.
  if (auto existing = live_note(*notes_locked, *locked, input.scene))
    return Made{*existing, "", true};

  SavedExplanation record;
  record.id = lower_uuid();
  record.question = input.question;
  record.title = input.title;
  record.steps = input.steps;
  record.scene = input.scene;
  record.source_app = input.source_app;
  record.created_at = record.updated_at = sync_::Time(std::chrono::system_clock::now());

  std::optional<fs::path> thumbnail;
  // The thumbnail is optional: if decoding, encoding or writing fails, the save goes on without
  // it.
  if (png) {
    if (auto jpeg = picture_to_jpeg(*png, kThumbnailWidth)) {
      std::error_code ec;
      fs::create_directories(locked->folder, ec);
      auto path = *thumbnail_path(locked->folder, record.id);
      if (sync_::write_atomically(path, *jpeg)) thumbnail = path;
    }
  }
  // For the two failing exits below; does nothing when no thumbnail was written.
  auto drop_thumbnail = [&] {
    if (!thumbnail) return;
    std::error_code ec;
    fs::remove(*thumbnail, ec);
  };

  NoteContent content = note_content(record, png);
  auto note = notes::create_note_with_content(*notes_locked, now_note_title(record),
                                              std::move(content.html), std::move(content.text),
                                              std::move(content.attachments));
  if (!note) {
    drop_thumbnail();
    return std::unexpected(note.error());
  }
  // The note has to exist before the record can name it, so the note is made first and undone if
  // the record cannot be saved.
  record.note_id = note->id;
  // Copied now, because the record is moved into save on the next line.
  const std::string explanation_id = record.id;
  if (auto saved = save(*locked, std::move(record)); !saved) {
    // A note whose Play link leads nowhere, and that no change event announces, is worse than
    // no note: it goes again, and the failure says why.
    (void)notes::remove_note(*notes_locked, note->id);
    drop_thumbnail();
    return std::unexpected(saved.error());
  }
  return Made{note->id, explanation_id, false};
}

// The picture is drawn before any store lock is taken, since that blocks on the export window. A
// failed picture is only logged, and the note is then made without one.
void save_to_notes(framework::App& app, SaveInput input) {
  std::optional<std::string> png;
  if (auto picture = export_::render_card_picture(app, input.scene, input.question))
    png = std::move(*picture);
  else
    framework::log::info(kLogTarget, "save: no picture for the note ({})", picture.error());

  auto made = make_note_and_explanation(app, input, png);
  if (!made) {
    framework::log::warn(kLogTarget, "save: failed: {}", made.error());
    card::send(app, "saved", Json::array({"none", fmt::format("Could not save. {}", made.error())}));
    return;
  }
  // Also set when the note was already there, so the last note is the one this card belongs to in
  // both cases.
  get_state(app).set_last_note_id(made->note_id);
  // Nothing was written in this case, so no change is announced and no sync is asked for.
  if (made->already) {
    card::send(app, "saved", Json::array({"saved", "Already in Notes"}));
    return;
  }
  framework::log::info(kLogTarget, "save: explanation {} kept, note {}", made->explanation_id,
                       made->note_id);
  sync_::emit_notes_changed(app, std::nullopt);
  sync_::request_soon();
  card::send(app, "saved", Json::array({"saved", "Saved to Notes"}));
}

}  // namespace explanations
