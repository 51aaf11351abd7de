// The shell without a screen: windows are labels in memory, dialogs are
// answered from a queue, and events go to subscribers (the HTTP host's event
// streams, or a test's sink). The event loop is an io_context on the thread
// that calls run().
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "platform/builtins.h"
#include "platform/shell.h"
#include "platform/single_instance.h"

namespace quillstead::platform::headless {

struct Options {
  // Keep to one instance per configuration folder, as the desktop program
  // keeps to one per user.
  bool single_instance = true;
  // Runs on the loop thread after the setup hook, before events are delivered.
  std::function<void(class HeadlessShell&)> before_loop;
};

class HeadlessShell : public Shell {
 public:
  HeadlessShell(Launch launch, Options options = {});
  ~HeadlessShell() override;

  void set_invoke_key(std::string key) override { invoke_key_ = std::move(key); }
  std::expected<void, std::string> register_plugin(Plugin plugin) override;
  void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  void set_setup_hook(std::function<std::expected<void, std::string>(Shell&)> hook) override {
    setup_hook_ = std::move(hook);
  }
  void set_window_event_hook(std::function<void(Shell&, WindowEvent&)> hook) override {
    window_hook_ = std::move(hook);
  }
  std::expected<void, std::string> build(AppContext context) override;
  int run(std::function<void(Shell&, RunEvent&)> on_run_event) override;

  const AppContext& context() const override { return context_; }
  const Folders& folders() const override { return folders_; }
  bool has_window(std::string_view label) const override;
  std::expected<void, std::string> create_window(const WindowEntry& entry) override;
  void show_window(std::string_view) override {}
  void destroy_window(std::string_view label) override;
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const Json& payload) override;
  void exit(int code) override;
  void post_main(std::function<void()> fn) override;

  void open_dialog(std::string_view window, OpenDialogOptions options, DialogDone done) override;
  void save_dialog(std::string_view window, SaveDialogOptions options, DialogDone done) override;
  void message_dialog(std::string_view window, MessageDialogOptions options,
                      DialogDone done) override;

  // ---- for the HTTP host and for tests ----------------------------------
  // Delivers a call from `window` as a page would make it; `done` runs on the
  // loop thread with ok and the value or failure.
  using Answer = std::function<void(bool ok, Json value)>;
  void invoke(std::string window, std::string command, Json args, Answer done);
  // Dialog answers for the next dialogs, in order.
  void queue_dialog_answers(const Json& answers);
  // Receives every event delivered to a window's listeners (loop thread).
  using EventSink = std::function<void(const std::string& label, const std::string& event,
                                       const Json& payload)>;
  void set_event_sink(EventSink sink);
  // A close request of a window, as its frame's close button makes it.
  void request_window_close(std::string label);

  boost::asio::io_context& io() { return io_; }
  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<std::string>& args() const { return launch_.args; }

 private:
  void deliver(const std::string& label, const std::string& event, const Json& payload);
  void request_exit(std::optional<int> code);
  void run_event(RunEvent& e);

  Launch launch_;
  Options options_;
  Folders folders_;
  AppContext context_;
  std::string invoke_key_;
  boost::asio::io_context io_;
  CommandHandler handler_;
  std::function<std::expected<void, std::string>(Shell&)> setup_hook_;
  std::function<void(Shell&, WindowEvent&)> window_hook_;
  std::function<void(Shell&, RunEvent&)> on_run_event_;
  std::unique_ptr<SingleInstance> instance_;
  EventHub hub_;

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;
  std::deque<Json> dialog_answers_;
  EventSink sink_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace quillstead::platform::headless
