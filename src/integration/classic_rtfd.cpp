/*
 * Turns an RTF package, a folder holding "TXT.rtf" and its attachments, into the HTML of a note.
 * rtfd_to_html opens the folder and reads the text, read_rtf runs a Reader over it once from front
 * to back, and write_html renders the resulting paragraphs of runs, telling headings by their size
 * and lists by the markers their lines begin with. Pictures travel inside the runs as data URLs,
 * TIFF ones converted to PNG in memory first. Their size is held down twice: by the reader's
 * budget, and by the writer, which puts file names in place of pictures when the HTML passes its
 * limit. An attachment that cannot be embedded is shown by its name and does not fail the
 * conversion.
 */
#include "integration/classic_rtfd.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "base/encoding.hpp"
#include "library/explanations.hpp"
#include "marking/capture.hpp"
#include "platform/screen.hpp"

namespace classic_import {

namespace {

// ---- UTF-8 ---------------------------------------------------------------------------------

constexpr std::string_view kObject = "\xEF\xBF\xBC";  // U+FFFC, where an attachment sits

// Surrogate halves and values above U+10FFFF become U+FFFD, so what is appended is well-formed
// UTF-8, which code_point relies on. For example U+20AC takes the three-byte branch and gives E2
// 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `at` and its length in bytes; the texts here are valid UTF-8, since the
// reader writes every character through append_utf8.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end counts as one byte, so the loops that advance by the returned
  // length still move on and never read past the view.
  if (at + n > s.size()) return {0xFFFD, 1};
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {c, n};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The result is a view into `s`, even when nothing but blanks was there; render subtracts the two
// data pointers to learn how many bytes were cut in front, so this must not return a view of
// anything else.
std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto [c, n] = code_point(s, start);
    if (!is_space(c)) break;
    start += n;
  }
  // The end is found by walking forward and remembering where the last non-blank ended, since
  // code_point can only read a character from its first byte.
  std::size_t end = start;
  for (std::size_t at = start; at < s.size();) {
    auto [c, n] = code_point(s, at);
    at += n;
    if (!is_space(c)) end = at;
  }
  return s.substr(start, end - start);
}

// Counts code points, not bytes, so that base_size weighs accented or Asian text the same as
// ASCII.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); at += code_point(s, at).second) ++n;
  return n;
}

// Drops each U+FFFC, the three bytes EF BF BC, and copies the rest byte by byte; no other UTF-8
// character can contain that sequence, so none is split.
std::string without_object(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    if (s.substr(at, kObject.size()) == kObject) {
      at += kObject.size();
      continue;
    }
    out += s[at++];
  }
  return out;
}

// Only `s` is lowered, so `prefix` has to be given in lower case or it never matches.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[k])) != prefix[k]) return false;
  return true;
}

// ---- 8-bit text ----------------------------------------------------------------------------

// Windows-1252's 0x80-0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80-0x9F the byte value is the code point itself, so only those 32 go through the
// table: 0x80 gives U+20AC, while 0x81 has no character and gives U+FFFD.
void decode_cp1252(std::string_view bytes, std::string& out) {
  for (unsigned char b : bytes) {
    if (b < 0x80 || b >= 0xA0) {
      append_utf8(out, b);
    } else {
      const char16_t c = kCp1252High[b - 0x80];
      append_utf8(out, c ? c : 0xFFFD);
    }
  }
}

// The iconv name of an RTF code page; empty for the ones decoded here.
std::string iconv_name(int codepage) {
  switch (codepage) {
    case 1252:
    case 0:
      // Code page 0 stands for "none stated" and is read as Windows-1252, like 1252 itself.
      return "";
    case 65001:
      return "UTF-8";
    case 10000:
      return "MACINTOSH";
    default:
      return "CP" + std::to_string(codepage);
  }
}

