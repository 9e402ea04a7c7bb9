// The MP4 writer's thread: libavformat's MP4 muxer around libx264, pictures converted to
// YUV 4:2:0 with libswscale. Each distinct picture is converted once; its repeats are sent
// to the encoder as further frames of the same buffer, so the stream is a constant
// 30 frames per second that every player keeps in step, and x264 spends almost nothing on
// a frame that did not change.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

#include <fmt/format.h>

#include <cstring>
#include <system_error>
#include <variant>

#include "library/export_video.hpp"

namespace export_ {

namespace {

// FFmpeg's libraries and the dozens they pull in are loaded on the first video, not with
// the program: most starts never export one, and loading them took a good part of the
// time before the first window.
struct AvApi {
  // decltype takes each signature from the FFmpeg headers without evaluating the name, so no
  // link-time reference to the library arises.
  decltype(&::av_strerror) av_strerror = nullptr;
  decltype(&::av_log_set_level) av_log_set_level = nullptr;
  decltype(&::av_opt_set) av_opt_set = nullptr;
  decltype(&::av_dict_set) av_dict_set = nullptr;
  decltype(&::av_dict_free) av_dict_free = nullptr;
  decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
  decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
  decltype(&::av_frame_make_writable) av_frame_make_writable = nullptr;
  decltype(&::av_frame_free) av_frame_free = nullptr;
  decltype(&::avcodec_find_encoder_by_name) avcodec_find_encoder_by_name = nullptr;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
  decltype(&::avcodec_open2) avcodec_open2 = nullptr;
  decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
  decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
  decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
  decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;
  decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
  decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
  decltype(&::avio_open) avio_open = nullptr;
  decltype(&::avformat_write_header) avformat_write_header = nullptr;
  decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
  decltype(&::av_write_trailer) av_write_trailer = nullptr;
  decltype(&::avio_closep) avio_closep = nullptr;
  decltype(&::avformat_free_context) avformat_free_context = nullptr;
  decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
  decltype(&::sws_scale) sws_scale = nullptr;
  decltype(&::sws_freeContext) sws_freeContext = nullptr;
  std::string failure;  // why the libraries could not be loaded; empty when they were
};

// Looks up one symbol and casts it to the type of the field it fills. A null library handle or an
// absent symbol leaves the field null and returns false.
template <class F>
bool load(void* lib, const char* name, F& out) {
  out = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
  return out != nullptr;
}

// The first call loads the libraries, and C++ runs that initialisation once even with several
// threads. The outcome lasts as long as the process, so a failed load is not tried again. Check
// failure before calling through a pointer; Encoder::open does this for the rest of the class.
const AvApi& av() {
  static const AvApi api = [] {
    AvApi api;
    struct {
      void* avutil;
      void* avcodec;
      void* avformat;
      void* swscale;
    } libs{};
    const auto open = [&api](const std::string& name) {
      // The handles are not closed again, because the function pointers must stay valid until the
      // program ends. RTLD_NOW makes unresolved functions fail here instead of in the middle of an
      // export.
      void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!lib && api.failure.empty()) api.failure = name + " could not be loaded";
      return lib;
    };
    // The major version comes from the headers used to build. The code reads and writes fields of
    // FFmpeg structs directly, and their layout may change between major versions.
    libs.avutil = open(fmt::format("libavutil.so.{}", LIBAVUTIL_VERSION_MAJOR));
    libs.avcodec = open(fmt::format("libavcodec.so.{}", LIBAVCODEC_VERSION_MAJOR));
    libs.avformat = open(fmt::format("libavformat.so.{}", LIBAVFORMAT_VERSION_MAJOR));
    libs.swscale = open(fmt::format("libswscale.so.{}", LIBSWSCALE_VERSION_MAJOR));
    bool ok = true;
    // Once one lookup fails, the && chain skips the rest and their pointers stay null. A library
    // that did not open fails at its first symbol.
    ok = ok && load(libs.avutil, "av_strerror", api.av_strerror);
    ok = ok && load(libs.avutil, "av_log_set_level", api.av_log_set_level);
    ok = ok && load(libs.avutil, "av_opt_set", api.av_opt_set);
    ok = ok && load(libs.avutil, "av_dict_set", api.av_dict_set);
    ok = ok && load(libs.avutil, "av_dict_free", api.av_dict_free);
    ok = ok && load(libs.avutil, "av_frame_alloc", api.av_frame_alloc);
    ok = ok && load(libs.avutil, "av_frame_get_buffer", api.av_frame_get_buffer);
    ok = ok && load(libs.avutil, "av_frame_make_writable", api.av_frame_make_writable);
    ok = ok && load(libs.avutil, "av_frame_free", api.av_frame_free);
    ok = ok && load(libs.avcodec, "avcodec_find_encoder_by_name", api.avcodec_find_encoder_by_name);
    ok = ok && load(libs.avcodec, "avcodec_alloc_context3", api.avcodec_alloc_context3);
    ok = ok && load(libs.avcodec, "avcodec_open2", api.avcodec_open2);
    ok = ok && load(libs.avcodec, "avcodec_parameters_from_context", api.avcodec_parameters_from_context);
    ok = ok && load(libs.avcodec, "avcodec_send_frame", api.avcodec_send_frame);
    ok = ok && load(libs.avcodec, "avcodec_receive_packet", api.avcodec_receive_packet);
    ok = ok && load(libs.avcodec, "avcodec_free_context", api.avcodec_free_context);
    ok = ok && load(libs.avcodec, "av_packet_alloc", api.av_packet_alloc);
    ok = ok && load(libs.avcodec, "av_packet_free", api.av_packet_free);
    ok = ok && load(libs.avcodec, "av_packet_rescale_ts", api.av_packet_rescale_ts);
    ok = ok && load(libs.avformat, "avformat_alloc_output_context2", api.avformat_alloc_output_context2);
    ok = ok && load(libs.avformat, "avformat_new_stream", api.avformat_new_stream);
    ok = ok && load(libs.avformat, "avio_open", api.avio_open);
    ok = ok && load(libs.avformat, "avformat_write_header", api.avformat_write_header);
    ok = ok && load(libs.avformat, "av_interleaved_write_frame", api.av_interleaved_write_frame);
    ok = ok && load(libs.avformat, "av_write_trailer", api.av_write_trailer);
    ok = ok && load(libs.avformat, "avio_closep", api.avio_closep);
    ok = ok && load(libs.avformat, "avformat_free_context", api.avformat_free_context);
    ok = ok && load(libs.swscale, "sws_getCachedContext", api.sws_getCachedContext);
    ok = ok && load(libs.swscale, "sws_scale", api.sws_scale);
    ok = ok && load(libs.swscale, "sws_freeContext", api.sws_freeContext);
    // A library that could not be opened has already left its name here, which says more than this
    // general text.
    if (!ok && api.failure.empty()) api.failure = "the video libraries lack a function";
    return api;
  }();
  return api;
}

// One distinct picture and the number of consecutive frames it fills. The shared pointer keeps the
// pixels alive while the message waits in the queue.
struct FrameMessage {
  SharedPicture picture;
  std::uint32_t count;
};
// Finish completes the file and stop discards it; either one ends the thread's loop.
struct FinishMessage {};
struct StopMessage {};
using Message = std::variant<FrameMessage, FinishMessage, StopMessage>;

// Turns an FFmpeg error code into text. It calls through the loaded table, so it is only for use
// after the libraries have loaded.
std::string av_text(int error) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av().av_strerror(error, buf, sizeof buf);
  return buf;
}

}  // namespace

