// The classic app's formatted notes: RTF text as the Cocoa text system writes it, read into
// runs and written as note HTML, with the package's pictures embedded as data URLs.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/encoding.hpp"
#include "integration/classic_rtfd.hpp"
#include "marking/capture.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"

using classic_import::AttachmentReader;
using classic_import::RtfdParagraph;
using classic_import::RtfdRun;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// What the Cocoa text system writes before the text of a note: 14 pt Helvetica (the body
// size of every case below), its bold and oblique faces, a Cyrillic font, colours and a
// list table, all of which the reader must step over.
constexpr std::string_view kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n"
    "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;"
    "\\f1\\fswiss\\fcharset0 Helvetica-Bold;\\f2\\fswiss\\fcharset0 Helvetica-Oblique;"
    "\\f3\\fnil\\fcharset204 PTSans-Regular;}\n"
    "{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue233;}\n"
    "{\\*\\expandedcolortbl;;\\cssrgb\\c0\\c0\\c93333;}\n"
    "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23"
    "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0"
    "{\\*\\levelmarker \\{disc\\}}{\\leveltext\\leveltemplateid1\\'01\\uc0\\u8226 ;}"
    "{\\levelnumbers;}\\fi-360\\li720\\lin720 }{\\listname ;}\\listid1}}\n"
    "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n"
    "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
    "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n"
    "\\f0\\fs28 \\cf0 ";

// A note's RTF around `body`, where "¶" is the end of a paragraph as Cocoa writes it (a
// backslash before a line feed).
std::string note(std::string_view body) {
  // kHead opens the document's outer group and ends with "\cf0 ", whose space closes that control
  // word, so the body starts directly as text. Anything added to kHead must keep such an ending,
  // or the first letters of a body would be read as part of a control word.
  std::string out(kHead);
  for (std::size_t at = 0; at < body.size();) {
    // "¶" is two bytes in UTF-8 (C2 B6), hence the two-byte comparison and the step of 2. At the
    // last byte substr gives back only one byte, which cannot match, so that byte is copied like
    // the others.
    if (body.substr(at, 2) == "¶") {
      out += "\\\n";
      at += 2;
    } else {
      out += body[at++];
    }
  }
  // This brace closes the group that kHead opened. A body therefore has to balance its own braces.
  return out + "}";
}

std::string html_of(std::string_view rtf, const AttachmentReader& files = {}) {
  auto paragraphs = classic_import::read_rtf(rtf, files);
  // A failed read comes back as text that no expected HTML equals, so the comparison fails and
  // prints the reason, and the missing result is not dereferenced.
  if (!paragraphs) return "failed: " + paragraphs.error();
  return classic_import::write_html(*paragraphs);
}

// ---- fixtures ------------------------------------------------------------------------------

// 2 × 2 pixels: red, green / blue, white.
const std::vector<std::uint8_t> kPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// The picture goes through a real file because TIFFOpen works on a path. The file stays where it
// was written, so a caller can also use this to put a TIFF into a package.
std::string tiff_file_bytes(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  // Three samples and no alpha: a row of two pixels is 6 bytes, which is the step used in the loop
  // below. The converter has to supply the alpha itself.
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  for (std::uint32_t row = 0; row < 2; ++row) {
    // TIFFWriteScanline takes a buffer it may change, so it gets a copy of the row and not the
    // constant kPixels. Row 1 is bytes 6 to 11, blue and white.
    std::vector<std::uint8_t> line(kPixels.begin() + row * 6, kPixels.begin() + row * 6 + 6);
    EXPECT_EQ(TIFFWriteScanline(tif, line.data(), row, 0), 1);
  }
  // Closing writes out the pending strip and the directory. Read before this, the file would not
  // be a complete TIFF.
  TIFFClose(tif);
  return test_support::slurp(path);
}

