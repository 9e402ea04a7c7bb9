/*
 * Turns a finished file into plain values that a test can compare. The PDF and video helpers build
 * an argument list, hand it to run_tool and cut the wanted value out of the captured text; only
 * pdfinfo_field looks at the exit status, so elsewhere a failed tool shows up as missing text. PNG
 * files are decoded in-process, and colour_keys then measures how varied the pixels are.
 */
#pragma once
// Checking exported files with tools that did not make them: poppler's pdfinfo and
// pdftotext, FFmpeg's ffprobe, and libpng's own decoder. Programs run with an argument
// vector, never through a shell.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace export_test {

// A status of -1 means that the program did not start or did not exit normally; 127 also stands
// for a program that could not be run.
struct ToolRun {
  int status = -1;
  std::string out;
};

inline ToolRun run_tool(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Unlike exit, _exit does not flush the stdio buffers copied from the test process or run its
    // exit handlers.
    _exit(127);
  }
  // While the parent holds a write end open, read never reports the end of the output.
  close(fds[1]);
  ToolRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading to the end, since a child with more output than the pipe holds
  // would otherwise block for ever.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// "Key: value" lines of pdfinfo, value trimmed.
inline std::optional<std::string> pdfinfo_field(const std::filesystem::path& pdf, const std::string& key) {
  auto r = run_tool({"pdfinfo", "-enc", "UTF-8", pdf.string()});
  if (r.status != 0) return std::nullopt;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The colon keeps a key from matching a longer one that starts the same.
    if (!line.starts_with(key + ":")) continue;
    auto v = line.substr(key.size() + 1);
    auto b = v.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : v.substr(b);
  }
  return std::nullopt;
}

inline std::string pdf_page_text(const std::filesystem::path& pdf, int page) {
  auto p = std::to_string(page);
  return run_tool({"pdftotext", "-enc", "UTF-8", "-f", p, "-l", p, pdf.string(), "-"}).out;
}

// One value of ffprobe's first video stream or its format ("stream=width", "format=duration").
inline std::string probe(const std::filesystem::path& file, const std::string& entry) {
  const bool format = entry.starts_with("format=");
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  if (!format) {
    argv.push_back("-select_streams");
    argv.push_back("v:0");
    // ffprobe fills in this count only when told to read through the frames.
    if (entry == "stream=nb_read_frames") argv.push_back("-count_frames");
  }
  argv.insert(argv.end(), {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  auto out = run_tool(argv).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<Decoded> decode_png_file(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // Set between the two read calls, so libpng converts to four bytes a pixel and PNG_IMAGE_SIZE
  // matches.
  image.format = PNG_FORMAT_RGBA;
  Decoded d;
  d.width = image.width;
  d.height = image.height;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return std::nullopt;
  return d;
}

// Distinct 5-bit colour keys of every seventh pixel both ways (what the self-test counts).
inline std::size_t colour_keys(const Decoded& d) {
  std::vector<bool> seen(1u << 15);
  std::size_t count = 0;
  for (std::uint32_t y = 0; y < d.height; y += 7)
    for (std::uint32_t x = 0; x < d.width; x += 7) {
      const auto* p = d.rgba.data() + (std::size_t(y) * d.width + x) * 4;
      // Pixel (120, 8, 255) gives 15, 1 and 31, so the key is 15 * 1024 + 1 * 32 + 31 = 15423,
      // always below the 32768 flags.
      unsigned key = (unsigned(p[0] >> 3) << 10) | (unsigned(p[1] >> 3) << 5) | unsigned(p[2] >> 3);
      if (!seen[key]) seen[key] = true, ++count;
    }
  return count;
}

// A file that cannot be opened gives an empty string.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace export_test
