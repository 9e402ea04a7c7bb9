#pragma once
// The formatted notes of the classic app: an RTFD package ("content.rtfd", a folder holding
// "TXT.rtf" and the files its attachments name) turned into the note HTML the editor shows.
// The RTF reader is ours and reads what the Cocoa text system writes: fonts and sizes, bold,
// italic, underline, strike-through, paragraphs, list markers, hyperlink fields, "\uN" and
// "\'hh" characters, and attachments ("\NeXTGraphic") that name files beside "TXT.rtf".
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace classic_import {

// One stretch of a paragraph with the same attributes.
struct RtfdRun {
  std::string text;  // UTF-8, never a line feed; an attachment is U+FFFC
  std::optional<std::string> link;
  std::optional<std::string> picture;  // a data URL when the run is an attached picture
  std::optional<std::string> name;     // the attachment's file name when it is not a picture
  double size = 0;                     // points; 0 without a font
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  // The file a picture came from: what the note shows in its place when the picture does
  // not fit in the note (none for a run that is not a picture).
  std::optional<std::string> picture_file;

  bool operator==(const RtfdRun&) const = default;
};

using RtfdParagraph = std::vector<RtfdRun>;

// The bytes of the attachment file with this name, or none when it cannot be read.
using AttachmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// The largest note HTML the notes store saves; pictures that would take a converted note
// past it are left out (their file names stay).
inline constexpr std::size_t kNoteHtmlLimit = 41'943'040;

// RTF text read into paragraphs (at least one). Fails with a short reason for text that is
// not RTF, that ends inside a group, or that nests groups too deep. Pictures are embedded
// until their data URLs take `picture_budget` bytes (no note could hold more); later ones,
// and any one larger than what is left, are given by their file names.
std::expected<std::vector<RtfdParagraph>, std::string> read_rtf(std::string_view rtf,
                                                                const AttachmentReader& attachments,
                                                                std::size_t picture_budget = kNoteHtmlLimit);

// A plain run (no picture, no name) whose text without U+FFFC, trimmed, is not empty.
bool run_has_text(const RtfdRun& run);

// The size most of the text is written in; 14 when no run has a size.
double base_size(const std::vector<RtfdParagraph>& paragraphs);

// The note HTML of the paragraphs, at most `limit` bytes of it taken by pictures' share:
// when everything would be longer than `limit`, pictures are dropped from the end until it
// fits, each leaving its file name (when it has one) in its place.
std::string write_html(const std::vector<RtfdParagraph>& paragraphs,
                       std::size_t limit = kNoteHtmlLimit);

// The data URL an attachment's bytes are shown with: PNG, JPEG and GIF as they are, TIFF as
// PNG; none for anything else or a TIFF that does not decode.
std::optional<std::string> picture_data_url(std::string_view bytes);

// A TIFF (first page) as PNG bytes, or the reason it could not be converted.
std::expected<std::string, std::string> tiff_to_png(std::string_view tiff);

// The package at `package` as note HTML. Links are never followed: "TXT.rtf" and every
// attachment must be a regular file right inside the package.
std::expected<std::string, std::string> rtfd_to_html(const std::filesystem::path& package);

}  // namespace classic_import
