// The shell's own built-in commands ("plugin:event|listen", "plugin:dialog|open",
// …), checked against the per-window grants of the context, and the registry
// of event listeners both implementations deliver through.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shell.h"

namespace quillstead::platform {

class EventHub {
 public:
  std::uint64_t listen(std::string_view label, std::string_view event);
  void unlisten(std::string_view label, std::string_view event, std::uint64_t id);
  // A page that reloads or a window that goes loses its listeners.
  void forget_window(std::string_view label);
  // Labels with at least one listener for `event`.
  std::vector<std::string> listeners_of(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  // label → event → listener ids
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::uint64_t>>> map_;
};

bool is_builtin_command(std::string_view name);

// Answers a built-in call through its reply; refuses what the calling window
// is not granted before anything runs.
void handle_builtin(Shell& shell, EventHub& hub, InvokeCall call);

// Reads dialog options from the page's argument object.
OpenDialogOptions open_options_from(const Json& args);
SaveDialogOptions save_options_from(const Json& args);
MessageDialogOptions message_options_from(const Json& args);

}  // namespace quillstead::platform
