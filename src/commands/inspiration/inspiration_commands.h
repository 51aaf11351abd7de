// The library's commands: intake, reading, listing and editing, the orb's
// drafts, uses in books and the catalogue.
#pragma once

#include <string>
#include <string_view>

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_inspiration_commands(lib::CommandTable& table);

// A header value as the front ends encode a file name: percent escapes
// (read as UTF-8, bad sequences replaced), "+" as a space, cut at the first
// "&" or "#".
std::string decode_form_value(std::string_view value);

lib::CommandResult inspiration_add_text(lib::CommandContext& ctx);
lib::CommandResult inspiration_add_bytes(lib::CommandContext& ctx);
lib::CommandResult inspiration_get(lib::CommandContext& ctx);
lib::CommandResult inspiration_list(lib::CommandContext& ctx);
lib::CommandResult inspiration_update(lib::CommandContext& ctx);
lib::CommandResult inspiration_delete(lib::CommandContext& ctx);
lib::CommandResult inspiration_assign(lib::CommandContext& ctx);
lib::CommandResult inspiration_purge(lib::CommandContext& ctx);
lib::CommandResult inspiration_draft(lib::CommandContext& ctx);
lib::CommandResult inspiration_save_draft(lib::CommandContext& ctx);
lib::CommandResult inspiration_stage_image(lib::CommandContext& ctx);
lib::CommandResult inspiration_commit_draft(lib::CommandContext& ctx);
lib::CommandResult inspiration_mark_used(lib::CommandContext& ctx);
lib::CommandResult inspiration_unmark(lib::CommandContext& ctx);
lib::CommandResult inspiration_catalog(lib::CommandContext& ctx);
lib::CommandResult inspiration_location(lib::CommandContext& ctx);
lib::CommandResult inspiration_summaries(lib::CommandContext& ctx);

}  // namespace quillstead::commands
