// pack_assets: packs a built front-end folder into the asset table that the program links in.
//
//   pack_assets --out <table.bin> [--depfile <file.d>] <folder>
//
// Every regular file becomes one entry keyed by its path below <folder> with a leading "/",
// stored as one brotli stream of the whole file. Every ".js" file adds its script hash to
// the table's list, and every ".html" file gets the hashes of its inline scripts. The
// layout is described beside `config::AssetBundle`, which reads it in place.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "config/assets.hpp"

namespace fs = std::filesystem;
namespace blob = config::asset_blob;

namespace {

struct Failure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

struct File {
  std::string key;
  fs::path path;
  std::string bytes;
  std::string stored;
  std::vector<std::string> page_hashes;
};

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - std::min(at, s.size()) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The "'sha256-…'" source that lets a content security policy run exactly these bytes.
std::string script_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_len, EVP_sha256(), nullptr) != 1) {
    fail("SHA-256 failed");
  }
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
  std::string out = "'sha256-";
  out.append(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
  out += '\'';
  if (out.size() != blob::kHashSize) fail("unexpected script hash length");
  return out;
}

// Position just past the end tag "</script" (followed by a space, "/" or ">") at or after
// `from`, with `body_end` set to where the tag starts; npos when there is none.
std::size_t find_script_end(std::string_view html, std::size_t from, std::size_t& body_end) {
  for (std::size_t at = from; (at = html.find("</", at)) != std::string_view::npos; at += 2) {
    const std::size_t after = at + 8;
    if (starts_with_ci(html, at + 2, "script") &&
        (after == html.size() || is_space(html[after]) || html[after] == '/' ||
         html[after] == '>')) {
      body_end = at;
      return after;
    }
  }
  return std::string_view::npos;
}

// The text of every <script> element without a "src" attribute, in document order. Pages
// are our own build output, so this follows the tokenizer only as far as they need: comments,
// attributes with quoted or bare values, and script text running to the first end tag.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  const std::size_t n = html.size();
  std::size_t i = 0;
  while (i < n) {
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    const std::size_t after_name = i + 7;
    if (html[i] != '<' || !starts_with_ci(html, i + 1, "script") ||
        !(after_name == n || is_space(html[after_name]) || html[after_name] == '>' ||
          html[after_name] == '/')) {
      ++i;
      continue;
    }
    // Attributes up to the ">" that ends the start tag.
    std::size_t p = after_name;
    bool has_src = false;
    while (p < n && html[p] != '>') {
      if (is_space(html[p]) || html[p] == '/') {
        ++p;
        continue;
      }
      const std::size_t name_start = p;
      while (p < n && !is_space(html[p]) && html[p] != '=' && html[p] != '>' && html[p] != '/') ++p;
      const std::string_view name = html.substr(name_start, p - name_start);
      if (name.size() == 3 && starts_with_ci(name, 0, "src")) has_src = true;
      while (p < n && is_space(html[p])) ++p;
      if (p < n && html[p] == '=') {
        ++p;
        while (p < n && is_space(html[p])) ++p;
        if (p < n && (html[p] == '"' || html[p] == '\'')) {
          const std::size_t close = html.find(html[p], p + 1);
          p = close == std::string_view::npos ? n : close + 1;
        } else {
          while (p < n && !is_space(html[p]) && html[p] != '>') ++p;
        }
      }
    }
    if (p >= n) break;
    const std::size_t body = p + 1;
    std::size_t body_end = n;
    const std::size_t next = find_script_end(html, body, body_end);
    if (!has_src) out.push_back(html.substr(body, body_end - body));
    if (next == std::string_view::npos) break;
    i = next;
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  return bytes;
}

BrotliEncoderMode mode_for(std::string_view key) {
  for (std::string_view ext : {".html", ".js", ".mjs", ".css", ".txt", ".ndjson", ".json", ".svg"}) {
    if (ends_with(key, ext)) return BROTLI_MODE_TEXT;
  }
  if (ends_with(key, ".woff2")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string compress(const File& file) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (capacity == 0) capacity = file.bytes.size() + (file.bytes.size() >> 2) + 1024;
  std::string out(capacity, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, mode_for(file.key),
                             file.bytes.size(), reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("cannot compress " + file.path.string());
  }
  out.resize(size);
  return out;
}

// Quality 11 takes seconds for the big scripts: spread the files over the cores, the
// largest first so that no thread is left with a big one at the end.
void compress_all(std::vector<File>& files) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].bytes.size() > files[b].bytes.size(); });
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::optional<std::string> error;
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
      try {
        File& f = files[order[i]];
        f.stored = compress(f);
      } catch (const Failure& e) {
        const std::lock_guard lock(error_mutex);
        if (!error) error = e.message;
      } catch (const std::bad_alloc&) {
        const std::lock_guard lock(error_mutex);
        if (!error) error = "out of memory while compressing";
      }
    }
  };
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(files.size(), 1));
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  pool.clear();
  if (error) fail(*error);
}

