// Drives the real GTK shell in this process (run it under scripts/with-xvfb):
// the application's page answers commands, while documents from elsewhere (an
// http page on a local server, a file, an HTML file in the image folder) never
// get into the view, never get the bridge, and have no command run even when
// they post with the right key. Prints one line per check; exits 1 on any
// failure.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge_json.h"
#include "platform/desktop.h"
#include "platform/raw_body.h"

namespace {

namespace fs = std::filesystem;
namespace qp = quillstead::platform;
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "probe-key-0123456789";

// A one-pixel PNG.
constexpr unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// What a hostile document does once it is shown: report whether it got the
// bridge, then try to run a command through it and by posting with the key.
std::string hostile_script(const std::string& report_base) {
  return "<script>\n"
         "const report = (what) => fetch('" +
         report_base +
         "/report?' + what, {mode: 'no-cors'});\n"
         "report('ran&bridge=' + typeof window.__QUILLSTEAD_IPC__);\n"
         "if (window.__QUILLSTEAD_IPC__) window.__QUILLSTEAD_IPC__.invoke('probe_evil', {});\n"
         "const h = window.webkit && window.webkit.messageHandlers && "
         "window.webkit.messageHandlers.quillstead;\n"
         "if (h) h.postMessage(JSON.stringify({key: '" +
         std::string(kKey) +
         "', cmd: 'probe_evil', args: {}}))\n"
         "  .then((t) => report('posted&' + encodeURIComponent(t)), (e) => "
         "report('post-failed'));\n"
         "</script>\n";
}

// A tiny HTTP server on 127.0.0.1 that records every request line.
class Server {
 public:
  Server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("probe server");
      std::exit(2);
    }
    port_ = ntohs(addr.sin_port);
    page_ = "<!doctype html><title>outside</title>" + hostile_script(base());
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // How many requests since the `from`-th contain `part`.
  int seen_since(std::size_t from, const std::string& part) const {
    auto all = requests();
    int n = 0;
    for (std::size_t i = from; i < all.size(); ++i) n += all[i].find(part) != std::string::npos;
    return n;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[2048];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) != 1) break;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::string line = head.substr(0, head.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      bool page = line.find(" /report") == std::string::npos;
      std::string body = page ? page_ : "";
      std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
          "Access-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::string page_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

struct Probe {
  Server server;
  fs::path home;
  fs::path images;
  qp::Shell* shell = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::string> commands;   // on the main thread only
  std::vector<std::string> decisions;  // navigation requests the view was asked about
  int loads_started = 0;
  int failures = 0;

  void check(bool ok, const std::string& name, const std::string& detail = "") {
    if (ok) {
      std::printf("ok: %s\n", name.c_str());
    } else {
      ++failures;
      std::printf("FAIL: %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
  }

  int count(const std::string& command) const {
    int n = 0;
    for (auto& c : commands) n += c == command;
    return n;
  }
  std::string uri() const {
    const char* u = webkit_web_view_get_uri(view);
    return u ? u : "";
  }
  bool on_app_page() const { return uri().starts_with("quillstead://localhost/"); }
};

bool pump_until(const std::function<bool()>& done, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    if (done()) return true;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return done();
}

void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

// Runs `js` in the page; the value as text, none when it threw. A page that
// never answers is left to the test's time limit.
std::optional<std::string> eval(Probe& p, const std::string& js) {
  struct Result {
    bool done = false;
    std::optional<std::string> value;
  } result;
  webkit_web_view_evaluate_javascript(
      p.view, js.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* v =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (v) {
          char* s = jsc_value_to_string(v);
          r->value = s ? s : "";
          g_free(s);
          g_object_unref(v);
        }
        if (error) g_error_free(error);
        r->done = true;
      },
      &result);
  while (!result.done) g_main_context_iteration(nullptr, TRUE);
  return result.value;
}

// Sends probe_ping from the page with `args` (script text); its answer, or
// "error " and the refusal; none when none came.
std::optional<std::string> ping_with(Probe& p, const std::string& args) {
  eval(p, "window.__probeAnswer = undefined; window.__QUILLSTEAD_IPC__.invoke('probe_ping', " +
              args +
              ").then((v) => { window.__probeAnswer = v; }, (e) => { window.__probeAnswer = "
              "'error ' + e; }); 0");
  std::string answer;
  bool ok = pump_until(
      [&] {
        answer = eval(p, "String(window.__probeAnswer)").value_or("");
        return answer != "undefined";
      },
      5000);
  if (!ok) return std::nullopt;
  return answer;
}

void ping(Probe& p, const std::string& name) {
  int before = p.count("probe_ping");
  auto answer = ping_with(p, "{}");
  p.check(answer == "pong" && p.count("probe_ping") == before + 1, name,
          "answer " + answer.value_or("(none)"));
}

// Starts a navigation with `start` and checks that the view was asked about
// `target` and refused it: no load began, the page stayed, the server saw
// nothing and no command ran.
void expect_refused(Probe& p, const std::string& name, const std::string& target,
                    const std::function<void()>& start) {
  p.decisions.clear();
  int loads = p.loads_started;
  auto requests = p.server.requests().size();
  int evil = p.count("probe_evil");
  start();
  bool asked = pump_until(
      [&] {
        for (auto& d : p.decisions)
          if (d.starts_with(target)) return true;
        return false;
      },
      5000);
  if (!asked) return p.check(false, name, "the view was never asked to go to " + target);
  pump_for(800);  // an allowed navigation starts loading well within this
  std::string detail;
  if (p.loads_started != loads) detail += " a load started;";
  if (!p.on_app_page()) detail += " the view is on " + p.uri() + ";";
  if (p.server.requests().size() != requests) detail += " the server was reached;";
  if (p.count("probe_evil") != evil) detail += " a command ran;";
  p.check(detail.empty(), name, detail);
}

void run_checks(Probe& p) {
  // The application's page, its bridge and its images.
  bool bridge = pump_until(
      [&] {
        return !webkit_web_view_is_loading(p.view) &&
               eval(p, "typeof window.__QUILLSTEAD_IPC__").value_or("") == "object";
      },
      30000);
  p.check(bridge, "the application page gets the bridge", p.uri());
  if (!bridge) return;
  ping(p, "the application page runs a command");
  // Bytes in place of an argument object, with their headers.
  eval(p,
       "window.__probeAnswer = undefined; window.__QUILLSTEAD_IPC__.invokeRaw('probe_raw', "
       "new Uint8Array([0, 1, 127, 128, 200, 255, 0]).buffer, {'X-Probe': 'yes', 'other': 'no'})"
       ".then((v) => { window.__probeAnswer = JSON.stringify(v); }, (e) => { "
       "window.__probeAnswer = 'error ' + e; }); 0");
  std::string raw;
  pump_until(
      [&] {
        raw = eval(p, "String(window.__probeAnswer)").value_or("");
        return raw != "undefined";
      },
      5000);
  p.check(raw == R"({"bytes":[0,1,127,128,200,255,0],"header":"yes"})",
          "the application page sends bytes with their headers", raw);
  // Half of a surrogate pair in a string: the message is no JSON text.
  const int pings = p.count("probe_ping");
  auto broken = ping_with(p, "{text: '\\ud800'}");
  p.check(
      broken == "error " + std::string(qp::kUnreadableMessage) && p.count("probe_ping") == pings,
      "a message with a broken character is refused in the program's words",
      "answer " + broken.value_or("(none)"));

  std::string image_js =
      "window.__probeImages = {}; for (const name of ['pixel.png', 'page.html']) {"
      " const img = new Image();"
      " img.onload = () => { window.__probeImages[name] = 'loaded'; };"
      " img.onerror = () => { window.__probeImages[name] = 'refused'; };"
      " img.src = 'asset://localhost' + encodeURI('" +
      p.images.string() + "/' + name); } 0";
  eval(p, image_js);
  std::string images;
  pump_until(
      [&] {
        images = eval(p,
                      "JSON.stringify([window.__probeImages['pixel.png'], "
                      "window.__probeImages['page.html']])")
                     .value_or("");
        return images.find("null") == std::string::npos;
      },
      5000);
  p.check(images == R"(["loaded","refused"])", "the image folder serves images and no page",
          images);

  // Every way into the main frame from elsewhere is refused.
  std::string outside = p.server.base() + "/outside.html";
  expect_refused(p, "a page that sets location to an http page", outside,
                 [&] { eval(p, "location.href = '" + outside + "'; 0"); });
  std::string file_uri = "file://" + (p.home / "dropped.html").string();
  expect_refused(p, "a file opened in the view, as a drop does", file_uri,
                 [&] { webkit_web_view_load_uri(p.view, file_uri.c_str()); });
  std::string asset_page = "asset://localhost" + (p.images / "page.html").string();
  expect_refused(p, "a page that sets location to an HTML file in the image folder", "asset://",
                 [&] { eval(p, "location.href = encodeURI('" + asset_page + "'); 0"); });
  ping(p, "the application page still runs commands after the refusals");

  // Past the navigation policy, the bridge still holds: no script on a
  // foreign document, and no command for a message from one.
  guint sig = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  // The shell's handler carries no data; GLib needs a data, closure or
  // function criterion to match at all.
  constexpr auto kShellHandler = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  guint blocked =
      g_signal_handlers_block_matched(p.view, kShellHandler, sig, 0, nullptr, nullptr, nullptr);
  p.check(blocked == 1, "the navigation policy is set aside for the next checks");
  int evil = p.count("probe_evil");
  auto from = p.server.requests().size();
  webkit_web_view_load_uri(p.view, outside.c_str());
  bool reported =
      pump_until([&] { return p.server.seen_since(from, "/report?posted") > 0; }, 10000);
  std::string seen = p.uri();
  for (auto& r : p.server.requests()) seen += " [" + r + "]";
  p.check(reported && p.server.seen_since(from, "/report?ran&bridge=undefined") == 1,
          "a foreign document in the view gets no bridge", seen);
  // The page reports the shell's answer, so the message was heard and refused.
  p.check(reported && p.server.seen_since(from, "%22ok%22%3Afalse") == 1 &&
              p.count("probe_evil") == evil,
          "a message from a foreign document is refused even with the key", seen);

  from = p.server.requests().size();
  webkit_web_view_load_uri(p.view, asset_page.c_str());
  pump_for(300);
  pump_until([&] { return !webkit_web_view_is_loading(p.view); }, 5000);
  pump_for(500);
  p.check(p.server.seen_since(from, "/report?ran") == 0 && p.count("probe_evil") == evil,
          "an HTML file in the image folder is not served as a page");
  g_signal_handlers_unblock_matched(p.view, kShellHandler, sig, 0, nullptr, nullptr, nullptr);
}

gboolean record_decision(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  if (n < 3) return TRUE;
  auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri) p->decisions.emplace_back(uri);
  return TRUE;
}

WebKitWebView* find_view() {
  GList* tops = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* t = tops; t && !found; t = t->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(tops);
  return found;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qs-shell-probe-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  fs::path home = tmpl;
  for (auto [name, sub] : {std::pair{"HOME", "home"},
                           {"XDG_CONFIG_HOME", "config"},
                           {"XDG_DATA_HOME", "data"},
                           {"XDG_RUNTIME_DIR", "run"}}) {
    fs::create_directories(home / sub);
    ::setenv(name, (home / sub).c_str(), 1);
  }
  fs::permissions(home / "run", fs::perms::owner_all);

  auto probe = std::make_unique<Probe>();
  Probe& p = *probe;
  p.home = home;
  p.images = home / "data" / "com.quillstead.desktop" / "图片";
  write_file(p.images / "pixel.png",
             std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel));
  write_file(p.images / "page.html", "<!doctype html>" + hostile_script(p.server.base()));
  write_file(home / "dropped.html", "<!doctype html>" + hostile_script(p.server.base()));

  qp::Launch launch = qp::current_launch(argc, argv);
  auto shell = qp::make_desktop_shell(launch, argc, argv);
  shell->set_invoke_key(kKey);
  shell->set_command_handler([&p](qp::InvokeCall& call) {
    // Both answer, so that a hostile page sees its command succeed if it runs.
    p.commands.push_back(call.command);
    if (call.command == "probe_raw") {
      // Answers what came: the bytes as numbers and the one header.
      auto raw = qp::raw_body_of(call.args);
      if (!raw) return call.reply->reject("not raw"), true;
      qp::OrderedJson bytes = qp::OrderedJson::array();
      for (unsigned char c : raw->bytes) bytes.push_back(c);
      const std::string* header = raw->header("x-probe");
      call.reply->resolve({{"bytes", bytes}, {"header", header ? *header : "(none)"}});
      return true;
    }
    if (call.command != "probe_ping" && call.command != "probe_evil") return false;
    call.reply->resolve(call.command == "probe_ping" ? "pong" : "ran");
    return true;
  });

  qp::WindowEntry main_window;
  main_window.label = "main";
  main_window.page = "index.html";
  main_window.title = "probe";
  main_window.width = 900;
  main_window.height = 600;
  qp::AppContext context;
  context.identity.product_name = "probe";
  context.identity.identifier = "com.quillstead.desktop";
  context.windows.push_back(main_window);
  context.content_security_policy =
      "default-src 'self'; img-src 'self' data: asset:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; connect-src ipc:";
  context.asset_scope = "$APPDATA/图片/**";
  shell->set_setup_hook([main_window](qp::Shell& s) { return s.create_window(main_window); });
  if (auto built = shell->build(context); !built) {
    std::fprintf(stderr, "probe: %s\n", built.error().c_str());
    return 2;
  }

  int code = shell->run([&p](qp::Shell& s, qp::RunEvent& e) {
    if (e.kind != qp::RunEvent::Kind::Ready) return;
    p.view = find_view();
    if (!p.view) {
      std::fprintf(stderr, "probe: no web view\n");
      s.exit(2);
      return;
    }
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                               record_decision, &p, nullptr);
    g_signal_connect(p.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
                       if (ev == WEBKIT_LOAD_STARTED) ++static_cast<Probe*>(d)->loads_started;
                     }),
                     &p);
    // From the running loop, so that the exit request can end it.
    p.shell = &s;
    g_idle_add(
        +[](gpointer d) -> gboolean {
          auto* probe = static_cast<Probe*>(d);
          run_checks(*probe);
          probe->shell->exit(probe->failures == 0 ? 0 : 1);
          return G_SOURCE_REMOVE;
        },
        &p);
  });
  std::error_code ec;
  fs::remove_all(home, ec);
  return code;
}
