// The self-test's measurements of downloaded files, on small files made here.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "library/export.hpp"
#include "selftest/checks_download.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour depends on x alone, so every row is the same. Keep `keys` at 32 or below: the largest red
// is k * 8 + 7, which is 255 at k = 31 and would wrap in a byte beyond that.
Bytes png_of(std::uint32_t w, std::uint32_t h, unsigned keys) {
  export_::Picture p{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Columns sampled at x = 0, 7, 14, … fall into `keys` colours; the lowest three bits
      // and alpha vary without making new keys.
      unsigned k = (x / 7) % keys;
      // At x = 7, k is 1 and red is 8 + 7 = 15; at x = 14, k is 2 and red is 16 + 6 = 22. Dropping
      // the low three bits gives back 1 and 2.
      p.rgba.insert(p.rgba.end(), {std::uint8_t(k * 8 + (x % 8)), 0, 0, std::uint8_t(200 + (x % 2))});
    }
  return *export_::encode_png(p);
}

TEST(DownloadChecks, PicturesMustBeLargeAndColourful) {
  // Twenty colours are plenty, so the width, one pixel short of 400, is the only reason to refuse.
  auto small = selftest::measure_picture(png_of(399, 600, 20));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "only 399\u00d7600");
  // 400 by 300 passes the size check, which leaves the colour count to decide: 11 fails and 12
  // passes.
  auto eleven = selftest::measure_picture(png_of(400, 300, 11));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error(), "400\u00d7300 but nearly blank (11 colours)");
  auto twelve = selftest::measure_picture(png_of(400, 300, 12));
  ASSERT_TRUE(twelve) << twelve.error();
  EXPECT_EQ(twelve->first, "400\u00d7300, 12 colours");
  EXPECT_EQ(twelve->second.width, 400u);
}

// `box` is PDF source for an array and is pasted into each page dictionary as it stands. The pages
// have no contents, so the word count in the results can only be the number handed to
// `measure_pdf`.
Bytes pdf_of(int pages, const char* box, bool info) {
  QPDF q;
  q.emptyPDF();
  for (int i = 0; i < pages; ++i)
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(QPDFObjectHandle::parse(
                                          std::string("<< /Type /Page /MediaBox ") + box + " >>"))),
                                      false);
  if (info) {
    auto d = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // The ç makes this a UTF-16 text string, so the expected title below also shows that the
    // measurement decodes it back to UTF-8.
    d.replaceKey("/Title", QPDFObjectHandle::newString(export_::pdf_text_string("Le\u00e7on")));
    q.getTrailer().replaceKey("/Info", d);
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // The buffer exists only after `write()`. Holding the shared pointer keeps its bytes alive while
  // they are copied out.
  auto b = w.getBufferSharedPointer();
  return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

TEST(DownloadChecks, PdfsNeedTwoPagesAndSayTheirSizeAndTitle) {
  auto one = selftest::measure_pdf(pdf_of(1, "[0 0 600 560]", true), 5);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "1 page(s)");
  // Sizes are rounded to the nearest point, not cut: 595.28 becomes 595 and 841.89 becomes 842.
  auto a4 = selftest::measure_pdf(pdf_of(2, "[0 0 595.28 841.89]", true), 7);
  ASSERT_TRUE(a4) << a4.error();
  EXPECT_EQ(*a4, "2 pages of 595\u00d7842 pt, title \"Le\u00e7on\", words on page 1: 7");
  // A missing title and a missing word count are no failure; they are reported as an empty title
  // and 0.
  auto untitled = selftest::measure_pdf(pdf_of(3, "[0 0 10 20]", false), std::nullopt);
  ASSERT_TRUE(untitled) << untitled.error();
  EXPECT_EQ(*untitled, "3 pages of 10\u00d720 pt, title \"\", words on page 1: 0");
  EXPECT_FALSE(selftest::measure_pdf(Bytes{'x'}, 0));
}

// Appends one MP4 box: a big-endian 32-bit size, four type characters, then the payload. The size
// counts its own 8-byte header, so 8 bytes of payload give 16. `type` must have at least four
// characters.
void box(Bytes& out, const char* type, const Bytes& payload) {
  const std::uint32_t size = std::uint32_t(payload.size() + 8);
  out.insert(out.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// Inner boxes are built first because `box` writes the size of a finished payload. The offsets are
// those of version 0 headers, which the zeroed first byte selects.
Bytes movie(std::uint32_t scale, std::uint32_t duration, std::uint32_t w, std::uint32_t h) {
  Bytes mvhd(100, 0);
  put32(mvhd, 12, scale);
  put32(mvhd, 16, duration);
  Bytes tkhd(84, 0);
  // Track sizes are 16.16 fixed point, so the whole pixels go in the upper half: 800 is stored as
  // 0x03200000.
  put32(tkhd, 76, w << 16);
  put32(tkhd, 80, h << 16);
  Bytes trak, moov, file;
  box(trak, "tkhd", tkhd);
  box(moov, "mvhd", mvhd);
  box(moov, "trak", trak);
  box(file, "ftyp", Bytes(8, 0));
  box(file, "moov", moov);
  return file;
}

TEST(DownloadChecks, VideosMustBeFinishedLongEnoughAndAsLargeAsThePicture) {
  Bytes moov_first;
  box(moov_first, "moov", Bytes(8, 0));
  EXPECT_EQ(selftest::measure_video(moov_first, std::nullopt).error(), "not an MP4 (no ftyp)");
  Bytes unfinished;
  box(unfinished, "ftyp", Bytes(8, 0));
  box(unfinished, "mdat", Bytes(16, 1));
  EXPECT_EQ(selftest::measure_video(unfinished, std::nullopt).error(), "no moov box (the video was not finished)");
  // Duration is in units of `scale`: 540 / 600 is 0.90 s, and 1800 / 600 below is 3.0 s.
  EXPECT_EQ(selftest::measure_video(movie(600, 540, 800, 600), std::nullopt).error(), "only 0.90 s long");
  EXPECT_EQ(*selftest::measure_video(movie(600, 1800, 800, 600), std::nullopt), "3.0 s, 800\u00d7600");
  const selftest::PictureSize step{800, 600};
  // The width may differ from the step picture a little: two pixels over pass, three do not.
  EXPECT_TRUE(selftest::measure_video(movie(600, 1800, 802, 600), step));
  EXPECT_EQ(selftest::measure_video(movie(600, 1800, 803, 600), step).error(),
            "803\u00d7600 but the step picture is 800\u00d7600");
}

TEST(DownloadChecks, BoxesStopAtOneThatDoesNotFit) {
  Bytes b;
  box(b, "ftyp", Bytes(4, 0));
  box(b, "free", Bytes(0));
  b.insert(b.end(), {0, 0, 0, 99, 'm', 'd', 'a', 't'});  // says 99 bytes, has 8
  auto boxes = selftest::mp4_boxes(b);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].type, "ftyp");
  EXPECT_EQ(boxes[0].payload.size(), 4u);
  EXPECT_EQ(boxes[1].type, "free");
  // A size of 0 means the box runs to the end of the data: 11 bytes less the 8 of the header leave
  // 3.
  Bytes to_end{0, 0, 0, 0, 'm', 'd', 'a', 't', 1, 2, 3};
  auto rest = selftest::mp4_boxes(to_end);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].payload.size(), 3u);
}

}  // namespace
