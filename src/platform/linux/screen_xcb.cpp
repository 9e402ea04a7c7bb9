// Screen pictures on X11: GetImage of the root window, into a shared-memory segment when
// the server offers MIT-SHM (one copy less, about a third of the time for a full screen),
// and as a plain reply otherwise (remote displays, servers without the extension).
#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/uio.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/screen.hpp"

namespace platform::x11 {
namespace {

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// How one pixel of the root window's visual is laid out in the image data.
struct PixelLayout {
  bool swap = false;  // the server's byte order differs from ours
  unsigned red_shift = 16, green_shift = 8, blue_shift = 0;
  bool standard() const {
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !swap && red_shift == 16 &&
           green_shift == 8 && blue_shift == 0;
  }
};

// The shift of an 8-bit wide mask, none for any other mask.
std::optional<unsigned> byte_shift(std::uint32_t mask) {
  for (unsigned shift = 0; shift <= 24; shift += 8)
    if (mask == (0xFFu << shift)) return shift;
  return std::nullopt;
}

// Turns rows of 32-bit pixels into RGBA bytes. The common BGRX layout is converted four
// pixels at a time with the compiler's vector types (plain SSE2 shifts and masks on x86),
// which keeps a full 2560 × 1600 screen at about a millisecond.
void convert(const std::uint8_t* src, std::size_t pixels, const PixelLayout& layout,
             std::uint8_t* dst) {
  if (layout.standard()) {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
      Lanes v;
      std::memcpy(&v, src + i * 4, sizeof v);
      const Lanes out = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
      std::memcpy(dst + i * 4, &out, sizeof out);
    }
    for (; i < pixels; ++i) {
      std::uint32_t v;
      std::memcpy(&v, src + i * 4, 4);
      const std::uint32_t out =
          ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
      std::memcpy(dst + i * 4, &out, 4);
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v;
    std::memcpy(&v, src + i * 4, 4);
    if (layout.swap) v = __builtin_bswap32(v);
    dst[i * 4 + 0] = static_cast<std::uint8_t>(v >> layout.red_shift);
    dst[i * 4 + 1] = static_cast<std::uint8_t>(v >> layout.green_shift);
    dst[i * 4 + 2] = static_cast<std::uint8_t>(v >> layout.blue_shift);
    dst[i * 4 + 3] = 255;
  }
}

// A display's worth of pixels is converted in up to four parts at once, each on a thread
// of its own but the first; a part is at least half a million pixels.
void convert_in_parts(const std::uint8_t* src, std::size_t pixels, const PixelLayout& layout,
                      std::uint8_t* dst) {
  constexpr std::size_t kLeast = std::size_t{1} << 19;
  const std::size_t parts = std::clamp<std::size_t>(pixels / kLeast, 1, 4);
  const std::size_t each = (pixels / parts + 3) & ~std::size_t{3};
  std::vector<std::thread> helpers;
  for (std::size_t begin = each; begin < pixels; begin += each) {
    const std::size_t count = std::min(each, pixels - begin);
    try {
      helpers.emplace_back(convert, src + begin * 4, count, std::cref(layout), dst + begin * 4);
    } catch (const std::system_error&) {
      convert(src + begin * 4, count, layout, dst + begin * 4);
    }
  }
  convert(src, std::min(each, pixels), layout, dst);
  for (auto& helper : helpers) helper.join();
}

// RandR, spoken through xcb's request interface: only its version and the choice of its
// events are needed, for which a library of its own would be more than they are worth.
xcb_extension_t randr_extension{"RANDR", 0};
constexpr std::uint8_t kRandrQueryVersion = 0;
constexpr std::uint8_t kRandrSelectInput = 4;
constexpr std::uint16_t kRandrScreenChange = 1, kRandrCrtcChange = 2, kRandrOutputChange = 4;

// Sends one RandR request whose fixed part is `request` (its first four bytes filled in by
// xcb); returns its sequence number.
template <class Request>
unsigned randr_request(xcb_connection_t* c, std::uint8_t opcode, Request& request, bool has_reply) {
  const xcb_protocol_request_t info{1, &randr_extension, opcode,
                                    static_cast<std::uint8_t>(has_reply ? 0 : 1)};
  iovec parts[3]{};  // xcb's own use comes before the request
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  const int flags = has_reply ? int{XCB_REQUEST_CHECKED} : 0;
  return xcb_send_request(c, flags, parts + 2, &info);
}

// A capture whose picture is made already.
class MadeCapture final : public RawCapture {
 public:
  explicit MadeCapture(Picture picture) : picture_(std::move(picture)) {}
  Picture picture() override { return std::move(picture_); }

