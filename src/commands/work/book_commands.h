// The commands of the book's life cycle and its backups.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

// Enters each handler below under its function's own name. A new command needs a declaration here
// and an entry in the table.
void register_book_commands(lib::CommandTable& table);

lib::CommandResult open_book(lib::CommandContext& ctx);
lib::CommandResult create_book(lib::CommandContext& ctx);
lib::CommandResult import_book(lib::CommandContext& ctx);
lib::CommandResult current_book(lib::CommandContext& ctx);
lib::CommandResult close_book(lib::CommandContext& ctx);
lib::CommandResult book_reveal(lib::CommandContext& ctx);
lib::CommandResult book_main_path(lib::CommandContext& ctx);
lib::CommandResult backup_status(lib::CommandContext& ctx);
// Forces the copy, which backup_tick does not; both then answer with the backup status.
lib::CommandResult backup_now(lib::CommandContext& ctx);
lib::CommandResult backup_tick(lib::CommandContext& ctx);

}  // namespace quillstead::commands
