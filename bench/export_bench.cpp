// Export: the MP4 of a five-step answer through the video writer beside its floor, the same
// frames encoded in this process by the plainest use of libavcodec's libx264 encoder and
// libavformat's MP4 muxer at the same settings (H.264, veryfast, 6 Mbit/s, 30 fps, GOP 60,
// yuv420p, faststart; each distinct picture converted once with libswscale and sent as many
// times as it fills frames); and the PDF merge of five one-page documents beside its floor,
// the same pages merged in this process with libqpdf's C++ API (an empty document, each
// page added from its own, the title set, written to memory). Sizes of what each makes are
// reported as counters, and the ratio of each pair is printed.
// BM_Mp4FfmpegTool and BM_PdfQpdfTool, the command-line tools doing the same, stay for
// reference.
#define POINTERHOLDER_TRANSITION 4
#include <benchmark/benchmark.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "library/export.hpp"
#include "library/export_video.hpp"
#include "ratio_main.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 1200, kH = 1120;  // the default page, 600 × 560 points at 2×
constexpr int kSteps = 5;
constexpr int kDrawnFrames = 12;  // pictures while a step's drawing comes in
constexpr int kStepFrames = 90;   // a 3 s step
constexpr int kEndFrames = 18;

fs::path bench_dir() {
  static const fs::path d = [] {
    auto p = fs::temp_directory_path() / "brisklet-export-bench";
    fs::create_directories(p);
    return p;
  }();
  return d;
}

// The card's paper with `strokes` thick ink lines, like a drawing coming in.
export_::SharedPicture drawing(int strokes) {
  export_::Picture p{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = 0xFF, p.rgba[i + 1] = 0xFD, p.rgba[i + 2] = 0xF8, p.rgba[i + 3] = 0xFF;
  }
  for (int s = 0; s < strokes; ++s) {
    const int y0 = 100 + (s * 37) % 900, x0 = 80 + (s * 53) % 400;
    for (int t = 0; t < 600; ++t)
      for (int dy = 0; dy < 5; ++dy) {
        const int x = x0 + t, y = y0 + dy + (t * (s % 5 - 2)) / 8;
        if (x < 0 || y < 0 || x >= int(kW) || y >= int(kH)) continue;
        auto* px = p.rgba.data() + (std::size_t(y) * kW + std::size_t(x)) * 4;
        px[0] = std::uint8_t(0x1F + s * 7), px[1] = 0x24, px[2] = std::uint8_t(0x30 + s * 11);
      }
  }
  return std::make_shared<const export_::Picture>(std::move(p));
}

// The distinct pictures of the five steps and how many frames each fills.
const std::vector<std::pair<export_::SharedPicture, std::uint32_t>>& answer_frames() {
  static const auto frames = [] {
    std::vector<std::pair<export_::SharedPicture, std::uint32_t>> out;
    for (int step = 0; step < kSteps; ++step) {
      for (int f = 0; f < kDrawnFrames; ++f) out.push_back({drawing(step * 4 + f / 3), 1});
      out.back().second += kStepFrames - kDrawnFrames;
    }
    out.back().second += kEndFrames;
    return out;
  }();
  return frames;
}

std::uint32_t total_frames() {
  std::uint32_t n = 0;
  for (const auto& [_, count] : answer_frames()) n += count;
  return n;
}

