// The continuation job: one request of the continuation session, from the
// prompt to the answer. The book lock is held for the checks, the prompt and
// the admission, and again briefly to end the request; never while the model
// or the meme wiki is waited on. A prose run keeps its text in the chapter's
// recovery row as it streams, through a connection of its own.
#pragma once

#include <expected>
#include <string>

#include "commands/ai_continue/continue_assembly.h"
#include "context/continue_request.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "platform/shell.h"
#include "session/book_access.h"

namespace quillstead::commands {

struct ContinueJob {
  ContinueMode mode = ContinueMode::Prose;
  context::ContinueRequest request;
  std::string session_id;
  std::string request_id;
  session::BookArgs book;
  std::string window;       // the pieces go to this window only
  double accepted_fen = 0;  // the top of the quote the author accepted
};

// Refused before any call: what would be sent now costs more than the
// accepted quote (the book changed since the preview).
inline constexpr std::string_view kOverQuote = "这次续写的费用超过了刚才确认的上限，请重新确认。";

// The answer of the start commands, or the error that ended the job.
std::expected<json::OrderedJson, AppError> run_continue_job(platform::Shell& shell,
                                                            ContinueJob job);

}  // namespace quillstead::commands