// State held jointly by the handle and the encoder thread, each with its own shared_ptr. The mutex
// guards the queue, the flags and both outcomes; wake tells the thread about new work, started_cv
// tells start() that opening has ended.
struct VideoWriter::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  // Handled in order of arrival. It has no upper limit: add_frame does not wait, so pictures pile
  // up here when encoding is slower than drawing.
  std::deque<Message> queue;
  bool closed = false;   // the handle is gone: act as for Stop
  bool ended = false;    // the thread left its loop
  // Empty until the thread has tried to open the encoder, then success or the reason it failed.
  std::optional<std::expected<void, std::string>> started;
  std::condition_variable started_cv;
  // Set once, as the thread ends; join_result reads it after joining.
  std::optional<std::expected<void, std::string>> result;
};

namespace {

// Everything the encoder thread owns; released in one place whatever happens.
class Encoder {
 public:
  Encoder(std::filesystem::path path, std::uint32_t width, std::uint32_t height)
      : path_(std::move(path)), width_(static_cast<int>(width)), height_(static_cast<int>(height)) {}
  ~Encoder() { close(false); }

  // Builds the chain in the order FFmpeg needs: container, encoder, stream, output file, header,
  // then the reusable frame and packet. An early return may leave part of it allocated, which
  // close() releases through the destructor.
  std::expected<void, std::string> open() {
    if (!av().failure.empty())
      return std::unexpected(fmt::format("the video could not be started ({})", av().failure));
    // The encoder's statistics and notes would go to the program's standard error; its
    // failures come back as return codes, which the export reports.
    av().av_log_set_level(AV_LOG_ERROR);
    // Removing a file that does not exist is no failure here, so the error code is dropped.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    const AVCodec* codec = av().avcodec_find_encoder_by_name("libx264");
    if (!codec) return std::unexpected(std::string("the H.264 encoder (libx264) is missing"));
    // The format is named outright, so the extension of the path does not decide the container.
    int rc = av().avformat_alloc_output_context2(&format_, nullptr, "mp4", path_.c_str());
    if (rc < 0 || !format_) return started_failure(rc);
    ctx_ = av().avcodec_alloc_context3(codec);
    if (!ctx_) return std::unexpected(std::string("the video could not be started"));
    ctx_->width = width_;
    ctx_->height = height_;
    // One tick is one frame, so timestamps are plain frame numbers: frame 45 is shown at 45 / 30 =
    // 1.5 seconds.
    ctx_->time_base = AVRational{1, kFrameRate};
    ctx_->framerate = AVRational{kFrameRate, 1};
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx_->bit_rate = kBitRate;
    // Asks for a keyframe at least every 60 frames, that is every two seconds, which bounds how
    // far a player has to decode when seeking.
    ctx_->gop_size = 2 * kFrameRate;
    ctx_->color_range = AVCOL_RANGE_MPEG;
    ctx_->colorspace = AVCOL_SPC_BT709;
    ctx_->color_primaries = AVCOL_PRI_BT709;
    ctx_->color_trc = AVCOL_TRC_IEC61966_2_1;
    // Formats with this flag keep the codec's parameter sets in the file header instead of the
    // stream. It has to be set before the encoder is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The preset is a private option of libx264, so it is set on priv_data, and it takes effect
    // only when set before avcodec_open2.
    av().av_opt_set(ctx_->priv_data, "preset", "veryfast", 0);
    if ((rc = av().avcodec_open2(ctx_, codec, nullptr)) < 0) return started_failure(rc);
    stream_ = av().avformat_new_stream(format_, nullptr);
    if (!stream_) return std::unexpected(std::string("the video could not be started"));
    // This is only a request: writing the header may replace the stream's time base, which is why
    // send() rescales each packet.
    stream_->time_base = ctx_->time_base;
    stream_->avg_frame_rate = ctx_->framerate;
    // Copied after avcodec_open2, since opening the encoder produces the header data that the
    // muxer needs.
    if ((rc = av().avcodec_parameters_from_context(stream_->codecpar, ctx_)) < 0) return started_failure(rc);
    if ((rc = av().avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE)) < 0) return started_failure(rc);
    AVDictionary* options = nullptr;
    // The index goes to the front so a player can start before the whole file is read.
    av().av_dict_set(&options, "movflags", "+faststart", 0);
    rc = av().avformat_write_header(format_, &options);
    // The muxer leaves options it did not use in the dictionary, so it is freed before the result
    // is checked and on both paths.
    av().av_dict_free(&options);
    if (rc < 0) return started_failure(rc);
    header_written_ = true;
    frame_ = av().av_frame_alloc();
    packet_ = av().av_packet_alloc();
    if (!frame_ || !packet_) return std::unexpected(std::string("the video could not be started"));
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    // The buffer's size follows from the format, width and height set just above, so those must
    // come first.
    if ((rc = av().av_frame_get_buffer(frame_, 0)) < 0)
      return std::unexpected(fmt::format("no room for a video frame ({})", rc));
    return {};
  }

