// The task that reads one batch of chapter pieces: it waits for one of the
// run's three request slots, drops the pieces of chapters that changed since
// the run began, gathers the cards the pieces mention, sends the extraction
// request and hands back everything the run needs to store the result. It
// writes nothing to the book.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "lore/candidates.h"
#include "lore/custom_types.h"
#include "mentions/mentions.h"
#include "results/chapter_freshness.h"
#include "results/extract_piece.h"
#include "runtime/runtime.h"

namespace quillstead::ai::results {

inline constexpr std::size_t kRequestSlots = 3;
inline constexpr std::size_t kContextCardLimit = 40;
inline constexpr std::size_t kContextFieldChars = 30;

// A first-come first-served counting semaphore that can be closed: waiters
// and later callers then get no permit.
class RequestSlots {
 public:
  explicit RequestSlots(std::size_t permits = kRequestSlots) : free_(permits) {}

  class Permit {
   public:
    Permit(Permit&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;
    ~Permit();

   private:
    friend class RequestSlots;
    explicit Permit(RequestSlots* slots) : slots_(slots) {}
    RequestSlots* slots_;
  };

  std::optional<Permit> acquire();
  void close();
  std::size_t available() const;
  std::size_t waiting() const;  // callers blocked in acquire()

 private:
  void release();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> queue_;  // tickets of the waiters, oldest first
  std::uint64_t next_ticket_ = 0;
  std::size_t free_;
  bool closed_ = false;
};

// Runs `work` on the book the run started on, under the open-book lock:
// NoBookOpen without an open book, BookChanged when another one is open.
using BookWork = std::function<std::expected<void, AppError>(db::Connection&)>;
using WithOpenBook = std::function<std::expected<void, AppError>(const BookWork&)>;

// Every chapter of the run with the text analysed and its ignore generation.
using ExpectedChapters = std::unordered_map<std::int64_t, ChapterRead>;

// Chapter id → its staleness code, 1 or 2 (`load_chapter_with_ignore`).
using StaleChapters = std::map<std::int64_t, int>;

// What every task of the extraction phase shares; built once per phase.
struct ExtractShared {
  RequestSlots& slots;
  runtime::CancelFlag cancel;
  WithOpenBook with_book;
  const llm::LlmProvider& provider;
  const ExpectedChapters& expected_chapters;
  const mentions::MentionMatcher& matcher;
  std::span<const lore::CustomEntityType> categories;
  std::stop_token stop{};  // a run abort drops the pending request
};

struct BatchOutcome {
  std::vector<ExtractPiece> pieces;      // after stale chapters were dropped
  BatchContext context;                  // of the last attempt
  std::optional<llm::LlmError> failure;  // none: success
  std::vector<lore::Found> items;        // on success, possibly empty
  bool replied = false;                  // the model answered and `items` holds its reply
  StaleChapters stale_chapters;
  llm::TokenUsage usage;  // every call made for the batch, kept or not
  // What those calls cost, kept back until the caller has kept the batch's
  // outcome; booked when the last holder lets it go.
  std::shared_ptr<llm::SpendHold> hold;
};

// No outcome: the run was cancelled before the task started work, or the
// slots were closed. An error: no book, another book, or a database failure
// while preparing.
using BatchResult = std::expected<std::optional<BatchOutcome>, AppError>;

// Blocking; meant to run as one task of the run's task set per batch.
BatchResult run_extract_batch(std::vector<ExtractPiece> batch, const ExtractShared& shared);

// Drops the pieces of stale chapters from `batch` (added to `stale`) and
// builds the card context of the rest. Called with the open book locked.
std::expected<BatchContext, AppError> prepare_batch_context(
    db::Connection& conn, std::vector<ExtractPiece>& batch, const ExpectedChapters& expected,
    StaleChapters& stale, const mentions::MentionMatcher& matcher,
    std::span<const lore::CustomEntityType> categories);

std::expected<StaleChapters, AppError> stale_chapters_in_batch(db::Connection& conn,
                                                               std::span<const ExtractPiece> batch,
                                                               const ExpectedChapters& expected);

// The check made before each model call: the run goes on, the book is open
// and no chapter of `batch` changed.
bool batch_still_current(const ExtractShared& shared, std::span<const ExtractPiece> batch);

// The request text: each piece as "### 章节：" + title, a line feed, its text
// and two line feeds.
std::string batch_request_text(std::span<const ExtractPiece> batch);

// {"items":[{"aliases":[…],"brief":…,"name":…,"type":…},…]}: a batch's job
// result.
std::string items_result_json(std::span<const lore::Found> items);

}  // namespace quillstead::ai::results
