/*
 * Writes extracted chapter results to the run's book, with one write transaction around each
 * commit call. A result is stored first; only if that succeeds are the derived data, such as
 * detected changes and change status, brought up to date in the same transaction, so they cannot
 * drift apart. Errors pass through the shared run context, which stops the run's other work. A
 * result that was passed over or is outdated is an ordinary answer and not an error.
 */
#include "results/extract_commits.h"

#include <set>

#include "analysis/change_status.h"
#include "lore/ai_changes.h"
#include "results/changes/collection.h"
#include "results/changes/verdicts.h"
#include "results/changes/verify_queue.h"
#include "results/extraction_baseline.h"

namespace quillstead::ai::results {

void RunContext::fail(const AppError& error) {
  const auto kind = error.kind();
  if (kind != AppError::Kind::NoBookOpen && kind != AppError::Kind::BookChanged) {
    std::lock_guard lock(mutex_);
    // Later failures do not replace the first text. The stop flag below is raised in any case, so
    // a closed or switched book ends the run without leaving a failure text.
    if (!failure_) failure_ = error.text();
  }
  stop_.raise();
}

std::optional<std::string> RunContext::failure_text() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

namespace {

std::expected<int, AppError> store_result(db::Connection& conn, const ChapterResult& result) {
  return store_chapter_observations(conn, result.chapter, result.items, result.observations);
}

// The stored chapters that lie in the run's scope; no scope stays none.
std::optional<ChangeScope> within(const std::optional<ChangeScope>& run_scope,
                                  const std::set<std::int64_t>& chapters) {
  // None means the whole book, so a run without a scope is not narrowed to the stored chapters.
  if (!run_scope) return std::nullopt;
  std::set<std::int64_t> ids;
  for (const std::int64_t id : chapters)
    if (run_scope->contains(id)) ids.insert(id);
  return id_set_json(std::move(ids));
}

// Runs `work` in one write transaction on the run's book; any failure rolls
// back and is handed to the run.
template <class Work>
auto in_book_transaction(RunContext& run, Work&& work)
    -> std::invoke_result_t<Work&, db::Connection&> {
  using Result = std::invoke_result_t<Work&, db::Connection&>;
  // Lives outside the callback because that can only return success or an error. It is filled
  // after the commit, so a successful call always has an answer to hand out and a failed commit
  // never does.
  std::optional<Result> answer;
  auto done = run.with_book()([&](db::Connection& conn) -> std::expected<void, AppError> {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    Result got = work(conn);
    if (!got) return std::unexpected(std::move(got.error()));
    if (auto committed = tx->commit(); !committed) return committed;
    answer = std::move(got);
    return {};
  });
  if (!done) {
    // The run reads the error before it is moved into the return value.
    run.fail(done.error());
    return std::unexpected(std::move(done.error()));
  }
  return std::move(*answer);
}

}  // namespace

std::expected<int, AppError> commit_chapter_observations(RunContext& run,
                                                         const ChapterResult& result) {
  return in_book_transaction(run, [&](db::Connection& conn) -> std::expected<int, AppError> {
    auto code = store_result(conn, result);
    // Codes 1 and 2 leave before the status refresh, since nothing was stored; they are returned
    // as values, so the transaction ends normally and the run goes on.
    if (!code || *code != 0) return code;
    if (auto r = refresh_change_status(conn, result.chapter.chapter_id); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = lore::mark_ai_changes_dirty(conn); !r)
      return std::unexpected(std::move(r.error()));
    return 0;
  });
}

std::expected<bool, AppError> commit_detected_changes(RunContext& run,
                                                      const std::optional<ChangeScope>& run_scope,
                                                      const std::vector<ChapterResult>& results) {
  if (results.empty()) return false;
  std::int64_t outdated = 0;
  auto queued =
      in_book_transaction(run, [&](db::Connection& conn) -> std::expected<bool, AppError> {
        // Starts from zero whenever the work runs, so the count belongs to this pass alone.
        outdated = 0;
        std::set<std::int64_t> stored;
        std::set<std::int64_t> reverify;
        bool include_ignored = false;
        for (const ChapterResult& result : results) {
          auto code = store_result(conn, result);
          if (!code) return std::unexpected(std::move(code.error()));
          if (*code == 2) ++outdated;
          if (*code != 0) continue;
          stored.insert(result.chapter.chapter_id);
          if (result.reverify) reverify.insert(result.chapter.chapter_id);
          include_ignored = result.include_ignored;
        }
        // No chapter was stored, so there is nothing to recompute. This still counts as success,
        // and the outdated results are added to the run below.
        if (stored.empty()) return false;

        // Comes before the pending changes are loaded, so that the recheck works from the
        // recomputed set.
        if (auto r = collect_ai_changes(conn, within(run_scope, stored), include_ignored); !r)
          return std::unexpected(std::move(r.error()));
        if (!reverify.empty()) {
          // Without a run scope every pending change of the book is checked again.
          std::optional<VerifyScope> scope;
          if (auto chapters = within(run_scope, reverify))
            scope = VerifyScope{{chapters->json, chapters->chapters}, nullptr};
          auto pending = load_changes_to_verify(conn, scope, false, std::nullopt);
          if (!pending) return std::unexpected(std::move(pending.error()));
          std::vector<std::int64_t> ids;
          for (const ChangeToVerify& change : *pending) ids.push_back(change.id);
          if (auto r = mark_changes_for_reverify(conn, ids); !r)
            return std::unexpected(std::move(r.error()));
        }
        // Runs after collecting and queuing, so the status of each stored chapter is refreshed
        // against the changes as they now stand.
        for (const std::int64_t id : stored)
          if (auto r = refresh_change_status(conn, id); !r)
            return std::unexpected(std::move(r.error()));
        if (auto r = lore::mark_ai_changes_dirty(conn); !r)
          return std::unexpected(std::move(r.error()));
        // Answers whether a stored chapter asked for a recheck, also when no pending change was
        // found for it.
        return !reverify.empty();
      });
  // Added only after the commit; a rolled-back call leaves the run's count as it was.
  if (queued) run.add_outdated(outdated);
  return queued;
}

}  // namespace quillstead::ai::results
