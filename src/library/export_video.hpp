#pragma once
// The MP4 writer of the export: H.264 (libx264 through libavcodec) in an MPEG-4 file
// (libavformat), 30 frames per second, 6 Mbit/s. A thread of its own owns the encoder and
// does all the work; the handle hands each distinct picture over once with the number of
// 1/30-second frames it fills, and never waits while doing so.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "library/export.hpp"

namespace export_ {

inline constexpr int kFrameRate = 30;
inline constexpr std::int64_t kBitRate = 6'000'000;

class VideoWriter {
 public:
  // Starts the thread and waits until it has opened the file and the encoder.
  static std::expected<VideoWriter, std::string> start(const std::filesystem::path& path,
                                                       std::uint32_t width,
                                                       std::uint32_t height);
  VideoWriter(VideoWriter&&) noexcept;
  VideoWriter& operator=(VideoWriter&&) noexcept;
  // A writer dropped without finish or stop stops: the thread deletes the file.
  ~VideoWriter();

  // Hands `picture` over for `count` frames (0 hands nothing over). Fails when the thread
  // has already ended, with the thread's failure text.
  std::expected<void, std::string> add_frame(SharedPicture picture, std::uint32_t count);
  // No frame follows: waits until the file is complete.
  std::expected<void, std::string> finish();
  // Gives up; the thread deletes the file.
  void stop();

  struct Shared;

 private:
  explicit VideoWriter(std::shared_ptr<Shared> shared, std::thread thread);
  std::expected<void, std::string> join_result(const char* when_empty);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Frames an encoder thread would fill for a picture of another size: the picture's pixels
// where it reaches, the card's paper colour #F8F5EC elsewhere; alpha ignored (opaque).
Picture frame_of_size(const Picture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace export_
