/*
 * Builds the one lib::CommandTable that the application dispatches from. The first call of
 * command_table() creates an empty table and passes it in turn to the registration functions of
 * the orb, the command modules and the script run code, which fill it in place. Later calls skip
 * all of that and answer the same object. run() fetches the table before it installs the command
 * handler, so the table is filled during start-up, and the handlers reach it only through a const
 * reference.
 */
#include "app/command_table.h"

#include "commands/ai_continue/continue_commands.h"
#include "commands/ai_continue/continue_preview.h"
#include "commands/ai_continue/direction_commands.h"
#include "commands/ai_continue/frame_note_commands.h"
#include "commands/ai_continue/recovery_commands.h"
#include "commands/ai_continue/snapshot_command.h"
#include "commands/ai_run/ai_estimate_command.h"
#include "commands/ai_run/ai_run_commands.h"
#include "commands/ai_run/ai_start_command.h"
#include "commands/arcs/arc_commands.h"
#include "commands/arcs/arc_merge_commands.h"
#include "commands/arcs/arc_proposal_commands.h"
#include "commands/chapters/chapter_commands.h"
#include "commands/chapters/chapter_delete_commands.h"
#include "commands/facts/chapter_facts_commands.h"
#include "commands/facts/fact_edit_commands.h"
#include "commands/facts/facts_timeline.h"
#include "commands/facts/moved_settings_commands.h"
#include "commands/facts/review_commands.h"
#include "commands/foreshadow/due_commands.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/register_clue_command.h"
#include "commands/foreshadow/registry/repoint_commands.h"
#include "commands/foreshadow/registry/reveal_commands.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "commands/foreshadow/registry/split_command.h"
#include "commands/foreshadow/registry/view_commands.h"
#include "commands/foreshadow/scan_commands.h"
#include "commands/foreshadow/scan_start_commands.h"
#include "commands/inspiration/inspiration_commands.h"
#include "commands/llm/ai_key_commands.h"
#include "commands/lore/card_view_commands.h"
#include "commands/lore/entity_move_commands.h"
#include "commands/lore/lore_commands.h"
#include "commands/lore/lore_field_commands.h"
#include "commands/lore/lore_layout_commands.h"
#include "commands/lore/lore_save_commands.h"
#include "commands/lore/lore_type_commands.h"
#include "commands/materials/materials_commands.h"
#include "commands/materials/materials_framework_commands.h"
#include "commands/memes/meme_entry_commands.h"
#include "commands/memes/meme_search_commands.h"
#include "commands/memes/store_commands.h"
#include "commands/memes/sync_commands.h"
#include "commands/overview/home_commands.h"
#include "commands/prefs/prefs_commands.h"
#include "commands/relations/relation_commands.h"
#include "commands/relations/relation_edit_commands.h"
#include "commands/relations/relation_evidence_commands.h"
#include "commands/relations/relation_plan_commands.h"
#include "commands/relations/relations_read_command.h"
#include "commands/relations/scan_commands.h"
#include "commands/rename/rename_commands.h"
#include "commands/results/ai_results_commands.h"
#include "commands/script/script_adaptations.h"
#include "commands/script/script_architect.h"
#include "commands/script/script_characters.h"
#include "commands/script/script_conversion_undo.h"
#include "commands/script/script_episode_get.h"
#include "commands/script/script_estimate.h"
#include "commands/script/script_export.h"
#include "commands/script/script_progress.h"
#include "commands/script/script_quality.h"
#include "commands/script/script_run_commands.h"
#include "commands/story_weave_plan/plan_draft_commands.h"
#include "commands/story_weave_plan/plan_session_commands.h"
#include "commands/storyboard/storyboard_commands.h"
#include "commands/storyboard/storyboard_view_commands.h"
#include "commands/structure/stage_commands.h"
#include "commands/vidozod/vidozod_commands.h"
#include "commands/weave/script_weave_commands.h"
#include "commands/weave/story_weave_commands.h"
#include "commands/work/book_commands.h"
#include "commands/work/drafts_commands.h"
#include "commands/world/world_ai_commands.h"
#include "commands/world/world_card_commands.h"
#include "commands/world/world_read_command.h"
#include "commands/world/world_save_command.h"
#include "commands/writing/numbering_commands.h"
#include "commands/writing/writing_commands.h"
#include "orb/commands.h"