void BM_Mp4VideoWriter(benchmark::State& state) {
  const auto& frames = answer_frames();
  const auto file = bench_dir() / "writer.mp4";
  for (auto _ : state) {
    auto writer = export_::VideoWriter::start(file, kW, kH);
    if (!writer) {
      state.SkipWithError(writer.error().c_str());
      return;
    }
    for (const auto& [picture, count] : frames) (void)writer->add_frame(picture, count);
    if (auto done = writer->finish(); !done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
  state.counters["frames"] = total_frames();
  state.counters["file_bytes"] = double(fs::file_size(file));
}
BENCHMARK(BM_Mp4VideoWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the MP4: libavcodec and libavformat used as plainly as they go.
bool plain_mp4(const fs::path& file, const std::vector<std::pair<export_::SharedPicture, std::uint32_t>>& frames) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVStream* stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
  AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  bool ok = stream && enc;
  if (ok) {
    enc->width = int(kW);
    enc->height = int(kH);
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 30};
    enc->framerate = AVRational{30, 1};
    enc->bit_rate = 6'000'000;
    enc->gop_size = 60;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(enc->priv_data, "preset", "veryfast", 0);
    ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
  }
  if (ok) {
    stream->time_base = enc->time_base;
    ok = avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  if (ok) ok = avformat_write_header(format, &options) >= 0;
  av_dict_free(&options);
  SwsContext* sws = sws_getContext(int(kW), int(kH), AV_PIX_FMT_RGBA, int(kW), int(kH),
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(enc, packet) == 0) {
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  std::int64_t pts = 0;
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = int(kW);
    frame->height = int(kH);
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  for (const auto& [picture, count] : frames) {
    if (!ok) break;
    ok = av_frame_make_writable(frame) >= 0;
    const std::uint8_t* src[1] = {picture->rgba.data()};
    const int stride[1] = {int(kW * 4)};
    sws_scale(sws, src, stride, 0, int(kH), frame->data, frame->linesize);
    for (std::uint32_t k = 0; k < count && ok; ++k) {
      frame->pts = pts++;
      ok = avcodec_send_frame(enc, frame) >= 0;
      drain();
    }
  }
  if (ok) {
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(format);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  sws_freeContext(sws);
  avcodec_free_context(&enc);
  if (format && format->pb) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

void BM_Mp4Floor(benchmark::State& state) {
  const auto& frames = answer_frames();
  const auto file = bench_dir() / "floor.mp4";
  for (auto _ : state)
    if (!plain_mp4(file, frames)) {
      state.SkipWithError("the plain encoder failed");
      return;
    }
  state.counters["frames"] = total_frames();
  state.counters["file_bytes"] = double(fs::file_size(file));
}
BENCHMARK(BM_Mp4Floor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mp4FfmpegTool(benchmark::State& state) {
  const auto& frames = answer_frames();
  const auto file = bench_dir() / "ffmpeg.mp4";
  const std::string size = fmt::format("{}x{}", kW, kH);
  std::vector<std::string> args{"ffmpeg", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                                "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "6M",
                                "-g", "60", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_IGN);
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      state.SkipWithError("ffmpeg is not installed");
      return;
    }
    // The tool needs every frame in full, repeats included.
    for (const auto& [picture, count] : frames)
      for (std::uint32_t k = 0; k < count; ++k) {
        const auto* data = reinterpret_cast<const char*>(picture->rgba.data());
        std::size_t left = picture->rgba.size();
        while (left > 0) {
          ssize_t n = write(fds[1], data, left);
          if (n <= 0) break;
          data += n;
          left -= std::size_t(n);
        }
      }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  state.counters["frames"] = total_frames();
  state.counters["file_bytes"] = double(fs::file_size(file));
}
BENCHMARK(BM_Mp4FfmpegTool)->Unit(benchmark::kMillisecond)->Iterations(3);

// A one-page PDF with text and a drawing, made with qpdf.
std::string page_pdf(int n) {
  QPDF q;
  q.emptyPDF();
  auto font = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  std::string content = fmt::format("BT /F1 24 Tf 40 500 Td (Step {}: the jet stands still) Tj ET\n", n);
  for (int i = 0; i < 400; ++i) content += fmt::format("{} {} m {} {} l S\n", 40 + i, 100 + (i * 7) % 300, 60 + i, 120 + (i * 11) % 300);
  auto page = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 600 560] >>"));
  auto fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
  QPDFPageDocumentHelper(q).addPage(page, false);
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto b = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

const std::vector<std::string>& pages() {
  static const auto p = [] {
    std::vector<std::string> out;
    for (int i = 1; i <= kSteps; ++i) out.push_back(page_pdf(i));
    return out;
  }();
  return p;
}

void BM_PdfMerge(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto merged = export_::merge_pdfs(pages(), "How does the F-35B hover?");
    if (!merged) {
      state.SkipWithError(merged.error().c_str());
      return;
    }
    bytes = merged->size();
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PdfMerge)->Unit(benchmark::kMillisecond);

// The floor of the merge: libqpdf's C++ API, each page taken from its own document.
void BM_PdfMergeFloor(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    QPDF out;
    out.emptyPDF();
    std::vector<std::unique_ptr<QPDF>> inputs;
    QPDFPageDocumentHelper pages_out(out);
    for (std::size_t i = 0; i < pages().size(); ++i) {
      auto in = std::make_unique<QPDF>();
      in->processMemoryFile(fmt::format("page-{}", i + 1).c_str(), pages()[i].data(), pages()[i].size());
      for (auto& page : QPDFPageDocumentHelper(*in).getAllPages()) pages_out.addPage(page, false);
      inputs.push_back(std::move(in));
    }
    auto info = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("How does the F-35B hover?"));
    out.getTrailer().replaceKey("/Info", info);
    QPDFWriter w(out);
    w.setOutputMemory();
    w.write();
    bytes = w.getBufferSharedPointer()->getSize();
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PdfMergeFloor)->Unit(benchmark::kMillisecond);

void BM_PdfQpdfTool(benchmark::State& state) {
  std::vector<std::string> args{"qpdf", "--empty", "--pages"};
  for (std::size_t i = 0; i < pages().size(); ++i) {
    auto file = bench_dir() / fmt::format("page-{}.pdf", i + 1);
    std::ofstream(file, std::ios::binary) << pages()[i];
    args.push_back(file.string());
    args.push_back("1");
  }
  const auto out = bench_dir() / "qpdf.pdf";
  args.push_back("--");
  args.push_back(out.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "qpdf", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("qpdf is not installed");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  state.counters["file_bytes"] = double(fs::file_size(out));
}
BENCHMARK(BM_PdfQpdfTool)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_ratio::run(argc, argv, {{"BM_Mp4VideoWriter", "BM_Mp4Floor"},
                                       {"BM_PdfMerge", "BM_PdfMergeFloor"}});
}
