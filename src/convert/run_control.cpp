/*
 * Settles a conversion run that has ended or is being stopped. The run leaves its slot together
 * with its connection; one transaction then tidies its episodes and a second refreshes the weave
 * projection. The helpers pass errors upwards, and settle_script_run turns those of the two
 * transactions into message text instead of returning them. The undo record in the run is shared
 * by these steps, so a step that changes the setting tables goes through keeping_signature and the
 * record is saved afterwards. Stopping sends the cancel signal first and then takes the same path.
 */
#include "convert/run_control.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "weave/anchors.h"
#include "weave/script_story.h"
#include "weave/store.h"
#include "work/conversion_recovery.h"

namespace quillstead::convert {

namespace {

using script::ConversionUndo;

constexpr std::string_view kSettleFailed = "保存转换结果时出错。";
constexpr std::string_view kFailedPlanUnwritable = "无法保存失败集";

// The condition on content keeps a chapter that holds any text, whatever the caller concluded from
// its scenes.
std::expected<void, AppError> delete_if_empty(db::Connection& conn, std::int64_t chapter_id) {
  return db::execute(conn, "DELETE FROM chapters WHERE id=?1 AND content=''", chapter_id);
}

// Scenes with a heading but no blocks do not count as written.
bool has_scene_block(const script::ScriptEpisode& episode) {
  return std::ranges::any_of(episode.scenes,
                             [](const script::Scene& s) { return !s.blocks.empty(); });
}

// The record's signature stays only when it still was the book's before the
// write that `write` makes; then it becomes the signature after it.
template <class Write>
std::expected<void, AppError> keeping_signature(ConversionUndo& undo, db::Connection& conn,
                                                Write&& write) {
  auto before = script::setting_tables_signature(conn, false);
  if (!before) return std::unexpected(std::move(before.error()));
  // If the record holds A and the tables give A, a write that leads to B stores B. If the tables
  // already give C, something else changed them, and the signature is cleared below so that the
  // record does not vouch for that change.
  const bool valid = undo.signature && *undo.signature == *before;
  // A failed write leaves the record's signature as it was. On success only the record in memory
  // changes; saving it is left to the caller.
  if (auto done = write(); !done) return done;
  if (!valid) {
    undo.signature.reset();
    return {};
  }
  auto after = script::setting_tables_signature(conn, false);
  if (!after) return std::unexpected(std::move(after.error()));
  undo.signature = std::move(*after);
  return {};
}

// The text is compared with outline_json to find the plan's row, so it must come from the same
// serializer as the stored one.
std::expected<std::string, AppError> plan_json(const script::EpisodePlan& plan) {
  auto text = script::episode_plan_to_json(plan);
  if (!text) return std::unexpected(AppError::script(std::string(kFailedPlanUnwritable)));
  return text;
}

// Case A: the episodes a batch created, from the last to the first.
std::expected<void, AppError> settle_created_episodes(ActiveRun& run, db::Connection& conn) {
  const RunShared& shared = *run.shared;
  // True until the first written episode is met from the end. Of five episodes with 1 and 3
  // written, 5 and 4 are deleted if empty, 3 ends the tail, 2 is kept and settled as a gap, and 1
  // is skipped.
  bool trailing = true;
  for (std::size_t i = run.episodes.size(); i-- > 0;) {
    const std::int64_t id = run.episodes[i];
    auto episode = script::load_script_episode(conn, id, false);
    if (!episode) return std::unexpected(std::move(episode.error()));
    const bool written = has_scene_block(*episode);
    if (trailing) {
      if (written) {
        trailing = false;
        continue;
      }
      if (auto r = delete_if_empty(conn, id); !r) return r;
      continue;
    }
    // Without an undo record a gap is left as it stands.
    if (written || !run.undo) continue;
    if (auto r = script::settle_generating_status(conn, id); !r) return r;
    // The plan runs in step with the batch's episodes, so i serves both; the bound covers a plan
    // shorter than the batch.
    if (shared.weave && shared.plan && i < shared.plan->size()) {
      auto text = plan_json((*shared.plan)[i]);
      if (!text) return std::unexpected(std::move(text.error()));
      auto marked = keeping_signature(*run.undo, conn, [&] {
        return db::execute(conn,
                           "UPDATE script_plan_episodes SET episode_chapter_id=?1,status='failed' "
                           "WHERE draft_id=?2 AND status='planned' AND outline_json=?3",
                           id, shared.draft_id, *text);
      });
      if (!marked) return marked;
    }
    if (auto r = script::note_episode_in_undo(*run.undo, conn, id); !r) return r;
    // Saved within the caller's transaction, so the stored record and the rows it describes commit
    // or roll back together.
    if (auto r = script::save_conversion_undo(*run.undo, conn); !r) return r;
  }
  return {};
}

// Case B: the one existing or new episode of a run that ended with a message.
std::expected<void, AppError> settle_current_episode(ActiveRun& run, db::Connection& conn,
                                                     bool stopping) {
  // A stop recovers generating adaptations without naming an episode; any other end settles the
  // current one alone.
  if (stopping) {
    if (auto r = work::recover_generating_adaptations(conn); !r) return r;
  } else if (auto r = script::settle_generating_status(conn, run.current_episode); !r) {
    return r;
  }
  if (!run.undo) return {};
  // Only a weave run that wrote nothing falls through to the delete; otherwise the episode is kept
  // and noted in the record.
  if (!run.shared->weave || run.current_written) {
    if (auto r = script::note_episode_in_undo(*run.undo, conn, run.current_episode); !r) return r;
    return script::save_conversion_undo(*run.undo, conn);
  }
  return delete_if_empty(conn, run.current_episode);
}

std::expected<void, AppError> in_transaction(
    db::Connection& conn, const std::function<std::expected<void, AppError>()>& body) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = body(); !r) {
    tx->rollback();
    return r;
  }
  // The commit's own result is returned, so a failed commit counts as a failure of the step.
  return tx->commit();
}

