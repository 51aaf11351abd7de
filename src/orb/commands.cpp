/*
 * Registers the orb module's commands and handles the closing of the main window.
 * close_main_window closes the book, leaves a quit mark when asked and destroys the window;
 * orb_pending_close hands that mark out once; orb_finish_quit ends the program after a successful
 * save. The three share no data but the flags in Runtime.
 */
#include "orb/commands.h"

#include <utility>

#include "orb/action_commands.h"
#include "orb/layout_commands.h"
#include "orb/popup_commands.h"
#include "orb/runtime.h"
#include "orb/tray_commands.h"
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
  register_action_commands(table);
  register_layout_commands(table);
  table.add("orb_status", &orb_status);
  table.add("orb_record_shortcut", &orb_record_shortcut);
  register_popup_commands(table);
}

CommandResult orb_pending_close(CommandContext& ctx) {
  auto& rt = ctx.shell.state<Runtime>();
  std::optional<bool> taken;
  {
    std::lock_guard lock(rt.close_lock);
    taken = std::exchange(rt.close_pending, std::nullopt);
  }
  if (!taken) return nullptr;
  return *taken;
}

CommandResult close_main_window(CommandContext& ctx) {
  auto quit = required_arg<bool>(ctx.args, ctx.name, "quit");
  if (!quit) return lib::fail_text(quit.error());
  auto& rt = ctx.shell.state<Runtime>();
  if (rt.main_closing.exchange(true)) return nullptr;
  // Made only after the exchange above found false, so a call that was turned away does not clear
  // the flag of the one still running; every later return clears it.
  struct Release {
    Runtime& rt;
    ~Release() { rt.main_closing.store(false); }
  } release{rt};
  if (!ctx.shell.has_window("main")) return nullptr;
  session::close_current_book(ctx.shell, ctx.shell.state<session::AppState>());
  if (*quit) {
    // The mark is set before the window goes, so it is already there for whatever reacts to the
    // closing.
    std::lock_guard lock(rt.close_lock);
    rt.close_pending = true;
  }
  ctx.shell.destroy_window("main");
  return nullptr;
}

CommandResult orb_finish_quit(CommandContext& ctx) {
  auto saved = required_arg<bool>(ctx.args, ctx.name, "saved");
  if (!saved) return lib::fail_text(saved.error());
  auto& rt = ctx.shell.state<Runtime>();
  // Taken whether or not the save worked: after a false `saved` the program stays, and another
  // answer does nothing until exit_save_pending is set again.
  bool was_started = rt.exit_save_pending.exchange(false);
  if (was_started && *saved) ctx.shell.exit(0);
  return nullptr;
}

}  // namespace quillstead::orb
