/*
 * Both commands work on the shared Runtime: one reads the apply state under its lock, the other
 * sets the recording flag and runs a settings pass.
 */
#include "orb/tray_commands.h"

#include "orb/resident.h"

namespace quillstead::orb {

lib::CommandResult orb_status(lib::CommandContext& ctx) {
  auto& rt = ctx.shell.state<Runtime>();
  std::lock_guard lock(rt.apply_lock);
  return write_inspiration_status(rt.apply_state);
}

lib::CommandResult orb_record_shortcut(lib::CommandContext& ctx) {
  auto recording = json::required_arg<bool>(ctx.args, ctx.name, "recording");
  if (!recording) return lib::fail_text(recording.error());
  // Set first, because the pass reads it to decide whether hot keys are wanted.
  ctx.shell.state<Runtime>().recording_shortcut = *recording;
  if (auto applied = apply_inspiration_prefs(ctx.shell); !applied)
    return lib::fail_text(applied.error());
  return nullptr;
}

}  // namespace quillstead::orb