// Refreshes the novel weave's projection of the draft's episodes.
std::expected<void, AppError> refresh_weave(ActiveRun& run, db::Connection& conn) {
  const RunShared& shared = *run.shared;
  // Dereferences run.undo, so the caller must have checked that there is a record.
  return keeping_signature(*run.undo, conn, [&]() -> std::expected<void, AppError> {
    auto loaded = weave::load_story_weave(conn);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    auto projected =
        weave::check_weave_for_script(*shared.weave, conn, shared.draft_id, loaded->document);
    if (!projected) return std::unexpected(std::move(projected.error()));
    // An unchanged projection is not saved, which avoids a needless write.
    if (projected->document == loaded->document) return {};
    auto saved = weave::save_story_weave(conn, static_cast<std::uint64_t>(loaded->revision),
                                         projected->document, false);
    if (!saved) return std::unexpected(weave::episode_wording(std::move(saved.error())));
    // The lock is held since the load: no other save can come in between.
    if (saved->status != weave::WeaveSaveOutcome::Status::Saved) return {};
    return weave::sync_weave_anchors(conn, loaded->document, projected->document, shared.draft_id);
  });
}

// Unit 2 never gets here, because settle_script_run leaves out the progress sentence for it.
std::string_view unit_word(std::uint8_t unit) { return unit == 1 ? "份场景大纲" : "集"; }

}  // namespace

