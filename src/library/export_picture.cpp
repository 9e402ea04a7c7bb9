// Pictures of the export page: premultiplied colours undone, the exact pixel size the file
// needs, and PNG encoding.
#include <png.h>

#include <fmt/format.h>

#include <csetjmp>
#include <string>

#include "library/export.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace export_ {
namespace {

// Turns RGBA pictures, four bytes a pixel, into the bytes of a PNG. unpremultiply works in place,
// the two fit functions bring a picture to a wanted size, and encode_png writes 8-bit RGBA rows
// through libpng. PNG stores straight alpha and encode_png leaves colours as they are, so
// premultiplied pixels have to go through unpremultiply first. During encoding libpng reaches this
// struct through its callbacks: write_bytes appends to the caller's buffer, and keep_error stores
// the failure text that encode_png reports.
struct PngSink {
  Bytes* out;
  std::string error;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// libpng requires that an error handler does not return. The text is copied into the sink before
// the jump, and control goes on at the setjmp in encode_png.
void keep_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

void unpremultiply(Bytes& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    // Alpha 0 would divide by zero below, and at 255 the colours are already straight.
    if (a == 0 || a == 255) continue;
    for (int k = 0; k < 3; ++k) {
      unsigned c = rgba[i + static_cast<std::size_t>(k)];
      // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (64 + 16320) / 128 = 128. A
      // colour above its alpha, such as c = 200 with a = 100, gives 510 and is clamped to 255.
      unsigned v = (a / 2 + c * 255) / a;
      rgba[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

Picture fit_picture(Picture picture, std::uint32_t width, std::uint32_t height) {
  if (picture.width == width && picture.height == height) return picture;
  Picture out;
  out.width = width;
  out.height = height;
  out.rgba.assign(std::size_t(width) * height * 4, 0);
  if (picture.width == 0 || picture.height == 0 || width == 0 || height == 0) return out;
  // The zero strides mean tightly packed rows. Channel 3 is named as alpha with no flags, so the
  // filter weights straight colours by their alpha.
  stbir_resize(picture.rgba.data(), static_cast<int>(picture.width),
               static_cast<int>(picture.height), 0, out.rgba.data(), static_cast<int>(width),
               static_cast<int>(height), 0, STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP,
               STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_FILTER_TRIANGLE,
               STBIR_COLORSPACE_SRGB, nullptr);
  return out;
}

// A picture that already fits is handed back as the same shared object, without copying pixels.
// The pointer must not be null.
SharedPicture fit_shared(SharedPicture picture, std::uint32_t width, std::uint32_t height) {
  if (picture->width == width && picture->height == height) return picture;
  return std::make_shared<const Picture>(fit_picture(*picture, width, height));
}

std::expected<Bytes, std::string> encode_png(const Picture& picture) {
  auto fail = [](std::string_view why) {
    return std::unexpected(fmt::format("The picture could not be saved ({}).", why));
  };
  // The exact size check keeps each row pointer computed below inside the buffer.
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t(picture.width) * picture.height * 4)
    return fail("the picture has no pixels");
  Bytes out;
  PngSink sink{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keep_error, ignore_warning);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("out of memory");
  }
  // Errors raised by the libpng calls below come back here with a nonzero value, so both structs
  // are released in one place.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(sink.error);
  }
  png_set_write_fn(png, &sink, write_bytes, flush_nothing);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The colour space chunk belongs to the header and has to be set before png_write_info.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(picture.width) * 4;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(picture.rgba.data() + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace export_
