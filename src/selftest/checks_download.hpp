#pragma once
// The download checks: the sample answer downloaded from the card as a picture of a step,
// a PDF and a video, each file opened and measured, then a download of an unfinished
// answer that must be refused at once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selftest/checks.hpp"

namespace selftest {

struct Mp4Box {
  std::string type;
  std::span<const std::uint8_t> payload;
};
// The boxes one after another from the start of `bytes`.
std::vector<Mp4Box> mp4_boxes(std::span<const std::uint8_t> bytes);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The picture row's summary ("{W}×{H}, {n} colours") and its size, or the failure.
std::expected<std::pair<std::string, PictureSize>, std::string> measure_picture(
    std::span<const std::uint8_t> png);
// The PDF row's summary, or the failure. `words_on_page_1` is what text extraction found.
CheckResult measure_pdf(std::span<const std::uint8_t> pdf, std::optional<std::size_t> words_on_page_1);
// The video row's summary, or the failure; compared with the step picture when known.
CheckResult measure_video(std::span<const std::uint8_t> mp4, std::optional<PictureSize> step);

// The rows "Download: picture of a step", "Download: PDF", "Download: video" and
// "Download waits for a finished answer".
Flow download_rows(CheckContext& c);

}  // namespace selftest
