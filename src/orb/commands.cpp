#include "orb/commands.h"

#include "orb/popup_commands.h"
#include "orb/runtime.h"
#include "session/app_state.h"
#include "session/book_stop.h"

namespace quillstead::orb {

using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

void register_commands(lib::CommandTable& table) {
  table.add("orb_pending_close", &orb_pending_close);
  table.add("close_main_window", &close_main_window);
  table.add("orb_finish_quit", &orb_finish_quit);
  register_popup_commands(table);
}

CommandResult orb_pending_close(CommandContext& ctx) {
  auto& rt = ctx.shell.state<Runtime>();
  std::lock_guard lock(rt.mutex);
  if (!rt.pending_quit) return nullptr;
  return *rt.pending_quit;
}

CommandResult close_main_window(CommandContext& ctx) {
  auto quit = required_arg<bool>(ctx.args, ctx.name, "quit");
  if (!quit) return lib::fail_text(quit.error());
  auto& rt = ctx.shell.state<Runtime>();
  if (rt.closing_main.exchange(true)) return nullptr;
  struct Release {
    Runtime& rt;
    ~Release() { rt.closing_main.store(false); }
  } release{rt};
  if (!ctx.shell.has_window("main")) return nullptr;
  session::close_current_book(ctx.shell, ctx.shell.state<session::AppState>());
  if (*quit) {
    std::lock_guard lock(rt.mutex);
    rt.pending_quit = true;
  }
  ctx.shell.destroy_window("main");
  return nullptr;
}

CommandResult orb_finish_quit(CommandContext& ctx) {
  auto saved = required_arg<bool>(ctx.args, ctx.name, "saved");
  if (!saved) return lib::fail_text(saved.error());
  auto& rt = ctx.shell.state<Runtime>();
  bool was_started = rt.quit_started.exchange(false);
  if (was_started && *saved) ctx.shell.exit(0);
  return nullptr;
}

}  // namespace quillstead::orb
