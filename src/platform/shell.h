// The desktop shell as the rest of the system sees it: windows by label, the
// command bridge, events to pages, dialogs, the run loop and its events, the
// application context, managed state and the user's folders.
//
// Two implementations: platform/gtk (GTK 3 + WebKitGTK) and platform/headless
// (in-memory windows with an HTTP host for end-to-end tests). Nothing here
// names a toolkit type.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "platform/capture.h"
#include "platform/context.h"
#include "platform/credentials.h"
#include "platform/folders.h"
#include "platform/orb_popups.h"
#include "platform/orb_window.h"
#include "platform/resident.h"
#include "platform/task_count.h"

namespace quillstead::platform {

using Json = json::Json;
// Answers are written in the order their members were built.
using OrderedJson = json::OrderedJson;

// The answer of one call. Exactly one of resolve/reject is called, once, from
// any thread; the shell carries it back to the page.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(OrderedJson value) = 0;
  virtual void reject(OrderedJson failure) = 0;
  // An answer already written as JSON text. The shells carry the text as it
  // is; a reply that wants the value reads it back.
  virtual void resolve_text(json::JsonText text) {
    resolve(OrderedJson::parse(text.text(), nullptr, false));
  }
};
using ReplyPtr = std::unique_ptr<Reply>;

// One command call as the shell delivers it. `window` is the label of the
// calling window as the shell knows it, never what the page claims.
struct InvokeCall {
  std::string window;
  std::string command;
  Json args;
  ReplyPtr reply;
  // The size of the page's message: the memory a large one took is handed
  // back once its command ends.
  std::size_t message_bytes = 0;
};

// Answers true when it took the call (and will answer it), false when the
// command is unknown; the shell then answers with its not-found text.
using CommandHandler = std::function<bool(InvokeCall&)>;

// Whether `command` reads its argument `key` whole with a reader of its own
// that answers a key repeated inside it with its own text: the shell then
// hands such an argument on as refused instead of refusing the call.
using OwnReaderArgs = std::function<bool(std::string_view command, std::string_view key)>;

// The shell's own answer for an unknown command.
std::string command_not_found_text(std::string_view name);

class Shell;

// QuitRequested: the user asked from a window to quit the whole program
// (the desktop's Ctrl+Q).
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, QuitRequested };

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::CloseRequested;
  bool prevented = false;  // a hook sets this to keep a window open
};

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit, Window };
  Kind kind;
  std::optional<int> exit_code;  // ExitRequested: the code it was asked with
  std::string window_label;      // Window
  WindowEventKind window_event = WindowEventKind::Destroyed;
  bool prevented = false;  // ExitRequested: a hook sets this to keep running

  static RunEvent ready() {
    return RunEvent{Kind::Ready, std::nullopt, {}, WindowEventKind::Destroyed, false};
  }
  static RunEvent exit_requested(std::optional<int> code) {
    return RunEvent{Kind::ExitRequested, code, {}, WindowEventKind::Destroyed, false};
  }
  static RunEvent exit(int code) {
    return RunEvent{Kind::Exit, code, {}, WindowEventKind::Destroyed, false};
  }
  static RunEvent window(std::string label, WindowEventKind what) {
    return RunEvent{Kind::Window, std::nullopt, std::move(label), what, false};
  }
};

struct Plugin {
  explicit Plugin(std::string n) : name(std::move(n)) {}
  std::string name;
  // "single-instance": called on the main thread with the argument list of a
  // later launch (program path first) and its working folder.
  std::function<void(Shell&, std::vector<std::string>, std::string)> on_second_launch;
  // "autostart": the arguments a start at log-in gets.
  std::vector<std::string> autostart_args;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  std::vector<std::string> mime_types;
  bool all_files = false;  // matches every file, whatever its name
};
struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
};
struct SaveDialogOptions {
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
};
struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";
  std::vector<std::string> buttons;  // empty: one "确定"
};
// A dialog answers a path, a list of paths, the pressed button's label, or
// null when cancelled.
using DialogDone = std::function<void(Json)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- assembling (before build) --------------------------------------
  virtual void set_invoke_key(std::string key) = 0;
  // Fails for a name the shell reserves for itself.
  virtual std::expected<void, std::string> register_plugin(Plugin plugin) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_own_reader_args(OwnReaderArgs own) = 0;
  virtual void set_setup_hook(std::function<std::expected<void, std::string>(Shell&)> hook) = 0;
  virtual void set_window_event_hook(std::function<void(Shell&, WindowEvent&)> hook) = 0;
  virtual std::expected<void, std::string> build(AppContext context) = 0;
  // Runs the event loop on the calling (main) thread until exit; answers the
  // exit code.
  virtual int run(std::function<void(Shell&, RunEvent&)> on_run_event) = 0;

  // ---- the running application (thread-safe unless noted) --------------
  virtual const AppContext& context() const = 0;
  virtual const Folders& folders() const = 0;
  // The store of the author's API keys; thread-safe, lives as long as the shell.
  virtual CredentialStore& credentials() = 0;
  // The window in front, the clipboard and the screen; thread-safe, lives as
  // long as the shell.
  virtual CaptureServices& capture() = 0;
  // The monitors, the pointer, the focus and the orb window's geometry;
  // thread-safe, lives as long as the shell.
  virtual OrbWindowServices& orb_window() = 0;
  // The tray, global hot keys, the log-in entry and the copy keys;
  // thread-safe, lives as long as the shell.
  virtual ResidentServices& resident() = 0;
  // The orb's spark and hint popups; main thread only, lives as long as the
  // shell.
  virtual OrbPopups& orb_popups() = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::expected<void, std::string> create_window(const WindowEntry& entry) = 0;
  virtual void show_window(std::string_view label) = 0;  // unminimise, show, focus
  virtual void destroy_window(std::string_view label) = 0;
  // Emits to every page that listens for `event` (or only to `label`'s).
  virtual std::expected<void, std::string> emit(std::string_view event,
                                                const OrderedJson& payload) = 0;
  virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                   const OrderedJson& payload) = 0;
  // Asks the loop to end with `code`; a request with a code is never prevented.
  virtual void exit(int code) = 0;
  // Runs `fn` on the main thread.
  virtual void post_main(std::function<void()> fn) = 0;

  // Dialogs, on the main thread; `window` is the parent.
  virtual void open_dialog(std::string_view window, OpenDialogOptions options, DialogDone done) = 0;
  virtual void save_dialog(std::string_view window, SaveDialogOptions options, DialogDone done) = 0;
  virtual void message_dialog(std::string_view window, MessageDialogOptions options,
                              DialogDone done) = 0;

  // Hands an address or a folder to the desktop's default handler without
  // waiting for it; the text of the failure when nothing could be started.
  virtual std::expected<void, std::error_code> open_external(const std::string& target) = 0;

  // ---- managed state, looked up by type --------------------------------
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_[std::type_index(typeid(T))] = std::move(value);
  }
  // Absent state is a programming error: the lookup stops the process.
  template <class T>
  T& state() const {
    auto p = try_state<T>();
    if (!p) missing_state(typeid(T).name());
    return *p;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // ---- tasks that outlive their call -----------------------------------
  // A task that may use the shell after the call that started it returned
  // holds one of these until its last step. The shell waits for every hold
  // before it lets its state go, and gives out none (an empty hold) once its
  // teardown has begun.
  TaskCount::Hold hold_task() { return tasks_.hold(); }

 protected:
  TaskCount& tasks() { return tasks_; }

 private:
  [[noreturn]] static void missing_state(const char* type);
  TaskCount tasks_;
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quillstead::platform
