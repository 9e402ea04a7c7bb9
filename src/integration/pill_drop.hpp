#pragma once
// Files dropped on the pill become one note: pictures embedded in its text (scaled to at
// most 2000 pixels on their long side), every other file copied into the note's own
// "files" folder and linked, files over 50 MiB only named.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "platform/screen.hpp"

namespace pill {

inline constexpr std::size_t kMaxDroppedFiles = 20;
inline constexpr std::uintmax_t kMaxCopiedBytes = 52'428'800;
inline constexpr std::uint32_t kMaxPictureSide = 2000;
// Base64 of all pictures one drop embeds, together. Twenty full-size screenshots would make
// a note the editor and sync cannot carry; past this a picture is re-encoded as JPEG, and
// one that still does not fit is kept as an attached file.
inline constexpr std::size_t kPictureBudget = 16 * 1024 * 1024;
// A picture whose pixels would take more than this is not decoded.
inline constexpr std::uint64_t kMaxDecodeBytes = 512ull * 1024 * 1024;
inline constexpr std::size_t kMaxStoredNameBytes = 200;

// "&", "<", ">" and the double quote as entities.
std::string escape_html(std::string_view text);
// The name as it goes into a "bl-file:" link: every byte outside A-Z a-z 0-9 - . _ ~ is
// percent-encoded, so that the link opener's decoding gives the name back exactly.
std::string link_name(std::string_view name);
// A name safe for the note's files folder: no "/", ":", "\", NUL or control characters, not
// starting with "." and not blank ("file" put in front), at most 200 bytes (the extension
// kept), and not yet taken in `folder` ("a 2.txt", "a 3.txt", …).
std::string stored_name(std::string_view file_name, const std::filesystem::path& folder);

// The separable Lanczos filter with a window of 3, RGBA.
platform::Picture resize_lanczos3(const platform::Picture& picture, std::uint32_t width,
                                  std::uint32_t height);
// The size that fits in `side` × `side` with the proportions kept (unchanged when it fits).
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t side);
// PNG or JPEG bytes to RGBA; fails on anything else or when too large to decode.
std::expected<platform::Picture, std::string> decode_picture(std::string_view bytes);
std::expected<std::string, std::string> encode_jpeg(const platform::Picture& picture, int quality);

// What the files of one drop make.
struct DropResult {
  std::string note_id;
  std::vector<std::string> skipped;  // "name: reason"
};
using FileCopier = std::function<std::expected<void, std::string>(
    const std::filesystem::path& from, const std::filesystem::path& to)>;
// A plain copy that never replaces a file; the failure is the system's text.
std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

struct DropOptions {
  std::size_t picture_budget = kPictureBudget;
  FileCopier copy = copy_file;
};

// Makes the note of these dropped paths, or fails with the reason; a note that could not be
// finished is removed again with the files copied for it.
std::expected<DropResult, std::string> drop_files(framework::App& app,
                                                  const std::vector<std::filesystem::path>& paths,
                                                  const DropOptions& options = {});

}  // namespace pill
