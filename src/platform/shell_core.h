// What both shell implementations share: the hooks, the call delivery
// (built-in or system command), event emission through the listener
// registry, and the exit request that a hook may prevent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge_json.h"
#include "platform/builtins.h"
#include "platform/shell.h"

namespace quillstead::platform {

// Compares two secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);
// The shell keeps "core" and "core:*" for itself.
std::expected<void, std::string> check_plugin_name(const Plugin& plugin);

class ShellCore : public Shell {
 public:
  void set_invoke_key(std::string key) override { invoke_key_ = std::move(key); }
  void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  void set_own_reader_args(OwnReaderArgs own) override { own_reader_args_ = std::move(own); }
  void set_setup_hook(std::function<std::expected<void, std::string>(Shell&)> hook) override {
    setup_hook_ = std::move(hook);
  }
  void set_window_event_hook(std::function<void(Shell&, WindowEvent&)> hook) override {
    window_hook_ = std::move(hook);
  }
  std::expected<void, std::string> emit(std::string_view event,
                                        const OrderedJson& payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           const OrderedJson& payload) override;
  const std::string& invoke_key() const { return invoke_key_; }

 protected:
  // Hands one page's call to the built-ins or to the command handler; an
  // unknown command gets the not-found text, arguments cut for their depth
  // or a repeated key the invalid-argument text (unless their command reads
  // them with its own reader). On the loop thread.
  void deliver_call(InvokeCall call);
  // Runs the setup hook and the ready event; false when setup failed.
  bool start(std::function<void(Shell&, RunEvent&)> on_run_event,
             const std::function<void()>& after_setup = {});
  void run_event(RunEvent& e);
  // Window hook for a close request; true when a hook kept the window.
  bool close_prevented(const std::string& label);
  // A quit asked for from a window: the hook takes it through its own close
  // path; without one that takes it, the program exits as when the last
  // window closes.
  void quit_requested(const std::string& label);
  // The run events of an exit request; calls stop_loop() unless prevented.
  void request_exit(std::optional<int> code);
  void window_destroyed_event(const std::string& label, bool last_window);

  virtual void deliver_event(const std::string& label, const std::string& event,
                             const OrderedJson& payload) = 0;
  virtual void stop_loop() = 0;

  EventHub hub_;
  int exit_code_ = 0;

 private:
  std::string invoke_key_;
  CommandHandler handler_;
  OwnReaderArgs own_reader_args_;
  std::function<std::expected<void, std::string>(Shell&)> setup_hook_;
  std::function<void(Shell&, WindowEvent&)> window_hook_;
  std::function<void(Shell&, RunEvent&)> on_run_event_;
  bool exiting_ = false;
};

}  // namespace quillstead::platform