  // Converts the picture once into frame_ and sends that frame count times. A picture of the right
  // size is read in place, so its rgba must hold width * height * 4 bytes; another size goes
  // through frame_of_size first.
  std::expected<void, std::string> add(const Picture& given, std::uint32_t count) {
    const Picture* picture = &given;
    Picture sized;
    if (given.width != std::uint32_t(width_) || given.height != std::uint32_t(height_)) {
      sized = frame_of_size(given, std::uint32_t(width_), std::uint32_t(height_));
      picture = &sized;
    }
    // The encoder may still hold the last picture's buffer.
    if (int rc = av().av_frame_make_writable(frame_); rc < 0)
      return std::unexpected(fmt::format("no room for a video frame ({})", rc));
    // With unchanged parameters this returns the context it was given, so the converter is built
    // for the first picture and reused afterwards.
    sws_ = av().sws_getCachedContext(sws_, width_, height_, AV_PIX_FMT_RGBA, width_, height_,
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                nullptr, nullptr);
    if (!sws_) return std::unexpected(std::string("a video frame could not be written"));
    // RGBA is one packed plane, so there is a single pointer and a single stride, with no padding
    // between rows.
    const std::uint8_t* src[1] = {picture->rgba.data()};
    const int stride[1] = {width_ * 4};
    av().sws_scale(sws_, src, stride, 0, height_, frame_->data, frame_->linesize);
    for (std::uint32_t k = 0; k < count; ++k) {
      // The counter runs on across pictures, because timestamps must keep rising. Counts of 3 and
      // then 2 give timestamps 0 to 2 and 3 to 4.
      frame_->pts = n_++;
      if (auto sent = send(frame_); !sent) return sent;
    }
    return {};
  }

