/*
 * Applies a conversion's results to the draft in one transaction and touches the in-memory run
 * only after the commit. complete_conversion finds the run, begin_run_commit opens the transaction
 * and calls write_back_conversion, and mark_episode_ready then notes the episode in the undo
 * record and saves it. Failures travel up as AppError, and the transaction object rolls back when
 * it is dropped. A signature of the setting tables is read before and after the writes, so the
 * undo record stays signed only while nothing else has changed those tables.
 */
#include "convert/write_back.h"

#include <algorithm>
#include <set>

#include "json/writer.h"
#include "lore_sync/dirad_copy.h"
#include "screenplay/plan_record.h"
#include "screenplay/plan_store.h"
#include "work/book_state.h"
#include "writing/write_path.h"

namespace quillstead::convert {

namespace {

// Key of the meta row that write_back_conversion deletes while its record lists no episodes yet.
constexpr std::string_view kUndoKey = "script_conversion_undo";

// UNION merges equal rows, so one field closed at this chapter and reopened at it with a new value
// counts once, not twice. The last part is joined by UNION ALL, so each relation edit counts, even
// with equal actors.
constexpr std::string_view kChapterChangesQuery =
    "SELECT count(*) FROM (\n"
    "SELECT entity_id,key,NULL FROM entity_fields WHERE from_chapter=?1 OR until_chapter=?1\n"
    "UNION SELECT entity_id,field,target_id FROM entity_links WHERE from_chapter=?1 OR "
    "until_chapter=?1\n"
    "UNION SELECT entity_id,key,target_id FROM setting_plans WHERE chapter_id=?1\n"
    "UNION ALL SELECT NULL,actors,NULL FROM relation_edits WHERE chapter_id=?1\n"
    ")";

// Names neither status nor episode_chapter_id, so a reinserted row gets the table's defaults for
// both; of the old rows, only 'planned' ones are put back this way.
constexpr std::string_view kInsertPlanEpisode =
    "INSERT INTO script_plan_episodes(draft_id,seq,source_json,outline_json) "
    "VALUES(?1,?2,?3,?4)";

// Runs a query for a single integer with one bound argument; no row at all reads as 0.
std::expected<std::int64_t, AppError> count(db::Connection& conn, std::string_view sql,
                                            std::int64_t arg) {
  auto n = db::query_one(
      conn, sql, [](const db::Statement& r) { return r.int64(0); }, arg);
  if (!n) return std::unexpected(std::move(n.error()));
  return n->value_or(0);
}

// The stored texts are carried over unparsed, because mark_plan_episode_written later finds a row
// by its exact outline_json.
struct KeptRow {
  std::string source_json;
  std::string outline_json;
};

// The planned rows after the last one that shares a chapter with the
// proposal: what the new plan does not replace.
std::expected<std::vector<KeptRow>, AppError> planned_rows_to_keep(
    db::Connection& conn, std::int64_t draft_id, const std::set<std::int64_t>& chapters) {
  auto rows = db::query_all(
      conn,
      "SELECT source_json,outline_json FROM script_plan_episodes WHERE draft_id=?1 AND "
      "status='planned' ORDER BY seq",
      [](const db::Statement& r) {
        return KeptRow{r.text(0), r.text(1)};
      },
      draft_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<KeptRow> kept;
  // Stays false when no row overlaps; the result is then empty and write_plan drops all the old
  // planned rows.
  bool seen = false;
  for (auto& row : *rows) {
    auto infos = parse_chapter_info_list(row.source_json);
    if (!infos) return std::unexpected(std::move(infos.error()));
    bool overlaps = std::ranges::any_of(
        *infos, [&](const script::ChapterInfo& info) { return chapters.contains(info.id); });
    // Each overlap discards what was gathered so far. With rows for chapters 1-2, 3, 4 and 5 and a
    // proposal of chapters 2 and 3, the second row clears the list last, and the rows for 4 and 5
    // are kept.
    if (overlaps) {
      kept.clear();
      seen = true;
    } else if (seen) {
      kept.push_back(std::move(row));
    }
  }
  return kept;
}

// Replaces the draft's plan in an order that matters: read the rows to keep, delete the planned
// ones, then number and insert. An error leaves the work half done, so the caller has to roll
// back.
std::expected<void, AppError> write_plan(db::Connection& conn, std::int64_t draft_id,
                                         const screenplay::Proposal& proposal) {
  const screenplay::Plan& plan = proposal.plan;
  if (auto r = db::execute(conn, "DELETE FROM settings WHERE key=?1",
                           screenplay::confirmed_architecture_key(draft_id));
      !r)
    return r;
  // A row without an episode chapter matches no live chapter either, so it goes too. Rows whose
  // chapter is live stay and keep their seq.
  if (auto r = db::execute(conn,
                           "DELETE FROM script_plan_episodes WHERE draft_id=?1 AND "
                           "status<>'planned' AND NOT EXISTS (SELECT 1 FROM live_chapters c "
                           "WHERE c.id=episode_chapter_id)",
                           draft_id);
      !r)
    return r;
  // The insert lists no columns, so the six values must follow the column order of script_plans.
  if (auto r = db::execute(
          conn,
          "INSERT INTO script_plans VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(draft_id) DO UPDATE "
          "SET logline=excluded.logline,skeleton=excluded.skeleton,people_json=excluded.people_"
          "json,surgery_json=excluded.surgery_json,complete=excluded.complete",
          draft_id, plan.logline, plan.skeleton, screenplay::plan_people_json(plan.people),
          screenplay::surgery_json(plan.surgery), std::int64_t{plan.complete ? 1 : 0});
      !r)
    return r;
  std::set<std::int64_t> chapter_ids;
  for (const auto& c : proposal.chapters) chapter_ids.insert(c.id);
  // Must come before the delete below, which removes these very rows.
  auto kept = planned_rows_to_keep(conn, draft_id, chapter_ids);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (auto r = db::execute(conn,
                           "DELETE FROM script_plan_episodes WHERE draft_id=?1 AND "
                           "status='planned'",
                           draft_id);
      !r)
    return r;
  // Asked after the deletes, so the numbering continues from the rows that remain: with 3 as the
  // highest seq left, the new episodes start at 4, and with no rows left they start at 1.
  auto next = next_plan_episode_seq(conn, draft_id);
  if (!next) return std::unexpected(std::move(next.error()));
  std::int64_t seq = *next;
  if (!plan.episodes.empty() && proposal.chapters.empty())
    return std::unexpected(AppError::script(std::string(kSourceChangedText)));
  for (const auto& episode : plan.episodes) {
    auto position = [&](std::int64_t id) {
      return std::ranges::find(proposal.chapters, id, &script::ChapterInfo::id);
    };
    auto from = position(episode.from.chapter);
    auto to = position(episode.to.chapter);
    // Both ends have to be found before the range is built, since stepping one past the later end
    // needs a real element there. With chapters 4, 5 and 6, an episode from 5 to 6 gets 5 and 6.
    if (from == proposal.chapters.end() || to == proposal.chapters.end())
      return std::unexpected(AppError::script(std::string(kSourceChangedText)));
    // A plan that runs backwards keeps its first chapter only.
    std::vector<script::ChapterInfo> range(from, std::max(from, to) + 1);
    auto source = chapter_infos_to_json(range);
    if (!source) return std::unexpected(std::move(source.error()));
    // This text is also the row's lookup key: mark_plan_episode_written serializes the entry again
    // and compares the whole string, so both ways of writing it must agree byte for byte.
    auto outline = script::episode_plan_to_json(episode);
    if (!outline) return std::unexpected(std::move(outline.error()));
    if (auto r = db::execute(conn, kInsertPlanEpisode, draft_id, seq++, *source, *outline); !r)
      return r;
  }
  // Kept rows follow the new episodes under new numbers: if those took 4 and 5, the first kept row
  // becomes 6.
  for (const auto& row : *kept)
    if (auto r = db::execute(conn, kInsertPlanEpisode, draft_id, seq++, row.source_json,
                             row.outline_json);
        !r)
      return r;
  return {};
}

}  // namespace

bool has_setting_sync(const RunShared& shared) {
  return shared.weave.has_value() || shared.dirad_snapshot.has_value() ||
         shared.proposal.has_value();
}

// write_back_conversion takes this count before and after its writes to learn how many people were
// added; rows with deleted_at set are left out.
std::expected<std::int64_t, AppError> count_live_people(db::Connection& conn) {
  auto n = db::query_one(conn,
                         "SELECT count(*) FROM entities WHERE type='person' AND deleted_at IS NULL",
                         [](const db::Statement& r) { return r.int64(0); });
  if (!n) return std::unexpected(std::move(n.error()));
  return n->value_or(0);
}

// The reader's own error is replaced by one fixed text for the author, so the detail of what
// failed to parse is not passed on.
std::expected<std::vector<script::ChapterInfo>, AppError> parse_chapter_info_list(
    std::string_view text) {
  auto infos = script::read_chapter_infos(text);
  if (!infos) return std::unexpected(AppError::script(std::string(kEpisodeUnreadableText)));
  return std::move(*infos);
}

std::expected<std::string, AppError> chapter_infos_to_json(
    const std::vector<script::ChapterInfo>& chapters) {
  json::TextWriter out;
  out.begin_array();
  for (const auto& info : chapters) script::write_chapter_info(info, out);
  out.end_array();
  return std::string(out.text());
}

// Rows of every status count toward the maximum. Call it in the transaction that inserts, or
// another writer could take the same number.
std::expected<std::int64_t, AppError> next_plan_episode_seq(db::Connection& conn,
                                                            std::int64_t draft_id) {
  return count(conn, "SELECT coalesce(max(seq),0)+1 FROM script_plan_episodes WHERE draft_id=?1",
               draft_id);
}

std::expected<std::optional<script::ConversionUndo>, AppError> write_back_conversion(
    const ActiveRun& run, db::Connection& conn, std::int64_t chapter_id,
    const lore_sync::EpisodeSyncInput* sync, script::KeptSettingTexts* kept) {
  const RunShared& shared = *run.shared;
  const auto signature = [&] {
    return kept ? script::setting_tables_signature(conn, *kept)
                : script::setting_tables_signature(conn, false);
  };
  if (!has_setting_sync(shared) || !run.undo || run.written_back) return std::nullopt;
  // Works on a copy, so a rollback leaves the run's own record as it was.
  script::ConversionUndo record = *run.undo;
  // A record that already lists episodes skips both the plan rewrite and the removal of the stored
  // undo row.
  const bool first = record.episodes.empty();
  auto before = count_live_people(conn);
  if (!before) return std::unexpected(std::move(before.error()));
  bool unchanged = false;
  // Compared before anything is written: afterwards this run's own changes could not be told from
  // someone else's.
  if (record.signature) {
    auto now = signature();
    if (!now) return std::unexpected(std::move(now.error()));
    unchanged = *now == *record.signature;
  }
  if (shared.dirad_snapshot) {
    auto copied = work::read_meta(conn, "dirad_copy");
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (!*copied)
      if (auto r = lore_sync::copy_dirad_settings(*shared.dirad_snapshot, conn, shared.draft_id,
                                                  runtime::WallClock{});
          !r)
        return std::unexpected(std::move(r.error()));
  }
  if (shared.proposal) {
    std::vector<lore_sync::PersonForCard> people;
    for (const auto& p : shared.proposal->plan.people) people.push_back({p.name, p.biography});
    if (auto r = lore_sync::ensure_person_cards(conn, people, nullptr); !r)
      return std::unexpected(std::move(r.error()));
    if (first)
      if (auto r = write_plan(conn, shared.draft_id, *shared.proposal); !r)
        return std::unexpected(std::move(r.error()));
  }
  // Comes after the settings copy and the person cards, so the sync sees the rows they wrote.
  if (sync)
    if (auto r = lore_sync::sync_cards_after_conversion(*sync, conn, shared.draft_id, chapter_id);
        !r)
      return std::unexpected(std::move(r.error()));
  // Signing again is right only if the old signature still matched. Otherwise a new one would also
  // cover edits made outside the run, so it is cleared instead.
  if (unchanged) {
    auto now = signature();
    if (!now) return std::unexpected(std::move(now.error()));
    record.signature = std::move(*now);
  } else {
    record.signature.reset();
  }
  auto after = count_live_people(conn);
  if (!after) return std::unexpected(std::move(after.error()));
  // Only growth counts: 12 people before and 15 after add 3. The test also keeps a drop from
  // wrapping round to a huge unsigned number.
  if (*after > *before) record.new_people += static_cast<std::uint64_t>(*after - *before);
  if (record.synced) {
    auto changes = count(conn, kChapterChangesQuery, chapter_id);
    if (!changes) return std::unexpected(std::move(changes.error()));
    record.setting_changes += static_cast<std::uint64_t>(*changes);
  }
  if (first)
    if (auto r = db::execute(conn, "DELETE FROM meta WHERE key=?1", kUndoKey); !r)
      return std::unexpected(std::move(r.error()));
  return record;
}

// The pointer leads into the slot, so it is valid only until slot.run is replaced or cleared.
std::expected<ActiveRun*, AppError> running_conversion(work::ScriptRun& slot) {
  if (!slot.run || !slot.run->connection || !*slot.run->connection)
    return std::unexpected(AppError::book_changed());
  return &*slot.run;
}

std::expected<RunCommit, AppError> begin_run_commit(ActiveRun& run, std::int64_t chapter_id,
                                                    const lore_sync::EpisodeSyncInput* sync) {
  db::Connection& conn = *run.connection;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Signatures are read through a copy of the kept texts; if the transaction rolls back, the run
  // does not hold texts of rows that were undone.
  script::KeptSettingTexts settings = run.kept.settings;
  auto written = write_back_conversion(run, conn, chapter_id, sync, &settings);
  if (!written) return std::unexpected(std::move(written.error()));
  return RunCommit{run, conn, std::move(*tx), std::move(*written), std::move(settings)};
}

std::expected<void, AppError> complete_conversion(work::ScriptRun& slot, std::int64_t chapter_id,
                                                  const lore_sync::EpisodeSyncInput* sync) {
  auto run = running_conversion(slot);
  if (!run) return std::unexpected(std::move(run.error()));
  if ((*run)->shared->single_scene || (*run)->finished_episode == chapter_id) {
    if ((*run)->batch.unit != 2) ++(*run)->batch.done;
    return {};
  }
  auto commit = begin_run_commit(**run, chapter_id, sync);
  if (!commit) return std::unexpected(std::move(commit.error()));
  // Falls back to a copy of the run's record when the write-back was skipped, so the episode is
  // still noted, and a failure below leaves the run unchanged.
  std::optional<script::ConversionUndo> undo =
      commit->written ? std::move(commit->written) : commit->run.undo;
  if (auto r = mark_episode_ready(commit->conn, chapter_id, undo, 0); !r) return r;
  if (auto r = commit->tx.commit(); !r) return r;
  // Reached only once the commit has succeeded; set any earlier, the run could claim a write-back
  // that was rolled back, and the next attempt would skip it.
  commit->run.kept.settings = std::move(commit->settings);
  commit->run.undo = std::move(undo);
  commit->run.written_back = true;
  if (commit->run.batch.unit != 2) ++commit->run.batch.done;
  return {};
}

// Changes `undo` in place even if saving it then fails, so pass a copy that can be dropped on
// rollback. An adaptation in another status is left alone without an error, and the episode is
// noted all the same.
std::expected<void, AppError> mark_episode_ready(db::Connection& conn, std::int64_t chapter_id,
                                                 std::optional<script::ConversionUndo>& undo,
                                                 std::uint64_t tidied) {
  if (auto r = db::execute(conn,
                           "UPDATE script_adaptations SET status='ready',pending_body_json=NULL "
                           "WHERE chapter_id=?1 AND status='generating'",
                           chapter_id);
      !r)
    return r;
  if (!undo) return {};
  if (auto r = script::note_episode_in_undo(*undo, conn, chapter_id); !r) return r;
  undo->tidied += tidied;
  return script::save_conversion_undo(*undo, conn);
}

// The stored text is loaded first because the write path takes the old text along with the new.
std::expected<void, AppError> write_episode_chapter(db::Connection& conn, std::int64_t chapter_id,
                                                    std::string_view text,
                                                    const std::vector<script::ScriptLine>& lines) {
  auto old = writing::load_live_chapter_text(conn, chapter_id);
  if (!old) return std::unexpected(std::move(old.error()));
  return writing::write_chapter_text(conn, chapter_id, *old, text, lines, false, {});
}

std::expected<void, AppError> mark_plan_episode_written(const WriteBackContext& context) {
  db::Connection& conn = *context.conn;
  if (context.syncs_per_episode && context.sync)
    if (auto r = lore_sync::sync_cards_after_conversion(*context.sync, conn, context.draft_id,
                                                        context.chapter_id);
        !r)
      return r;
  if (!context.plan) return std::unexpected(AppError::script(std::string(kPlanUnreadableText)));
  json::TextWriter out;
  out.reserve(128);
  script::write_episode_plan(out, *context.plan);
  // A failed row is taken over only if it already points at this chapter, as when the episode is
  // generated again; written rows are not touched.
  return db::execute(conn,
                     "UPDATE script_plan_episodes SET episode_chapter_id=?2,status='written' "
                     "WHERE draft_id=?1 AND (status='planned' OR (status='failed' AND "
                     "episode_chapter_id=?2)) AND outline_json=?3",
                     context.draft_id, context.chapter_id, out.text());
}

// The setting tables are read around the update because the card sync inside it may change them.
// `signature` changes before the caller commits, so the caller must be able to discard it on a
// rollback.
std::expected<void, AppError> keep_signature_across_write_back(
    std::optional<std::string>& signature, const WriteBackContext& context) {
  if (!signature) return mark_plan_episode_written(context);
  const auto read = [&] {
    return context.kept_settings
               ? script::setting_tables_signature(*context.conn, *context.kept_settings)
               : script::setting_tables_signature(*context.conn, false);
  };
  auto before = read();
  if (!before) return std::unexpected(std::move(before.error()));
  const bool equal = *before == *signature;
  if (auto r = mark_plan_episode_written(context); !r) return r;
  if (!equal) {
    signature.reset();
    return {};
  }
  auto after = read();
  if (!after) return std::unexpected(std::move(after.error()));
  signature = std::move(*after);
  return {};
}

}  // namespace quillstead::convert
