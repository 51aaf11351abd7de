// What the commands of every streaming feature's session share: the open on
// a key check's permit, the stop and the close, and the book, session and
// request a start or a stop names.
#pragma once

#include <expected>
#include <string>

#include "lib/dispatch.h"
#include "llm/sessions.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

// Redeems the permit for the session kept in `slot` of the open book,
// replacing the one there, and answers the new session's id.
lib::CommandResult open_feature_session(lib::CommandContext& ctx,
                                        ai::llm::SessionSlot work::OpenBook::*slot);

// Stops request `requestId` of session `session` in `slot`, or remembers it
// as stopped; answers null without waiting for it.
lib::CommandResult stop_feature_request(lib::CommandContext& ctx,
                                        ai::llm::SessionSlot work::OpenBook::*slot);

// Closes `slot`'s session when it is the one named; answers null.
lib::CommandResult close_feature_session(lib::CommandContext& ctx,
                                         ai::llm::SessionSlot work::OpenBook::*slot);

struct SessionRunArgs {
  session::BookArgs book;
  std::string session_id;
  std::string request_id;
};

// `bookPath`, `activeDraftId`, `session` and `requestId`; the error is the
// shell's argument text.
std::expected<SessionRunArgs, std::string> read_session_run_args(const lib::CommandContext& ctx);

}  // namespace quillstead::commands
