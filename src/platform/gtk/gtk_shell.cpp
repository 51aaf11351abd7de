// The desktop shell on GTK 3 and WebKitGTK: one GtkWindow with a web view per
// window label, the private scheme "quillstead:" serving the embedded front
// end, the asset scheme for the inspiration images, and the command bridge as
// a script message handler with reply. Started with "--automation" (as
// WebKitWebDriver starts a browser), the main window's web view is handed to
// the WebDriver session; otherwise automation stays off.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "assets/assets.h"
#include "assets/local_images.h"
#include "platform/choosers.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/gtk/desktop_resident.h"
#include "platform/gtk/secret_credentials.h"
#include "platform/gtk/x11_capture.h"
#include "platform/gtk/x11_orb_window.h"
#include "platform/gtk/x11_popups.h"
#include "platform/raw_body.h"
#include "platform/shell_core.h"

namespace quillstead::platform {

namespace {

namespace fs = std::filesystem;
// Names the application's subfolder of the config and data folders, and is also passed on when the
// folders for the single-instance check are chosen. Changing it makes the program look for its
// data elsewhere.
constexpr const char* kIdentifier = "com.quillstead.desktop";
constexpr const char* kScheme = "quillstead";
constexpr const char* kAssetScheme = "asset";
constexpr const char* kAppHost = "localhost";
constexpr const char* kAutomationFlag = "--automation";
// The window whose view a WebDriver session drives.
constexpr const char* kAutomatedWindow = "main";
// Where the bridge script goes: the application's own pages and nothing else.
constexpr const char* kAppPages[] = {"quillstead://localhost/*", nullptr};

// Only a document from the embedded front end gets the bridge and may call.
bool is_app_uri(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool app = scheme && g_ascii_strcasecmp(scheme, kScheme) == 0 && host &&
             g_ascii_strcasecmp(host, kAppHost) == 0 && g_uri_get_port(parsed) == -1 &&
             !g_uri_get_userinfo(parsed);
  g_uri_unref(parsed);
  return app;
}

// Limits what a click can hand to the system to http and https, so a file: or custom-scheme link
// does not start another program.
bool is_outside_web_uri(const char* uri) {
  char* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
  bool web = scheme &&
             (g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0);
  g_free(scheme);
  return web;
}

// The main frame only ever shows the application's own pages: a page that
// sets location, a dropped file or a link would otherwise bring a document
// into the view that the bridge then answers. An outside link the user clicks
// opens in the system browser instead.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // A response is judged again by its own address and type, after its navigation was allowed. A
  // type WebKit can't display is ignored as well, so it does not turn into a download. Returning
  // TRUE here and below tells WebKit that the decision has been made.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (webkit_response_policy_decision_is_mime_type_supported(response) && is_app_uri(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The check on the type leaves out requests for a new window: even for an application page these
  // fall through and are ignored, since windows are made by make_window().
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The navigation must be a clicked link, come from a real user gesture and lead to the web. A
  // script that sets location to an https address fails the first test and opens nothing.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && is_outside_web_uri(uri)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME,
                           nullptr);
  }
  // Reached after the system browser was opened as well, so the view stays on its present page in
  // both cases.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Runs a closure on the GTK main context.
void invoke_on_main(std::function<void()> fn) {
  // The closure lives on the heap until GLib calls the destroy function, which comes after the
  // run. GLib runs it before this call returns when the current thread already owns the main
  // context, and otherwise queues it for the loop, so a caller must be ready for both.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Builds the script that make_window() injects into a page. A call posts text or an object to the
// "quillstead" handler, and the text that comes back is JSON with ok and either value or error,
// which becomes the promise's result or rejection. bridge_json() turns the key into a quoted
// literal. Raw bytes pass through x-user-defined: 0x41 stays "A", 0xE4 becomes U+F7E4. Events that
// arrive before a sink is set wait in order, up to 512; later ones are dropped.
std::string bridge_script(const std::string& key) {
  // The key lives only in this closure; the page reaches the shell through
  // the frozen object below.
  return R"JS((() => {
  const key = )JS" +
         bridge_json(key) + R"JS(;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillstead;
  if (!handler) return;
  let sink = null;
  const early = [];
  const answer = (text) => {
    const a = JSON.parse(text);
    if (a.ok) return a.value;
    throw a.error;
  };
  const ipc = Object.freeze({
    invoke(cmd, args) {
      return handler.postMessage(JSON.stringify({ key, cmd, args: args === undefined ? {} : args }))
        .then(answer);
    },
    // Bytes in place of an argument object, with the headers read beside them.
    invokeRaw(cmd, bytes, headers) {
      // One character a byte: the message carries text, not byte arrays.
      const text = new TextDecoder("x-user-defined").decode(new Uint8Array(bytes));
      return handler.postMessage({ key, cmd, headers: JSON.stringify(headers || {}), text }).then(answer);
    },
    setEventSink(fn) {
      sink = fn;
      while (early.length) { const [e, p] = early.shift(); fn(e, p); }
    },
    __deliver(event, payload) {
      if (sink) sink(event, payload); else if (early.length < 512) early.push([event, payload]);
    },
  });
  Object.defineProperty(window, "__QUILLSTEAD_IPC__", { value: ipc, configurable: false, writable: false });
})();)JS";
}

class GtkShell;