 private:
  Picture picture_;
};

class XcbScreen final : public Screen, public std::enable_shared_from_this<XcbScreen> {
 public:
  XcbScreen(xcb_connection_t* connection, xcb_window_t root, int screen_number,
            PixelLayout layout)
      : connection_(connection), root_(root), layout_(layout) {
    start_shm();
    start_watching(screen_number);
  }

  ~XcbScreen() override {
    drop_segment();
    xcb_disconnect(connection_);
  }

  std::expected<ScreenArea, std::string> bounds() override {
    std::lock_guard lock(mutex_);
    return root_bounds();
  }

  std::optional<std::uint64_t> layout_mark() override {
    std::lock_guard lock(watch_mutex_);
    return read_layout_events();
  }

  std::expected<Picture, std::string> capture(const ScreenArea& area) override {
    auto raw = capture_raw(area);
    if (!raw) return std::unexpected(raw.error());
    return (*raw)->picture();
  }

  std::expected<std::unique_ptr<RawCapture>, std::string> capture_raw(
      const ScreenArea& area) override {
    std::unique_lock lock(mutex_);
    segment_free_.wait(lock, [this] { return !segment_taken_; });
    auto whole = root_bounds();
    if (!whole) return std::unexpected(whole.error());
    auto cut = cut_to(area, *whole);
    if (!cut) return std::unexpected(cut.error());
    if (shm_) {
      if (fill_segment(*cut)) {
        segment_taken_ = true;
        return std::make_unique<SegmentCapture>(shared_from_this(), *cut);
      }
      // The desktop may have changed its size since it was last read: asked again, and
      // the capture tried once more when it did.
      if (auto again = changed_cut(area, *cut); again && fill_segment(*again)) {
        segment_taken_ = true;
        return std::make_unique<SegmentCapture>(shared_from_this(), *again);
      }
      // A server that takes the segment but cannot fill it (another host's memory) still
      // answers plain requests.
      drop_segment();
      shm_ = false;
    }
    auto picture = capture_plain(*cut);
    if (!picture)
      if (auto again = changed_cut(area, *cut)) picture = capture_plain(*again);
    if (!picture) return std::unexpected(picture.error());
    return std::make_unique<MadeCapture>(std::move(*picture));
  }

  void recycle(std::vector<std::uint8_t> rgba) override { buffers_.give(std::move(rgba)); }

