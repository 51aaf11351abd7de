/*
 * Carries calls, events and exit requests between pages, hooks and the derived shell. A page's
 * call goes through deliver_call to a refusal, a built-in or the command handler; emit goes the
 * other way, through the listeners in hub_. The callback that run_event uses is stored by start,
 * so run events before it reach nobody. Window quits and the last window's end meet in
 * request_exit, which finishes in the derived stop_loop.
 */
#include "platform/shell_core.h"

#include <cstdio>

namespace quillstead::platform {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers differences without leaving early: "ab" against "ac" ends with diff 1, the XOR of the
  // last bytes.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::expected<void, std::string> check_plugin_name(const Plugin& plugin) {
  // Refuses "core" and "core:x", while "corex" passes.
  if (plugin.name == "core" || plugin.name.starts_with("core:"))
    return std::unexpected("plugin name `" + plugin.name + "` is reserved by the shell");
  return {};
}

std::expected<void, std::string> ShellCore::emit(std::string_view event,
                                                 const OrderedJson& payload) {
  for (auto& label : hub_.listeners_of(event)) deliver_event(label, std::string(event), payload);
  return {};
}

std::expected<void, std::string> ShellCore::emit_to(std::string_view label, std::string_view event,
                                                    const OrderedJson& payload) {
  for (auto& l : hub_.listeners_of(event))
    if (l == label) deliver_event(l, std::string(event), payload);
  return {};
}

void ShellCore::deliver_call(InvokeCall call) {
  if (auto refused = cut_args_refusal(call.command, call.args, own_reader_args_))
    return call.reply->reject(std::move(*refused));
  if (is_builtin_command(call.command)) return handle_builtin(*this, hub_, std::move(call));
  // The handler borrows the call, so after a false answer the reply is still here to reject.
  if (!handler_ || !handler_(call)) call.reply->reject(command_not_found_text(call.command));
}

bool ShellCore::start(std::function<void(Shell&, RunEvent&)> on_run_event,
                      const std::function<void()>& after_setup) {
  // Stored before the setup hook, so run events raised during setup already reach it.
  on_run_event_ = std::move(on_run_event);
  if (setup_hook_) {
    if (auto ok = setup_hook_(*this); !ok) {
      std::fprintf(stderr, "砚川无法启动：%s\n", ok.error().c_str());
      return false;
    }
  }
  if (after_setup) after_setup();
  RunEvent ready = RunEvent::ready();
  run_event(ready);
  return true;
}

void ShellCore::run_event(RunEvent& e) {
  if (on_run_event_) on_run_event_(*this, e);
}

bool ShellCore::close_prevented(const std::string& label) {
  WindowEvent e;
  e.label = label;
  e.kind = WindowEventKind::CloseRequested;
  if (window_hook_) window_hook_(*this, e);
  return e.prevented;
}

void ShellCore::quit_requested(const std::string& label) {
  WindowEvent e;
  e.label = label;
  e.kind = WindowEventKind::QuitRequested;
  if (window_hook_) window_hook_(*this, e);
  if (!e.prevented) request_exit(std::nullopt);
}

void ShellCore::request_exit(std::optional<int> code) {
  if (exiting_) return;
  RunEvent requested = RunEvent::exit_requested(code);
  run_event(requested);
  // Returns with exiting_ still false, so a later request can ask again; code 0 counts as a code
  // and goes on.
  if (requested.prevented && !code) return;
  // Set before the Exit event, so a request made from its hook returns at once.
  exiting_ = true;
  exit_code_ = code.value_or(0);
  RunEvent exit_event = RunEvent::exit(exit_code_);
  run_event(exit_event);
  stop_loop();
}

void ShellCore::window_destroyed_event(const std::string& label, bool last_window) {
  // Precedes the event, so the hook's own emits meet a registry already told of the loss.
  hub_.forget_window(label);
  RunEvent destroyed = RunEvent::window(label, WindowEventKind::Destroyed);
  run_event(destroyed);
  if (last_window) request_exit(std::nullopt);
}

}  // namespace quillstead::platform
