/*
 * Has the model judge whether detected changes in the book's settings are real, and stores its
 * verdicts. run_check_phase reads the queue to fix the number of requests, then for each one loads
 * a fresh batch, turns it into prompt text, sends it and passes the reply to
 * apply_verdicts_in_book. That function reads the queue again before writing, because the book may
 * change while the request is out. The loop relies on the queue in the book, not on a list in
 * memory, and ends at the first batch that fails.
 */
#include "ai_run/check_phase.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "results/changes/stale_changes.h"
#include "results/changes/verdicts.h"
#include "results/chapter_freshness.h"

namespace quillstead::ai::run {

const std::string_view kCheckPrompt =
    "你是长篇小说的设定核对助手。下面每条是同一个设定的同一项资料，前文和后文说法不一样，附了两处原"
    "文。请判断：\n"
    "- changed：确实变了（剧情里发生了变化，如长大了、换了主人、关系破裂、升级、换了首领）；\n"
    "- "
    "false：其实没变：后文是假消息、谎言、误会、伪装、回忆、别人的猜测，或者两处说的是同一回事；\n"
    "- unsure：原文不够判断。\n"
    "拿不准就选 unsure，不要猜。reason 用一句话（不超过 30 字）说明依据。\n"
    "只输出 json，格式如下：\n"
    "{\"items\":[{\"id\":3,\"verdict\":\"changed\",\"reason\":\"后文写他把剑送给了陆衡\"}]}";

namespace {

using results::ChangeToVerify;
using results::CurrentChapters;
using Changes = std::vector<ChangeToVerify>;

std::optional<results::VerifyScope> verify_scope(const std::optional<CurrentChapters>& current,
                                                 const std::optional<ChapterSelection>& selection) {
  if (!selection) return std::nullopt;
  // A selection without current chapters gives a scope with an empty chapter list; nullopt would
  // mean the whole book. The scope points into the caller's selection, which must outlive it.
  return results::VerifyScope{current.value_or(CurrentChapters{}), &*selection};
}

// The queue as it stands now, with the chosen chapters that still read as
// loaded (none for the whole book).
struct Queue {
  Changes changes;
  std::optional<CurrentChapters> current;
};

std::expected<Queue, AppError> load_queue(db::Connection& conn,
                                          const std::optional<ChapterSelection>& selection,
                                          bool retry_only, std::optional<std::size_t> limit) {
  // The chapters are read first because they bound the query for changes. Both are returned
  // together so the prompt text uses the same chapter set as the queue.
  auto current = results::current_chapter_ids(conn, selection);
  if (!current) return std::unexpected(std::move(current.error()));
  auto changes =
      results::load_changes_to_verify(conn, verify_scope(*current, selection), retry_only, limit);
  if (!changes) return std::unexpected(std::move(changes.error()));
  return Queue{std::move(*changes), std::move(*current)};
}

std::string old_source(const ChangeToVerify& change, const std::set<std::int64_t>* current) {
  // The order matters: without a quote there is no passage to show, whichever chapter the value
  // came from. The chapter test applies only to a run over chosen chapters, and there a missing
  // chapter id counts as outside them.
  if (change.old_quote.empty()) return "作者在设定里写的";
  if (current && !(change.old_chapter_id && current->contains(*change.old_chapter_id)))
    return "此前记录的资料";
  return "原文：" + change.old_quote;
}

}  // namespace

std::uint64_t check_batch_total(std::size_t changes) {
  // Rounds up, then caps: 0 changes need 0 requests, 31 need 3, and 61 would need 5 but get 4.
  // Changes beyond the cap are not sent in this run.
  return std::min<std::uint64_t>((changes + kCheckBatch - 1) / kCheckBatch, kCheckBatchLimit);
}

std::expected<void, AppError> mark_changes_for_reverify_tx(
    db::Connection& conn, std::span<const ChangeToVerify> changes) {
  std::vector<std::int64_t> ids;
  ids.reserve(changes.size());
  for (const auto& c : changes) ids.push_back(c.id);
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Returning before the commit rolls the transaction back, so the changes are marked together or
  // not at all.
  if (auto r = results::mark_changes_for_reverify(conn, ids); !r) return r;
  return tx->commit();
}

std::string check_user_text(std::span<const ChangeToVerify> batch,
                            const std::set<std::int64_t>* current) {
  std::string out;
  for (const auto& c : batch) {
    // The other party is added in brackets only when there is one. The number printed on the next
    // line is the id the model has to repeat in its answer.
    const std::string field = c.target.empty() ? c.field : c.field + "（对方：" + c.target + "）";
    out += "编号 " + std::to_string(c.id) + "｜设定：" + c.name + "｜资料：" + field + "\n";
    out += "原来：" + c.old_value + "（" + old_source(c, current) + "）\n";
    out += "后来：" + c.new_value + "（" + c.chapter_title + "，原文：" + c.new_quote + "）\n\n";
  }
  return out;
}

std::expected<bool, AppError> apply_verdicts_in_book(db::Connection& conn, std::string_view reply,
                                                     std::span<const ChangeToVerify> batch,
                                                     const CheckBatchState& state) {
  if (state.cancel.raised() || state.truncated) return false;
  // The state's selection pointer is null by default and must be set before this call, even for a
  // run over the whole book, where it points to an empty optional.
  const auto& selection = *state.selection;
  // Someone wrote through this connection while the request was out: the
  // changes may rest on rows that moved.
  if (!selection && conn.change_mark().changes != state.changes_at_load) {
    // A moved count shows that something was written, not that it matters here, so the refresh is
    // left to the dirty test.
    auto dirty = results::ai_changes_dirty(conn);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    if (*dirty)
      if (auto r = results::refresh_ai_changes(conn); !r)
        return std::unexpected(std::move(r.error()));
  }
  // Read without a limit, since a change from the batch may no longer be among the first fifteen.
  auto fresh = load_queue(conn, selection, true, std::nullopt);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  std::vector<std::int64_t> kept;
  for (const auto& change : batch)
    if (std::ranges::find(fresh->changes, change) != fresh->changes.end())
      kept.push_back(change.id);
  // Nothing is left to judge, which counts as success, and the phase goes on to the next batch.
  if (kept.empty()) return true;

  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Only the kept ids are handed over with the reply. A reply that cannot be used gives false,
  // while other errors go back to the caller as errors.
  if (auto r = results::apply_change_verdicts(conn, reply, kept); !r) {
    if (r.error().kind() == AppError::Kind::Ai) return false;  // rolled back with `tx`
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return true;
}

void run_check_phase(RunContext& ctx, const std::optional<ChapterSelection>& selection,
                     bool check_all) {
  // Without check_all, only changes already queued for checking are listed. With it, the wider
  // list is read and then queued below, because the batches load queued changes alone.
  auto listed = with_run_book(ctx, [&](db::Connection& conn) {
    return load_queue(conn, selection, !check_all, std::nullopt);
  });
  if (!listed) {
    apply_failure_rule(ctx, listed.error());
    return;
  }
  if (listed->changes.empty()) return;
  if (check_all) {
    auto marked = with_run_book(ctx, [&](db::Connection& conn) {
      return mark_changes_for_reverify_tx(conn, listed->changes);
    });
    if (!marked) {
      apply_failure_rule(ctx, marked.error());
      return;
    }
  }
  const auto total = check_batch_total(listed->changes.size());
  // The list has served for the count and the marks; each batch is read anew from the book.
  listed->changes.clear();
  start_phase(ctx, kCheckPhase, total);

  for (std::uint64_t made = 0; made < total; ++made) {
    if (ctx.cancel.raised()) return;
    CheckBatchState state{&selection, ctx.cancel, 0, false};
    auto batch = with_run_book(ctx, [&](db::Connection& conn) -> std::expected<Queue, AppError> {
      auto queue = load_queue(conn, selection, true, kCheckBatch);
      // The count is taken in the same book access as the queue, so a later difference means a
      // write made after this read.
      if (queue) state.changes_at_load = conn.change_mark().changes;
      return queue;
    });
    if (!batch) {
      apply_failure_rule(ctx, batch.error());
      return;
    }
    // The queue can run dry before the planned number of requests, for example when changes are
    // settled elsewhere in the meantime.
    if (batch->changes.empty()) return;

    // Points into batch, which stays alive for the whole pass. Null stands for a run over the
    // whole book and lets old quotes be shown whatever their chapter.
    const auto* current = batch->current ? &batch->current->ids : nullptr;
    llm::ChatRequest request{std::string(kCheckPrompt), check_user_text(batch->changes, current),
                             std::nullopt, kCheckMaxTokens};
    const StepBooking booked;
    auto reply = ctx.client->chat_with_retry(std::move(request), run_call(ctx, booked));
    if (!reply && call_abandoned(ctx)) {
      // Dropped by a cancel: booked as a reply that came too late.
      record_ai_job(ctx, 0, 0, false, kCheckJobNote, booked);
      return;
    }
    if (!reply) {
      apply_failure_rule(ctx, reply.error());
      record_ai_job(ctx, 0, 0, false, reply.error().diagnostic(), booked);
      progress_step(ctx, true);
      return;
    }

    state.truncated = reply->truncated;
    auto applied = with_run_book(ctx, [&](db::Connection& conn) {
      return apply_verdicts_in_book(conn, reply->text, batch->changes, state);
    });
    bool ok = false;
    if (applied)
      ok = *applied;
    else
      apply_failure_rule(ctx, applied.error());
    record_ai_job(ctx, 0, 0, ok, kCheckJobNote, booked);
    // Verdicts that were stored count as a step even if a cancel came in afterwards; a batch left
    // unstored because of a cancel does not count as a failed one.
    if (ok || !ctx.cancel.raised()) progress_step(ctx, !ok);
    // Going on would load the same unanswered changes again and spend another request on them.
    if (!ok) return;
  }
}

}  // namespace quillstead::ai::run
