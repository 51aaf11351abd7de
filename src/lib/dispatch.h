// The command dispatcher: the command context and table types, the window
// guard and the start of each command as a task on the runtime.
#pragma once

#include <array>
#include <cstring>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "error/app_error.h"
#include "json/args.h"
#include "json/writer.h"
#include "platform/bridge_json.h"
#include "platform/shell.h"

namespace quillstead::lib {

using Json = json::Json;
using OrderedJson = json::OrderedJson;

struct CommandContext {
  platform::Shell& shell;
  std::string_view name;
  std::string_view window;
  const Json& args;
  // Set by a command that worked through a large value from a small message
  // (a whole board patched or answered): its freed memory goes back too.
  bool large_work = false;
};

// A command's answer: a value, or (for a large list) its text, written once
// straight from the rows and carried to the page as it is.
class Answer {
 public:
  Answer() = default;  // null
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Answer> &&
           !std::is_same_v<std::remove_cvref_t<T>, json::JsonText> &&
           std::is_constructible_v<OrderedJson, T&&>) Answer(T&& value)
      : value_(std::in_place_index<0>, std::forward<T>(value)) {}
  Answer(json::JsonText text) : value_(std::in_place_index<1>, std::move(text)) {}

  bool is_text() const { return value_.index() == 1; }
  OrderedJson& value() { return std::get<0>(value_); }
  json::JsonText& text() { return std::get<1>(value_); }
  // The answer as a value, a text read back, for callers that look inside.
  OrderedJson into_value() && {
    if (!is_text()) return std::move(value());
    return OrderedJson::parse(text().text(), nullptr, false);
  }

 private:
  std::variant<OrderedJson, json::JsonText> value_;
};

// A writer for an answer's text, with the room the answer envelope takes.
inline json::TextWriter answer_writer() { return json::TextWriter(platform::kAnswerHead.size()); }

// Success: the answer; failure: the JSON value the page receives (a text).
// Both reach the page with their members in the order the command built them.
using CommandResult = std::expected<Answer, OrderedJson>;
using CommandFn = CommandResult (*)(CommandContext&);

inline CommandResult fail(AppError error) {
  return std::unexpected(error_into_invoke(std::move(error)));
}
inline CommandResult fail_text(std::string text) {
  return std::unexpected(OrderedJson(std::move(text)));
}

// Names are 8 to 31 bytes; the match is by length, then exact bytes.
class CommandTable {
 public:
  static constexpr std::size_t kMinName = 8;
  static constexpr std::size_t kMaxName = 31;

  // Registration happens once at start; a bad or repeated name is a
  // programming error and stops the process. `own_reader_arg`: an argument
  // whose reader answers a key repeated inside it with its own text (a record
  // of several shapes, which names none of their fields), so the shell hands
  // it on instead of refusing.
  void add(std::string_view name, CommandFn fn, std::string_view own_reader_arg = {});
  CommandFn find(std::string_view name) const noexcept {
    const Entry* e = entry(name);
    return e ? e->fn : nullptr;
  }
  bool reads_own_arg(std::string_view name, std::string_view key) const noexcept {
    const Entry* e = entry(name);
    return e && !e->own_reader_arg.empty() && e->own_reader_arg == key;
  }
  std::size_t size() const;

 private:
  struct Entry {
    const char* name;
    CommandFn fn;
    std::string_view own_reader_arg;
  };
  const Entry* entry(std::string_view name) const noexcept {
    if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
    for (const Entry& e : by_length_[name.size()])
      if (std::memcmp(e.name, name.data(), name.size()) == 0) return &e;
    return nullptr;
  }
  std::array<std::vector<Entry>, kMaxName + 1> by_length_;
};

// The 19 commands the orb window may call.
bool orb_may_call(std::string_view name) noexcept;

inline constexpr std::string_view kOrbRefusal = "灵感球不能调用此命令。";

// Takes a call from the shell: "main" reaches every command, "orb" only its
// list, any other window is refused. Never blocks.
bool command_window_guard(const CommandTable& table, platform::Shell& shell,
                          platform::InvokeCall& call);

// The answer to a call that arrives while the shell is stopping.
inline constexpr std::string_view kStoppingRefusal = "砚川正在退出，命令没有执行。";

// Starts the command's task, or answers false for an unknown name. The task
// holds the shell (hold_task) until its last step; a shell that is stopping
// starts no task and the call gets kStoppingRefusal.
bool dispatch_command(const CommandTable& table, platform::Shell& shell,
                      platform::InvokeCall& call);

}  // namespace quillstead::lib