  std::expected<void, std::string> finish() {
    // A null frame tells the encoder that no input follows, and send() then collects the frames it
    // held back. They must be written before the trailer, which completes the file's index.
    if (auto sent = send(nullptr); !sent) return sent;
    if (int rc = av().av_write_trailer(format_); rc < 0)
      return std::unexpected(fmt::format("the video could not be finished ({})", av_text(rc)));
    // Set only once the trailer succeeded. After an earlier return it stays false, and the
    // destructor deletes the incomplete file.
    trailer_written_ = true;
    close(true);
    return {};
  }

  // Closes everything; the file stays only when it was finished.
  void close(bool keep) {
    // Each release leaves its pointer null, so a later call, such as the destructor's after
    // finish(), finds nothing left to free.
    if (packet_) av().av_packet_free(&packet_);
    if (frame_) av().av_frame_free(&frame_);
    if (sws_) av().sws_freeContext(sws_), sws_ = nullptr;
    if (ctx_) av().avcodec_free_context(&ctx_);
    if (format_) {
      // The output has to be closed while format_ still exists, because freeing the context loses
      // the pb pointer.
      if (format_->pb) av().avio_closep(&format_->pb);
      av().avformat_free_context(format_);
      format_ = nullptr;
    }
    // Only the first close can delete. Later calls see closed_ and leave alone whatever is at the
    // path by then.
    if (!keep && !closed_) {
      std::error_code ignored;
      if (!trailer_written_) std::filesystem::remove(path_, ignored);
    }
    closed_ = true;
  }

 private:
  std::expected<void, std::string> started_failure(int rc) {
    return std::unexpected(fmt::format("the video could not be started ({})", av_text(rc)));
  }

