// The settings commands: read the record, change it by a validated patch, forget
// a recent book, and bring running work in line after a change.
#pragma once

#include "lib/dispatch.h"
#include "prefs/prefs.h"
#include "session/app_state.h"

namespace quillstead::commands {

void register_prefs_commands(lib::CommandTable& table);

lib::CommandResult get_prefs(lib::CommandContext& ctx);
lib::CommandResult update_prefs(lib::CommandContext& ctx);
lib::CommandResult forget_recent(lib::CommandContext& ctx);
lib::CommandResult ai_spend_today(lib::CommandContext& ctx);

// The record as the front end receives it: `recent` reduced to books whose
// file can still be looked up, then `backupFolder`.
json::OrderedJson build_prefs_view(const platform::Folders& folders, prefs::Prefs prefs);

// What a saved change asks of the running application; never fails.
struct SettingsChange {
  bool orb_refresh = false;    // the patch touched shortcuts, inspiration or its module switch
  bool appearance = false;     // the patch carried a theme or a look
  bool materials_off = false;  // the save switched the materials module from on to off
};
void apply_settings_effects(platform::Shell& shell, session::AppState& state,
                            const prefs::Prefs& saved, SettingsChange change);

// Under the sync's lock: a running download is asked to stop.
void cancel_meme_download(session::AppState& state);
// Raises the cancel flag of the AI state's side job and its running request.
void cancel_materials_task(session::AiState& ai);
// Raises the cancel flag of the running AI organise run, whatever its book.
void cancel_ai_run(ai::run::RegistrySlot& registry);

}  // namespace quillstead::commands
