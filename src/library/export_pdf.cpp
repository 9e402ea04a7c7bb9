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

#include <exception>
#include <map>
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