  void prepare(const ScreenArea& area) override {
    std::unique_lock lock(mutex_);
    segment_free_.wait(lock, [this] { return !segment_taken_; });
    const std::size_t bytes = std::size_t{area.width} * area.height * 4;
    // Only the segment the display copies into is made ready: that copy is on the press's
    // road. The buffer the picture is made in is not kept at idle (8 MB at 1920 × 1080);
    // it is faulted in on a worker after the window is up, while the user draws.
    if (bytes == 0) return;
    if (!shm_ || segment_size_ >= bytes || !ensure_segment(bytes)) return;
    std::memset(memory_, 0, bytes);
    // The display's side of the segment gets its pages too: the image of a pixmap of the
    // area's size, one that was never drawn on, is written into it and left there.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!geometry) return;
    const std::uint8_t depth = geometry->depth;
    const xcb_pixmap_t blank = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, depth, blank, root_, static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height));
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, blank, 0, 0, static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment_, 0),
        &error));
    std::free(error);
    xcb_free_pixmap(connection_, blank);
    xcb_flush(connection_);
  }

 private:
  // The pixels of a capture in the shared segment, turned into a picture on demand; the
  // segment is the screen's again once they are, or once this is dropped.
  class SegmentCapture final : public RawCapture {
   public:
    SegmentCapture(std::shared_ptr<XcbScreen> screen, ScreenArea area)
        : screen_(std::move(screen)), area_(area) {}
    ~SegmentCapture() override {
      if (!done_) screen_->free_segment();
    }
    Picture picture() override {
      if (done_) return {};
      done_ = true;
      return screen_->convert_segment(area_);
    }

   private:
    std::shared_ptr<XcbScreen> screen_;
    ScreenArea area_;
    bool done_ = false;
  };

  // While the segment is taken no one else touches it or the segment's fields: the lock is
  // not needed to read them.
  Picture convert_segment(const ScreenArea& area) {
    const std::size_t pixels = std::size_t{area.width} * area.height;
    Picture picture{area.width, area.height, buffers_.take(pixels * 4)};
    convert_in_parts(memory_, pixels, layout_, picture.rgba.data());
    free_segment();
    return picture;
  }

  void free_segment() {
    {
      std::lock_guard lock(mutex_);
      segment_taken_ = false;
    }
    segment_free_.notify_all();
  }

  // The part of `area` inside the desktop `whole`: GetImage fails for a rectangle that is
  // not wholly inside the root window.
  static std::expected<ScreenArea, std::string> cut_to(const ScreenArea& area,
                                                      const ScreenArea& whole) {
    const std::int64_t left = std::max<std::int64_t>(area.x, 0);
    const std::int64_t top = std::max<std::int64_t>(area.y, 0);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{area.x} + area.width, whole.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{area.y} + area.height, whole.height);
    if (right <= left || bottom <= top)
      return std::unexpected(fmt::format("the area {}x{} at {},{} is off the screen", area.width,
                                         area.height, area.x, area.y));
    return ScreenArea{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::uint32_t>(right - left),
                      static_cast<std::uint32_t>(bottom - top)};
  }

  // After a capture of `cut` failed: the area's cut by the desktop's size as the display
  // tells it now, when that differs from `cut`.
  std::optional<ScreenArea> changed_cut(const ScreenArea& area, const ScreenArea& cut) {
    root_area_.reset();
    auto whole = root_bounds();
    if (!whole) return std::nullopt;
    auto again = cut_to(area, *whole);
    if (!again || *again == cut) return std::nullopt;
    return *again;
  }

  // The desktop's size, asked of the display only when its layout has changed since it was
  // last asked (or when that cannot be told). Under the lock.
  std::expected<ScreenArea, std::string> root_bounds() {
    if (xcb_connection_has_error(connection_)) return std::unexpected("the display is gone");
    std::optional<std::uint64_t> mark;
    {
      std::lock_guard lock(watch_mutex_);
      mark = read_layout_events();
    }
    if (root_area_ && mark && root_mark_ == mark) return *root_area_;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
    if (!geometry) return std::unexpected("the display did not tell its size");
    root_area_ = ScreenArea{0, 0, geometry->width, geometry->height};
    root_mark_ = mark;
    return *root_area_;
  }

  // Asks for the events that tell of a change of the layout: the root window's own (its
  // size; RandR's monitors tell theirs this way too), RandR's changes of the screen, its
  // CRTCs and outputs, and the settings of the desktop's settings manager (which carry the
  // desktop's scale). Without RandR or a settings manager fewer changes can be seen, and the
  // size is still watched.
  void start_watching(int screen_number) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    if (const auto* randr = xcb_get_extension_data(connection_, &randr_extension);
        randr && randr->present) {
      randr_events_ = randr->first_event;
      struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint32_t major_version, minor_version;
      } version{0, 0, 0, 1, 2};
      xcb_discard_reply(connection_,
                        randr_request(connection_, kRandrQueryVersion, version, true));
      struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        xcb_window_t window;
        std::uint16_t enable, pad;
      } select{0, 0, 0, root_,
               kRandrScreenChange | kRandrCrtcChange | kRandrOutputChange, 0};
      randr_request(connection_, kRandrSelectInput, select, false);
    }
    settings_atom_ = intern(fmt::format("_XSETTINGS_S{}", screen_number));
    manager_atom_ = intern("MANAGER");
    watch_settings_owner();
    xcb_flush(connection_);
  }

  xcb_atom_t intern(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The settings manager's window, whose properties are the settings, is watched; a new
  // manager announces itself on the root window.
  void watch_settings_owner() {
    settings_owner_ = XCB_WINDOW_NONE;
    if (settings_atom_ == XCB_ATOM_NONE) return;
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, settings_atom_), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return;
    settings_owner_ = owner->owner;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, settings_owner_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }

  // Reads the events that have come (nothing is waited for) and counts those that may
  // change the layout. Under the watch lock.
  std::optional<std::uint64_t> read_layout_events() {
    if (xcb_connection_has_error(connection_)) return std::nullopt;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const std::uint8_t type = event->response_type & 0x7f;
      bool changed = false;
      if (type == XCB_CONFIGURE_NOTIFY) {
        changed = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == root_;
      } else if (randr_events_ && (type == randr_events_ || type == randr_events_ + 1)) {
        changed = true;
      } else if (type == XCB_PROPERTY_NOTIFY) {
        changed = reinterpret_cast<xcb_property_notify_event_t*>(event)->window == settings_owner_;
      } else if (type == XCB_DESTROY_NOTIFY) {
        auto* gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if (gone->window == settings_owner_ && settings_owner_ != XCB_WINDOW_NONE) {
          settings_owner_ = XCB_WINDOW_NONE;
          changed = true;
        }
      } else if (type == XCB_CLIENT_MESSAGE) {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == manager_atom_ && message->format == 32 &&
            message->data.data32[1] == settings_atom_) {
          watch_settings_owner();
          changed = true;
        }
      }
      std::free(event);
      if (changed) ++layout_changes_;
    }
    if (xcb_connection_has_error(connection_)) return std::nullopt;
    return layout_changes_;
  }

  void start_shm() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (!ext || !ext->present) return;
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    shm_ = version != nullptr;
  }

  bool ensure_segment(std::size_t bytes) {
    if (segment_ && segment_size_ >= bytes) return true;
    drop_segment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, id, 0));
    // Once both sides are attached the segment can be marked for removal: it then goes
    // away with the last detach, even when this process ends without cleaning up.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(memory);
      return false;
    }
    segment_ = segment;
    memory_ = static_cast<std::uint8_t*>(memory);
    segment_size_ = bytes;
    return true;
  }

  void drop_segment() {
    if (!segment_) return;
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    shmdt(memory_);
    segment_ = 0;
    memory_ = nullptr;
    segment_size_ = 0;
  }

  // The area's pixels into the shared segment; false when the server did not put them there.
  bool fill_segment(const ScreenArea& area) {
    const std::size_t pixels = std::size_t{area.width} * area.height;
    if (!ensure_segment(pixels * 4)) return false;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment_, 0),
        &error));
    std::free(error);
    return reply && reply->size >= pixels * 4;
  }

  std::expected<Picture, std::string> capture_plain(const ScreenArea& area) {
    const std::size_t pixels = std::size_t{area.width} * area.height;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                      static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                      static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), ~0u),
        &error));
    if (!reply) {
      const int code = error ? error->error_code : 0;
      std::free(error);
      if (xcb_connection_has_error(connection_)) return std::unexpected("the display is gone");
      return std::unexpected(fmt::format("the image request failed (error {})", code));
    }
    const int length = xcb_get_image_data_length(reply.get());
    if (length < 0 || static_cast<std::size_t>(length) < pixels * 4)
      return std::unexpected("short image reply");
    Picture picture{area.width, area.height, buffers_.take(pixels * 4)};
    convert_in_parts(xcb_get_image_data(reply.get()), pixels, layout_, picture.rgba.data());
    return picture;
  }

  std::mutex mutex_;
  // The segment holds a capture not yet turned into a picture.
  bool segment_taken_ = false;
  std::condition_variable segment_free_;
  xcb_connection_t* connection_;
  xcb_window_t root_;
  PixelLayout layout_;
  bool shm_ = false;
  xcb_shm_seg_t segment_ = 0;
  std::uint8_t* memory_ = nullptr;
  std::size_t segment_size_ = 0;
  PixelBuffers buffers_{std::chrono::minutes(3)};
  // The desktop's size as last asked, and the count of layout changes it was asked at.
  std::optional<ScreenArea> root_area_;
  std::optional<std::uint64_t> root_mark_;
  // What tells of a change of the layout, under their own lock (a capture may hold the
  // other while the display copies the screen).
  std::mutex watch_mutex_;
  std::uint64_t layout_changes_ = 0;
  std::uint8_t randr_events_ = 0;  // RandR's first event, none without it
  xcb_atom_t settings_atom_ = XCB_ATOM_NONE;
  xcb_atom_t manager_atom_ = XCB_ATOM_NONE;
  xcb_window_t settings_owner_ = XCB_WINDOW_NONE;
};

}  // namespace

