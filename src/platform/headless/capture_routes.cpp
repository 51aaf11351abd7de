/*
 * Serves the test routes that set and read the fake desktop and run a capture. serve_capture_route
 * checks the path, then parses and validates the body, and only then changes FakeCapture, so a
 * refused request leaves the desktop as it was. Most answers are given before it returns; a
 * capture is run on a worker thread and its answer posted back to the shell's loop.
 */
#include "platform/headless/capture_routes.h"

#include <boost/asio/post.hpp>

#include "platform/bridge_json.h"
#include "platform/headless/route_values.h"
#include "runtime/runtime.h"
#include "text/base64.h"

namespace quillstead::platform::headless {

namespace {

constexpr std::string_view kClipboardPath = "/ipc/test/clipboard";
constexpr std::string_view kForegroundPath = "/ipc/test/foreground";
constexpr std::string_view kScreenPath = "/ipc/test/screen";
constexpr std::string_view kCapturePath = "/ipc/test/capture";

// Nullopt means malformed, while null is a valid empty window. A missing key counts as an empty
// string, but a key of another type is refused.
std::optional<DesktopWindow> read_window(const Json& v) {
  if (v.is_null()) return DesktopWindow{};
  if (!v.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    // Tested first because indexing a const object by a missing key is undefined in this JSON
    // library.
    if (!v.contains(key)) return std::string();
    if (!v[key].is_string()) return std::nullopt;
    return v[key].get<std::string>();
  };
  auto exe = text("exe");
  auto title = text("title");
  if (!exe || !title) return std::nullopt;
  // The program's own executable stands for a window of this process.
  DesktopWindow own = own_window(*title);
  // An empty exe never counts as this program, even if its own path could not be read. A match
  // carries this process's id, any other window 0.
  if (!exe->empty() && *exe == own.exe_path) return own;
  return DesktopWindow{0, *exe, *title};
}

// The process id stays out of the answer.
OrderedJson window_json(const DesktopWindow& w) {
  return OrderedJson{{"exe", w.exe_path}, {"title", w.title}};
}

std::optional<Region> read_region(const Json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::uint32_t n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    // Checked at 64 bits before narrowing: 4294967295 passes, while 4294967296, -1 and 1.5 are
    // refused.
    if (!v[i].is_number_unsigned() || v[i].get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    n[i] = v[i].get<std::uint32_t>();
  }
  return Region{n[0], n[1], n[2], n[3]};
}

}  // namespace

bool is_capture_route(std::string_view path) {
  return path == kClipboardPath || path == kForegroundPath || path == kScreenPath ||
         path == kCapturePath;
}

// After true the answer goes through done, for a capture possibly after the return; after false
// done has not been touched.
bool serve_capture_route(HeadlessShell& shell, bool post, const std::string& path,
                         const std::string& body, RouteDone done) {
  if (!is_capture_route(path)) return false;
  FakeCapture* fake = shell.fake_capture();
  // Handled before the test for a fake desktop, so a capture can also be run on a real one.
  if (path == kCapturePath) {
    Json v = parse_bridge_json(body);
    if (!post || !v.is_object() || !v.contains("kind") || !v["kind"].is_string()) {
      done(400, route_failure("expected {\"kind\": \"clipboard\" or \"screen\"}"));
      return true;
    }
    // Taken before the work is queued; without it the shell is stopping and no capture starts.
    auto hold = shell.hold_task();
    if (!hold) {
      done(503, route_failure("stopping"));
      return true;
    }
    // A capture blocks while the author selects, so it runs off the loop.
    runtime::shared().spawn_blocking([&shell, kind = v["kind"].get<std::string>(),
                                      done = std::move(done), hold = std::move(hold)]() mutable {
      // On the worker thread. The answer is posted to shell.io() because done belongs to the loop,
      // and hold lives in this closure until after that post.
      auto notice = shell.capture().run_capture_task(kind);
      std::string answer = notice ? bridge_json(*notice) : std::string("null");
      boost::asio::post(
          shell.io(), [done = std::move(done), answer = std::move(answer)] { done(200, answer); });
    });
    return true;
  }
  if (!fake) {
    done(409, route_failure("the shell has a real desktop"));
    return true;
  }
  // Only the clipboard can be read back; for the other paths a request that is not a POST ends in
  // the 400 below.
  if (path == kClipboardPath && !post) {
    OrderedJson targets = OrderedJson::object();
    for (auto& [name, bytes] : fake->clipboard_targets())
      targets[name] = text::encode_base64(bytes);
    done(200, bridge_json(OrderedJson{{"targets", std::move(targets)},
                                      {"owner", window_json(fake->clipboard_owner())}}));
    return true;
  }
  Json v = parse_bridge_json(body);
  if (!post || !v.is_object()) {
    done(400, route_failure("expected a JSON object"));
    return true;
  }
  if (path == kClipboardPath) {
    // Collected in full before set_clipboard, so one bad entry drops the whole request. Missing
    // targets empty the clipboard.
    std::vector<ClipboardTarget> targets;
    Json given = v.value("targets", Json::object());
    if (!given.is_object()) {
      done(400, route_failure("targets: expected {name: Base64}"));
      return true;
    }
    for (auto& [name, data] : given.items()) {
      auto bytes = data.is_string() ? text::decode_base64(data.get<std::string>()) : std::nullopt;
      if (!bytes) {
        done(400, route_failure("targets." + name + ": expected Base64"));
        return true;
      }
      targets.emplace_back(name, std::move(*bytes));
    }
    // A missing owner reads as null and so becomes an empty window.
    auto owner = read_window(v.value("owner", Json()));
    if (!owner) {
      done(400, route_failure("owner: expected {\"exe\", \"title\"}"));
      return true;
    }
    fake->set_clipboard(std::move(targets), std::move(*owner));
  } else if (path == kForegroundPath) {
    auto window = read_window(v);
    if (!window) {
      done(400, route_failure("expected {\"exe\", \"title\"}"));
      return true;
    }
    fake->set_foreground(std::move(*window));
  } else {
    std::optional<Screenshot> shot;
    Json png = v.value("png", Json());
    if (!png.is_null()) {
      auto bytes = png.is_string() ? text::decode_base64(png.get<std::string>()) : std::nullopt;
      if (bytes) shot = decode_png_screen(*bytes);
      if (!shot) {
        done(400, route_failure("png: expected the Base64 of a PNG file"));
        return true;
      }
    }
    // A missing select means the same as null, a cancelled selection. Picture and rectangle are
    // replaced together, so leaving out either one clears its earlier value.
    Json select = v.value("select", Json());
    auto region = select.is_null() ? std::optional<Region>() : read_region(select);
    if (!select.is_null() && !region) {
      done(400, route_failure("select: expected [x, y, w, h] or null"));
      return true;
    }
    fake->set_screen(std::move(shot), region);
  }
  done(200, R"({"ok":true})");
  return true;
}

}  // namespace quillstead::platform::headless