bool is_inside(const fs::path& path, const fs::path& root) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The files under `root` and the folders walked (a folder's time changes when a file is
// added or removed, so the depfile lists them too).
std::vector<File> collect(const fs::path& root, std::vector<fs::path>& folders) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec || !fs::is_directory(real_root)) fail("not a folder: " + root.string());
  folders.push_back(real_root);
  std::vector<File> files;
  fs::recursive_directory_iterator it(real_root, ec), end;
  if (ec) fail("cannot list " + root.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) fail("cannot list " + root.string() + ": " + ec.message());
    const fs::path& path = it->path();
    const fs::file_status link = it->symlink_status(ec);
    if (ec) fail("cannot inspect " + path.string() + ": " + ec.message());
    fs::file_status status = link;
    if (fs::is_symlink(link)) {
      // A link may name another file of the front end, never anything outside it.
      const fs::path target = fs::canonical(path, ec);
      if (ec) fail("broken link " + path.string() + ": " + ec.message());
      if (!is_inside(target, real_root)) fail("link points outside " + root.string() + ": " + path.string());
      status = fs::status(target, ec);
      if (ec) fail("cannot inspect " + path.string() + ": " + ec.message());
      if (fs::is_directory(status)) fail("linked folders are not packed: " + path.string());
    }
    if (fs::is_directory(status)) {
      folders.push_back(path);
      continue;
    }
    if (!fs::is_regular_file(status)) fail("not a regular file: " + path.string());
    std::string key = "/" + path.lexically_relative(real_root).generic_string();
    // Lookups cut a page address at "?" or "#", so such a name could never be found.
    if (key.find_first_of("?#") != std::string::npos) fail("file name holds '?' or '#': " + path.string());
    files.push_back(File{std::move(key), path, {}, {}, {}});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  return files;
}

void put_u32(std::string& out, std::size_t at, std::uint64_t value) {
  if (value > UINT32_MAX) fail("asset table larger than 4 GiB");
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string build_table(const std::vector<File>& files, const std::vector<std::string>& global) {
  std::size_t page_hash_count = 0;
  for (const File& f : files) page_hash_count += f.page_hashes.size();
  const std::size_t entries_at = blob::kHeaderSize;
  const std::size_t global_at = entries_at + files.size() * blob::kEntrySize;
  std::size_t page_at = global_at + global.size() * blob::kHashSize;
  std::size_t key_at = page_at + page_hash_count * blob::kHashSize;
  std::size_t data_at = key_at;
  for (const File& f : files) data_at += f.key.size();
  std::size_t total = data_at;
  for (const File& f : files) total += f.stored.size();

  std::string out(total, '\0');
  std::memcpy(out.data(), blob::kMagic, sizeof blob::kMagic);
  put_u32(out, 8, blob::kVersion);
  put_u32(out, 12, files.size());
  put_u32(out, 16, entries_at);
  put_u32(out, 20, global_at);
  put_u32(out, 24, global.size());
  put_u32(out, 28, total);
  for (std::size_t i = 0; i < global.size(); ++i) {
    out.replace(global_at + i * blob::kHashSize, blob::kHashSize, global[i]);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    const std::size_t e = entries_at + i * blob::kEntrySize;
    put_u32(out, e, key_at);
    put_u32(out, e + 4, f.key.size());
    put_u32(out, e + 8, data_at);
    put_u32(out, e + 12, f.stored.size());
    put_u32(out, e + 16, f.page_hashes.empty() ? 0 : page_at);
    put_u32(out, e + 20, f.page_hashes.size());
    out.replace(key_at, f.key.size(), f.key);
    out.replace(data_at, f.stored.size(), f.stored);
    key_at += f.key.size();
    data_at += f.stored.size();
    for (const std::string& h : f.page_hashes) {
      out.replace(page_at, blob::kHashSize, h);
      page_at += blob::kHashSize;
    }
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Written beside and renamed, so a failed run never leaves a table that looks current.
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write " + temp.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fail("cannot write " + path.string() + ": " + ec.message());
}

std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int usage() {
  std::cerr << "usage: pack_assets --out <table.bin> [--depfile <file.d>] <folder>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> out_path, depfile, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--out" || arg == "--depfile") && i + 1 < argc) {
      (arg == "--out" ? out_path : depfile) = fs::path(argv[++i]);
    } else if (!arg.starts_with("--") && !folder) {
      folder = fs::path(arg);
    } else {
      return usage();
    }
  }
  if (!out_path || !folder) return usage();

  try {
    std::vector<fs::path> folders;
    std::vector<File> files = collect(*folder, folders);
    if (files.empty()) fail("no files in " + folder->string());
    std::vector<std::string> global;
    for (File& f : files) {
      f.bytes = read_file(f.path);
      if (ends_with(f.key, ".js")) global.push_back(script_hash(f.bytes));
      if (ends_with(f.key, ".html")) {
        for (std::string_view script : inline_scripts(f.bytes)) f.page_hashes.push_back(script_hash(script));
      }
    }
    compress_all(files);
    write_file(*out_path, build_table(files, global));

    if (depfile) {
      std::string text = depfile_path(fs::absolute(*out_path)) + ":";
      for (const fs::path& d : folders) text += " \\\n  " + depfile_path(d);
      for (const File& f : files) text += " \\\n  " + depfile_path(f.path);
      text += "\n";
      write_file(*depfile, text);
    }
    std::size_t raw = 0, stored = 0;
    for (const File& f : files) {
      raw += f.bytes.size();
      stored += f.stored.size();
    }
    std::cout << "pack_assets: " << files.size() << " files, " << global.size() << " script hashes, "
              << stored << " of " << raw << " bytes stored\n";
  } catch (const Failure& e) {
    std::cerr << "pack_assets: " << e.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "pack_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
