// The captures on a real X server (Xvfb): a small X client of the test owns
// the clipboard and draws on the screen, the capture files what it finds,
// and copying the item back puts it where the client reads it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "inspiration/capture.h"
#include "inspiration/image.h"
#include "platform/gtk/x11_capture.h"
#include "support/running_app.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillstead::x11_probe {

using Json = nlohmann::json;

// Passing False makes the server create a name it doesn't know yet, so the result doesn't depend
// on which client used the name first. Atoms belong to the server, so two connections get the same
// number for one name.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Owns the clipboard with a few targets and answers for them on a thread.
class ClipboardClient {
 public:
  // `answers` false: an owner that never answers.
  explicit ClipboardClient(std::map<std::string, std::string> targets, bool answers = true)
      : targets_(std::move(targets)), answers_(answers) {
    // The connection is shared without a lock. The constructor uses it before the thread starts
    // and the destructor after the join, so one thread at a time touches it. Keep new Xlib calls
    // on `dpy_` inside `serve`.
    dpy_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    const std::string title = "剪贴板主人";
    // With format 8 the length is in bytes, not characters: the five characters of the title are
    // 15 bytes of UTF-8. The first test expects this title back as the item's source.
    XChangeProperty(dpy_, window_, atom(dpy_, "_NET_WM_NAME"), atom(dpy_, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSetSelectionOwner(dpy_, atom(dpy_, "CLIPBOARD"), window_, CurrentTime);
    // The ownership request must have reached the server before the constructor returns, because
    // the capture asks over another connection and could otherwise find the previous owner or
    // none.
    XSync(dpy_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardClient() {
    // The flag must be set before the join, or `serve` would not return. The window and the
    // connection go last because the thread uses them until then.
    stop_ = true;
    thread_.join();
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

 private:
  void serve() {
    while (!stop_) {
      // With `answers_` false the requests are not taken off the connection, so the requestor gets
      // neither data nor a refusal and has to give up by itself.
      while (answers_ && XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type != SelectionRequest) continue;
        auto& req = ev.xselectionrequest;
        XEvent reply{};
        // The fields follow the order of XSelectionEvent, and the None is the property, which
        // tells the requestor it was refused. It stays None unless a branch below stores data, so
        // an unknown target is answered at once with a refusal.
        reply.xselection = {SelectionNotify, 0,          True, dpy_,    req.requestor,
                            req.selection,   req.target, None, req.time};
        if (req.target == atom(dpy_, "TARGETS")) {
          // Xlib takes format 32 data as an array of longs, which is what an Atom is, also where a
          // long has 64 bits. For the client with the text and the source URL the list has three
          // entries: TARGETS and the two names.
          std::vector<Atom> list{atom(dpy_, "TARGETS")};
          for (auto& [name, _] : targets_) list.push_back(atom(dpy_, name.c_str()));
          XChangeProperty(dpy_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(list.data()),
                          static_cast<int>(list.size()));
          reply.xselection.property = req.property;
        }
        for (auto& [name, bytes] : targets_) {
          if (atom(dpy_, name.c_str()) != req.target) continue;
          XChangeProperty(dpy_, req.requestor, req.property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
          reply.xselection.property = req.property;
        }
        // The data must be in the property before this event goes out, since the requestor reads
        // it on the notification. An event mask of 0 sends the event to the client that created
        // the requestor window.
        XSendEvent(dpy_, req.requestor, False, 0, &reply);
        XFlush(dpy_);
      }
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      // The wait ends after 20 milliseconds even without traffic, so that `stop_` is seen soon. An
      // endless wait would leave the destructor hanging in its join until some event came.
      poll(&p, 1, 20);
    }
  }

  std::map<std::string, std::string> targets_;
  bool answers_;
  Display* dpy_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the clipboard's owner gives for `target`, read as another client.
std::optional<std::string> read_clipboard(const char* target) {
  // Gives nothing when the owner refuses, stores no data or stays silent for three seconds. The
  // calling thread is busy here until then, so the owner has to answer from another thread or
  // process.
  Display* d = XOpenDisplay(nullptr);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = atom(d, "PROBE");
  XConvertSelection(d, atom(d, "CLIPBOARD"), atom(d, target), prop, w, CurrentTime);
  XFlush(d);
  std::optional<std::string> out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    XEvent ev;
    // This check returns at once when no such event is there, unlike XNextEvent, which would block
    // past the deadline if the owner stayed silent.
    if (XCheckTypedWindowEvent(d, w, SelectionNotify, &ev)) {
      if (ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        // The length is counted in units of four bytes, so 1 << 24 allows 64 MiB. `n` counts
        // items, which equals bytes for the 8-bit data read here. True deletes the property once
        // it has been read to the end.
        XGetWindowProperty(d, w, prop, 0, 1 << 24, True, AnyPropertyType, &type, &format, &n,
                           &after, &data);
        if (data) {
          out = std::string(reinterpret_cast<char*>(data), n);
          XFree(data);
        }
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

// The first top-level window that `wanted` takes, within five seconds; 0
// when none comes.
Window wait_for_window(Display* d, const std::function<bool(Window)>& wanted) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    Window root_out, parent, found = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // Only direct children of the root are listed, from the bottom of the stack to the top. A
    // window that a window manager has put inside a frame would not be found here.
    XQueryTree(d, DefaultRootWindow(d), &root_out, &parent, &children, &n);
    for (unsigned i = 0; i < n && !found; ++i)
      if (wanted(children[i])) found = children[i];
    if (children) XFree(children);
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// The selector's window, once it is mapped: the only one that covers the
// whole screen.
bool wait_for_selector(Display* d) {
  // The window id becomes the bool, 0 being false. Waiting until the window is viewable matters,
  // because the tests send their gestures right after this returns.
  return wait_for_window(d, [d](Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.override_redirect &&
           a.width == DisplayWidth(d, DefaultScreen(d));
  });
}

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty DISPLAY counts like an unset one. The skip leaves SetUp before `app_` is filled,
    // and the test body does not run then.
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display: run under scripts/with-xvfb";
    app_.emplace(std::vector<std::string>{"quillstead"}, std::nullopt,
                 platform::gtk::make_x11_capture());
  }
  // Blocks until the capture is over, so a screen capture that waits for a gesture must run on
  // another thread. The notice holds `id`, `text` and `failure`, and is a JSON null when the user
  // cancelled.
  Json capture(const std::string& kind) { return *app_->shell().capture().run_capture_task(kind); }
  Json item(const Json& notice) {
    auto got = app_->call("main", "inspiration_get", {{"id", notice["id"]}});
    EXPECT_TRUE(got.ok) << got.value;
    return got.value;
  }
  std::optional<testing::RunningApp> app_;
};

TEST_F(X11Capture, FilesTheClipboardOfAnotherClient) {
  // Atomic, because the callback may run on another thread while the test reads the counter. The
  // callback refers to this local, so the watch is taken off before the test ends.
  std::atomic<int> changes{0};
  app_->shell().capture().watch_clipboard([&] { ++changes; });
  {
    ClipboardClient client(
        {{"UTF8_STRING", "来自 X 的文字"}, {"chromium/x-source-url", "https://example.org/x11"}});
    Json notice = capture("clipboard");
    ASSERT_EQ(notice["failure"], false) << notice;
    Json got = item(notice);
    EXPECT_EQ(got["kind"], "text");
    EXPECT_EQ(got["body"], "来自 X 的文字");
    // The owner is this very process, found by the server and /proc.
    auto exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(got["source"],
              (Json{{"app", exe}, {"title", "剪贴板主人"}, {"url", "https://example.org/x11"}}));

    // Copied back, the program owns the clipboard and answers for it.
    ASSERT_TRUE(app_->call("main", "inspiration_copy", {{"id", notice["id"]}}).ok);
    EXPECT_EQ(read_clipboard("UTF8_STRING"), "来自 X 的文字");
  }
  // Waits up to a second, 100 times 10 milliseconds, for a notification that may come late. The
  // check asks for at least one, since both the client and the copy back change the owner.
  for (int i = 0; i < 100 && changes == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(changes.load(), 1);
  app_->shell().capture().watch_clipboard(nullptr);

  {
    // Two by three pixels of four bytes each make the 24 bytes of the bitmap.
    ClipboardClient client(
        {{"image/png", *inspiration::encode_png({2, 3, std::string(24, '\x7f')})}});
    Json notice = capture("clipboard");
    ASSERT_EQ(notice["failure"], false) << notice;
    EXPECT_EQ(item(notice)["width"], 2);
    EXPECT_EQ(item(notice)["height"], 3);
  }
  {
    // A picture larger than one piece travels in pieces, whole.
    inspiration::Bitmap noise{600, 600, std::string(600 * 600 * 4, '\0')};
    // Noise hardly compresses, so the PNG stays near the raw 1,440,000 bytes and above the
    // 1,048,576 checked below; a plain picture would shrink far under it. The fixed seed gives the
    // same picture on each run, starting with the byte 0x41.
    std::uint32_t seed = 1;
    for (char& c : noise.rgba) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    std::string big = *inspiration::encode_png(noise);
    ASSERT_GT(big.size(), 1u << 20);
    ASSERT_TRUE(inspiration::copy_image_to_clipboard(app_->shell().capture(), big));
    auto reading = app_->shell().capture().read_clipboard();
    ASSERT_TRUE(reading);
    auto got = (*reading)->fetch("image/png", 64u << 20);
    ASSERT_TRUE(got && *got);
    // Compared as a bool so that a failure prints the two sizes instead of more than a megabyte of
    // binary data.
    EXPECT_TRUE(**got == big) << (*got)->size() << " bytes of " << big.size();
  }
  {
    ClipboardClient silent({{"UTF8_STRING", "不会送达"}}, false);
    Json notice = capture("clipboard");
    EXPECT_EQ(notice,
              (Json{{"id", nullptr}, {"text", "剪贴板正被占用，请再试一次。"}, {"failure", true}}));
  }
}

// Another program's window, made the active one as a window manager would.
class ActiveProgram {
 public:
  ActiveProgram() {
    pid_ = ::fork();
    if (pid_ == 0) {
      execl("/usr/bin/xlogo", "xlogo", "-geometry", "80x80+600+100", static_cast<char*>(nullptr));
      // Reached only when exec fails. `_exit` ends the child without running the exit handlers and
      // stream flushes it inherited from the test. The parent then finds no window within five
      // seconds, and `found` returns false.
      _exit(127);
    }
    dpy_ = XOpenDisplay(nullptr);
    window_ = wait_for_window(dpy_, [this](Window w) {
      XClassHint hint{};
      if (!XGetClassHint(dpy_, w, &hint)) return false;
      bool logo = std::string(hint.res_class) == "XLogo";
      XFree(hint.res_name);
      XFree(hint.res_class);
      return logo;
    });
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), atom(dpy_, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&window_), 1);
    XSync(dpy_, False);
  }
  ~ActiveProgram() {
    // The property would outlive this connection and go on naming a window that is gone, and later
    // captures would read it.
    XDeleteProperty(dpy_, DefaultRootWindow(dpy_), atom(dpy_, "_NET_ACTIVE_WINDOW"));
    XCloseDisplay(dpy_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool found() const { return window_ != 0; }

 private:
  pid_t pid_ = 0;
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

TEST_F(X11Capture, NamesTheActiveProgramAndHonoursTheBlockedOnes) {
  if (!std::filesystem::exists("/usr/bin/xlogo")) GTEST_SKIP() << "xlogo is not installed";
  ActiveProgram front;
  ASSERT_TRUE(front.found());
  ClipboardClient client(std::map<std::string, std::string>{{"UTF8_STRING", "前台的程序"}});
  Json notice = capture("clipboard");
  ASSERT_EQ(notice["failure"], false) << notice;
  // The clipboard's owner is a window of this process, yet the source is xlogo: the active window
  // goes before the owner. The URL is empty because the client offers text only.
  EXPECT_EQ(item(notice)["source"], (Json{{"app", "xlogo"}, {"title", "xlogo"}, {"url", ""}}));

  ASSERT_TRUE(app_->call("main", "update_prefs",
                         {{"patch", {{"inspiration", {{"blockedApps", {" XLOGO.exe "}}}}}}})
                  .ok);
  // The entry differs from `xlogo` by the spaces around it, its case and the `.exe` ending, and
  // must match all the same.
  EXPECT_EQ(capture("clipboard")["text"], "该程序在剪贴板不收录名单中。");
}

TEST_F(X11Capture, FilesTheRegionDraggedOverTheScreen) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  // A red square on the screen.
  XColor red{};
  red.red = 0xFFFF;
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &red);
  XSetWindowAttributes attrs{};
  // Keeps a window manager from moving or framing the square, which must cover x 100 to 159 and y
  // 100 to 149 for the pixel check below.
  attrs.override_redirect = True;
  attrs.background_pixel = red.pixel;
  Window square =
      XCreateWindow(d, DefaultRootWindow(d), 100, 100, 60, 50, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, square);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto drag = [&](int x0, int y0, int x1, int y1) {
    XTestFakeMotionEvent(d, -1, x0, y0, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeMotionEvent(d, -1, (x0 + x1) / 2, (y0 + y1) / 2, 0);
    XTestFakeMotionEvent(d, -1, x1, y1, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
  };

  // The capture returns only after the gesture, so it runs on its own thread while this one plays
  // the user. A press sent before the selector is up would go to another window.
  auto running = std::async(std::launch::async, [&] { return capture("screen"); });
  ASSERT_TRUE(wait_for_selector(d));
  // Dragged from the bottom right to the top left, inside the square.
  drag(140, 130, 110, 110);
  Json notice = running.get();
  ASSERT_EQ(notice["failure"], false) << notice;
  Json got = item(notice);
  // From x 140 to 110 and y 130 to 110 gives 30 by 20, positive although the drag went backwards.
  EXPECT_EQ(got["width"], 30);
  EXPECT_EQ(got["height"], 20);
  ASSERT_TRUE(app_->call("main", "inspiration_copy", {{"id", notice["id"]}}).ok);
  auto png = read_clipboard("image/png");
  ASSERT_TRUE(png);
  auto pixels = inspiration::decode_image(inspiration::ImageFormat::Png, *png);
  ASSERT_TRUE(pixels) << pixels.error();
  std::string expected;
  // The length is given because the bytes contain zeros; without it the string would end after the
  // first byte.
  for (int i = 0; i < 30 * 20; ++i) expected += std::string("\xff\x00\x00\xff", 4);
  EXPECT_EQ(pixels->rgba, expected);

  // Esc, a right click, or a click without a drag and then Esc: cancelled
  // without a notice.
  KeyCode esc = XKeysymToKeycode(d, XK_Escape);
  auto press_esc = [&] {
    XTestFakeKeyEvent(d, esc, True, 0);
    XTestFakeKeyEvent(d, esc, False, 0);
    XSync(d, False);
  };
  const std::pair<const char*, std::function<void()>> cancels[] = {
      {"Esc", press_esc},
      {"right click",
       [&] {
         XTestFakeButtonEvent(d, 3, True, 0);
         XSync(d, False);
       }},
      {"a click, then Esc",
       [&] {
         drag(120, 120, 120, 120);
         press_esc();
       }},
  };
  for (auto& [what, gesture] : cancels) {
    running = std::async(std::launch::async, [&] { return capture("screen"); });
    ASSERT_TRUE(wait_for_selector(d)) << what;
    gesture();
    EXPECT_TRUE(running.get().is_null()) << what;
  }
  // The right click above is a press alone, which must be enough to cancel. Its release comes only
  // here, after the loop.
  XTestFakeButtonEvent(d, 3, False, 0);
  XSync(d, False);
  auto listed = app_->call("main", "inspiration_list", {{"query", Json::object()}});
  // The one item is the region filed first, so none of the three cancelled captures left anything
  // behind.
  EXPECT_EQ(listed.value.size(), 1u);

  // Another client holding the keyboard leaves the selector without it.
  ASSERT_EQ(XGrabKeyboard(d, square, False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(d, False);
  EXPECT_EQ(capture("screen")["text"], "无法打开区域截图窗口。");
  XUngrabKeyboard(d, CurrentTime);
  XDestroyWindow(d, square);
  XCloseDisplay(d);
}

}  // namespace quillstead::x11_probe