namespace quillstead::app {

// The referenced object has static storage duration, so a caller may keep the reference, as the
// lambdas in run() do by capturing it. Being const, it offers no way to add a command later: a new
// module has to be registered inside the lambda below, with its header included above.
const lib::CommandTable& command_table() {
  // A function-local static is initialised once, and threads that arrive meanwhile wait until that
  // is done. A registration function must therefore not call command_table() itself, directly or
  // through a helper, because re-entering the initialisation of the same static is undefined
  // behaviour. If a registration throws, the static counts as not initialised and the next call
  // starts over with a new empty table.
  static const lib::CommandTable table = [] {
    // The table must be mutable while it is being filled; keeping that object local to the lambda
    // means that only the finished table reaches the const static.
    lib::CommandTable t;
    // The calls run one after the other on the same t, so a later one works on a table that
    // already holds what the earlier ones put in. Leaving a line out still compiles and links; the
    // commands of that module are then simply absent at run time.
    orb::register_commands(t);
    commands::register_inspiration_commands(t);
    commands::register_book_commands(t);
    commands::register_prefs_commands(t);
    commands::register_ai_key_commands(t);
    commands::register_vidozod_commands(t);
    commands::register_ai_results_commands(t);
    commands::register_ai_run_commands(t);
    commands::register_ai_estimate_command(t);
    commands::register_ai_start_command(t);
    // Headers named scan_commands.h exist under both relations and foreshadow, so an include needs
    // its full directory path to pick the right one.
    commands::register_relation_scan_commands(t);
    commands::register_drafts_commands(t);
    commands::register_numbering_commands(t);
    commands::register_chapter_commands(t);
    commands::register_chapter_delete_commands(t);
    commands::register_due_commands(t);
    commands::register_relation_fact_commands(t);
    commands::register_review_commands(t);
    commands::register_relations_read_command(t);
    commands::register_relation_plan_commands(t);
    commands::register_relation_edit_commands(t);
    commands::register_relation_evidence_commands(t);
    commands::register_fact_edit_commands(t);
    commands::register_moved_settings_commands(t);
    commands::register_facts_timeline_command(t);
    commands::register_chapter_facts_commands(t);
    commands::register_writing_commands(t);
    commands::register_stage_commands(t);
    commands::register_arc_proposal_commands(t);
    commands::register_lore_commands(t);
    commands::register_lore_field_commands(t);
    commands::register_lore_layout_commands(t);
    commands::register_lore_save_commands(t);
    commands::register_lore_type_commands(t);
    commands::register_entity_move_commands(t);
    commands::register_card_view_commands(t);
    commands::register_rename_commands(t);
    commands::register_world_card_commands(t);
    commands::register_story_weave_commands(t);
    commands::register_script_weave_commands(t);
    commands::register_plan_draft_commands(t);
    commands::register_plan_session_commands(t);
    commands::register_script_characters_command(t);
    commands::register_script_architect_command(t);
    commands::register_script_export_command(t);
    commands::register_storyboard_view_commands(t);
    commands::register_storyboard_commands(t);
    commands::register_script_estimate_command(t);
    commands::register_script_quality_commands(t);
    commands::register_script_progress_command(t);
    commands::register_script_adaptations_command(t);
    commands::register_script_episode_get_command(t);
    commands::register_script_conversion_undo_command(t);
    // This function lives in the convert namespace, unlike its neighbours in commands. Both are
    // found through the enclosing quillstead namespace, so neither needs a longer qualifier.
    convert::register_script_run_commands(t);
    commands::register_frame_note_commands(t);
    commands::register_continue_snapshot_command(t);
    commands::register_continue_commands(t);
    commands::register_continue_preview_commands(t);
    commands::register_recovery_commands(t);
    commands::register_direction_commands(t);
    commands::register_world_read_command(t);
    commands::register_world_save_commands(t);
    commands::register_world_ai_commands(t);
    commands::register_home_commands(t);
    commands::register_materials_commands(t);
    commands::register_materials_framework_commands(t);
    commands::register_meme_entry_commands(t);
    commands::register_meme_search_commands(t);
    commands::register_meme_store_commands(t);
    commands::register_meme_sync_commands(t);
    commands::register_arc_commands(t);
    commands::register_arc_merge_commands(t);
    commands::register_row_edit_commands(t);
    commands::register_registry_history_commands(t);
    commands::register_foreshadow_view_commands(t);
    // The doubled word is no slip: the first register_ is the prefix shared by the functions of
    // this list, the second belongs to the name of the clue command.
    commands::register_register_clue_command(t);
    commands::register_repoint_commands(t);
    commands::register_registry_reveal_commands(t);
    commands::register_registry_split_command(t);
    commands::register_foreshadow_scan_start_commands(t);
    commands::register_scan_state_commands(t);
    commands::register_scan_review_commands(t);
    commands::register_scan_register_commands(t);
    // Returning the local by name lets the compiler build the table directly in the static or move
    // it there. A registration function should not keep the address of t for later use, since the
    // finished table may live elsewhere.
    return t;
  }();
  return table;
}

}  // namespace quillstead::app