  // Passes one frame, or null to flush, to the encoder and writes the packets that are ready. One
  // frame may yield none or several, since the encoder looks ahead and reorders. Taking packets
  // until it has no more also makes room for the next frame.
  std::expected<void, std::string> send(AVFrame* frame) {
    int rc = av().avcodec_send_frame(ctx_, frame);
    if (rc < 0)
      return std::unexpected(fmt::format("a frame could not be added to the video ({})", av_text(rc)));
    for (;;) {
      rc = av().avcodec_receive_packet(ctx_, packet_);
      // EAGAIN means the encoder wants more input; EOF comes after a flush, when its last packet
      // has been taken. Both are the normal end of this loop.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return std::unexpected(fmt::format("the video encoder stopped ({})", av_text(rc)));
      // Packets carry encoder ticks of 1/30 second, but the muxer counts in the stream's own unit.
      // If that were 1/15360, frame 45 would become 45 * 512 = 23040.
      av().av_packet_rescale_ts(packet_, ctx_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // This call takes over the packet's data and leaves packet_ blank, even on failure, so it
      // can be reused without an unref.
      rc = av().av_interleaved_write_frame(format_, packet_);
      if (rc < 0)
        return std::unexpected(fmt::format("a frame could not be added to the video ({})", av_text(rc)));
    }
  }

  std::filesystem::path path_;
  int width_;
  int height_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* ctx_ = nullptr;
  // Owned by format_ and freed with it, so close() does not release it separately.
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  // Timestamp of the next frame, counted in frames since the start of the video.
  std::int64_t n_ = 0;
  bool header_written_ = false;
  bool trailer_written_ = false;
  bool closed_ = false;
};

// Body of the encoder thread. It reports the outcome of opening, handles messages until one ends
// the loop or a frame fails, then publishes the final result. The shared_ptr is taken by value, so
// the state outlives a handle that goes away first.
void write_video(std::filesystem::path path, std::uint32_t width, std::uint32_t height,
                 std::shared_ptr<VideoWriter::Shared> shared) {
  std::expected<void, std::string> result;
  {
    // The encoder lives in an inner block so that its destructor has closed the file, and removed
    // an unfinished one, before the result is published below.
    Encoder encoder(path, width, height);
    auto opened = encoder.open();
    {
      // start() is blocked on this value, so it is published before the first message is awaited.
      std::lock_guard lock(shared->mutex);
      shared->started = opened;
    }
    shared->started_cv.notify_all();
    if (!opened) {
      result = opened;
    } else {
      for (;;) {
        Message message;
        {
          std::unique_lock lock(shared->mutex);
          // The condition is checked before sleeping, so a message queued before this point is not
          // missed.
          shared->wake.wait(lock, [&] { return !shared->queue.empty() || shared->closed; });
          // Waking with an empty queue means closed was set, which counts as a stop. Messages
          // still in the queue come first.
          if (shared->queue.empty()) {
            message = StopMessage{};
          } else {
            // The message is moved out so that encoding runs without the lock, and add_frame can
            // queue more meanwhile.
            message = std::move(shared->queue.front());
            shared->queue.pop_front();
          }
        }
        if (auto* frame = std::get_if<FrameMessage>(&message)) {
          auto added = encoder.add(*frame->picture, frame->count);
          frame->picture.reset();
          if (!added) {
            // Leaving the loop without finish() lets the encoder's destructor delete the partial
            // file.
            result = added;
            break;
          }
        } else if (std::holds_alternative<FinishMessage>(message)) {
          result = encoder.finish();
          break;
        } else {
          encoder.close(false);
          result = std::unexpected(std::string("the video was stopped"));
          break;
        }
      }
    }
  }
  std::lock_guard lock(shared->mutex);
  if (!shared->started) shared->started = std::unexpected(std::string("the video could not be started"));
  shared->result = result;
  // Set under the lock that add_frame takes: a frame is either queued before this and dropped by
  // the clear below, or its sender sees ended and gets the result.
  shared->ended = true;
  shared->queue.clear();
  shared->started_cv.notify_all();
}

}  // namespace

// Copies without scaling, aligned to the top left corner. A picture 1900 pixels wide in a 1920
// frame leaves 20 paper-coloured columns on the right, and anything beyond the frame is cut off.
Picture frame_of_size(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = 0xF8;
    out.rgba[i + 1] = 0xF5;
    out.rgba[i + 2] = 0xEC;
    out.rgba[i + 3] = 0xFF;
  }
  const std::uint32_t w = std::min(width, picture.width);
  const std::uint32_t h = std::min(height, picture.height);
  // A buffer shorter than its stated size would be read past its end, so the result is then a
  // plain paper-coloured frame.
  if (picture.rgba.size() < std::size_t(picture.width) * picture.height * 4) return out;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Source and target rows differ in length, so each offset uses its own width. The cast makes
    // the product size_t instead of 32 bits.
    const std::uint8_t* src = picture.rgba.data() + std::size_t(y) * picture.width * 4;
    std::uint8_t* dst = out.rgba.data() + std::size_t(y) * width * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      dst[x * 4] = src[x * 4];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 2];
      dst[x * 4 + 3] = 0xFF;
    }
  }
  return out;
}