void decode_bytes(std::string_view bytes, int codepage, std::string& out) {
  const std::string name = iconv_name(codepage);
  if (name.empty()) return decode_cp1252(bytes, out);
  iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  // A code page iconv does not know falls back to Windows-1252, so the ASCII part of the text
  // survives at least.
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_cp1252(bytes, out);
  std::string in(bytes);
  char* src = in.data();
  std::size_t left = in.size();
  std::array<char, 1024> buffer;
  // Each round starts with an empty buffer and appends what it filled, so E2BIG just means another
  // round. `left` shrinks by a conversion or by the one byte skipped after an error, which is what
  // ends the loop.
  while (left > 0) {
    char* dst = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t done = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
    if (done != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A byte the code page has no character for, or a cut-off sequence.
    append_utf8(out, 0xFFFD);
    // Only one byte is given up, and the shift state is reset below, so the decoding picks up
    // again at the very next byte.
    ++src;
    --left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
}

// The code page of an RTF font character set; 0 for "the document's".
int charset_codepage(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

// ---- the reader ----------------------------------------------------------------------------

constexpr std::size_t kMaxDepth = 256;
constexpr double kDefaultSize = 12;  // RTF's own default, "\fs24"

// Where the text of a group goes: into the paragraphs, nowhere, into the font table, a field's
// instruction, a list item's marker or an attachment's file name.
enum class Dest { Text, Skip, FontTable, FieldInst, ListText, Attachment };

// An entry of the font table. `bold` and `italic` are worked out from the name, since a face such
// as "Helvetica-Bold" can make text bold without any "\b".
struct Font {
  std::string name;
  // 0 means the font names no code page of its own and the document's applies.
  int codepage = 0;
  bool bold = false;
  bool italic = false;
};

// The state RTF scopes to a pair of braces. An opening brace pushes a copy of the enclosing group
// and a closing one pops it, which is how formatting returns to what it was before the group.
struct Group {
  Dest dest = Dest::Text;
  // The number given by "\f", a key of fonts_; -1 until a font is chosen.
  int font = -1;
  double size = kDefaultSize;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int uc = 1;
  // The index in fields_ of the innermost field around this group, -1 outside any field.
  int field = -1;
  // Set by "\fldrslt" and inherited by the groups within, so every run of the field's result
  // carries the address.
  std::optional<std::string> link;
  bool star = false;          // "\*": the next control word names a destination to skip
  bool name_done = false;     // an attachment's file name has ended
  std::size_t font_def = 0;   // in the font table: the font being described
};

// A single pass over RTF text that keeps a stack of groups. Bytes gather in pending_ and are
// decoded only when something ends them, then go through deliver to the current group's
// destination. An instance reads one text: its state is never reset, and read moves the paragraphs
// out.
class Reader {
 public:
  // `attachments` is kept by reference and has to outlive the reader. `budget` is the total size
  // in bytes of the data URLs that may be embedded.
  Reader(const AttachmentReader& attachments, std::size_t budget)
      : attachments_(attachments), budget_(budget) {}

  // Reads up to the brace that closes the document's group and ignores what follows. A text that
  // does not begin with "{\rtf", after an optional byte order mark and blanks, or that ends with a
  // group still open, is an error, and the paragraphs read so far are not returned.
  std::expected<std::vector<RtfdParagraph>, std::string> read(std::string_view rtf) {
    std::size_t at = 0;
    if (rtf.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[at]))) ++at;
    if (rtf.substr(at, 5) != "{\\rtf") return std::unexpected(std::string("not RTF text"));

    for (; at < rtf.size(); ++at) {
      const char ch = rtf[at];
      if (ch == '{') {
        // Bytes gathered so far belong to the group around this brace, so they are delivered
        // before the stack changes. At the first brace nothing is pending, and end_text returns
        // before it needs a group.
        end_text();
        skip_ = 0;
        // Bounds the stack: each level copies a whole Group, and the depth comes from the file.
        if (stack_.size() >= kMaxDepth)
          return std::unexpected(std::string("the RTF text nests groups too deep"));
        stack_.push_back(stack_.empty() ? Group{} : stack_.back());
        // The inherited copy must not keep a "\*" meant for the enclosing group's next control
        // word.
        stack_.back().star = false;
        stack_.back().name_done = false;
        // Text in a group nested inside the attachment's group is not part of the file name.
        if (stack_.back().dest == Dest::Attachment) stack_.back().name_done = true;
      } else if (ch == '}') {
        end_text();
        skip_ = 0;
        if (stack_.empty()) break;
        close_group();
        if (stack_.empty()) {
          done_ = true;
          break;
        }
      } else if (stack_.empty()) {
        continue;  // nothing counts outside the document's group
      } else if (ch == '\\') {
        at = control(rtf, at);
      } else if (ch == '\r' || ch == '\n') {
        // Raw line breaks only wrap the RTF source; a paragraph ends at "\par" or at a backslash
        // followed by a line break.
        continue;
      } else {
        byte(static_cast<unsigned char>(ch));
      }
    }
    if (!done_) return std::unexpected(std::string("the RTF text ends inside a group"));
    return std::move(paragraphs_);
  }

 private:
  Group& g() { return stack_.back(); }

  // One byte of 8-bit text (raw, or an "\'hh" escape) in the group's code page.
  void byte(unsigned char b) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    const int cp = codepage();
    // Bytes of two code pages cannot be decoded in one go, so a change of page closes the piece
    // gathered before it.
    if (!pending_.empty() && pending_cp_ != cp) end_text();
    pending_cp_ = cp;
    pending_ += static_cast<char>(b);
  }

  // The current font's code page wins over the document's, since RTF may mix scripts by switching
  // fonts. An unknown font, or one with code page 0, leaves the document's.
  int codepage() const {
    const Group& top = stack_.back();
    if (top.font >= 0) {
      auto found = fonts_.find(top.font);
      if (found != fonts_.end() && found->second.codepage) return found->second.codepage;
    }
    return default_cp_;
  }

  // The 8-bit text gathered so far, decoded and delivered.
  void end_text() {
    // Decoding waits for a whole piece because one character may span several bytes: in code page
    // 932 "\'82\'a0" is a single character, and either byte alone would not decode.
    if (pending_.empty()) return;
    std::string utf8;
    decode_bytes(pending_, pending_cp_, utf8);
    pending_.clear();
    deliver(utf8);
  }

  void deliver_char(char32_t c) {
    std::string utf8;
    append_utf8(utf8, c);
    deliver(utf8);
  }

  // Text in the current destination.
  void deliver(std::string_view utf8) {
    Group& top = g();
    switch (top.dest) {
      case Dest::Skip:
        return;
      // A font's name may arrive in several pieces, so it grows until its ";" and is judged only
      // then. "Helvetica-BoldOblique;" marks the font both bold and italic.
      case Dest::FontTable: {
        for (char ch : utf8) {
          Font& font = fonts_[static_cast<int>(top.font_def)];
          if (ch == ';') {
            font.name = std::string(trim(font.name));
            const bool bold = font.name.find("Bold") != std::string::npos ||
                              font.name.find("Black") != std::string::npos ||
                              font.name.find("Heavy") != std::string::npos;
            font.bold = bold;
            font.italic = font.name.find("Italic") != std::string::npos ||
                          font.name.find("Oblique") != std::string::npos;
          } else {
            font.name += ch;
          }
        }
        return;
      }
      case Dest::FieldInst:
        // Gathered per field, not per group, because an instruction may be split over nested
        // groups.
        if (top.field >= 0) fields_[static_cast<std::size_t>(top.field)] += utf8;
        return;
      case Dest::ListText:
        list_marker_ += utf8;
        return;
      case Dest::Attachment:
        if (!top.name_done) attachment_name_ += utf8;
        return;
      case Dest::Text:
        break;
    }
    std::string text;
    for (std::size_t at = 0; at < utf8.size();) {
      auto [c, n] = code_point(utf8, at);
      // While an attachment waits, blanks pass through as ordinary text and the first other
      // character is swallowed in its place. emit_attachment clears attachment_, so the characters
      // after that one are text again.
      if (attachment_ && !is_space(c)) {
        // The character that stands for the attachment; whatever it is, it becomes U+FFFC.
        add_text(text);
        text.clear();
        emit_attachment();
      } else if (c >= 0x20 || c == '\t') {
        // Control characters other than the tab are dropped.
        text.append(utf8.substr(at, n));
      }
      at += n;
    }
    add_text(text);
  }

  // The look of text delivered now. Bold and italic hold when either the control words or the
  // font's own face ask for them, so "\b0" does not make a bold face plain.
  RtfdRun attributes() const {
    const Group& top = stack_.back();
    RtfdRun run;
    run.size = top.size;
    run.bold = top.bold;
    run.italic = top.italic;
    if (top.font >= 0) {
      auto found = fonts_.find(top.font);
      if (found != fonts_.end()) {
        run.bold = run.bold || found->second.bold;
        run.italic = run.italic || found->second.italic;
      }
    }
    run.underline = top.underline;
    run.strike = top.strike;
    run.link = top.link;
    return run;
  }

  static bool same_look(const RtfdRun& a, const RtfdRun& b) {
    return a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.strike == b.strike && a.link == b.link;
  }

  // Joins the text to the run before it when both look the same, so a sentence decoded in several
  // pieces stays one run. A run that stands for an attachment is never extended: the test covers
  // pictures, named files and the bare U+FFFC of an attachment without a name.
  void add_text(std::string_view text) {
    if (text.empty()) return;
    RtfdRun run = attributes();
    auto& para = paragraphs_.back();
    if (!para.empty() && !para.back().picture && !para.back().name &&
        !para.back().picture_file && para.back().text != kObject && same_look(para.back(), run)) {
      para.back().text += text;
      return;
    }
    run.text = std::string(text);
    para.push_back(std::move(run));
  }

  void new_paragraph() {
    // An attachment still waiting belongs to the paragraph that ends here, not to the next one.
    if (attachment_) emit_attachment();
    paragraphs_.emplace_back();
  }

  // Puts the waiting attachment into the paragraph as a picture with its file name, as a name
  // alone when it is no picture or has no room left, or as a bare U+FFFC when it has no name. The
  // file name is kept beside the picture so that the writer can fall back to it.
  void emit_attachment() {
    const std::string name = std::move(*attachment_);
    attachment_.reset();
    RtfdRun run = attributes();
    run.text = std::string(kObject);
    if (auto url = picture_of(name)) {
      run.picture = std::move(*url);
      run.picture_file = name;
    } else if (!name.empty()) {
      run.name = name;
    }
    paragraphs_.back().push_back(std::move(run));
  }

  // The data URL of the named file when it is a picture and the note still has room for
  // it. Each file is read once, however often the text names it.
  std::optional<std::string> picture_of(const std::string& name) {
    // Past this line embedded_ is below budget_, so the subtraction further down cannot wrap
    // around.
    if (name.empty() || !attachments_ || embedded_ >= budget_) return std::nullopt;
    auto seen = pictures_.find(name);
    if (seen == pictures_.end()) {
      std::optional<std::string> url;
      if (auto data = attachments_(name); data && !data->empty()) url = picture_data_url(*data);
      // A failure is remembered too, as an empty entry, so a file that is no picture is not read
      // again.
      seen = pictures_.emplace(name, std::move(url)).first;
    }
    if (!seen->second || seen->second->size() > budget_ - embedded_) return std::nullopt;
    // Counted at each use, not once per file, because the URL is written out in full every time
    // the picture appears.
    embedded_ += seen->second->size();
    return seen->second;
  }

  void close_group() {
    Group closing = std::move(stack_.back());
    stack_.pop_back();
    // With no group left the parent counts as Skip, so nothing is delivered outside the document.
    const Dest parent = stack_.empty() ? Dest::Skip : stack_.back().dest;
    // The marker is complete only when the outermost group of the list text closes; a nested group
    // still has ListText as its parent.
    if (closing.dest == Dest::ListText && parent != Dest::ListText) {
      // The marker of a list item ("\t•\t", "\t1.\t") as the item's text gives it.
      const std::string marker(trim(list_marker_));
      list_marker_.clear();
      if (!marker.empty() && !stack_.empty()) {
        // The closed group is put back for a moment as ordinary text so that the marker keeps its
        // look. What is delivered is the trimmed marker and one blank, for instance "• " or "1. ",
        // the very form render looks for at the start of a line.
        stack_.push_back(closing);
        stack_.back().dest = Dest::Text;
        deliver(marker + " ");
        stack_.pop_back();
      }
    } else if (closing.dest == Dest::Attachment && parent != Dest::Attachment) {
      attachment_ = std::string(trim(attachment_name_));
      attachment_name_.clear();
      attachment_depth_ = stack_.size();
    }
    // An attachment whose character never came still shows where its group ended.
    if (attachment_ && stack_.size() < attachment_depth_ && !stack_.empty()) emit_attachment();
  }

  // The control word or symbol at `at` (a backslash); returns the index of its last byte.
  std::size_t control(std::string_view rtf, std::size_t at) {
    const std::size_t start = at + 1;
    if (start >= rtf.size()) return at;
    const char first = rtf[start];
    if (!std::isalpha(static_cast<unsigned char>(first))) return symbol(rtf, start);

    std::size_t end = start;
    // At most 32 letters make up a word, so a long run of letters is cut instead of being searched
    // to its end.
    while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end])) && end - start < 32)
      ++end;
    const std::string_view word = rtf.substr(start, end - start);
    std::optional<long> param;
    std::size_t digits = end;
    bool negative = false;
    // The minus counts only when a digit follows. In "\b-" `end` stays before the hyphen, which is
    // then read as text.
    if (digits < rtf.size() && rtf[digits] == '-') {
      negative = true;
      ++digits;
    }
    std::size_t num_end = digits;
    long value = 0;
    // Ten digits at most, which a 64-bit long holds without overflow; further digits are left to
    // be read as text.
    while (num_end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[num_end])) &&
           num_end - digits < 10) {
      value = value * 10 + (rtf[num_end] - '0');
      ++num_end;
    }
    if (num_end > digits) {
      param = negative ? -value : value;
      end = num_end;
    }
    if (end < rtf.size() && rtf[end] == ' ') ++end;  // the delimiting blank belongs to the word
    word_(word, param);
    // The caller's loop steps on by one, so the index returned is that of the last byte used.
    return end - 1;
  }

  std::size_t symbol(std::string_view rtf, std::size_t at) {
    const char ch = rtf[at];
    switch (ch) {
      case '\'': {
        if (at + 2 < rtf.size() && std::isxdigit(static_cast<unsigned char>(rtf[at + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rtf[at + 2]))) {
          const int hi = std::isdigit(static_cast<unsigned char>(rtf[at + 1]))
                             ? rtf[at + 1] - '0'
                             : (std::tolower(static_cast<unsigned char>(rtf[at + 1])) - 'a' + 10);
          const int lo = std::isdigit(static_cast<unsigned char>(rtf[at + 2]))
                             ? rtf[at + 2] - '0'
                             : (std::tolower(static_cast<unsigned char>(rtf[at + 2])) - 'a' + 10);
          // The escape goes through `byte` like a raw character, without ending the pending text,
          // so that the bytes of a multi-byte character stay together. "\'e9" gives 14 * 16 + 9 =
          // 0xE9.
          byte(static_cast<unsigned char>(hi * 16 + lo));
          return at + 2;
        }
        // Without two hex digits only the backslash and the quote are consumed, and what follows
        // is read as text.
        return at;
      }
      case '\\':
      case '{':
      case '}':
        byte(static_cast<unsigned char>(ch));
        return at;
      case '\r':
      case '\n':
        // A backslash before a line break means the same as "\par".
        end_text();
        if (g().dest == Dest::Text) new_paragraph();
        return at;
      case '~':
        // The bytes before it must be delivered first, or this character would overtake them.
        end_text();
        deliver_char(0xA0);
        return at;
      case '_':
        end_text();
        deliver_char(0x2011);
        return at;
      case '*':
        end_text();
        // Acted upon by the next control word, in word_.
        g().star = true;
        return at;
      default:  // "\-" (optional hyphen), "\|", "\:" and unknown symbols show nothing
        return at;
    }
  }

  void word_(std::string_view w, std::optional<long> param) {
    // The pending text was written under the formatting before this word, so it is delivered
    // before anything changes.
    end_text();
    // The stand-in characters after "\uN" are text; a control word ends them.
    skip_ = 0;
    Group& top = g();
    // A switch without a number, or with any number but 0, turns its format on: "\b" and "\b1" set
    // bold, "\b0" clears it.
    const bool on = !param || *param != 0;
    // A file name may hold "\uN" characters; any other control word ends it.
    if (top.dest == Dest::Attachment && w != "u" && w != "uc") top.name_done = true;
    // "\*" marks a destination a reader may ignore when it does not know it. Only a field's
    // instruction is wanted here; everything else, along with the groups nested in it, is skipped.
    if (top.star) {
      top.star = false;
      if (w == "fldinst" && top.field >= 0) {
        top.dest = Dest::FieldInst;
      } else {
        top.dest = Dest::Skip;
      }
      return;
    }
    if (top.dest == Dest::Skip) return;

    // In the font table "\f" names the font being described and does not select one, so these
    // words are handled apart and never reach the formatting below.
    if (top.dest == Dest::FontTable) {
      if (w == "f" && param && *param >= 0) {
        top.font_def = static_cast<std::size_t>(*param);
        // Makes the entry exist even if no name or character set follows.
        fonts_[static_cast<int>(*param)];
      } else if (w == "fcharset" && param) {
        fonts_[static_cast<int>(top.font_def)].codepage = charset_codepage(static_cast<int>(*param));
      } else if (w == "cpg" && param) {
        fonts_[static_cast<int>(top.font_def)].codepage = static_cast<int>(*param);
      }
      return;
    }

    if (w == "fonttbl") {
      top.dest = Dest::FontTable;
    } else if (w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict" ||
               w == "header" || w == "headerl" || w == "headerr" || w == "headerf" ||
               w == "footer" || w == "footerl" || w == "footerr" || w == "footerf" ||
               w == "footnote" || w == "object" || w == "listtable" || w == "listoverridetable" ||
               w == "revtbl" || w == "rsidtbl" || w == "xmlnstbl" || w == "themedata" ||
               w == "fldinst" || w == "datastore" || w == "latentstyles" ||
               w == "colorschememapping" || w == "expandedcolortbl") {
      top.dest = Dest::Skip;
    } else if (w == "field") {
      // Each field gets its own slot, and the groups inside inherit the index. A field nested in
      // another thus gathers its instruction separately, and the closing brace brings the outer
      // index back.
      top.field = static_cast<int>(fields_.size());
      fields_.emplace_back();
    } else if (w == "fldrslt") {
      // The instruction has to be complete by now: RTF writes it before the result, and the link
      // is worked out once, here.
      if (top.field >= 0) top.link = hyperlink(fields_[static_cast<std::size_t>(top.field)]);
    } else if (w == "listtext") {
      top.dest = Dest::ListText;
      list_marker_.clear();
    } else if (w == "NeXTGraphic") {
      top.dest = Dest::Attachment;
      top.name_done = false;
      attachment_name_.clear();
    } else if (w == "ansicpg" && param) {
      // Comes after "\ansi" in the RTF header and refines the 1252 set by it.
      default_cp_ = static_cast<int>(*param);
    } else if (w == "ansi") {
      default_cp_ = 1252;
    } else if (w == "mac") {
      default_cp_ = 10000;
    } else if (w == "pc") {
      default_cp_ = 437;
    } else if (w == "pca") {
      default_cp_ = 850;
    } else if (w == "deff" && param) {
      default_font_ = static_cast<int>(*param);
    } else if (w == "f" && param) {
      top.font = static_cast<int>(*param);
    } else if (w == "fs") {
      // RTF gives sizes in half points, so "\fs28" is 14 points. A size of zero or below, or none
      // at all, means the default.
      top.size = param && *param > 0 ? static_cast<double>(*param) / 2 : kDefaultSize;
    } else if (w == "b") {
      top.bold = on;
    } else if (w == "i") {
      top.italic = on;
    } else if (w == "ulnone") {
      top.underline = false;
    } else if (w.substr(0, 2) == "ul" && w != "ulc") {
      top.underline = on;
    } else if (w == "strike" || w == "striked") {
      top.strike = on;
    } else if (w == "plain") {
      top.bold = top.italic = top.underline = top.strike = false;
      top.size = kDefaultSize;
      top.font = default_font_;
    } else if (w == "uc" && param && *param >= 0) {
      top.uc = static_cast<int>(std::min<long>(*param, 8));
    } else if (w == "u" && param) {
      unicode(*param);
    } else if (w == "par" || w == "sect" || w == "page" || w == "line" || w == "row") {
      // Line, page and section breaks are all paragraph ends here, and so is the end of a table
      // row. Inside any other destination they are ignored.
      if (top.dest == Dest::Text) new_paragraph();
    } else if (w == "tab" || w == "cell") {
      // Together with "\row" above, a table becomes one paragraph per row with tabs after its
      // cells.
      deliver_char('\t');
    } else if (w == "emdash") {
      deliver_char(0x2014);
    } else if (w == "endash") {
      deliver_char(0x2013);
    } else if (w == "bullet") {
      deliver_char(0x2022);
    } else if (w == "lquote") {
      deliver_char(0x2018);
    } else if (w == "rquote") {
      deliver_char(0x2019);
    } else if (w == "ldblquote") {
      deliver_char(0x201C);
    } else if (w == "rdblquote") {
      deliver_char(0x201D);
    } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
      deliver_char(' ');
    }
  }

  // RTF writes the number as a signed 16-bit value, so -3913 stands for 61623, U+F0B7. Characters
  // beyond U+FFFF come as two surrogates in turn: the first is held in high_ and joined with the
  // second, as D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. A half without its partner
  // here shows as U+FFFD.
  void unicode(long value) {
    char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
    skip_ = g().uc;
    if (c >= 0xD800 && c <= 0xDBFF) {
      high_ = c;
      return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (high_) {
        const char32_t whole = 0x10000 + ((high_ - 0xD800) << 10) + (c - 0xDC00);
        high_ = 0;
        deliver_char(whole);
      } else {
        deliver_char(0xFFFD);
      }
      return;
    }
    if (high_) {
      high_ = 0;
      deliver_char(0xFFFD);
    }
    deliver_char(c);
  }

  // The address of a field's "HYPERLINK" instruction, quoted or not.
  static std::optional<std::string> hyperlink(std::string_view inst) {
    std::string_view rest = trim(inst);
    if (!starts_with_ci(rest, "hyperlink")) return std::nullopt;
    rest = trim(rest.substr(9));
    // What follows the address, such as further switches of the instruction, is cut off: at the
    // closing quote, or at the first blank when there is no quote. An empty address gives no link.
    std::string_view url;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      url = rest.substr(0, rest.find('"'));
    } else {
      url = rest.substr(0, rest.find_first_of(" \t"));
    }
    if (url.empty()) return std::nullopt;
    return std::string(url);
  }

  const AttachmentReader& attachments_;
  const std::size_t budget_;
  // The bytes of data URLs placed so far; never more than budget_.
  std::size_t embedded_ = 0;
  // The data URL by file name, empty for a file that gave no picture.
  std::map<std::string, std::optional<std::string>, std::less<>> pictures_;
  std::vector<Group> stack_;
  // Begins with one empty paragraph, so that the many uses of back() have something to refer to
  // before the first "\par".
  std::vector<RtfdParagraph> paragraphs_ = std::vector<RtfdParagraph>(1);
  std::map<int, Font> fonts_;
  std::vector<std::string> fields_;
  std::string pending_;
  // The code page in which the bytes of pending_ were written; meaningful only while there are
  // any.
  int pending_cp_ = 1252;
  int default_cp_ = 1252;
  int default_font_ = -1;
  int skip_ = 0;
  // The first half of a surrogate pair waiting for its second; 0 when none is.
  char32_t high_ = 0;
  std::string list_marker_;
  std::string attachment_name_;
  // The name of an attachment whose group has ended but whose place in the text has not come yet.
  // Empty text is a valid value: an attachment without a name.
  std::optional<std::string> attachment_;
  std::size_t attachment_depth_ = 0;
  // Set when the document's own group closes; it tells a complete text from one that was cut off.
  bool done_ = false;
};

