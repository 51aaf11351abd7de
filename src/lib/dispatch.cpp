#include "lib/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/memory.h"
#include "runtime/runtime.h"

namespace quillstead::lib {

void CommandTable::add(std::string_view name, CommandFn fn, std::string_view own_reader_arg) {
  bool shape = name.size() >= kMinName && name.size() <= kMaxName && fn;
  for (char c : name)
    shape = shape && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!shape || find(name)) {
    std::fprintf(stderr, "bad command registration: %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  // Names are string literals of the registering module; they outlive the table.
  by_length_[name.size()].push_back({name.data(), fn, own_reader_arg});
}

std::size_t CommandTable::size() const {
  std::size_t n = 0;
  for (auto& v : by_length_) n += v.size();
  return n;
}

bool orb_may_call(std::string_view name) noexcept {
  static constexpr std::string_view kAllowed[] = {
      "orb_hint",
      "orb_drag",
      "orb_take",
      "orb_ready",
      "orb_action",
      "orb_layout",
      "orb_status",
      "orb_position",
      "orb_spark_area",
      "orb_spark_frame",
      "orb_finish_quit",
      "inspiration_draft",
      "inspiration_catalog",
      "inspiration_add_text",
      "inspiration_add_bytes",
      "inspiration_summaries",
      "inspiration_save_draft",
      "inspiration_stage_image",
      "inspiration_commit_draft",
  };
  for (auto allowed : kAllowed)
    if (allowed == name) return true;
  return false;
}

bool command_window_guard(const CommandTable& table, platform::Shell& shell,
                          platform::InvokeCall& call) {
  if (call.window == "main" || (call.window == "orb" && orb_may_call(call.command)))
    return dispatch_command(table, shell, call);
  call.reply->reject(OrderedJson(std::string(kOrbRefusal)));
  return true;
}

bool dispatch_command(const CommandTable& table, platform::Shell& shell,
                      platform::InvokeCall& call) {
  CommandFn fn = table.find(call.command);
  if (!fn) return false;
  auto hold = shell.hold_task();
  if (!hold) {
    call.reply->reject(OrderedJson(std::string(kStoppingRefusal)));
    return true;
  }
  auto task = [fn, &shell, call = std::move(call), hold = std::move(hold)]() mutable {
    {
      CommandContext ctx{shell, call.command, call.window, call.args};
      CommandResult result;
      try {
        result = fn(ctx);
      } catch (const std::exception& e) {
        // A command that throws is a fault of ours; the page still gets an answer.
        result = std::unexpected(OrderedJson(std::string("出了点问题，请重试：") + e.what()));
      }
      // What a large message or answer and its command's work took goes back
      // to the system before the answer, refused or not: the heap would keep it.
      const bool large_answer = result && result->is_text() &&
                                result->text().text().size() >= platform::kLargeMessageBytes;
      if (call.message_bytes >= platform::kLargeMessageBytes || ctx.large_work || large_answer) {
        call.args = Json();
        platform::release_free_memory();
      }
      if (result && result->is_text()) {
        call.reply->resolve_text(std::move(result->text()));
      } else if (result) {
        call.reply->resolve(std::move(result->value()));
      } else {
        call.reply->reject(std::move(result.error()));
      }
      // A reply may still reach into its shell as it goes.
      call.reply.reset();
    }
    // The very last step: from here on the shell may be gone.
    hold.release();
  };
  runtime::shared().spawn(std::move(task));
  return true;
}

}  // namespace quillstead::lib