// The PNG the converter makes of kPixels.
std::string png_of_pixels() {
  // Callers compare the result byte for byte with the converter's output, so this has to use the
  // same encoder and the same opaque alpha; another encoder could compress equal pixels into
  // different bytes.
  platform::Picture picture;
  picture.width = picture.height = 2;
  for (std::size_t k = 0; k < 4; ++k) {
    // Three colour bytes are copied per pixel and an alpha of 255 follows. For k = 2 these are
    // bytes 6 to 8, giving blue as 0, 0, 255, 255.
    picture.rgba.insert(picture.rgba.end(), kPixels.begin() + k * 3, kPixels.begin() + k * 3 + 3);
    picture.rgba.push_back(255);
  }
  auto png = capture::encode_png(picture);
  EXPECT_TRUE(png.has_value());
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// A 1 × 1 PNG of its own (not from a TIFF), embedded as it is.
std::string small_png() {
  platform::Picture picture;
  picture.width = picture.height = 1;
  picture.rgba = {10, 20, 30, 255};
  auto png = capture::encode_png(picture);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// RGBA pixels of a PNG, read with libpng.
std::vector<std::uint8_t> decode_png(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
  // With libpng's simplified interface the order matters: the version is set before the read
  // begins, and the output format between beginning and finishing. On failure the result is empty
  // and width and height keep the caller's values.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  // The size depends on the format just chosen as well as on the picture: 2 × 2 pixels of RGBA
  // need 16 bytes.
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return out;
}

// The type is the name used in the URL, not the file's extension: shot.jpg is expected under
// "jpeg".
std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:image/" + std::string(type) + ";base64," + server::base64_encode(bytes);
}

// The name runs up to the space before \width and may hold spaces itself, as "Pasted Graphic.tiff"
// does. The \'ac after the inner group stands in the text where the picture is; none of the
// expected HTML shows it as a character, so the reader has to take it as the attachment's place.
std::string attachment(std::string_view name) {
  return "{{\\NeXTGraphic " + std::string(name) +
         " \\width400 \\height400 \\appleattachmentpadding0 \\appleembedattachment0 \\appleaqc\n}\\'ac}";
}

// ---- the writer's rules, from RTF text -----------------------------------------------------

struct Case {
  // This also becomes the test's name once the generator below has replaced its punctuation, so
  // two cases must still differ after that; GoogleTest refuses duplicate names.
  const char* what;
  std::string body;
  std::string html;
};

class Converts : public ::testing::TestWithParam<Case> {};

// The whole output is compared, not a part of it, so a stray empty paragraph or an unclosed tag
// fails the case too.
TEST_P(Converts, ToTheNoteHtml) {
  EXPECT_EQ(html_of(note(GetParam().body)), GetParam().html);
}

// \fs counts half points, so \fs28 is 14 pt. Against that base \fs48 is 24 / 14 = 1.71 and gives
// h1, \fs34 is 17 / 14 = 1.21 and gives h2, and \fs30 is 15 / 14 = 1.07, which gives h3 only if
// the whole line is bold. The base is the size with the most characters, which is why the body
// lines in the heading cases are longer than their headings: shorten one and the heading's size
// may become the base, and the heading a plain paragraph.
INSTANTIATE_TEST_SUITE_P(
    Rules, Converts,
    ::testing::Values(
        Case{"one size, no headings", "Hello world¶second line", "<p>Hello world</p><p>second line</p>"},
        Case{"h1 at 1.45 times the base", "\\fs48 Title¶\\fs28 The body of the note is longer",
             "<h1>Title</h1><p>The body of the note is longer</p>"},
        Case{"h1 over a bullet, bold not marked", "\\f1\\b\\fs48 \\'95 Big\\f0\\b0\\fs28 ¶The body text is longer",
             "<h1>• Big</h1><p>The body text is longer</p>"},
        Case{"h2 at 1.2 times", "\\fs34 Section¶\\fs28 The body of the note is longer",
             "<h2>Section</h2><p>The body of the note is longer</p>"},
        Case{"h3 only when all bold", "\\f1\\b\\fs30 Bold small¶\\f0\\b0 Plain small¶\\fs28 The body of it is longer than both",
             "<h3>Bold small</h3><p>Plain small</p><p>The body of it is longer than both</p>"},
        Case{"between 1.06 and 1.2 and not all bold keeps its bold", "\\fs30 a \\f1\\b b\\f0\\b0 ¶\\fs28 The body of it is longer",
             "<p>a <b>b</b></p><p>The body of it is longer</p>"},
        Case{"formats nest and neighbours merge",
             "a \\b b\\b0 \\b\\i c\\i0\\b0  \\ul u\\ulnone  \\strike\\strikec0 s\\strike0  \\i\\ul\\strike all\\i0\\ulnone\\strike0 ",
             "<p>a <b>b<i>c</i></b> <u>u</u> <s>s</s> <i><u><s>all</s></u></i></p>"},
        Case{"a font's own face makes bold and italic", "\\f1 heavy\\f0  \\f2 slanted\\f0 ",
             "<p><b>heavy</b> <i>slanted</i></p>"},
        Case{"numbers from 3", "3. Three¶4. Four", "<ol start=\"3\"><li>Three</li><li>Four</li></ol>"},
        Case{"numbers from 1", "1. One¶2. Two", "<ol><li>One</li><li>Two</li></ol>"},
        Case{"a bold numbered line is a paragraph", "\\b 1. One\\b0 ", "<p><b>1. One</b></p>"},
        Case{"seven digits are no number", "1234567. big", "<p>1234567. big</p>"},
        Case{"checklist, then bullets", "\\uc0\\u9745  done¶\\u9744  todo¶\\u8226  bullet",
             "<ul class=\"checklist\"><li data-done=\"true\">done</li><li>todo</li></ul><ul><li>bullet</li></ul>"},
        Case{"an indented bullet", "\t\\uc0\\u8226  Indented¶after",
             "<ul><li>Indented</li></ul><p>after</p>"},
        Case{"a bullet after other blanks", "\\~\\uc0\\u8195 \\u8226  item¶\\~\\~12. twelve",
             "<ul><li>item</li></ul><ol start=\"12\"><li>twelve</li></ol>"},
        Case{"Cocoa's own list markers", "\\ls1\\ilvl0{\\listtext\t\\uc0\\u8226 \t}Milk¶{\\listtext\t\\uc0\\u8226 \t}Eggs",
             "<ul><li>Milk</li><li>Eggs</li></ul>"},
        Case{"an empty line", "a¶¶b", "<p>a</p><p><br></p><p>b</p>"},
        Case{"a text that ends with a paragraph end", "a¶", "<p>a</p><p><br></p>"},
        Case{"a line break inside a paragraph", "a\\line b", "<p>a</p><p>b</p>"},
        Case{"an https link, its underline dropped",
             "see {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a?b=1&c=2\"}}{\\fldrslt \\cf2 \\ul \\ulc2 site}}",
             "<p>see <a href=\"https://example.com/a?b=1&amp;c=2\">site</a></p>"},
        Case{"mailto and our own links", "{\\field{\\*\\fldinst{HYPERLINK \" mailto:a@b.c \"}}{\\fldrslt mail}} "
             "{\\field{\\*\\fldinst{HYPERLINK \"brisklet://explanation/x\"}}{\\fldrslt play}}",
             "<p><a href=\"mailto:a@b.c\">mail</a> <a href=\"brisklet://explanation/x\">play</a></p>"},
        Case{"another scheme keeps only the text",
             "{\\field{\\*\\fldinst{HYPERLINK \"javascript:alert(1)\"}}{\\fldrslt \\ul click}} "
             "{\\field{\\*\\fldinst{HYPERLINK \"file:///etc/passwd\"}}{\\fldrslt file}}",
             "<p>click file</p>"},
        Case{"HTML's characters escaped", "A & B < C > D \"q\" it's", "<p>A &amp; B &lt; C &gt; D &quot;q&quot; it's</p>"},
        Case{"RTF's own escapes", "\\{braces\\} and \\\\ back", "<p>{braces} and \\ back</p>"},
        Case{"8-bit characters of the code page", "caf\\'e9 \\'93quoted\\'94 \\'80", "<p>café “quoted” €</p>"},
        Case{"a font's own character set", "\\f3 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\f0 !", "<p>Привет!</p>"},
        Case{"\\u with its stand-in character skipped", "\\uc1 5\\u8364?, \\u-10179?\\u-8704?", "<p>5€, 😀</p>"},
        Case{"\\u with no stand-in", "\\uc0\\u28450 \\u23383 \\u1488 ", "<p>漢字א</p>"},
        Case{"named symbols", "a\\emdash b\\endash c\\~d \\ldblquote q\\rdblquote ", "<p>a—b–c\u00A0d “q”</p>"},
        Case{"groups that are not text", "{\\*\\unknown hidden}{\\info{\\title T}}{\\pict\\pngblip 89504e}shown",
             "<p>shown</p>"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      // A test name may hold only letters, digits and underscores: "h2 at 1.2 times" becomes
      // "h2_at_1_2_times". The cast matters because isalnum is undefined for a negative char.
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// ---- attachments ---------------------------------------------------------------------------

TEST(ClassicRtfdAttachments, PicturesAsDataUrlsAndOtherFilesByName) {
  TempDir dir;
  const std::string tiff = tiff_file_bytes(dir.path() / "made.tiff");
  const std::string png = small_png();
  // Only the first bytes look like a JPEG. The case passes because the reader embeds JPEG and GIF
  // bytes without decoding them, unlike TIFF.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not decoded, sent as it is";
  const std::string gif = "GIF89a as it is";
  // The transparent comparison (std::less<>) lets the reader look a string_view up directly. The
  // broken TIFF has an explicit length of 11 because its fourth byte is zero and would otherwise
  // end the string. "gone.png" is left out on purpose, so the cases cover a file that is absent,
  // one that is empty and one that cannot be converted.
  const std::map<std::string, std::string, std::less<>> files = {
      {"Pasted Graphic.tiff", tiff}, {"photo.png", png}, {"shot.jpg", jpeg}, {"anim.gif", gif},
      {"Report.pdf", "%PDF-1.4 a document"}, {"broken.tiff", std::string("II*\0garbage", 11)},
      {"empty.png", ""}};
  std::vector<std::string> asked;
  const AttachmentReader reader = [&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };

  const std::string html = html_of(
      note(attachment("Pasted Graphic.tiff") + "¶" + attachment("Report.pdf") + "¶See " + attachment("photo.png") +
           " and " + attachment("shot.jpg") + attachment("anim.gif") + " here¶" + attachment("gone.png") + "¶" +
           attachment("broken.tiff") + "¶" + attachment("empty.png")),
      reader);
  // The absent, the empty and the unconvertible picture all end the same way as the PDF: the name
  // stands as text where the picture was, so the note still shows that something was there. Two
  // attachments with nothing between them stay in one paragraph.
  EXPECT_EQ(html, "<p><img src=\"" + data_url("png", png_of_pixels()) + "\" alt=\"Picture\"></p>" +
                      "<p>Report.pdf</p>" + "<p>See <img src=\"" + data_url("png", png) +
                      "\" alt=\"Picture\"> and <img src=\"" + data_url("jpeg", jpeg) + "\" alt=\"Picture\">" +
                      "<img src=\"" + data_url("gif", gif) + "\" alt=\"Picture\"> here</p>" +
                      "<p>gone.png</p><p>broken.tiff</p><p>empty.png</p>");
  // Files are asked for in document order, and Report.pdf is among them although only its name is
  // used.
  EXPECT_EQ(asked, (std::vector<std::string>{"Pasted Graphic.tiff", "Report.pdf", "photo.png", "shot.jpg",
                                             "anim.gif", "gone.png", "broken.tiff", "empty.png"}));
}

TEST(ClassicRtfdAttachments, NamesWithTheirOwnCharactersAndEachFileReadOnce) {
  const std::string png = small_png();
  std::vector<std::string> asked;
  const AttachmentReader reader = [&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    return png;
  };
  const std::string rtf = note(attachment("Fot\\'f3 \\uc0\\u28450 .png") + "¶" + attachment("a.png") + "¶" +
                               attachment("a.png") + "¶" + attachment("b.png"));
  const std::string img = "<p><img src=\"" + data_url("png", png) + "\" alt=\"Picture\"></p>";
  EXPECT_EQ(html_of(rtf, reader), img + img + img + img);
  // a.png stands in the text twice but is asked for once, so its second place is filled from the
  // first read.
  EXPECT_EQ(asked, (std::vector<std::string>{"Fotó 漢.png", "a.png", "b.png"}));

  // Once the pictures would take more than a note holds, the rest are given by their names
  // without being read.
  asked.clear();
  // All the pictures have the same bytes, so a budget of twice one URL admits exactly two of them.
  const std::size_t one = data_url("png", png).size();
  auto paragraphs = classic_import::read_rtf(rtf, reader, 2 * one);
  ASSERT_TRUE(paragraphs.has_value());
  // The second a.png is given by name although its bytes were already read: every place where a
  // picture stands counts against the budget, not every file.
  EXPECT_EQ(classic_import::write_html(*paragraphs), img + img + "<p>a.png</p><p>b.png</p>");
  // The first two names are asked for again, so nothing read by the earlier call is kept for this
  // one.
  EXPECT_EQ(asked, (std::vector<std::string>{"Fotó 漢.png", "a.png"}));
}

TEST(ClassicRtfdAttachments, TiffBecomesThePngOfItsPixels) {
  TempDir dir;
  // Checked by decoding, so this holds whatever the encoder's compression does, unlike the byte
  // comparisons in the other tests.
  auto png = classic_import::tiff_to_png(tiff_file_bytes(dir.path() / "made.tiff"));
  ASSERT_TRUE(png.has_value()) << png.error();
  std::uint32_t width = 0, height = 0;
  const auto rgba = decode_png(*png, width, height);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(height, 2u);
  // The four kPixels colours in row order, each with the alpha of 255 that the TIFF did not have.
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));

  // The lengths are explicit because of the zero bytes. The first text stops after the byte order
  // and magic number, the second is a full big-endian header whose directory offset, 8, is just
  // past its end, and the third has no header at all.
  for (std::string bad : {std::string("II*\0", 4), std::string("MM\0*\0\0\0\x08", 8), std::string("nothing")})
    EXPECT_FALSE(classic_import::tiff_to_png(bad).has_value());
}

// ---- pictures and the note size limit ------------------------------------------------------

RtfdRun picture_run(std::string url, std::optional<std::string> file) {
  RtfdRun run;
  // U+FFFC, the object replacement character, holds the picture's place in the text. It must not
  // count as text, which the run_has_text checks below confirm.
  run.text = "\xEF\xBF\xBC";
  run.size = 14;
  run.picture = std::move(url);
  // Without a file name there is nothing to leave behind when the picture is dropped.
  run.picture_file = std::move(file);
  return run;
}

RtfdRun text_run(std::string text, bool bold = false) {
  RtfdRun run;
  run.text = std::move(text);
  run.size = 14;
  run.bold = bold;
  return run;
}

TEST(ClassicRtfdLimit, TheLimitIsTheNoteStoresLimit) {
  // Checked while compiling: changing one of the two constants alone stops the build.
  static_assert(classic_import::kNoteHtmlLimit == notes::kMaxHtmlBytes);
}

TEST(ClassicRtfdLimit, PicturesThatWouldTakeTheNoteOverTheLimitLeaveTheirNames) {
  // Each URL is 22 characters of prefix plus its padding, so a and b have 322 and c has 122. The
  // img tag adds 26 to each. The limits below depend on these lengths.
  const std::string a = "data:image/png;base64," + std::string(300, 'A');
  const std::string b = "data:image/png;base64," + std::string(300, 'B');
  const std::string c = "data:image/png;base64," + std::string(100, 'C');
  const std::vector<RtfdParagraph> paragraphs = {
      {text_run("Intro")},
      {picture_run(a, "first.tiff")},
      {text_run("x "), picture_run(b, "second.png"), text_run(" y")},
      {picture_run(c, std::nullopt)},
  };
  const std::string whole = classic_import::write_html(paragraphs);
  // Confirms that the default limit drops nothing, since the size of this output is the measure
  // for the first two limits.
  EXPECT_NE(whole.find(b), std::string::npos);
  EXPECT_NE(whole.find(c), std::string::npos);

  struct Limit {
    std::size_t limit;
    std::string html;
  };
  const std::string img_a = "<p><img src=\"" + a + "\" alt=\"Picture\"></p>";
  const std::string img_c = "<p><img src=\"" + c + "\" alt=\"Picture\"></p>";
  // The whole is 881 bytes, and 61 with no picture at all. At 700 the first picture brings it to
  // 399, the second would make 737 and is dropped, and the third makes 543 and stays. At 300 the
  // first or the second alone would make 399, but the third alone makes 205. At 200 even that one
  // is too long. A picture that does not fit therefore does not end the search for later ones that
  // do.
  for (const auto& [limit, html] : std::vector<Limit>{
           {whole.size(), whole},
           // The last picture goes first; one without a file name leaves its line empty.
           {whole.size() - 1, "<p>Intro</p>" + img_a + "<p>x <img src=\"" + b + "\" alt=\"Picture\"> y</p><p><br></p>"},
           // The second picture does not fit: its name stays; the third, smaller one still fits.
           {700, "<p>Intro</p>" + img_a + "<p>x second.png y</p>" + img_c},
           {300, "<p>Intro</p><p>first.tiff</p><p>x second.png y</p>" + img_c},
           // Nothing fits: the names alone.
           {200, "<p>Intro</p><p>first.tiff</p><p>x second.png y</p><p><br></p>"},
       }) {
    const std::string got = classic_import::write_html(paragraphs, limit);
    EXPECT_EQ(got, html) << "limit " << limit;
    EXPECT_LE(got.size(), std::max<std::size_t>(limit, 60)) << "limit " << limit;
  }
}

TEST(ClassicRtfdLimit, ADroppedPictureLetsItsNeighboursMergeAndStillFits) {
  const std::string url = "data:image/gif;base64," + std::string(500, 'G');
  const std::vector<RtfdParagraph> paragraphs = {
      {text_run("a", true), picture_run(url, std::nullopt), text_run("b", true)}};
  // Bold is closed before the picture and opened again after it, so the tag does not wrap the img.
  EXPECT_EQ(classic_import::write_html(paragraphs), "<p><b>a</b><img src=\"" + url + "\" alt=\"Picture\"><b>b</b></p>");
  // Once the nameless picture is gone the two bold runs are neighbours and have to share one tag,
  // as if it had not been there. The result is 16 bytes, well within 100.
  EXPECT_EQ(classic_import::write_html(paragraphs, 100), "<p><b>ab</b></p>");
}

// ---- base size and the text test -----------------------------------------------------------

TEST(ClassicRtfdBase, MostCharactersWinTheSmallerSizeOnATie) {
  // Builds one paragraph from pairs of size and text, replacing the 14 pt that text_run sets.
  auto para = [](std::vector<std::pair<double, std::string>> runs) {
    RtfdParagraph p;
    for (auto& [size, text] : runs) {
      RtfdRun run = text_run(text);
      run.size = size;
      p.push_back(run);
    }
    return p;
  };
  struct Base {
    std::vector<RtfdParagraph> paragraphs;
    double base;
  };
  // With no text, or only text of size 0, the base falls back to 14. Four characters each at 12
  // and 16 is a tie, so 12 wins. The tenth-of-a-point case shows why sizes are rounded: counted
  // apart, 12.04 and 12.0 would have two characters each and lose to the three at 13; together
  // they have four.
  for (const auto& [paragraphs, base] : std::vector<Base>{
           {{}, 14},
           {{para({{0, "no font"}})}, 14},
           {{para({{12, "abcd"}, {16, "efgh"}})}, 12},
           {{para({{12, "abc"}, {16, "  efgh  "}})}, 16},
           // 12.04 and 12.0 count as one size (to a tenth of a point).
           {{para({{12.04, "ab"}, {12.0, "cd"}, {13, "efg"}})}, 12},
           {{para({{11, "漢字漢字"}, {10, "abc"}})}, 11},
       })
    EXPECT_DOUBLE_EQ(classic_import::base_size(paragraphs), base);

  EXPECT_TRUE(classic_import::run_has_text(text_run(" a ")));
  // Blanks, a tab and a picture's placeholder do not make a run text.
  EXPECT_FALSE(classic_import::run_has_text(text_run(" \xEF\xBF\xBC\t")));
  // A run that carries an attachment's name is not text either, whatever its own text says.
  RtfdRun named = text_run("x");
  named.name = "file.pdf";
  EXPECT_FALSE(classic_import::run_has_text(named));
}

// ---- malformed text ------------------------------------------------------------------------

TEST(ClassicRtfdMalformed, FailsWithAReasonAndNeverCrashes) {
  struct Bad {
    std::string rtf;
    std::string error;
  };
  // The 300 nested groups are all closed again, so depth is the only thing that can fail there.
  // The unclosed cases fail as a whole: what was read before the end is not handed back.
  for (const auto& [rtf, error] : std::vector<Bad>{
           {"", "not RTF text"},
           {"Just some words", "not RTF text"},
           {"{\\rtf1 never closed", "the RTF text ends inside a group"},
           {"{\\rtf1 {\\b open {\\i deeper}", "the RTF text ends inside a group"},
           {"{\\rtf1 " + std::string(300, '{') + std::string(300, '}') + "}", "the RTF text nests groups too deep"},
       }) {
    auto got = classic_import::read_rtf(rtf, {});
    ASSERT_FALSE(got.has_value()) << rtf.substr(0, 40);
    EXPECT_EQ(got.error(), error);
  }
  // Odd pieces inside a whole document are read past.
  for (std::string body : {"\\'zz \\u \\uc9\\u65 x \\'", "\\fs-5 \\f99 \\fs99999999999 a", "\\* \\'", "{\\NeXTGraphic}"})
    EXPECT_TRUE(classic_import::read_rtf(note(body), {}).has_value()) << body;
  // Whatever follows the document's group is not part of it.
  EXPECT_EQ(html_of("{\\rtf1 a}} b {"), "<p>a</p>");
}

// ---- the package on disk -------------------------------------------------------------------

TEST(ClassicRtfdPackage, ReadsThePackageWithItsSiblingFiles) {
  TempDir dir;
  const fs::path package = dir.path() / "content.rtfd";
  fs::create_directory(package);
  const std::string tiff = tiff_file_bytes(package / "Pasted Graphic.tiff");
  const std::string png = small_png();
  test_support::spit(package / "photo.png", png);
  test_support::spit(package / "Report.pdf", "%PDF-1.4");
  // Outside the package: never read, whatever the text names.
  test_support::spit(dir.path() / "secret.png", png);
  // The second way out of the package: a plain file name that leads outside through a link. Both
  // targets are valid PNGs, so if either were read, an img would appear in place of its name.
  fs::create_symlink(dir.path() / "secret.png", package / "linked.png");
  // \fs40 is 20 pt, and 20 / 14 = 1.43 stays just below the 1.45 of an h1, so the title becomes an
  // h2.
  test_support::spit(package / "TXT.rtf",
                     note("\\fs40 Trip \\'e0 Z\\uc0\\u252 rich¶\\fs28 Packed the bags for the trip¶" +
                          attachment("Pasted Graphic.tiff") + "¶" + attachment("photo.png") + "¶" +
                          attachment("Report.pdf") + "¶" + attachment("../secret.png") + "¶" +
                          attachment("linked.png")));

  auto html = classic_import::rtfd_to_html(package);
  ASSERT_TRUE(html.has_value()) << html.error();
  EXPECT_EQ(*html, "<h2>Trip à Zürich</h2><p>Packed the bags for the trip</p>"
                   "<p><img src=\"" + data_url("png", png_of_pixels()) + "\" alt=\"Picture\"></p>"
                   "<p><img src=\"" + data_url("png", png) + "\" alt=\"Picture\"></p>"
                   "<p>Report.pdf</p><p>../secret.png</p><p>linked.png</p>");
}

TEST(ClassicRtfdPackage, APackageWithoutItsTextOrThroughALinkIsNotRead) {
  TempDir dir;
  const fs::path package = dir.path() / "content.rtfd";
  fs::create_directory(package);
  auto missing = classic_import::rtfd_to_html(package);
  ASSERT_FALSE(missing.has_value());
  // The part in brackets is the system's own wording for a file that does not exist.
  EXPECT_EQ(missing.error(), "TXT.rtf could not be read (No such file or directory)");

  // The target is a valid note, so only the link can be the reason for the refusal.
  test_support::spit(dir.path() / "elsewhere.rtf", note("hidden"));
  fs::create_symlink(dir.path() / "elsewhere.rtf", package / "TXT.rtf");
  auto linked = classic_import::rtfd_to_html(package);
  ASSERT_FALSE(linked.has_value());
  // Only the start is compared, because the system's reason for refusing a link is left open here.
  EXPECT_EQ(linked.error().rfind("TXT.rtf could not be read (", 0), 0u) << linked.error();

  const fs::path other = dir.path() / "other.rtfd";
  fs::create_directory_symlink(package, other);
  EXPECT_FALSE(classic_import::rtfd_to_html(other).has_value());
  EXPECT_FALSE(classic_import::rtfd_to_html(dir.path() / "none.rtfd").has_value());

  // This removes the link and not its target, so that a plain file can take its place.
  fs::remove(package / "TXT.rtf");
  test_support::spit(package / "TXT.rtf", "{\\rtf1 unclosed");
  auto broken = classic_import::rtfd_to_html(package);
  ASSERT_FALSE(broken.has_value());
  // An error in the text itself comes through unchanged, without the "TXT.rtf could not be read"
  // that marks a failure to open the file.
  EXPECT_EQ(broken.error(), "the RTF text ends inside a group");
}

}  // namespace
