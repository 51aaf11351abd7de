// The body of a background relation scan: chapter after chapter, the known
// relations of the chapter, its pieces sent to the model one at a time (at
// most one repeat each, with the retry text), every reply read and checked,
// and the chapter's accepted observations stored once all its pieces were
// answered. The book lock is taken only around the book steps, never
// across a model call; a cancel ends the run at the next check or during
// the call, storing nothing of the chapter in hand.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "llm/provider.h"
#include "relation_scan/request.h"
#include "relations/state.h"
#include "runtime/guarded.h"
#include "runtime/steady_clock.h"
#include "work/open_book.h"

namespace quillstead::ai::relations {

using BookSlot = runtime::Guarded<std::unique_ptr<work::OpenBook>>;

// The failure codes of an unusable reply, carried as a BadReply's detail.
inline constexpr std::string_view kReplyTruncated = "relations_reply_truncated";
inline constexpr std::string_view kReplyStructure = "relations_reply_structure";
inline constexpr std::string_view kReplyEvidence = "relations_reply_evidence";

// At most this many observations of one reply are kept.
inline constexpr std::size_t kMaxKeptObservations = 24;

struct RelationScanJob {
  llm::SharedProvider client;  // metered
  std::vector<PlannedChapter> chapters;
  std::vector<PlannedChapter> contexts;
  ScanRoster roster;
  std::shared_ptr<work::RelationScanRun> run;
  work::ScanModelChoice choice;                           // as the ticket recorded it
  std::function<work::ScanModelChoice()> current_choice;  // the settings now
  BookSlot* book_slot = nullptr;
  std::string book_path;
  std::int64_t draft_id = 1;
  work::BookToken token;
  std::function<void()> emit_progress;  // may be empty
  runtime::SteadyClock clock;
  // Shown, under the book lock, the relation state the known relations of
  // a chapter came from (without its pending list), and whether it was
  // carried on from the chapter before rather than loaded afresh; may be
  // empty.
  std::function<void(db::Connection&, std::int64_t chapter, bool carried,
                     const quillstead::relations::RelationState&)>
      on_state;
  // Told how long each book step held the book lock; may be empty.
  std::function<void(std::chrono::steady_clock::duration)> on_book_step;
  // A call that has not answered by then fails as a network failure.
  std::chrono::steady_clock::duration call_limit = std::chrono::minutes(15);
};

enum class ScanOutcome { Completed, Cancelled };

std::expected<ScanOutcome, AppError> run_relation_scan(const RelationScanJob& job);

// The author's text of a chapter that failed on `error`.
std::string chapter_failure_text(const llm::LlmError& error, std::string_view provider_name);

}  // namespace quillstead::ai::relations
