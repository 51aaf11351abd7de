// The continuation job: one request of the continuation session, from the
// prompt to the answer. The book lock is held for the checks, the prompt and
// the admission, and again briefly to end the request; never while the model
// or the meme wiki is waited on. A prose run keeps its text in the chapter's
// recovery row as it streams, through a connection of its own.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "context/continue_request.h"
#include "context/prompt_assembly.h"
#include "continuation/continue_assembly.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "memes/sync/state.h"
#include "platform/shell.h"
#include "runtime/steady_clock.h"
#include "runtime/wall_clock.h"
#include "work/open_book.h"

namespace quillstead::continuation {

struct ContinueJob {
  ContinueMode mode = ContinueMode::Prose;
  context::ContinueRequest request;
  std::string session_id;
  std::string request_id;
  std::string window;       // the pieces go to this window only
  double accepted_fen = 0;  // the top of the quote the author accepted
};

// The open book as the session keeps it: `lock` is the open-book lock, and
// `find`, called with it held, answers the open book while it is the one the
// run was asked for and, with `same_draft`, still shows the draft it was
// asked on; the check's error otherwise.
struct BookGate {
  std::mutex* lock = nullptr;
  std::function<std::expected<work::OpenBook*, AppError>(bool same_draft)> find;
};

// What the job takes of the session, handed in by the command that starts it.
struct SessionParts {
  platform::Shell* shell = nullptr;  // the settings folder; the pieces' events
  const runtime::SteadyClock* clock = nullptr;
  const runtime::WallClock* wall_clock = nullptr;  // the recovery row's times
  memes::MemeSlots* memes = nullptr;
  context::WorldStep world;  // the prompt's world section
  BookGate book;
};

// Refused before any call: what would be sent now costs more than the
// accepted quote (the book changed since the preview).
inline constexpr std::string_view kOverQuote = "这次续写的费用超过了刚才确认的上限，请重新确认。";

// The answer of the start commands, or the error that ended the job.
std::expected<json::OrderedJson, AppError> run_continue_job(const SessionParts& parts,
                                                            ContinueJob job);

}  // namespace quillstead::continuation
