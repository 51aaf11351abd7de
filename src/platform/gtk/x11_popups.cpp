/*
 * Puts two kinds of small window on an X screen: one whose pixels the caller fills and presents
 * frame by frame, and a text hint drawn once. make_x11_popups chooses between X11Popups and the
 * empty NoPopups by the display in use. X11Popups looks the owner up by label at each call, and
 * both kinds of window come from make_popup. An X11Spark must pass make before its pixels are used
 * or presented; after a failed make it is only fit to be destroyed. X errors arrive late, so
 * requests run in groups inside an ErrorTrap, and its answer decides whether the new state is
 * kept.
 */
#include "platform/gtk/x11_popups.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <pango/pangocairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>

namespace quillstead::platform::gtk {

namespace {

// Runs X requests with errors caught instead of ending the process; the pop
// waits for the server, so it answers whether all of them went through.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* d) : d_(d) { gdk_x11_display_error_trap_push(d_); }
  // Reached with d_ still set when a scope ends without ok(), as on an early return: the errors
  // are dropped and nobody is told.
  ~ErrorTrap() {
    if (d_) gdk_x11_display_error_trap_pop_ignored(d_);
  }
  // Call it once: d_ is cleared so that the destructor does not pop a second time. Traps nest, and
  // a pop ends the innermost one, so an inner trap must finish before the outer.
  bool ok() {
    GdkDisplay* d = std::exchange(d_, nullptr);
    return gdk_x11_display_error_trap_pop(d) == 0;
  }

 private:
  GdkDisplay* d_;
};

// False makes the server create the name if it does not exist yet.
Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// Above the others, without focus, pointer or taskbar entry: an
// override-redirect window whose input shape is empty.
Window make_popup(Display* dpy, Visual* visual, int depth, Colormap colormap, std::uint32_t width,
                  std::uint32_t height, unsigned long owner, const char* type) {
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  // With no background the server paints nothing of its own before the first picture arrives.
  attrs.background_pixmap = None;
  // Border and colormap are set even though the border is 0 wide: a window whose depth differs
  // from its parent's would inherit values that do not fit and fail with BadMatch.
  attrs.border_pixel = 0;
  attrs.colormap = colormap;
  attrs.save_under = True;
  Window root = DefaultRootWindow(dpy);
  // X refuses a width or height of 0, hence at least 1. The window is not mapped here, and errors
  // land in the caller's trap.
  Window w = XCreateWindow(
      dpy, root, 0, 0, std::max(width, 1u), std::max(height, 1u), 0, depth, InputOutput, visual,
      CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWColormap | CWSaveUnder, &attrs);
  // Zero rectangles make the input region empty, so clicks go to whatever lies beneath.
  XShapeCombineRectangles(dpy, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  Atom kind = atom(dpy, type);
  // For format 32 Xlib reads an array of C longs, which is the size of an Atom even where a long
  // has 64 bits.
  XChangeProperty(dpy, w, atom(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&kind), 1);
  if (owner) XSetTransientForHint(dpy, w, owner);
  return w;
}

// Whether a compositing manager blends windows by their alpha.
bool composited(Display* dpy) {
  // The selection is named after the screen, _NET_WM_CM_S0 for screen 0, and a running compositing
  // manager owns it.
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, atom(dpy, name.c_str())) != None;
}

// One window with its pixel buffer, its optional mask and a timer. The timer holds a bare pointer
// to the object, so it has to stay at one address and remove the timer when it dies.
class X11Spark : public SparkWindow {
 public:
  X11Spark(GdkDisplay* gd, std::string owner, std::uint32_t size, std::chrono::milliseconds period,
           std::function<void()> watchdog)
      : SparkWindow(std::move(owner), size),
        gd_(gd),
        dpy_(gdk_x11_display_get_xdisplay(gd)),
        watchdog_(std::move(watchdog)) {
    period_ms_ = static_cast<guint>(period.count());
  }

