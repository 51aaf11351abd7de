// The registry edits on reveals' passages, clue groups and selected rows of
// the registry view, each run in the registry edit frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/foreshadow/registry/frame.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

void register_reveal_binding_commands(lib::CommandTable& table);  // bind, remove reveal
void register_merge_clues_command(lib::CommandTable& table);
void register_remove_rows_command(lib::CommandTable& table);
void register_assign_command(lib::CommandTable& table);
void register_add_clue_passage_command(lib::CommandTable& table);

// The answer of an edit with an integer result; when nothing changed it also
// carries `notice`, the text the page shows instead of its success text.
inline lib::OrderedJson registry_edit_answer_noting(std::int64_t result,
                                                    const std::optional<UndoToken>& undo,
                                                    std::string_view notice) {
  lib::OrderedJson answer = registry_edit_answer(result, undo);
  if (!undo) answer["notice"] = notice;
  return answer;
}

// All of the above.
void register_row_edit_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