// Handed to the signal handlers as their data pointer, so its address must not change while the
// window lives; the map therefore holds it by unique_ptr. The widget pointers are borrowed, since
// GTK owns the widgets.
struct WindowRecord {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string label;
  GtkShell* shell = nullptr;
};

// Carries the answer to one script message back to the page. It holds its own references to the
// reply and the context, because a command may answer long after the signal handler has returned.
// The first answer counts: send() clears reply_, and later calls as well as the destructor then do
// nothing.
class GtkReply : public Reply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~GtkReply() override {
    if (reply_) {
      // Never answered: the page must not wait for ever.
      finish(false, Json("命令没有完成"));
    }
  }
  void resolve(OrderedJson value) override { finish(true, std::move(value)); }
  void reject(OrderedJson failure) override { finish(false, std::move(failure)); }
  // Takes a value that is JSON text already. It can't fail, so unlike finish() it needs no ok
  // flag.
  void resolve_text(json::JsonText value) override {
    if (reply_) send(answer_envelope(std::move(value)));
  }

 private:
  void finish(bool ok, OrderedJson value) {
    if (reply_) send(answer_envelope(ok, std::move(value)));
  }
  void send(std::string text) {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    // From here the closure owns both references and releases them after answering. Clearing the
    // members first keeps a second answer from using them again.
    reply_ = nullptr;
    ctx_ = nullptr;
    // Commands may answer from a task's thread, while JavaScriptCore values and WebKit replies
    // belong to the main thread.
    invoke_on_main([reply, ctx, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// Ties the windows, the web context and the desktop services together. Widgets are touched on the
// main thread, which other threads reach through on_main() to wait or post_main() to go on. A
// page's call enters at on_message(), passes its checks and goes to deliver_call(); the answer
// returns through a GtkReply, and events go out through deliver_event(). build() must come before
// run() and before the first window, because it makes the web context and the loop.
class GtkShell : public ShellCore {
 public:
  GtkShell(Launch launch, bool display)
      : launch_(std::move(launch)), folders_(resolve_folders(kIdentifier)), display_(display) {
    // Must be set on the thread that will run the loop, as on_main() decides by it whether to call
    // directly or to wait.
    main_thread_ = std::this_thread::get_id();
    resident_ = gtk::make_desktop_resident(
        [this](std::function<void()> fn) {
          // The closure returns a dummy int because on_main() passes the result to
          // promise.set_value(), which can't take a void expression.
          on_main<int>([&] {
            fn();
            return 0;
          });
        },
        [](std::function<void()> fn) { invoke_on_main(std::move(fn)); });
    trace_ = std::getenv("QUILLSTEAD_TRACE_IPC") != nullptr;
    // The first argument is the program itself.
    for (std::size_t i = 1; i < launch_.args.size(); ++i)
      if (launch_.args[i] == kAutomationFlag) automation_ = true;
  }
  // Command tasks may outlive the loop; they may also wait for the main
  // thread (on_main, replies), so the main context keeps turning until the
  // last one has ended.
  ~GtkShell() override {
    tasks().close();
    // Each round waits up to 5 ms for the tasks and then runs whatever is pending without
    // blocking. A plain wait would hang here: a task stuck in on_main() needs this thread to run
    // its closure before it can end.
    while (!tasks().wait_idle_for(std::chrono::milliseconds(5)))
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
  }

  // "single-instance" is the one plugin with work to do here; other names that pass the check are
  // accepted as they are.
  std::expected<void, std::string> register_plugin(Plugin plugin) override {
    if (auto ok = check_plugin_name(plugin); !ok) return ok;
    if (plugin.name == "single-instance") {
      auto callback = plugin.on_second_launch;
      auto acquired = SingleInstance::acquire(
          instance_folders(folders_, kIdentifier), launch_, [this, callback](Launch l) {
            // The launch is moved to the main thread before the callback sees it, because the
            // callback gets the shell and may touch windows. The lambda is mutable so that the
            // arguments can be moved out of it.
            post_main([this, callback, l = std::move(l)]() mutable {
              if (trace_) std::fprintf(stderr, "second-launch %zu\n", l.args.size());
              if (callback) callback(*this, std::move(l.args), std::move(l.cwd));
            });
          });
      if (!acquired) return std::unexpected(acquired.error());
      if ((*acquired)->role() == SingleInstance::Role::Secondary) {
        // A driver waits for this process to take the session; handing over
        // and ending would leave it waiting for nothing.
        if (automation_)
          return std::unexpected(
              std::string("已有一个砚川在运行，受自动化控制的砚川需要单独的主目录"));
        // A secondary process stops inside this call, so the caller never sees a result for it.
        // std::exit does not unwind the stack, and objects held there are not destroyed.
        std::exit(0);
      }
      // The first process keeps the instance as long as the shell lives, so that later launches
      // find it.
      instance_ = std::move(*acquired);
    }
    return {};
  }

  // The order matters: the folders are made private first, then the web context is created on
  // them, and the schemes are registered before a window can load a page. Without a display
  // nothing of this is tried.
  std::expected<void, std::string> build(AppContext context) override {
    if (!display_) return std::unexpected(std::string("cannot open the display"));
    context_ = std::move(context);
    // The places WebKit's default context would use, named so that they can
    // be made private before it writes a byte.
    const char* program = g_get_prgname() ? g_get_prgname() : "quillstead";
    web_data_ = fs::path(g_get_user_data_dir()) / program;
    web_cache_ = fs::path(g_get_user_cache_dir()) / program;
    keep_web_data_private();
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", web_data_.c_str(),
                                        "base-cache-directory", web_cache_.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    // Secure means that application pages may load images from the asset scheme without being
    // stopped for mixed content. CORS-enabled lets a page send cross-origin requests to these
    // schemes at all.
    for (const char* scheme : {kScheme, kAssetScheme}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(
        web_context_, kScheme,
        [](WebKitURISchemeRequest* r, gpointer self) {
          static_cast<GtkShell*>(self)->serve_asset(r);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context_, kAssetScheme,
        [](WebKitURISchemeRequest* r, gpointer self) {
          static_cast<GtkShell*>(self)->serve_local(r);
        },
        this, nullptr);
    if (automation_) allow_automation();
    loop_ = g_main_loop_new(nullptr, FALSE);
    return {};
  }

  // Returns 1 without entering the loop when start() refuses. Otherwise it blocks until
  // stop_loop() and returns the exit code held at that time.
  int run(std::function<void(Shell&, RunEvent&)> on_run_event) override {
    if (!start(std::move(on_run_event))) return 1;
    g_main_loop_run(loop_);
    keep_web_data_private();
    return exit_code_;
  }

  const AppContext& context() const override { return context_; }
  const Folders& folders() const override { return folders_; }
  CredentialStore& credentials() override { return *credentials_; }
  CaptureServices& capture() override { return *capture_; }
  OrbWindowServices& orb_window() override { return *orb_window_; }
  ResidentServices& resident() override { return *resident_; }
  OrbPopups& orb_popups() override { return *popups_; }

  bool has_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }

  // The check and the creation run in one closure on the main thread, so two threads asking for
  // the same label can't both pass the check. The second gets the error.
  std::expected<void, std::string> create_window(const WindowEntry& entry) override {
    return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
      if (has_window(entry.label))
        return std::unexpected("a window labelled " + entry.label + " already exists");
      make_window(entry);
      return {};
    });
  }

  // Waits until the window has been shown. The label is copied into a string for the lookup, and
  // an unknown label is ignored.
  void show_window(std::string_view label) override {
    std::string l(label);
    on_main<int>([&] {
      if (auto* rec = find(l)) {
        gtk_window_deiconify(GTK_WINDOW(rec->window));
        gtk_widget_show_all(rec->window);
        gtk_window_present(GTK_WINDOW(rec->window));
      }
      return 0;
    });
  }

  // Does not wait for the main thread, so the label is copied: the caller's string_view may be
  // gone when the closure runs. Destroying the widget raises "destroy", and window_destroyed()
  // then takes the record out of the map.
  void destroy_window(std::string_view label) override {
    std::string l(label);
    post_main([this, l] {
      if (auto* rec = find(l)) gtk_widget_destroy(rec->window);
    });
  }

  void exit(int code) override {
    post_main([this, code] { request_exit(code); });
  }
  void post_main(std::function<void()> fn) override { invoke_on_main(std::move(fn)); }

  // Builds widgets directly and not through on_main(), so it has to be called on the main thread.
  // It returns at once, and done gets the answer later: null when cancelled, an array of paths
  // with multiple set, or a single path.
  void open_dialog(std::string_view window, OpenDialogOptions o, DialogDone done) override {
    auto action =
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        o.title ? o.title->c_str() : (o.directory ? "选择文件夹" : "打开"), parent(window), action,
        "取消", GTK_RESPONSE_CANCEL, o.directory ? "选择" : "打开", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    add_filters(chooser, o.filters);
    if (o.default_path) gtk_file_chooser_set_filename(chooser, o.default_path->c_str());
    bool multiple = o.multiple;
    run_dialog(dialog, [multiple, done = std::move(done)](GtkWidget* d, int response) {
      if (response != GTK_RESPONSE_ACCEPT) return done(nullptr);
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      Json paths = Json::array();
      // GTK hands over the list and its strings. Each name is freed once it has been copied into
      // the JSON array, and the list itself afterwards.
      for (GSList* f = files; f; f = f->next) {
        paths.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
      if (paths.empty()) return done(nullptr);
      done(multiple ? paths : paths[0]);
    });
  }

  // Like open_dialog(), this needs the main thread and answers through done, with a path or null.
  // GTK asks before an existing file is chosen, so the caller gets a path the user has confirmed.
  void save_dialog(std::string_view window, SaveDialogOptions o, DialogDone done) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        o.title ? o.title->c_str() : "保存", parent(window), GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
        GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o.filters);
    // A bare file name would otherwise open wherever GTK last was (or home).
    fs::path start = save_start_folder(o.default_path, folders_, g_get_home_dir());
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    // Only the last part of the default path becomes the proposed name: "/home/me/notes.md" gives
    // "notes.md". The folder has been set separately above.
    if (o.default_path)
      gtk_file_chooser_set_current_name(chooser, fs::path(*o.default_path).filename().c_str());
    run_dialog(dialog, [done = std::move(done)](GtkWidget* d, int response) {
      if (response != GTK_RESPONSE_ACCEPT) return done(nullptr);
      char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
      // GTK returns null when the choice has no local path, and the answer is then null as for a
      // cancelled dialog.
      Json answer = name ? Json(name) : Json(nullptr);
      g_free(name);
      done(answer);
    });
  }

  std::expected<void, std::error_code> open_external(const std::string& target) override {
    return open_with_default_handler(target);
  }

  // The answer is the text of the pressed button, or null if the dialog was closed. A kind other
  // than "error" or "warning" is shown as a question, and an empty button list gets a single
  // confirming button.
  void message_dialog(std::string_view window, MessageDialogOptions o, DialogDone done) override {
    GtkMessageType type = o.kind == "error"     ? GTK_MESSAGE_ERROR
                          : o.kind == "warning" ? GTK_MESSAGE_WARNING
                                                : GTK_MESSAGE_QUESTION;
    // The message goes in through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent(window), GTK_DIALOG_MODAL, type,
                                               GTK_BUTTONS_NONE, "%s", o.message.c_str());
    if (o.title) gtk_window_set_title(GTK_WINDOW(dialog), o.title->c_str());
    if (o.buttons.empty()) o.buttons.push_back("确定");
    // The last button is the cancelling one; GTK puts it first on screen.
    for (std::size_t i = o.buttons.size(); i-- > 0;)
      gtk_dialog_add_button(GTK_DIALOG(dialog), o.buttons[i].c_str(), static_cast<int>(i));
    // A button's response is its index in the list, whatever the order on screen. With two buttons
    // the second is added first with response 1, then the first with response 0, which Enter
    // chooses.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    auto buttons = o.buttons;
    run_dialog(dialog, [buttons, done = std::move(done)](GtkWidget*, int response) {
      // Closing the dialog gives a negative GTK response, which must not reach the cast to an
      // index.
      if (response >= 0 && static_cast<std::size_t>(response) < buttons.size())
        return done(buttons[static_cast<std::size_t>(response)]);
      done(nullptr);
    });
  }

 protected:
  void stop_loop() override { g_main_loop_quit(loop_); }

  void deliver_event(const std::string& label, const std::string& event,
                     const OrderedJson& payload) override {
    // The event name and the payload are written as JSON, so quotes inside them can't break out of
    // the script. The leading test makes the call do nothing in a document without the bridge.
    std::string js = "window.__QUILLSTEAD_IPC__&&window.__QUILLSTEAD_IPC__.__deliver(" +
                     bridge_json(OrderedJson(event)) + "," + bridge_json(payload) + ")";
    // The window is looked up when the closure runs, not when the event is sent, because it may
    // have been destroyed in between.
    post_main([this, label, js = std::move(js)] {
      if (auto* rec = find(label))
        webkit_web_view_evaluate_javascript(rec->view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
  }

 private:
  // Runs fn on the main thread and returns its result. A call from another thread needs a main
  // context that keeps turning, in run() or in the destructor; otherwise get() waits for ever.
  template <class T>
  T on_main(std::function<T()> fn) {
    // Called on the main thread, fn must run directly: waiting here would block the very thread
    // that has to run it.
    if (std::this_thread::get_id() == main_thread_) return fn();
    std::promise<T> promise;
    auto future = promise.get_future();
    // Capturing by reference holds because get() keeps this frame alive until the value has been
    // set.
    invoke_on_main([&] { promise.set_value(fn()); });
    return future.get();
  }

  // The lock covers the lookup, not the use of the pointer. Windows are destroyed on the main
  // thread, so the result is to be used there and not kept across turns of the loop.
  WindowRecord* find(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // A window as the orb's popups see it; main thread.
  std::optional<gtk::OwnerWindow> popup_owner(std::string_view label) {
    // Gives nothing for an unknown label, for a window not yet realised and for one that has no
    // X11 window.
    WindowRecord* rec = find(std::string(label));
    GdkWindow* gw = rec ? gtk_widget_get_window(rec->window) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    int scale = gdk_window_get_scale_factor(gw);
    gtk::OwnerWindow owner;
    owner.xid = gdk_x11_window_get_xid(gw);
    owner.visible = gtk_widget_get_visible(rec->window) && gdk_window_is_viewable(gw);
    // GDK counts in logical pixels and X11 in device pixels, and the bounds are edges, not sizes.
    // At scale 2, a frame at x 100 with width 800 gets the left edge 200 and the right edge 1800.
    owner.bounds = {frame.x * scale, frame.y * scale, (frame.x + frame.width) * scale,
                    (frame.y + frame.height) * scale};
    return owner;
  }

  GtkWindow* parent(std::string_view label) {
    auto* rec = find(std::string(label));
    return rec ? GTK_WINDOW(rec->window) : nullptr;
  }

  // The filters need no unref: a new one has a floating reference, which the chooser takes over
  // when it is added.
  static void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (auto& pattern : filter_patterns(f)) gtk_file_filter_add_pattern(filter, pattern.c_str());
      for (auto& type : f.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }

  // What a page's file field accepts: WebKit hands over the accept list's
  // MIME types, and its extensions only as patterns of a filter.
  static std::vector<std::string> accepted_kinds(WebKitFileChooserRequest* request) {
    std::vector<std::string> kinds;
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
      for (auto* t = types; *t; ++t) kinds.emplace_back(*t);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
      // GTK 3 has no getter for a filter's rules, so they are read from its serialised form, a
      // name with a list of (kind, text) pairs.
      GVariant* data = gtk_file_filter_to_gvariant(filter);
      GVariantIter* rules = nullptr;
      const char* name = nullptr;
      // The "&" in the format borrows the strings from data instead of copying them, so data must
      // not be released before the loop has ended.
      g_variant_get(data, "(&sa(us))", &name, &rules);
      guint32 kind = 0;
      const char* value = nullptr;
      while (g_variant_iter_next(rules, "(u&s)", &kind, &value)) {
        // Copied, because the kinds outlive data. A pattern loses its star, "*.txt" becoming
        // ".txt"; other glob patterns are left out.
        std::string rule(value);
        // 0 is a glob pattern ("*.txt"), 1 a MIME type.
        if (kind == 0 && rule.starts_with("*.")) kinds.push_back(rule.substr(1));
        if (kind == 1) kinds.push_back(rule);
      }
      g_variant_iter_free(rules);
      g_variant_unref(data);
    }
    return kinds;
  }

  // A page's file field opens the toolkit's chooser with filters for what
  // the field accepts and one for every file.
  void run_file_chooser(WindowRecord& rec, WebKitFileChooserRequest* request) {
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "打开", GTK_WINDOW(rec.window), GTK_FILE_CHOOSER_ACTION_OPEN, "取消", GTK_RESPONSE_CANCEL,
        "打开", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    const auto kinds = accepted_kinds(request);
    if (trace_) {
      std::string listed;
      for (auto& k : kinds) listed += " " + k;
      std::fprintf(stderr, "file-chooser%s\n", listed.c_str());
    }
    add_filters(chooser, accept_filters(kinds));
    // The request is answered when the user responds, long after the signal handler has returned,
    // so a reference is held until then.
    auto* held = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
    run_dialog(dialog, [held](GtkWidget* d, int response) {
      GSList* files = response == GTK_RESPONSE_ACCEPT
                          ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d))
                          : nullptr;
      std::vector<gchar*> names;
      for (GSList* f = files; f; f = f->next) names.push_back(static_cast<gchar*>(f->data));
      // The request must be answered either way, or the page's field would go on waiting. A
      // cancelled dialog and an accepted one without files both count as cancelled.
      if (names.empty()) {
        webkit_file_chooser_request_cancel(held);
      } else {
        // WebKit expects an array ending in null. The extra entry does no harm in the loop below,
        // since g_free(nullptr) does nothing.
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(held, names.data());
      }
      for (gchar* n : names) g_free(n);
      g_slist_free(files);
      g_object_unref(held);
    });
  }

  using DialogResponse = std::function<void(GtkWidget*, int)>;
  // Shows a dialog without blocking, and destroys it after its callback has run. The callback may
  // therefore still read the chosen files from the widget. Closing the dialog by its frame is a
  // response too, so callers get an answer then as well.
  static void run_dialog(GtkWidget* dialog, DialogResponse on_response) {
    // The signal connection owns this copy. GLib deletes it when the handler is disconnected,
    // which destroying the dialog brings about, so the callback must not free it.
    auto* heap = new DialogResponse(std::move(on_response));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer p) {
          auto* cb = static_cast<DialogResponse*>(p);
          (*cb)(GTK_WIDGET(d), response);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        heap, [](gpointer p, GClosure*) { delete static_cast<DialogResponse*>(p); },
        GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
  }

  // Builds the window, then the content manager with the bridge, then the view, connects the
  // signals and loads the page last. The script and the message handler must be in place before
  // loading, or the first document would start without a bridge. Must run on the main thread.
  void make_window(const WindowEntry& entry) {
    auto rec = std::make_unique<WindowRecord>();
    rec->label = entry.label;
    rec->shell = this;
    rec->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(rec->window);
    gtk_window_set_title(w, entry.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(entry.width), static_cast<int>(entry.height));
    if (entry.min_width > 0 || entry.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(entry.min_width);
      geometry.min_height = static_cast<int>(entry.min_height);
      gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(w, entry.resizable);
    gtk_window_set_decorated(w, entry.decorations);
    gtk_window_set_deletable(w, entry.closable);
    gtk_window_set_keep_above(w, entry.always_on_top);
    // GTK 3 can't be asked whether a window is kept above others, so the setting is also stored on
    // the window under a key that other code can read.
    g_object_set_data(G_OBJECT(w), gtk::kKeepAboveKey,
                      GINT_TO_POINTER(entry.always_on_top ? 1 : 0));
    gtk_window_set_skip_taskbar_hint(w, entry.skip_taskbar);
    if (!entry.focus) gtk_window_set_focus_on_map(w, FALSE);
    if (entry.transparent) {
      // Without a compositor the visual has no effect; the window's shape
      // still cuts it to what it shows.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(rec->window)))
        gtk_widget_set_visual(rec->window, rgba);
      gtk_widget_set_app_paintable(rec->window, TRUE);
    }
    if (entry.centred) gtk_window_set_position(w, GTK_WIN_POS_CENTER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = bridge_script(invoke_key());
    // Injected at document start, so the bridge exists before the page's own scripts run, and into
    // the top frame alone, so an embedded frame does not get the key.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAppPages, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // The handler's name has to match both the signal detail below and messageHandlers.quillstead
    // in the bridge script; with a different name calls would not arrive.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillstead",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillstead",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer p) -> gboolean {
                       auto* rec = static_cast<WindowRecord*>(p);
                       rec->shell->on_message(*rec, value, reply);
                       return TRUE;
                     }),
                     rec.get());

    // WebKit takes this setting only when a view is constructed, so it can't be turned on later
    // when a driver connects.
    gboolean automated = automation_ && entry.label == kAutomatedWindow;
    // The web processes start with a view and keep the umask they started
    // with: their stored data (local storage names book paths) is then ours
    // alone from its first byte to the last, written after our exit too.
    const mode_t mask = umask(077);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", automated, nullptr));
    umask(mask);
    // The view holds its own reference to the content manager by now.
    g_object_unref(content);
    rec->view = WEBKIT_WEB_VIEW(view);
    if (entry.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(rec->view, &clear);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(rec->view);
    webkit_settings_set_enable_developer_extras(settings,
                                                std::getenv("QUILLSTEAD_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(rec->window), view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(
        view, "run-file-chooser",
        G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer p) -> gboolean {
          auto* rec = static_cast<WindowRecord*>(p);
          rec->shell->run_file_chooser(*rec, request);
          return TRUE;
        }),
        rec.get());
    // A driver ending its session closes the view: close the window as the
    // user would, so the page saves what it holds first.
    if (automated)
      g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         gtk_window_close(GTK_WINDOW(static_cast<WindowRecord*>(p)->window));
                       }),
                       rec.get());

    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                       auto* rec = static_cast<WindowRecord*>(p);
                       // A new document has no listeners yet.
                       if (event == WEBKIT_LOAD_COMMITTED)
                         rec->shell->hub_.forget_window(rec->label);
                       if (event == WEBKIT_LOAD_FINISHED && rec->shell->trace_)
                         std::fprintf(stderr, "page-loaded %s\n", rec->label.c_str());
                     }),
                     rec.get());
    // Ctrl+Q quits from any window, the way "--quit" does. The window sees
    // the key before its web view, so no page binding can swallow it.
    g_signal_connect(
        rec->window, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer p) -> gboolean {
          auto* rec = static_cast<WindowRecord*>(p);
          // The mask drops the lock keys' bits, so Ctrl+Q also works with Num Lock on, and
          // lowering the key covers the capital Q that Caps Lock gives. The comparison is exact:
          // Ctrl+Shift+Q is passed on to the page.
          const auto mods = key->state & gtk_accelerator_get_default_mod_mask();
          if (mods != GDK_CONTROL_MASK || gdk_keyval_to_lower(key->keyval) != GDK_KEY_q)
            return FALSE;
          if (rec->shell->trace_) std::fprintf(stderr, "quit-key %s\n", rec->label.c_str());
          rec->shell->quit_requested(rec->label);
          return TRUE;
        }),
        rec.get());
    g_signal_connect(rec->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                       auto* rec = static_cast<WindowRecord*>(p);
                       // TRUE keeps the window open. With FALSE GTK destroys it, and the "destroy"
                       // handler below does the rest.
                       return rec->shell->close_prevented(rec->label) ? TRUE : FALSE;
                     }),
                     rec.get());
    g_signal_connect(rec->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                       auto* rec = static_cast<WindowRecord*>(p);
                       rec->shell->window_destroyed(rec->label);
                     }),
                     rec.get());

    std::string uri = std::string(kScheme) + "://localhost/" + entry.page;
    // rec is empty after the move into the map, so the last steps go through this pointer. The
    // record itself does not move, and the handlers' data stays valid.
    WindowRecord* raw = rec.get();
    {
      // The window is entered before its page loads, so that a call or an event from the first
      // document already finds it by label.
      std::lock_guard lock(mutex_);
      windows_[entry.label] = std::move(rec);
    }
    webkit_web_view_load_uri(raw->view, uri.c_str());
    if (entry.visible) gtk_widget_show_all(raw->window);
  }

  // Must be called while the context is being built, before the main window, so that the signal is
  // connected when a driver asks for a session.
  void allow_automation() {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(
        web_context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          static_cast<GtkShell*>(self)->automation_started(session);
        }),
        this);
  }

  // The driver matches the session's name and version against what a test
  // asks for, and then asks for a browsing context: that is the main window's
  // view, made controllable when the window was built.
  void automation_started(WebKitAutomationSession* session) {
    if (trace_) std::fprintf(stderr, "automation-started\n");
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quillstead");
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that can't be read stay 0: "1.4" counts as 1.4.0, and "1.4.2-beta" as 1.4.2.
    std::sscanf(context_.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<GtkShell*>(self)->automated_view();
                     }),
                     this);
  }

  // Hands the driver the existing view and does not create one. It returns null if the main window
  // is not open or its view was built without automation.
  WebKitWebView* automated_view() {
    WindowRecord* rec = find(kAutomatedWindow);
    if (!rec || !webkit_web_view_is_controlled_by_automation(rec->view)) {
      std::fprintf(stderr, "automation: the main window has no controllable view\n");
      return nullptr;
    }
    return rec->view;
  }

  void window_destroyed(const std::string& label) {
    std::unique_ptr<WindowRecord> gone;
    bool last = false;
    {
      // The lock ends with this block, because popups_ may come back through popup_owner() and
      // find(), which take the same mutex, and std::mutex can't be locked twice by one thread.
      // Whether this was the last window is settled under the lock too.
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      gone = std::move(it->second);
      windows_.erase(it);
      last = windows_.empty();
    }
    popups_->owner_gone(label);
    // The record is still the signal handlers' data until GTK is done with
    // the widget; free it on the next turn of the loop.
    post_main([g = std::shared_ptr<WindowRecord>(std::move(gone))] {});
    window_destroyed_event(label, last);
  }

  // Checks a message step by step before a command is run: the document's address, then the form,
  // the key and the command name. The reply is owned from the first line on, so a path that drops
  // it still answers the page through the destructor of GtkReply.
  void on_message(WindowRecord& rec, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto shell_reply = std::make_unique<GtkReply>(reply, jsc_value_get_context(value));
    // Whatever the key, a document from elsewhere gets nothing run.
    if (!is_app_uri(webkit_web_view_get_uri(rec.view)))
      return shell_reply->reject("只有应用自己的页面可以调用命令");
    const std::string& label = rec.label;
    // An object is a raw call from invokeRaw(), a string an ordinary one from invoke().
    if (jsc_value_is_object(value)) return on_raw_message(rec, value, std::move(shell_reply));
    if (!jsc_value_is_string(value)) return shell_reply->reject("malformed call");
    char* text = jsc_value_to_string(value);
    // Measured on the text as it came, before parsing, and passed along with the call as its size.
    const std::size_t message_bytes = std::strlen(text);
    Json msg = parse_bridge_json(text);
    // Parsing has made its own copy of what it needs, so the text can go before the checks, which
    // have several early returns.
    g_free(text);
    if (!msg.is_object()) return shell_reply->reject(std::string(kUnreadableMessage));
    if (!msg.contains("key") || !msg["key"].is_string() ||
        !same_secret(msg["key"].get<std::string>(), invoke_key()))
      return shell_reply->reject("malformed call");
    if (!msg.contains("cmd") || !msg["cmd"].is_string())
      return shell_reply->reject("malformed call");
    // Taken out of the message, not copied: the arguments may be most of it.
    Json args = Json::object();
    if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);
    InvokeCall call{label, msg["cmd"].get<std::string>(), std::move(args), std::move(shell_reply),
                    message_bytes};
    if (trace_) std::fprintf(stderr, "ipc %s %s\n", call.window.c_str(), call.command.c_str());
    deliver_call(std::move(call));
  }

  // A raw call: {key, cmd, headers (JSON text), text (the bytes, one character each)}.
  void on_raw_message(WindowRecord& rec, JSCValue* value, std::unique_ptr<GtkReply> reply) {
    // A text property with every character, a zero included.
    auto text_of = [value](const char* name) -> std::optional<std::string> {
      // A missing property reads as undefined, which is not a string, and so gives nothing. An
      // empty string gives an empty text, which the callers can tell from a missing one.
      JSCValue* v = jsc_value_object_get_property(value, name);
      std::optional<std::string> out;
      if (v && jsc_value_is_string(v)) {
        // Taken as bytes with a length, because a C string would end at the first zero and a
        // file's content may hold zeros.
        GBytes* utf8 = jsc_value_to_string_as_bytes(v);
        gsize size = 0;
        const char* data = utf8 ? static_cast<const char*>(g_bytes_get_data(utf8, &size)) : nullptr;
        out = data ? std::string(data, size) : std::string();
        if (utf8) g_bytes_unref(utf8);
      }
      if (v) g_object_unref(v);
      return out;
    };
    auto key = text_of("key");
    auto cmd = text_of("cmd");
    auto header_text = text_of("headers");
    // The key is checked before the headers are parsed and before the possibly large text is
    // fetched.
    if (!key || !same_secret(*key, invoke_key()) || !cmd || !header_text)
      return reply->reject("malformed call");
    Json given = parse_bridge_json(*header_text);
    if (!given.is_object()) return reply->reject(std::string(kUnreadableMessage));
    RawHeaders headers;
    for (auto& [name, v] : given.items()) {
      std::string lower = name;
      // Lowers ASCII letters without regard to the locale: "X-Name" becomes "x-name". Headers
      // without the "x-" prefix or with a value that is not a string are left out without an
      // error.
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (lower.starts_with("x-") && v.is_string())
        headers.emplace_back(lower, v.get<std::string>());
    }
    auto text = text_of("text");
    // A missing text and one that does not stand for bytes are refused alike; an empty text is
    // handed on to the conversion.
    auto bytes = text ? bytes_from_byte_text(*text) : std::nullopt;
    if (!bytes) return reply->reject("malformed call");
    Json args = raw_call_args(*bytes, headers);
    // The size is that of the decoded bytes, not of the message. A byte from 0x80 up travels as a
    // character of three UTF-8 bytes, so the text could be up to three times as long.
    InvokeCall call{rec.label, std::move(*cmd), std::move(args), std::move(reply), bytes->size()};
    if (trace_) std::fprintf(stderr, "ipc raw %s %s\n", call.window.c_str(), call.command.c_str());
    deliver_call(std::move(call));
  }

  // The web view's stored data (its local storage names book paths) is
  // written with the modes of the umask: its folders are made ours alone
  // before the first page runs, and what it made meanwhile is narrowed again
  // when the loop ends.
  void keep_web_data_private() {
    // A failure is reported on stderr and the program goes on, as the other folder should still be
    // narrowed.
    for (const fs::path& folder : {web_data_, web_cache_}) {
      if (auto kept = keep_folder_private(folder); !kept)
        std::fprintf(stderr, "砚川无法把网页数据文件夹设为私有：%s：%s\n", folder.c_str(),
                     kept.error().message().c_str());
    }
  }

  // Answers a scheme request from bytes in memory. Both schemes end here, so the nosniff header
  // goes out with application files and local images alike; csp may be null, and then no policy is
  // sent.
  static void finish_with(WebKitURISchemeRequest* request, std::string bytes,
                          std::string_view content_type, const std::string* csp) {
    // Read before the move below, which leaves bytes without its content.
    auto size = static_cast<gint64>(bytes.size());
    auto* heap = new std::string(std::move(bytes));
    // GBytes uses the string's buffer without copying it and deletes the string when WebKit has
    // finished reading.
    GBytes* gbytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    // WebKit wants the bare type here: "text/html; charset=utf-8" gives "text/html". Without a
    // semicolon find() returns npos and the whole text is taken. The header below keeps the full
    // form.
    std::string mime(content_type.substr(0, content_type.find(';')));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // Serves the front end from the embedded files and puts the content security policy on each
  // answer. Runs as the callback of the scheme registered in build().
  void serve_asset(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    // The lookup needs the decoded name: "/a%20b.png" is looked up as "/a b.png". A path that
    // can't be decoded gives null, and then, like an empty path or "/", leads to the start page.
    char* unescaped = g_uri_unescape_string(raw ? raw : "/", nullptr);
    std::string path = unescaped ? unescaped : "";
    g_free(unescaped);
    if (path.empty() || path == "/") path = "/index.html";
    auto asset = assets::find(path);
    if (!asset) return finish_not_found(request);
    auto bytes = assets::read(*asset);
    if (!bytes) return finish_not_found(request);
    finish_with(request, std::move(*bytes), asset->content_type, &context_.content_security_policy);
  }

  // "asset://localhost/<path>": only images inside the configured scope.
  void serve_local(WebKitURISchemeRequest* request) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    char* unescaped = g_uri_unescape_string(raw ? raw : "", nullptr);
    std::string requested = unescaped ? unescaped : "";
    g_free(unescaped);
    std::string scope = context_.asset_scope;
    const std::string prefix = "$APPDATA/";
    if (!scope.starts_with(prefix) || !scope.ends_with("/**")) return finish_not_found(request);
    fs::path root = folders_.data / scope.substr(prefix.size(), scope.size() - prefix.size() - 3);
    auto image = assets::read_local_image(root, fs::path(requested));
    if (!image) return finish_not_found(request);
    // Static, because finish_with() takes the policy by pointer to a std::string and the text does
    // not change between requests.
    static const std::string policy(assets::kLocalImagePolicy);
    finish_with(request, std::move(image->bytes), image->content_type, &policy);
  }

  Launch launch_;
  Folders folders_;
  std::unique_ptr<CredentialStore> credentials_ = gtk::make_secret_service_store();
  std::shared_ptr<CaptureServices> capture_ = gtk::make_x11_capture();
  // The orb window gets two functions instead of the shell itself: one finds a window's widget by
  // its label, the other runs work on the main thread and waits. The first returns a bare widget
  // pointer, so it belongs inside work given to the second.
  std::shared_ptr<OrbWindowServices> orb_window_ =
      gtk::make_x11_orb_window(gtk::WindowAccess{[this](std::string_view label) -> GtkWidget* {
                                                   auto* rec = find(std::string(label));
                                                   return rec ? rec->window : nullptr;
                                                 },
                                                 [this](const std::function<void()>& work) {
                                                   on_main<int>([&] {
                                                     work();
                                                     return 0;
                                                   });
                                                 }});
  // Made in the constructor's body, after main_thread_ is known, unlike the services around it.
  std::unique_ptr<ResidentServices> resident_;
  std::unique_ptr<OrbPopups> popups_ =
      gtk::make_x11_popups([this](std::string_view label) { return popup_owner(label); });
  bool display_ = false;
  AppContext context_;
  std::thread::id main_thread_;
  bool trace_ = false;
  bool automation_ = false;
  WebKitWebContext* web_context_ = nullptr;
  // Set in build() and used again by run() after the loop has ended, when the folders are narrowed
  // a second time.
  fs::path web_data_, web_cache_;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<SingleInstance> instance_;
  // Guards windows_, which has_window() and find() may read from another thread. Mutable, so that
  // the const has_window() can lock it.
  mutable std::mutex mutex_;
  // Owns the records by label. A label is unique while its window lives and can be used again
  // after window_destroyed().
  std::map<std::string, std::unique_ptr<WindowRecord>> windows_;
};

}  // namespace

std::unique_ptr<Shell> make_desktop_shell(const Launch& launch, int& argc, char**& argv) {
  // Without a display the shell still hands a second launch over; build()
  // then reports the missing display.
  // The orb, the hot keys and the captures speak X11: under Wayland the
  // program (and its web processes, which inherit this) runs on its X server.
  setenv("GDK_BACKEND", "x11", 1);
  // GDK reads the backend variable when it opens the display, so it has to be set before this
  // call. The check form returns false without a display, where gtk_init() would end the program,
  // and removes the options GTK knows from argc and argv.
  bool display = gtk_init_check(&argc, &argv);
  return std::make_unique<GtkShell>(launch, display);
}

}  // namespace quillstead::platform