std::expected<std::shared_ptr<Screen>, std::string> open_screen() {
  int number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::unexpected("cannot connect to the display");
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return std::unexpected("the display has no screen");
  }
  const xcb_screen_t* root = screens.data;

  int bits_per_pixel = 0;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats))
    if (formats.data->depth == root->root_depth) bits_per_pixel = formats.data->bits_per_pixel;
  const xcb_visualtype_t* visual = nullptr;
  for (auto depths = xcb_screen_allowed_depths_iterator(root); depths.rem && !visual;
       xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == root->root_visual) {
        visual = visuals.data;
        break;
      }
  std::optional<unsigned> red, green, blue;
  if (visual) {
    red = byte_shift(visual->red_mask);
    green = byte_shift(visual->green_mask);
    blue = byte_shift(visual->blue_mask);
  }
  if (bits_per_pixel != 32 || !red || !green || !blue) {
    const int depth = root->root_depth;
    xcb_disconnect(connection);
    return std::unexpected(
        fmt::format("unsupported pixel format: depth {}, {} bits a pixel", depth, bits_per_pixel));
  }
  PixelLayout layout;
  layout.swap = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) !=
                (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
  layout.red_shift = *red;
  layout.green_shift = *green;
  layout.blue_shift = *blue;
  return std::make_shared<XcbScreen>(connection, root->root, number, layout);
}

}  // namespace platform::x11