std::string booked_text(std::uint64_t cost) {
  if (cost == 0) return "本次没有记入费用。";
  constexpr std::uint64_t kPerTenThousandth = 100'000;  // billionths in ¥0.0001
  // Rounds half up on the remainder; adding 50,000 to the cost first could overflow. A cost of
  // 1,234,567,890 gives 12,345 with 67,890 left over, so 12,346 units, shown as ¥1.2346.
  const std::uint64_t units = cost / kPerTenThousandth + (cost % kPerTenThousandth >= 50'000);
  if (units == 0) return "本次已记费用不到 ¥0.0001。";
  std::string decimals = std::to_string(units % 10'000);
  // Restores leading zeros: 5 units become 0005. The loop then trims zeros but keeps two decimals,
  // so 12,000 units read ¥1.20.
  decimals.insert(0, 4 - decimals.size(), '0');
  while (decimals.size() > 2 && decimals.back() == '0') decimals.pop_back();
  return "本次已记费用 ¥" + std::to_string(units / 10'000) + "." + decimals + "。";
}

std::expected<std::int64_t, AppError> settle_script_run(work::ScriptRun& slot,
                                                        std::optional<std::string> message,
                                                        bool stopping) {
  if (!slot.run) return std::unexpected(AppError::book_changed());
  // The slot is emptied before anything can fail, so a second call finds no run and cannot settle
  // it twice.
  ActiveRun run = std::move(*slot.run);
  slot.run.reset();
  if (!run.connection || !run.shared) return std::unexpected(AppError::book_changed());
  db::Connection conn = std::move(*run.connection);
  run.connection.reset();
  const RunShared& shared = *run.shared;

  // Remembered apart from the text, since an empty message still counts as one and failures are
  // appended to the text later.
  const bool messaged = message.has_value();
  std::string text = message.value_or(std::string());
  auto note_failure = [&](const AppError& error) {
    text += kSettleFailed;
    text += error.text();
  };

  bool failed = false;
  // A batch is tidied with or without a message. A run without created episodes is touched only
  // when it ended with a message and was not for a single scene.
  if (!run.episodes.empty()) {
    if (auto r = in_transaction(conn, [&] { return settle_created_episodes(run, conn); }); !r) {
      note_failure(r.error());
      failed = true;
    }
  } else if (messaged && !shared.single_scene) {
    if (auto r = in_transaction(conn, [&] { return settle_current_episode(run, conn, stopping); });
        !r) {
      note_failure(r.error());
      failed = true;
    }
  }
  // A separate transaction, so a failed refresh does not undo the tidying already committed.
  if (!failed && shared.weave && run.undo && !run.undo->episodes.empty()) {
    auto refreshed = in_transaction(conn, [&]() -> std::expected<void, AppError> {
      if (auto r = refresh_weave(run, conn); !r) return r;
      return script::save_conversion_undo(*run.undo, conn);
    });
    if (!refreshed) note_failure(refreshed.error());
  }

  // No message and no failure: an earlier outcome is cleared too.
  if (text.empty()) {
    slot.outcome.reset();
  } else {
    if (run.batch.unit != 2) {
      text += "已完成 ";
      text += std::to_string(run.batch.done);
      text += " / ";
      text += std::to_string(run.batch.total);
      text += " ";
      text += unit_word(run.batch.unit);
      text += "。";
    }
    if (stopping) text += "已写入的场次可继续编辑。";
    // Both sentences above end in a full stop, so this matters only for unit 2 when not stopping.
    if (!text.ends_with("。")) text += "。";
    text += booked_text(ai::llm::cost_of(shared.usage.total(), shared.prices));
    slot.outcome = RunOutcome{!shared.weave.has_value(), run.current_episode, std::move(text),
                              shared.draft_id};
  }
  conn.close();
  return run.current_episode;
}

std::expected<std::optional<StoppedRun>, AppError> stop_script_run(work::ScriptRun& slot) {
  if (!slot.run) return std::nullopt;
  // Read now because settling empties the slot. The 0 is never returned: without shared state
  // settling fails.
  const std::int64_t draft = slot.run->shared ? slot.run->shared->draft_id : 0;
  if (slot.run->shared) slot.run->shared->cancel.send(true);
  auto settled = settle_script_run(slot, std::string(kCancelledText), true);
  if (!settled) return std::unexpected(std::move(settled.error()));
  return StoppedRun{draft, *settled};
}

}  // namespace quillstead::convert