// ---- the writer ----------------------------------------------------------------------------

enum class List { None, Check, Bullet, Number };

// Text, as opposed to an embedded picture or an attachment shown by name. The bare U+FFFC of a
// nameless attachment counts as plain and vanishes in without_object.
bool is_plain(const RtfdRun& run) { return !run.picture && !run.name; }

bool is_heading(std::string_view tag) { return tag == "h1" || tag == "h2" || tag == "h3"; }

// Only these schemes become links; with any other the text is kept and the address left out.
bool allowed_link(std::string_view link) {
  return starts_with_ci(link, "http:") || starts_with_ci(link, "https:") ||
         starts_with_ci(link, "mailto:") || starts_with_ci(link, "brisklet:");
}

// A single pass from left to right: what comes together through a removal is not searched again.
void remove_all(std::string& s, std::string_view what) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    if (s.compare(at, what.size(), what) == 0) {
      at += what.size();
    } else {
      out += s[at++];
    }
  }
  s = std::move(out);
}

std::string img(std::string_view url) {
  return "<img src=\"" + explanations::escape_html(url) + "\" alt=\"Picture\">";
}

// Writes one block per paragraph. The look of the whole paragraph decides its kind first (heading,
// list item or plain), then its runs are written with their own formats. The list left open by the
// paragraph before is carried in `open`, so neighbouring items of one kind share a list and
// anything else closes it.
std::string render(const std::vector<RtfdParagraph>& paragraphs) {
  const double base = base_size(paragraphs);
  std::string html;
  List open = List::None;
  auto close_list = [&] {
    if (open == List::Number) html += "</ol>";
    else if (open != List::None) html += "</ul>";
    open = List::None;
  };

  for (const auto& para : paragraphs) {
    std::string joined;
    for (const auto& run : para)
      if (is_plain(run)) joined += without_object(run.text);
    // What comes before the trimmed text: spaces and tabs, and any other blank (a no-break
    // or em space), all of which a list item's marker drops with it.
    const std::string_view text = trim(joined);
    // Counted in bytes of `joined`, which holds the same text as the pieces cut further down,
    // without U+FFFC; both have to leave out the same things for the count to fit.
    const std::size_t indent = static_cast<std::size_t>(text.data() - joined.data());

    std::vector<const RtfdRun*> text_runs;
    bool has_object = false;
    for (const auto& run : para) {
      if (run_has_text(run)) text_runs.push_back(&run);
      if (!is_plain(run)) has_object = true;
    }
    // A paragraph of attachments alone gives each a paragraph of its own, and blanks between them
    // are dropped. With text beside them they stay inside the line instead.
    if (text_runs.empty() && has_object) {
      close_list();
      for (const auto& run : para) {
        if (run.picture) html += "<p>" + img(*run.picture) + "</p>";
        else if (run.name) html += "<p>" + explanations::escape_html(*run.name) + "</p>";
      }
      continue;
    }

    double min_size = 0;
    bool all_bold = !text_runs.empty();
    for (std::size_t k = 0; k < text_runs.size(); ++k) {
      // The smallest size decides, so one large word does not turn a paragraph into a heading.
      min_size = k == 0 ? text_runs[k]->size : std::min(min_size, text_runs[k]->size);
      all_bold = all_bold && text_runs[k]->bold;
    }
    std::string tag = "p";
    List item = List::None;
    bool done = false;
    long number = 0;
    std::size_t drop = 0;
    const auto dot = text.find(". ");
    const std::string_view digits = dot == std::string_view::npos ? std::string_view{} : text.substr(0, dot);
    // At most six digits, so std::stol below cannot go out of range, and a longer number is
    // ordinary text.
    const bool numbered = !digits.empty() && digits.size() <= 6 &&
                          std::all_of(digits.begin(), digits.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    // Sizes are measured against the note's usual size: with a base of 12, h1 begins at 17.4, h2
    // at 14.4 and h3 at 12.72, the last only when all the text is bold. This comes before the list
    // markers, so a line in large type stays a heading even if it begins with a bullet.
    if (!text_runs.empty() && min_size >= base * 1.45) {
      tag = "h1";
    } else if (!text_runs.empty() && min_size >= base * 1.2) {
      tag = "h2";
    } else if (!text_runs.empty() && min_size >= base * 1.06 && all_bold) {
      tag = "h3";
    } else if (text.starts_with("\xE2\x98\x90 ") || text.starts_with("\xE2\x98\x91 ")) {
      item = List::Check;
      done = text.starts_with("\xE2\x98\x91 ");
      // The box takes three bytes in UTF-8 and the blank after it one; with the blanks in front
      // they are cut, since the list draws its own mark.
      drop = indent + 4;
    } else if (text.starts_with("\xE2\x80\xA2 ")) {
      item = List::Bullet;
      drop = indent + 4;
    } else if (numbered && !all_bold) {
      item = List::Number;
      number = std::stol(std::string(digits));
      // For "12. Milk" this is two digits plus the dot and the blank, four bytes, on top of the
      // indentation.
      drop = indent + digits.size() + 2;
    }

    if (item != List::None) {
      // Only the first item of a list sets its start; the numbers of the items after it are not
      // compared.
      if (open != item) {
        close_list();
        if (item == List::Check) html += "<ul class=\"checklist\">";
        else if (item == List::Bullet) html += "<ul>";
        else html += number >= 2 ? "<ol start=\"" + std::to_string(number) + "\">" : "<ol>";
        open = item;
      }
      html += done ? "<li data-done=\"true\">" : "<li>";
    } else {
      close_list();
      html += "<" + tag + ">";
    }

    std::string content;
    for (const auto& run : para) {
      if (run.picture) {
        content += img(*run.picture);
        continue;
      }
      if (run.name) {
        content += explanations::escape_html(*run.name);
        continue;
      }
      std::string piece = without_object(run.text);
      // The marker may be spread over several runs, so each run gives up what it has and the rest
      // carries over. With "•" and " Milk" as two runs, the first loses three bytes and the second
      // one.
      const std::size_t cut = std::min(drop, piece.size());
      piece.erase(0, cut);
      drop -= cut;
      if (piece.empty()) continue;
      std::string out = explanations::escape_html(piece);
      const std::optional<std::string> link =
          run.link ? std::optional<std::string>(std::string(trim(*run.link))) : std::nullopt;
      // The tags nest in a fixed order, strike innermost and the link outermost, which the
      // clean-up after this loop counts on. Links are not underlined and headings not made bold,
      // as the tags themselves already say so.
      if (run.strike) out = "<s>" + out + "</s>";
      if (run.underline && !run.link) out = "<u>" + out + "</u>";
      if (run.italic) out = "<i>" + out + "</i>";
      if (run.bold && !is_heading(tag)) out = "<b>" + out + "</b>";
      if (link && allowed_link(*link))
        out = "<a href=\"" + explanations::escape_html(*link) + "\">" + out + "</a>";
      content += out;
    }
    // Joins formats that end and begin again at once. The outer tag has to go first:
    // "<b><i>x</i></b><b><i>y</i></b>" loses "</b><b>", and only then do the two "i" tags touch
    // and merge.
    for (std::string_view t : {"b", "i", "u", "s"})
      remove_all(content, "</" + std::string(t) + "><" + std::string(t) + ">");
    // An empty paragraph keeps a line break, so blank lines of the text remain visible.
    html += content.empty() ? "<br>" : content;
    html += item != List::None ? "</li>" : "</" + tag + ">";
  }
  close_list();
  return html;
}

// The paragraphs with the pictures not in `keep` given as their file names (or left out).
std::vector<RtfdParagraph> without_pictures(const std::vector<RtfdParagraph>& paragraphs,
                                            const std::vector<bool>& keep) {
  std::vector<RtfdParagraph> out;
  out.reserve(paragraphs.size());
  std::size_t index = 0;
  for (const auto& para : paragraphs) {
    RtfdParagraph copy;
    for (const auto& run : para) {
      // `index` counts pictures only: it advances just when the left side is false. The order has
      // to match that of `costs` in write_html, which is where `keep` comes from.
      if (!run.picture || keep[index++]) {
        copy.push_back(run);
        continue;
      }
      if (!run.picture_file || run.picture_file->empty()) continue;
      RtfdRun named = run;
      named.picture.reset();
      named.name = run.picture_file;
      copy.push_back(std::move(named));
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// ---- files ---------------------------------------------------------------------------------

constexpr std::size_t kMaxRtfBytes = 64 * 1024 * 1024;

// Owns the descriptor and closes it on every way out. It must not be copied, as each copy would
// close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A regular file right inside `dir` (never through a link), at most `limit` bytes.
std::expected<std::string, std::string> read_inside(int dir, const std::string& name, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a pipe, which the check of the file type then turns
  // away. The checks are made on the open descriptor, so they hold for the file that is read.
  Fd file{::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a file"));
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::unexpected(std::string("too large"));
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that became shorter meanwhile gives what was read; one that grew is read only up to its
  // first size.
  bytes.resize(got);
  return bytes;
}

// A name that can only mean a file right inside the package.
bool is_sibling_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// ---- TIFF in memory ------------------------------------------------------------------------

struct Memory {
  std::string_view bytes;
  // The read position, at most bytes.size().
  toff_t at = 0;
};

tsize_t memory_read(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* m = static_cast<Memory*>(handle);
  if (size <= 0 || m->at >= m->bytes.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), m->bytes.size() - m->at);
  std::memcpy(buffer, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<tsize_t>(n);
}

tsize_t memory_write(thandle_t, tdata_t, tsize_t) { return 0; }

// toff_t is unsigned, so a negative offset arrives as a huge number and the sum wraps round to the
// right place: from 100, an offset of -8 leads to 92. A target before the start comes out above
// `size` and is refused like one past the end.
toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  const auto size = static_cast<toff_t>(m->bytes.size());
  toff_t to = offset;
  if (whence == SEEK_CUR) to = m->at + offset;
  else if (whence == SEEK_END) to = size + offset;
  if (to > size) return static_cast<toff_t>(-1);
  m->at = to;
  return to;
}

int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<Memory*>(handle)->bytes.size(); }
// Zero tells libtiff that there is no mapping, so it reads through memory_read.
int memory_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void memory_unmap(thandle_t, tdata_t, toff_t) {}

// Keeps the first message, which is nearest to the cause, cut to 255 characters. Returning 1 stops
// libtiff from passing it on to its global handler, which would print it.
int keep_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    std::array<char, 256> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    *message = text.data();
  }
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Limits the memory for decoding: at four bytes each, this many pixels take 160 MB, once in the
// raster and once more in the copy given to the encoder.
constexpr std::uint64_t kMaxTiffPixels = 40'000'000;

}  // namespace

// ---- public --------------------------------------------------------------------------------

std::expected<std::vector<RtfdParagraph>, std::string> read_rtf(std::string_view rtf,
                                                                const AttachmentReader& attachments,
                                                                std::size_t picture_budget) {
  return Reader(attachments, picture_budget).read(rtf);
}

bool run_has_text(const RtfdRun& run) {
  return is_plain(run) && !trim(without_object(run.text)).empty();
}

// The size in which most characters are set, the measure for headings in render. Sizes are grouped
// in tenths of a point, so 10.5 counts under 105. With 100 characters at 12 and 20 at 24 the
// result is 12; without any text it is 14.
double base_size(const std::vector<RtfdParagraph>& paragraphs) {
  std::map<long, std::size_t> chars;
  for (const auto& para : paragraphs)
    for (const auto& run : para) {
      if (run.picture || run.size <= 0) continue;
      const std::size_t n = count_chars(trim(run.text));
      if (n == 0) continue;
      chars[std::lround(run.size * 10)] += n;
    }
  if (chars.empty()) return 14;
  long best = chars.begin()->first;
  std::size_t most = 0;
  for (const auto& [size, n] : chars)  // ascending, so the smaller size wins a tie
    if (n > most) {
      most = n;
      best = size;
    }
  return static_cast<double>(best) / 10;
}

// Tries the whole note first, and only when it is too long chooses which pictures stay. The limit
// binds the pictures, not the text: a note whose text alone is longer comes back over the limit,
// so the caller cannot take the size for granted.
std::string write_html(const std::vector<RtfdParagraph>& paragraphs, std::size_t limit) {
  std::string html = render(paragraphs);
  if (html.size() <= limit) return html;

  std::vector<std::size_t> costs;
  for (const auto& para : paragraphs)
    for (const auto& run : para)
      if (run.picture) costs.push_back(run.picture->size());
  if (costs.empty()) return html;

  // What keeping a picture adds to the note, at most: its tag, the paragraph around it when
  // it stands alone, and the format tags it keeps apart on either side.
  constexpr std::size_t kPictureFrame = 64;
  std::vector<bool> keep(costs.size(), false);
  const std::size_t bare = render(without_pictures(paragraphs, keep)).size();
  std::size_t total = bare;
  // Goes in the order of the text and passes over what does not fit, so a smaller picture further
  // on still may. With a limit of 1000, 300 bytes of text and pictures of 500, 400 and 50, the
  // first brings the total to 864, the second is left out and the third makes it 978.
  for (std::size_t k = 0; k < costs.size(); ++k) {
    if (total <= limit && costs[k] + kPictureFrame <= limit - total) {
      keep[k] = true;
      total += costs[k] + kPictureFrame;
    }
  }
  // The sum above is an estimate, so the real size is measured here, giving up the last kept
  // picture each time until it fits or none is left.
  for (;;) {
    html = render(without_pictures(paragraphs, keep));
    if (html.size() <= limit) return html;
    auto last = std::find(keep.rbegin(), keep.rend(), true);
    if (last == keep.rend()) return html;
    *last = false;
  }
}

// The kind is told by the first bytes, never by the file's name. PNG, JPEG and GIF are embedded as
// they are; TIFF is converted first. Anything else, or a TIFF that does not decode, gives none,
// and the reader shows the file's name.
std::optional<std::string> picture_data_url(std::string_view bytes) {
  auto url = [&](std::string_view type, std::string_view data) {
    return "data:image/" + std::string(type) + ";base64," + server::base64_encode(data);
  };
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return url("png", bytes);
  if (bytes.starts_with("\xFF\xD8\xFF")) return url("jpeg", bytes);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return url("gif", bytes);
  // The length is given because both signatures contain a zero byte, at which a plain literal
  // would end.
  if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) {
    auto png = tiff_to_png(bytes);
    if (png) return url("png", *png);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> tiff_to_png(std::string_view tiff) {
  // `memory` and `message` are declared before the TIFF handle and so outlive it; its callbacks
  // use both until it is closed.
  Memory memory{tiff};
  std::string message;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                          TIFFOpenOptionsFree);
  if (!options) return std::unexpected(std::string("the TIFF reader could not start"));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 256 * 1024 * 1024);
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(
      TIFFClientOpenExt("attachment", "rm", &memory, memory_read, memory_write, memory_seek,
                        memory_close, memory_size, memory_map, memory_unmap, options.get()),
      TIFFClose);
  auto failed = [&](std::string_view what) {
    return std::unexpected(message.empty() ? std::string(what) : std::string(what) + " (" + message + ")");
  };
  if (!tif) return failed("not a TIFF picture");
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) return failed("the TIFF picture has no size");
  // Multiplied in 64 bits: 65536 by 65536 would be 0 in 32 bits and pass the test.
  if (std::uint64_t{width} * height > kMaxTiffPixels) return failed("the TIFF picture is too large");
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // Asks for the top row first, the order of the copy below; libtiff's plain call would deliver
  // the rows from the bottom up. The 0 lets it carry on after an error within the data.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return failed("the TIFF picture does not decode");
  platform::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(raster.size() * 4);
  // libtiff packs each pixel into one 32-bit word; its macros take the channels out, so the bytes
  // land in the order R, G, B, A on any machine.
  for (std::size_t k = 0; k < raster.size(); ++k) {
    picture.rgba[k * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(raster[k]));
    picture.rgba[k * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[k]));
    picture.rgba[k * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[k]));
    picture.rgba[k * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[k]));
  }
  auto png = capture::encode_png(picture);
  if (!png) return std::unexpected(png.error());
  return std::string(png->begin(), png->end());
}

// Converts one package. Its files are opened relative to the descriptor held here, so they come
// from the folder opened at the start even if its path is changed meanwhile. Only an unreadable
// "TXT.rtf" or text that is not complete RTF fails the conversion.
std::expected<std::string, std::string> rtfd_to_html(const std::filesystem::path& package) {
  Fd dir{::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0)
    return std::unexpected("the package could not be opened (" + std::string(std::strerror(errno)) + ")");
  auto rtf = read_inside(dir.fd, "TXT.rtf", kMaxRtfBytes);
  if (!rtf) return std::unexpected("TXT.rtf could not be read (" + rtf.error() + ")");
  const AttachmentReader attachments = [&](std::string_view name) -> std::optional<std::string> {
    // The name comes from the RTF text, so one that could lead out of the package is turned down
    // before it reaches the file system.
    if (!is_sibling_name(name)) return std::nullopt;
    // A file larger than a note can hold is shown by its name.
    auto bytes = read_inside(dir.fd, std::string(name), kNoteHtmlLimit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  auto paragraphs = read_rtf(*rtf, attachments);
  if (!paragraphs) return std::unexpected(paragraphs.error());
  return write_html(*paragraphs);
}

}  // namespace classic_import
