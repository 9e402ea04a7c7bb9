// Joins the one-page PDFs of an export's steps into one document: each input's first page,
// in order, under a new page tree and catalog, with an information dictionary that names
// the answer. All in memory, with qpdf.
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
#include <memory>

#include "config/hosts.hpp"
#include "library/export.hpp"

namespace export_ {
namespace {

constexpr std::string_view kProduct = "brisklet";

void put_utf16(std::string& out, char32_t unit) {
  out += static_cast<char>((unit >> 8) & 0xFF);
  out += static_cast<char>(unit & 0xFF);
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