VideoWriter::VideoWriter(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}
// The moved-from writer has a null shared_ and no thread, so stop() in its destructor returns at
// once.
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&& other) noexcept {
  if (this != &other) {
    // The current video is given up first: assigning over a std::thread that is still joinable
    // ends the program.
    stop();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

VideoWriter::~VideoWriter() { stop(); }

std::expected<VideoWriter, std::string> VideoWriter::start(const std::filesystem::path& path,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  auto shared = std::make_shared<Shared>();
  // std::thread copies its arguments, so the path reference need not outlive this call.
  std::thread thread(write_video, path, width, height, shared);
  std::optional<std::expected<void, std::string>> started;
  {
    std::unique_lock lock(shared->mutex);
    shared->started_cv.wait(lock, [&] { return shared->started.has_value(); });
    started = shared->started;
  }
  if (!*started) {
    // The thread is on its way out after a failed open. It must be joined, as destroying a
    // joinable std::thread ends the program.
    thread.join();
    std::string message = started->error();
    std::lock_guard lock(shared->mutex);
    // After the join the final result is set, and its text takes precedence over the one from
    // opening.
    if (shared->result && !*shared->result) message = shared->result->error();
    return std::unexpected(message);
  }
  return VideoWriter(std::move(shared), std::move(thread));
}

// Joins before reading, since the thread stores its result as its last step. when_empty is the
// text for a handle that has no shared state or no result.
std::expected<void, std::string> VideoWriter::join_result(const char* when_empty) {
  if (thread_.joinable()) thread_.join();
  if (!shared_) return std::unexpected(std::string(when_empty));
  std::lock_guard lock(shared_->mutex);
  if (!shared_->result) return std::unexpected(std::string(when_empty));
  return *shared_->result;
}

std::expected<void, std::string> VideoWriter::add_frame(SharedPicture picture, std::uint32_t count) {
  if (count == 0) return {};
  if (!shared_) return std::unexpected(std::string("the video stopped"));
  {
    std::lock_guard lock(shared_->mutex);
    // The check and the push share one lock, so the thread cannot end between them and leave a
    // frame queued that nobody reads.
    if (!shared_->ended) {
      shared_->queue.push_back(FrameMessage{std::move(picture), count});
      shared_->wake.notify_one();
      return {};
    }
  }
  // The thread has already left its loop, so this join is short and brings back the reason it
  // ended.
  auto result = join_result("the video stopped");
  // Even if the thread ended well, this frame was not taken, so the caller still gets an error.
  if (result) return std::unexpected(std::string("the video stopped"));
  return result;
}

std::expected<void, std::string> VideoWriter::finish() {
  if (!shared_) return std::unexpected(std::string("the video did not finish"));
  {
    std::lock_guard lock(shared_->mutex);
    // If the thread ended early, nothing is queued and the join below returns its stored failure.
    if (!shared_->ended) shared_->queue.push_back(FinishMessage{});
    shared_->wake.notify_one();
  }
  auto result = join_result("the video did not finish");
  // Marks the handle as used up: the destructor's stop() does nothing, and later calls to
  // add_frame with frames to add, or to finish, return an error.
  shared_.reset();
  return result;
}

// Does nothing on a moved-from or finished handle. Otherwise it drops waiting frames, but a
// picture already being encoded runs through its whole count before the thread sees the stop.
void VideoWriter::stop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    // Frames still waiting are not worth encoding into a file that is deleted.
    shared_->queue.clear();
    shared_->queue.push_back(StopMessage{});
    shared_->closed = true;
    shared_->wake.notify_one();
  }
  // Waiting here means the thread has closed its file and tried to delete it by the time stop()
  // returns.
  if (thread_.joinable()) thread_.join();
  shared_.reset();
}

}  // namespace export_