  // Also cleans up after a make that stopped halfway, so each resource is tested first. The timer
  // goes before the rest, so no tick can reach a dying object.
  ~X11Spark() override {
    if (timer_) g_source_remove(timer_);
    ErrorTrap trap(gd_);
    if (image_) {
      if (shm_) {
        XShmDetach(dpy_, &shm_info_);
        // Waits until the server has handled the detach before this side lets go of the memory.
        XSync(dpy_, False);
        shmdt(shm_info_.shmaddr);
      }
      image_->data = nullptr;  // the pixels are ours, not Xlib's
      XDestroyImage(image_);
    }
    if (mask_image_) {
      mask_image_->data = nullptr;
      XDestroyImage(mask_image_);
    }
    if (mask_gc_) XFreeGC(dpy_, mask_gc_);
    if (mask_) XFreePixmap(dpy_, mask_);
    if (gc_) XFreeGC(dpy_, gc_);
    if (window_) XDestroyWindow(dpy_, window_);
    if (colormap_) XFreeColormap(dpy_, colormap_);
    XFlush(dpy_);
  }

  // False when any part could not be made; the destructor frees the rest.
  bool make(unsigned long owner) {
    // An early return leaves this trap to its destructor; only the way to the end asks for its
    // result.
    ErrorTrap trap(gd_);
    const std::uint32_t n = size();
    int screen = DefaultScreen(dpy_);
    XVisualInfo info{};
    Visual* visual = DefaultVisual(dpy_, screen);
    int depth = DefaultDepth(dpy_, screen);
    Colormap colormap = DefaultColormap(dpy_, screen);
    // The default colormap belongs to the default visual, so the 32-bit one needs its own. Only
    // that one is kept in colormap_, so the destructor never frees the screen's default.
    if (XMatchVisualInfo(dpy_, screen, 32, TrueColor, &info)) {
      visual = info.visual;
      depth = 32;
      colormap = colormap_ = XCreateColormap(dpy_, DefaultRootWindow(dpy_), visual, AllocNone);
    }
    // Without a compositor the alpha shows as black: cut the window instead.
    shaped_ = depth != 32 || !composited(dpy_);
    window_ =
        make_popup(dpy_, visual, depth, colormap, n, n, owner, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // A GC works only with drawables of the depth it was made for, so it is made from the window
    // and not from the root.
    gc_ = XCreateGC(dpy_, window_, 0, nullptr);
    if (!make_image(visual, depth)) return false;
    if (shaped_) {
      mask_ = XCreatePixmap(dpy_, window_, n, n, 1);
      mask_gc_ = XCreateGC(dpy_, mask_, 0, nullptr);
      // A set bit of the bitmap is the foreground: inside the shape.
      XSetForeground(dpy_, mask_gc_, 1);
      XSetBackground(dpy_, mask_gc_, 0);
      // Rows are padded to whole bytes: a size of 20 gives a stride of 3 and 60 bytes in all.
      mask_bits_.assign(std::size_t{mask_stride()} * n, 0);
      mask_image_ =
          XCreateImage(dpy_, visual, 1, XYBitmap, 0, reinterpret_cast<char*>(mask_bits_.data()), n,
                       n, 8, static_cast<int>(mask_stride()));
      if (!mask_image_) return false;
      // Both orders must match put_shape, which stores the leftmost pixel of eight in the lowest
      // bit.
      mask_image_->byte_order = LSBFirst;
      mask_image_->bitmap_bit_order = LSBFirst;
      // The window stays empty until a frame gives it lit pixels.
      XShapeCombineRectangles(dpy_, window_, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    // Here make learns whether the server accepted the window, the pixmap and the rest; the calls
    // above return ids without waiting.
    if (!trap.ok()) return false;
    // Started last, so a window that failed never ticks.
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, period_ms_, &X11Spark::tick, this, nullptr);
    return true;
  }

  std::uint32_t* pixels() override { return pixels_; }

  bool present(std::int32_t x, std::int32_t y) override {
    ErrorTrap trap(gd_);
    const std::uint32_t n = size();
    // The picture is drawn only inside the shape, so the shape comes first.
    if (shaped_) put_shape();
    // Moved before it is mapped, so that it first appears in the right place. A frame at an
    // unchanged position skips the move.
    if (!mapped_ || x != x_ || y != y_) XMoveWindow(dpy_, window_, x, y);
    if (!mapped_) XMapRaised(dpy_, window_);
    if (shm_)
      XShmPutImage(dpy_, window_, gc_, image_, 0, 0, 0, 0, n, n, False);
    else
      XPutImage(dpy_, window_, gc_, image_, 0, 0, 0, 0, n, n);
    // The pop waits for the server, so the shared pixels are free again.
    if (!trap.ok()) return false;
    // Recorded only after success: when the first frame fails, the next one moves and maps the
    // window again.
    mapped_ = true;
    x_ = x;
    y_ = y;
    return true;
  }

 private:
  static gboolean tick(gpointer self) {
    // The copy keeps the callable alive if it destroys this object while running; self is not
    // touched after the call.
    auto watchdog = static_cast<X11Spark*>(self)->watchdog_;  // the call may end this window
    watchdog();
    return G_SOURCE_CONTINUE;
  }

  // Bytes per mask row, rounded up: 16 pixels take 2, 17 take 3.
  std::uint32_t mask_stride() const { return (size() + 7) / 8; }

  // Leaves image_ and pixels_ on the same memory, shared if possible, otherwise own_pixels_. A
  // failure on the shared path is undone and falls through to the plain image.
  bool make_image(Visual* visual, int depth) {
    const std::uint32_t n = size();
    const std::size_t bytes = std::size_t{n} * n * 4;
    if (XShmQueryExtension(dpy_)) {
      XImage* img = XShmCreateImage(dpy_, visual, depth, ZPixmap, nullptr, &shm_info_, n, n);
      // Callers and put_shape treat the pixels as n words a row without gaps. For a size of 64 a
      // row must be 256 bytes; any other layout takes the plain path.
      if (img && img->bits_per_pixel == 32 && std::size_t(img->bytes_per_line) == n * 4u) {
        shm_info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* at = shm_info_.shmid >= 0 ? shmat(shm_info_.shmid, nullptr, 0) : (void*)-1;
        if (at != (void*)-1) {
          shm_info_.shmaddr = img->data = static_cast<char*>(at);
          shm_info_.readOnly = False;
          // A trap of its own: a refused attach then leads to the fallback instead of failing the
          // whole make.
          ErrorTrap attach(gd_);
          XShmAttach(dpy_, &shm_info_);
          bool attached = attach.ok();
          // Removed right after the attach attempt, whatever its outcome, so the segment cannot
          // outlive the processes using it.
          shmctl(shm_info_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
          if (attached) {
            image_ = img;
            shm_ = true;
            pixels_ = reinterpret_cast<std::uint32_t*>(at);
            return true;
          }
          shmdt(at);
        } else if (shm_info_.shmid >= 0) {
          shmctl(shm_info_.shmid, IPC_RMID, nullptr);
        }
      }
      if (img) {
        // XDestroyImage would free the data pointer, which here may point at memory already
        // detached.
        img->data = nullptr;
        XDestroyImage(img);
      }
    }
    // A remote server, or none offered: the pixels go over the wire.
    own_pixels_.assign(std::size_t{n} * n, 0);
    pixels_ = own_pixels_.data();
    image_ = XCreateImage(dpy_, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(pixels_), n, n,
                          32, static_cast<int>(n * 4));
    if (!image_) return false;
    image_->byte_order = LSBFirst;  // the pixels are little-endian words
    return true;
  }

  // Builds a one-bit mask from the alpha bytes and makes it the window's outline.
  void put_shape() {
    const std::uint32_t n = size();
    const std::uint32_t stride = mask_stride();
    for (std::uint32_t row = 0; row < n; ++row) {
      const std::uint32_t* src = pixels_ + std::size_t{row} * n;
      unsigned char* dst = mask_bits_.data() + std::size_t{row} * stride;
      std::uint32_t col = 0;
      for (; col + 8 <= n; col += 8) {
        unsigned bits = 0;
        // Anything above 0xFFFFFF has a nonzero top byte: 0x01000000 is inside, 0x00FFFFFF
        // outside. With only pixels 0 and 3 lit the byte becomes 1 + 8 = 9.
        for (unsigned k = 0; k < 8; ++k) bits |= unsigned(src[col + k] > 0xFFFFFFu) << k;
        dst[col >> 3] = static_cast<unsigned char>(bits);
      }
      // The last partial byte: at a size of 20 the loop above stops at column 16, and the
      // remaining 4 pixels fill the low bits while the high ones stay 0.
      if (col < n) {
        unsigned bits = 0;
        for (unsigned k = 0; col + k < n; ++k) bits |= unsigned(src[col + k] > 0xFFFFFFu) << k;
        dst[col >> 3] = static_cast<unsigned char>(bits);
      }
    }
    XPutImage(dpy_, mask_, mask_gc_, mask_image_, 0, 0, 0, 0, n, n);
    XShapeCombineMask(dpy_, window_, ShapeBounding, 0, 0, mask_, ShapeSet);
  }

  GdkDisplay* gd_;
  Display* dpy_;
  std::function<void()> watchdog_;
  guint period_ms_ = 400;
  guint timer_ = 0;
  Window window_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  // Has to live as long as the server is attached, since the shared image and the detach both
  // refer to it.
  XShmSegmentInfo shm_info_{};
  bool shm_ = false;
  std::uint32_t* pixels_ = nullptr;
  std::vector<std::uint32_t> own_pixels_;
  bool shaped_ = false;
  Pixmap mask_ = 0;
  GC mask_gc_ = nullptr;
  XImage* mask_image_ = nullptr;
  std::vector<unsigned char> mask_bits_;
  bool mapped_ = false;
  std::int32_t x_ = 0, y_ = 0;
};

// Keeps at most one hint, while each spark window is handed to the caller. Owners are looked up
// afresh every time, so a window that has since gone is noticed.
class X11Popups : public OrbPopups {
 public:
  X11Popups(GdkDisplay* gd, OwnerLookup lookup)
      : gd_(gd), dpy_(gdk_x11_display_get_xdisplay(gd)), lookup_(std::move(lookup)) {}
  ~X11Popups() override {
    spark.reset();
    hide_hint();
  }

  bool window_visible(std::string_view label) override {
    auto w = lookup_(label);
    return w && w->visible;
  }
  std::optional<ScreenRect> window_bounds(std::string_view label) override {
    auto w = lookup_(label);
    if (!w) return std::nullopt;
    return w->bounds;
  }

  std::unique_ptr<SparkWindow> make_spark(std::string_view owner, std::uint32_t size,
                                          std::chrono::milliseconds period,
                                          std::function<void()> watchdog) override {
    auto w = lookup_(owner);
    auto made =
        std::make_unique<X11Spark>(gd_, std::string(owner), size, period, std::move(watchdog));
    // Without a known owner the popup simply has no transient parent. On failure the half-made
    // window is destroyed with the pointer.
    if (!made->make(w ? w->xid : 0)) return nullptr;
    return made;
  }

  bool show_hint(std::string_view owner, const std::string& text, std::int32_t x, std::int32_t y,
                 std::int32_t max_width) override {
    hide_hint();
    auto w = lookup_(owner);
    // Everything scales from a width of 210: a max_width of 420 gives a scale of 2, a padding of
    // 12, a font size of 24 pixels and 396 for the text.
    const double scale = std::max(max_width, 1) / 210.0;
    const int pad = std::max(1, static_cast<int>(std::lround(6 * scale)));
    const int text_width = std::max(1, max_width - 2 * pad);

    // Measured first, on a scratch surface, to size the window to the text.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    PangoLayout* layout = pango_cairo_create_layout(measure);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size counts in device units, so the font follows the scale above and not the
    // screen's DPI.
    pango_font_description_set_absolute_size(font, 12 * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, text_width * PANGO_SCALE);
    // Breaks inside a word too when it is wider than the line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // A short text gets a window narrower than max_width.
    const int width = std::min(max_width, logical.width + 2 * pad);
    const int height = logical.height + 2 * pad;

    ErrorTrap trap(gd_);
    int screen = DefaultScreen(dpy_);
    Visual* visual = DefaultVisual(dpy_, screen);
    Window window =
        make_popup(dpy_, visual, DefaultDepth(dpy_, screen), DefaultColormap(dpy_, screen), width,
                   height, w ? w->xid : 0, "_NET_WM_WINDOW_TYPE_TOOLTIP");
    Pixmap picture = XCreatePixmap(dpy_, window, width, height,
                                   static_cast<unsigned>(DefaultDepth(dpy_, screen)));
    cairo_surface_t* surface = cairo_xlib_surface_create(dpy_, picture, visual, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0x8a / 255.0, 0x86 / 255.0, 0x7a / 255.0);
    cairo_paint(cr);
    // Filled one pixel in from each side, so the colour painted before remains as a border.
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_set_source_rgb(cr, 1.0, 0xfe / 255.0, 0xf5 / 255.0);
    cairo_fill(cr);
    cairo_move_to(cr, pad - logical.x, pad - logical.y);
    cairo_set_source_rgb(cr, 0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0);
    // The layout was made for the scratch context and has to be fitted to this one before it is
    // shown.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
    // Cairo's drawing must have reached the pixmap before it becomes the background and its id is
    // freed.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);

    // The server keeps the picture as the background and repaints it itself.
    XSetWindowBackgroundPixmap(dpy_, window, picture);
    XFreePixmap(dpy_, picture);
    XMoveWindow(dpy_, window, x, y);
    XMapRaised(dpy_, window);
    if (!trap.ok()) {
      // The first trap is already popped, and the window may not exist at all, so destroying it
      // can raise an error of its own.
      ErrorTrap cleanup(gd_);
      XDestroyWindow(dpy_, window);
      return false;
    }
    // Set only once the server has accepted everything, so hide_hint never meets a failed window.
    hint_ = window;
    return true;
  }

  void hide_hint() override {
    if (!hint_) return;
    ErrorTrap trap(gd_);
    XDestroyWindow(dpy_, std::exchange(hint_, 0));
    // Synced, not just flushed: once this returns the hint is gone for every
    // other client too, as a shown one is once shown.
    XSync(dpy_, False);
  }

 private:
  GdkDisplay* gd_;
  Display* dpy_;
  OwnerLookup lookup_;
  Window hint_ = 0;
};

// Off X11: no popups at all.
class NoPopups : public OrbPopups {
 public:
  bool window_visible(std::string_view) override { return false; }
  std::optional<ScreenRect> window_bounds(std::string_view) override { return std::nullopt; }
  std::unique_ptr<SparkWindow> make_spark(std::string_view, std::uint32_t,
                                          std::chrono::milliseconds,
                                          std::function<void()>) override {
    return nullptr;
  }
  bool show_hint(std::string_view, const std::string&, std::int32_t, std::int32_t,
                 std::int32_t) override {
    return false;
  }
  void hide_hint() override {}
};

}  // namespace

std::unique_ptr<OrbPopups> make_x11_popups(OwnerLookup lookup) {
  GdkDisplay* gd = gdk_display_get_default();
  // GDK may run on another backend such as Wayland, where there is no Xlib display to take. The
  // caller gets an object either way, never null.
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return std::make_unique<NoPopups>();
  return std::make_unique<X11Popups>(gd, std::move(lookup));
}

}  // namespace quillstead::platform::gtk
