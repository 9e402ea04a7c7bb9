// Joins the one-page PDFs of an export's steps into one document: each input's first page,
// in order, under a new page tree and catalog, with an information dictionary that names
// the answer; what the pages carry alike (their fonts above all) is kept once. All in
// memory, with qpdf.
// qpdf 11 warns unless told which of its pointer types code uses: only std::shared_ptr here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/hosts.hpp"
#include "library/export.hpp"

namespace export_ {
namespace {

constexpr std::string_view kProduct = "brisklet";

void put_utf16(std::string& out, char32_t unit) {
  out += static_cast<char>((unit >> 8) & 0xFF);
  out += static_cast<char>(unit & 0xFF);
}

// The page tree, its pages and the catalog stay as they are: two pages that look alike
// are still two pages.
bool mergeable(QPDFObjectHandle& object) {
  QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
  if (!dict.isDictionary()) return object.isArray();
  if (!dict.hasKey("/Type")) return true;
  QPDFObjectHandle type = dict.getKey("/Type");
  return !(type.isName() &&
           (type.getName() == "/Page" || type.getName() == "/Pages" || type.getName() == "/Catalog"));
}

// Points every reference inside `object` (not through other indirect objects) at its
// stand-in in `to`.
void redirect(QPDFObjectHandle object, const std::map<QPDFObjGen, QPDFObjectHandle>& to) {
  auto target = [&](QPDFObjectHandle& value) -> const QPDFObjectHandle* {
    if (!value.isIndirect()) return nullptr;
    auto found = to.find(value.getObjGen());
    return found == to.end() ? nullptr : &found->second;
  };
  if (object.isStream()) object = object.getDict();
  if (object.isDictionary()) {
    for (const auto& key : object.getKeys()) {
      QPDFObjectHandle value = object.getKey(key);
      if (const auto* stand_in = target(value)) object.replaceKey(key, *stand_in);
      else if (!value.isIndirect()) redirect(value, to);
    }
  } else if (object.isArray()) {
    for (int i = 0; i < object.getArrayNItems(); ++i) {
      QPDFObjectHandle value = object.getArrayItem(i);
      if (const auto* stand_in = target(value)) object.setArrayItem(i, *stand_in);
      else if (!value.isIndirect()) redirect(value, to);
    }
  }
}

// Each page printed on its own carries its own copy of every font it uses (and of its
// other resources), byte for byte the same as the other pages' copies. Objects that are
// the same, streams by their dictionary and their data as stored, are made one, and then
// so are the objects that referred to them, until nothing more is the same; the writer
// leaves out what is no longer referred to.
void share_identical_objects(QPDF& pdf) {
  for (int round = 0; round < 16; ++round) {
    std::map<std::string, QPDFObjectHandle> first;
    std::map<QPDFObjGen, QPDFObjectHandle> stand_ins;
    std::vector<QPDFObjectHandle> all = pdf.getAllObjects();
    for (auto& object : all) {
      if (!mergeable(object)) continue;
      std::string key;
      if (object.isStream()) {
        auto data = object.getRawStreamData();
        key = "S" + object.getDict().unparse() + '\0' +
              std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      } else {
        key = "O" + object.unparse();
      }
      auto [at, added] = first.emplace(std::move(key), object);
      if (!added) stand_ins.emplace(object.getObjGen(), at->second);
    }
    if (stand_ins.empty()) return;
    for (auto& object : all) redirect(object, stand_ins);
    redirect(pdf.getTrailer(), stand_ins);
  }
}


// ---- One font dictionary per font ----------------------------------------------------------
//
// Each page printed on its own describes its fonts for the glyphs it uses: after the shared
// objects above, the pages' dictionaries of one font all point at the same font program but
// still differ in their widths and in the text of their glyphs. For a TrueType font with
// two-byte codes that are its glyph numbers (Identity-H over an Identity CIDToGIDMap) they
// are made one: the widths of every glyph read from the program itself (checked against
// every width the pages gave), the glyphs' text the union of the pages' maps.

std::string stream_text(QPDFObjectHandle stream) {
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Advance widths of every glyph in 1000ths of an em, or none when the program cannot be read.
std::optional<std::vector<long long>> truetype_widths(const std::string& font) {
  auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at + 2 > font.size()) return std::nullopt;
    return (std::uint32_t(static_cast<unsigned char>(font[at])) << 8) | static_cast<unsigned char>(font[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    auto hi = u16(at), lo = u16(at + 2);
    if (!hi || !lo) return std::nullopt;
    return (*hi << 16) | *lo;
  };
  auto tables = u16(4);
  if (!tables) return std::nullopt;
  std::map<std::string, std::uint32_t> at;
  for (std::uint32_t i = 0; i < *tables; ++i) {
    const std::size_t record = 12 + 16 * std::size_t(i);
    auto offset = u32(record + 8);
    if (!offset || record + 4 > font.size()) return std::nullopt;
    at[font.substr(record, 4)] = *offset;
  }
  if (!at.count("head") || !at.count("hhea") || !at.count("hmtx") || !at.count("maxp")) return std::nullopt;
  auto em = u16(at["head"] + 18);
  auto metrics = u16(at["hhea"] + 34);
  auto glyphs = u16(at["maxp"] + 4);
  if (!em || !metrics || !glyphs || *em == 0 || *metrics == 0) return std::nullopt;
  std::vector<long long> widths;
  for (std::uint32_t g = 0; g < *glyphs; ++g) {
    auto advance = u16(at["hmtx"] + 4 * std::size_t(std::min(g, *metrics - 1)));
    if (!advance) return std::nullopt;
    widths.push_back(std::llround(double(*advance) * 1000.0 / *em));
  }
  return widths;
}

// The widths a /W array gives, by glyph.
std::optional<std::map<long long, double>> given_widths(QPDFObjectHandle w) {
  std::map<long long, double> out;
  if (w.isNull()) return out;
  if (!w.isArray()) return std::nullopt;
  auto items = w.getArrayAsVector();
  for (std::size_t i = 0; i < items.size();) {
    if (!items[i].isInteger()) return std::nullopt;
    long long first = items[i].getIntValue();
    if (i + 1 < items.size() && items[i + 1].isArray()) {
      for (auto& v : items[i + 1].getArrayAsVector()) {
        if (!v.isNumber()) return std::nullopt;
        out[first++] = v.getNumericValue();
      }
      i += 2;
    } else if (i + 2 < items.size() && items[i + 1].isInteger() && items[i + 2].isNumber()) {
      for (long long c = first; c <= items[i + 1].getIntValue(); ++c) out[c] = items[i + 2].getNumericValue();
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The hex tokens of a CMap's text, with "[" and "]" and the block keywords, in order.
std::vector<std::string> cmap_tokens(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '<') {
      auto end = text.find('>', i);
      if (end == std::string::npos) break;
      out.push_back(text.substr(i, end - i + 1));
      i = end + 1;
    } else if (c == '[' || c == ']') {
      out.emplace_back(1, c);
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      auto end = i;
      while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
      out.push_back(text.substr(i, end - i));
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<std::uint32_t> hex_code(const std::string& token) {
  if (token.size() != 6 || token.front() != '<') return std::nullopt;  // two-byte codes only
  try {
    return static_cast<std::uint32_t>(std::stoul(token.substr(1, 4), nullptr, 16));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A hex string plus n, counted in its last two bytes (a range's next text).
std::string hex_plus(const std::string& token, std::uint32_t n) {
  std::string digits = token.substr(1, token.size() - 2);
  if (digits.size() < 4) return token;
  std::uint32_t last = static_cast<std::uint32_t>(std::stoul(digits.substr(digits.size() - 4), nullptr, 16)) + n;
  return fmt::format("<{}{:04X}>", digits.substr(0, digits.size() - 4), last & 0xFFFF);
}

// Adds the glyph-to-text pairs of a ToUnicode map; false when the map has a form not read
// here or gives a glyph another text than `into` already holds.
bool read_to_unicode(const std::string& text, std::map<std::uint32_t, std::string>& into) {
  auto put = [&](std::uint32_t code, const std::string& dst) {
    auto [it, added] = into.emplace(code, dst);
    return added || it->second == dst;
  };
  const auto t = cmap_tokens(text);
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "beginbfchar") {
      for (++i; i < t.size() && t[i] != "endbfchar"; i += 2) {
        auto code = hex_code(t[i]);
        if (!code || i + 1 >= t.size() || t[i + 1].front() != '<' || !put(*code, t[i + 1])) return false;
      }
    } else if (t[i] == "beginbfrange") {
      for (++i; i < t.size() && t[i] != "endbfrange";) {
        auto lo = hex_code(t[i]);
        auto hi = i + 1 < t.size() ? hex_code(t[i + 1]) : std::nullopt;
        if (!lo || !hi || *hi < *lo || i + 2 >= t.size()) return false;
        if (t[i + 2] == "[") {
          std::size_t j = i + 3;
          for (std::uint32_t c = *lo; c <= *hi; ++c, ++j)
            if (j >= t.size() || t[j].front() != '<' || !put(c, t[j])) return false;
          if (j >= t.size() || t[j] != "]") return false;
          i = j + 1;
        } else {
          if (t[i + 2].front() != '<') return false;
          for (std::uint32_t c = *lo; c <= *hi; ++c)
            if (!put(c, hex_plus(t[i + 2], c - *lo))) return false;
          i += 3;
        }
      }
    }
  }
  return true;
}

std::string to_unicode_text(const std::map<std::uint32_t, std::string>& map) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
      "<< /Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = map.begin();
  while (it != map.end()) {
    std::string block;
    int n = 0;
    for (; it != map.end() && n < 100; ++it, ++n) block += fmt::format("<{:04X}> {}\n", it->first, it->second);
    out += fmt::format("{} beginbfchar\n{}endbfchar\n", n, block);
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// The one dictionary for a group of a font's dictionaries, or none when they cannot be
// joined safely (the group is then left as it is).
std::optional<QPDFObjectHandle> joined_font(QPDF& pdf, std::vector<QPDFObjectHandle>& group) {
  QPDFObjectHandle first = group.front();
  QPDFObjectHandle descendant = first.getKey("/DescendantFonts").getArrayItem(0);
  QPDFObjectHandle program = descendant.getKey("/FontDescriptor").getKey("/FontFile2");
  auto widths = truetype_widths(stream_text(program));
  if (!widths) return std::nullopt;
  std::map<std::uint32_t, std::string> text;
  for (auto& font : group) {
    QPDFObjectHandle d = font.getKey("/DescendantFonts").getArrayItem(0);
    auto given = given_widths(d.getKey("/W"));
    if (!given) return std::nullopt;
    // A run of widths gives 0 for the glyphs between the used ones that the page does not use.
    for (const auto& [glyph, w] : *given)
      if (glyph < 0 || glyph >= static_cast<long long>(widths->size()) || (w != 0 && std::abs((*widths)[glyph] - w) > 1.0))
        return std::nullopt;
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (map.isStream() && !read_to_unicode(stream_text(map), text)) return std::nullopt;
  }
  QPDFObjectHandle all = QPDFObjectHandle::newArray();
  for (long long w : *widths) all.appendItem(QPDFObjectHandle::newInteger(w));
  QPDFObjectHandle w = QPDFObjectHandle::newArray();
  w.appendItem(QPDFObjectHandle::newInteger(0));
  w.appendItem(all);
  QPDFObjectHandle new_descendant = descendant.shallowCopy();
  new_descendant.replaceKey("/W", w);
  new_descendant.removeKey("/DW");
  QPDFObjectHandle joined = first.shallowCopy();
  joined.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{pdf.makeIndirectObject(new_descendant)}));
  if (!text.empty()) joined.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, to_unicode_text(text)));
  else joined.removeKey("/ToUnicode");
  return pdf.makeIndirectObject(joined);
}

void join_font_dictionaries(QPDF& pdf) {
  std::map<std::string, std::vector<QPDFObjectHandle>> groups;
  for (auto& font : pdf.getAllObjects()) {
    if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font") ||
        !font.getKey("/Subtype").isNameAndEquals("/Type0") ||
        !font.getKey("/Encoding").isNameAndEquals("/Identity-H"))
      continue;
    QPDFObjectHandle fonts = font.getKey("/DescendantFonts");
    if (!fonts.isArray() || fonts.getArrayNItems() != 1) continue;
    QPDFObjectHandle d = fonts.getArrayItem(0);
    if (!d.isDictionary() || !d.getKey("/Subtype").isNameAndEquals("/CIDFontType2") ||
        !d.getKey("/CIDToGIDMap").isNameAndEquals("/Identity"))
      continue;
    QPDFObjectHandle program = d.getKey("/FontDescriptor").getKey("/FontFile2");
    if (!program.isStream() || !program.isIndirect()) continue;
    groups[font.getKey("/BaseFont").unparse() + " " + program.getObjGen().unparse(',')].push_back(font);
  }
  std::map<QPDFObjGen, QPDFObjectHandle> stand_ins;
  for (auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    std::optional<QPDFObjectHandle> joined;
    try {
      joined = joined_font(pdf, group);
    } catch (const std::exception&) {
      // A map or a program not read here: the pages keep their own dictionaries.
    }
    if (!joined) continue;
    for (auto& font : group) stand_ins.emplace(font.getObjGen(), *joined);
  }
  if (stand_ins.empty()) return;
  for (auto& object : pdf.getAllObjects()) redirect(object, stand_ins);
}

}  // namespace

std::string pdf_text_string(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return std::string(text);
  // PDF text strings are PDFDocEncoding or UTF-16BE with its byte-order mark; UTF-8 bytes
  // as they are would show as Latin-1 garbage in viewers.
  std::string out = "\xFE\xFF";
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = 0xFFFD;
    if (len != 0 && i + len <= text.size()) {
      char32_t v = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      bool ok = true;
      for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        ok = ok && (c >> 6) == 2;
        v = (v << 6) | (c & 0x3F);
      }
      if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
      else len = 1;
    } else {
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_utf16(out, 0xD800 + (cp >> 10));
      put_utf16(out, 0xDC00 + (cp & 0x3FF));
    } else {
      put_utf16(out, cp);
    }
  }
  return out;
}

std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& documents,
                                                   std::string_view title) {
  try {
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper out_pages(out);
    // Pages copied from an input refer to it until the output is written.
    std::vector<std::unique_ptr<QPDF>> inputs;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      auto in = std::make_unique<QPDF>();
      in->setSuppressWarnings(true);
      try {
        in->processMemoryFile(fmt::format("page {}", i + 1).c_str(), documents[i].data(),
                              documents[i].size());
      } catch (const std::exception& e) {
        return std::unexpected(fmt::format("page {} could not be read ({})", i + 1, e.what()));
      }
      QPDFPageDocumentHelper in_pages(*in);
      std::vector<QPDFPageObjectHelper> pages;
      try {
        // A page's size and resources may sit on the page tree above it; the copy must
        // carry them itself.
        in_pages.pushInheritedAttributesToPage();
        pages = in_pages.getAllPages();
      } catch (const std::exception& e) {
        return std::unexpected(fmt::format("page {} could not be read ({})", i + 1, e.what()));
      }
      if (pages.empty()) return std::unexpected(fmt::format("page {} is empty", i + 1));
      out_pages.addPage(pages.front(), false);
      inputs.push_back(std::move(in));
    }
    if (out_pages.getAllPages().empty()) return std::unexpected(std::string("no pages"));
    share_identical_objects(out);
    join_font_dictionaries(out);
    share_identical_objects(out);

    QPDFObjectHandle info = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newString(pdf_text_string(title)));
    info.replaceKey("/Creator", QPDFObjectHandle::newString(std::string(kProduct)));
    info.replaceKey("/Producer", QPDFObjectHandle::newString(pdf_text_string(
                                     fmt::format("{} \u00B7 {}", kProduct, config::web_host()))));
    out.getTrailer().replaceKey("/Info", info);

    try {
      QPDFWriter writer(out);
      writer.setOutputMemory();
      writer.forcePDFVersion("1.7");
      writer.write();
      auto buffer = writer.getBufferSharedPointer();
      return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("the PDF could not be written ({})", e.what()));
    }
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("the PDF could not be written ({})", e.what()));
  }
}

}  // namespace export_
