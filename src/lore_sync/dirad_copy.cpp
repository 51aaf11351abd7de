/*
 * Copies a novel's setting into a companion draft's database once, leaving a meta row that stops
 * later runs. sync_dirad_into_companion drives it: it reads the novel into a DiradSettingSnapshot
 * before opening the transaction, then hands that to copy_dirad_settings and, for a full run, goes
 * on to catch_up_episodes. The OriginMap from sync_lore ties the steps together, since novel card
 * ids mean nothing in the draft until they are looked up there. Chapter ids are translated in the
 * same way, through the script sources that tell which episode was made from which chapters.
 */
#include "lore_sync/dirad_copy.h"

#include <cstdio>
#include <unordered_map>

#include "chapters/catalogue.h"
#include "lore_sync/episode_sync.h"
#include "lore_sync/sync.h"
#include "lore_sync/synced_fields.h"
#include "weave/clock.h"
#include "weave/script_story.h"

namespace quillstead::lore_sync {

// A fixed clock with offset 0 makes the "local" time UTC, so 0 gives "1970-01-01 00:00:00" on any
// machine.
std::string sqlite_datetime_text(std::int64_t unix_seconds) {
  auto t = weave::local_now(weave::fixed_clock(unix_seconds, 0));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Touches only the novel's connection, so it can finish before the companion is locked for
// writing. The first failing read ends it and its error is passed on.
db::Result<DiradSettingSnapshot> load_dirad_setting_snapshot(db::Connection& novel) {
  DiradSettingSnapshot out;
  auto chapters = chapters::draft_chapter_ids(novel, 1);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  auto trashed = lore::load_card_field_trash(novel, *chapters);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  out.trashed = std::move(*trashed);
  // Position 0 lets through just the rows without a from_chapter: chapter ordinals start at 1, so
  // a row that starts in any chapter lies after 0 and is left out.
  auto lore = load_lore_snapshot(novel, 0);
  if (!lore) return std::unexpected(std::move(lore.error()));
  out.lore = std::move(*lore);
  auto work_id = db::query_one(novel, "SELECT value FROM meta WHERE key='work_id'",
                               [](const db::Statement& r) { return r.text(0); });
  if (!work_id) return std::unexpected(std::move(work_id.error()));
  out.work_id = std::move(*work_id);
  auto layout = lore::load_biography_layout(novel);
  if (!layout) return std::unexpected(std::move(layout.error()));
  out.layout = std::move(*layout);
  auto people = lore::load_person_biographies(novel);
  if (!people) return std::unexpected(std::move(people.error()));
  out.people = std::move(*people);
  return out;
}

// Can run again for the same draft: row.id is stored as origin_id, so a second copy of a trashed
// field meets the first through the conflict clause instead of adding a row.
db::Result<void> copy_trashed_fields(db::Connection& conn, std::int64_t draft_id,
                                     std::span<const lore::TrashedField> trashed,
                                     const OriginMap& origins) {
  if (trashed.empty()) return {};
  auto sources = weave::load_script_sources(conn, draft_id);
  if (!sources) return std::unexpected(std::move(sources.error()));
  // Episodes in reading order, so that the first one made from a chapter
  // takes it whatever order the rows come in; gone episodes last.
  auto order = chapters::draft_chapter_ids(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  std::unordered_map<std::int64_t, std::int64_t> episode_of;
  // emplace keeps the first entry for a chapter. If episodes 12 and 11 are read in that order and
  // both come from chapter 5, chapter 5 stays with 12. An episode visited again by the second loop
  // therefore changes nothing.
  auto take = [&](std::int64_t episode) {
    auto it = sources->find(episode);
    if (it == sources->end()) return;
    for (std::int64_t chapter : it->second) episode_of.emplace(chapter, episode);
  };
  for (std::int64_t episode : *order) take(episode);
  for (const auto& [episode, _] : *sources) take(episode);
  // Empty both for a row without a chapter and for a chapter no episode was made from; the callers
  // below treat the two alike.
  auto episode = [&](std::optional<std::int64_t> chapter) -> std::optional<std::int64_t> {
    if (!chapter) return std::nullopt;
    auto it = episode_of.find(*chapter);
    if (it == episode_of.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& row : trashed) {
    auto card = origins.by_key.find(row.entity_id);
    if (card == origins.by_key.end()) continue;
    std::vector<lore::Record> records = row.records;
    // The record ids belong to the novel's file and are dropped. The novel's chapters are saved in
    // source_from and source_until before from and until are overwritten with episodes; the other
    // way round they would be lost.
    for (auto& r : records) {
      r.id.reset();
      r.source_from = r.from;
      r.source_until = r.until;
      r.from = episode(r.from);
      r.until = episode(r.until);
    }
    std::vector<lore::Plan> plans = row.plans;
    for (auto& p : plans) {
      p.id.reset();
      p.entity_id = card->second;
      p.weave_ref.reset();
      // A plan that finds its episode is pinned there and gives up its ordinal; one that finds
      // none loses the chapter but keeps the ordinal it had.
      if (auto e = episode(p.chapter_id)) {
        p.chapter_id = e;
        p.ordinal.reset();
      } else {
        p.chapter_id.reset();
      }
    }
    auto records_text = lore::write_card_field_record(records);
    if (!records_text) return std::unexpected(std::move(records_text.error()));
    auto plans_text = lore::write_plan_records(plans);
    if (!plans_text) return std::unexpected(std::move(plans_text.error()));
    // The WHERE limits the update to rows with restored=0, so a field already restored in the
    // draft is not overwritten by a later copy. The name is left as first stored.
    if (auto r =
            db::execute(conn,
                        "INSERT INTO card_field_trash(entity_id,name,records,plans,origin_id) "
                        "VALUES(?1,?2,?3,?4,?5)\n"
                        "ON CONFLICT(entity_id,origin_id) DO UPDATE SET records=excluded.records,"
                        "plans=excluded.plans WHERE restored=0",
                        card->second, row.name, *records_text, *plans_text, row.id);
        !r)
      return r;
  }
  return {};
}

// The order matters: sync_lore yields the origins that the trashed fields need, and the person
// cards come after it so that a person whose card was just synced is found by name and not given a
// second one. The meta row is written last, once the rest has succeeded.
db::Result<OriginMap> copy_dirad_settings(const DiradSettingSnapshot& snapshot,
                                          db::Connection& conn, std::int64_t draft_id,
                                          const runtime::WallClock& clock) {
  auto origins = sync_lore(conn, draft_id, snapshot.lore);
  if (!origins) return std::unexpected(std::move(origins.error()));
  if (auto r = copy_trashed_fields(conn, draft_id, snapshot.trashed, *origins); !r)
    return std::unexpected(std::move(r.error()));
  std::vector<PersonForCard> people;
  people.reserve(snapshot.people.size());
  for (const auto& p : snapshot.people) people.push_back({p.name, p.biography});
  if (auto r = ensure_person_cards(conn, people, &snapshot.layout); !r)
    return std::unexpected(std::move(r.error()));
  // The clock counts microseconds, hence the division to whole seconds.
  if (auto r = db::execute(conn,
                           "INSERT INTO meta(key,value) VALUES('dirad_copy',"
                           "json_object('at',?2,'sourceWorkId',?1))",
                           snapshot.work_id, sqlite_datetime_text(clock.micros() / 1000000));
      !r)
    return std::unexpected(std::move(r.error()));
  return origins;
}

// Chapters the index does not know are skipped. Sources at positions 3 and 7 plus one unknown
// chapter give 7; no known source, or no sources, gives an empty result, which is not the same as
// position 0.
std::optional<std::int64_t> latest_source_position(std::span<const std::int64_t> sources,
                                                   const lore::ChapterOrderIndex& index) {
  std::optional<std::int64_t> latest;
  for (std::int64_t chapter : sources)
    if (auto it = index.find(chapter); it != index.end())
      latest = std::max(latest.value_or(it->second), it->second);
  return latest;
}

namespace {

// Every episode made from novel chapters takes the novel's state at the
// latest of them.
db::Result<void> catch_up_episodes(db::Connection& novel, db::Connection& companion,
                                   std::int64_t draft_id) {
  // Read from the file again, so that cards made for people after the lore sync are looked at too.
  auto origins = entity_origin_map(companion, false);
  if (!origins) return std::unexpected(std::move(origins.error()));
  auto novel_chapters = chapters::draft_chapter_ids(novel, 1);
  if (!novel_chapters) return std::unexpected(std::move(novel_chapters.error()));
  auto index = lore::chapter_order_index(*novel_chapters);
  auto sources = weave::load_script_sources(companion, draft_id);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto episodes = chapters::draft_chapter_ids(companion, draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  // Episodes without sources, or whose sources have all left the novel's chapter order, are
  // skipped and keep what the copy gave them. Each remaining episode loads its own snapshot of the
  // novel, so the cost grows with the number of episodes.
  for (std::int64_t episode : *episodes) {
    auto it = sources->find(episode);
    if (it == sources->end()) continue;
    auto position = latest_source_position(it->second, index);
    if (!position) continue;
    auto state = load_lore_snapshot(novel, static_cast<std::uint64_t>(*position));
    if (!state) return std::unexpected(std::move(state.error()));
    if (auto r =
            write_synced_fields(companion, draft_id, episode, *position, *origins, *state, false);
        !r)
      return r;
  }
  return {};
}

}  // namespace

// The commit is the last step, and each failure returns before it, so the note and the copied
// setting are stored together or not at all. A companion that already has the note returns success
// at once, even when `full` is set.
db::Result<void> sync_dirad_into_companion(db::Connection& novel, db::Connection& companion,
                                           std::int64_t draft_id, bool full,
                                           const runtime::WallClock& clock) {
  auto copied = db::query_one(companion, "SELECT 1 FROM meta WHERE key='dirad_copy'",
                              [](const db::Statement&) { return true; });
  if (!copied) return std::unexpected(std::move(copied.error()));
  if (*copied) return {};
  auto snapshot = load_dirad_setting_snapshot(novel);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto tx = db::Transaction::begin(companion);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Three outcomes are nested here: a failed query, no such draft (the outer optional is empty),
  // and a draft whose deleted_at is NULL (the inner one is empty).
  auto deleted = db::query_one(
      companion, "SELECT deleted_at FROM drafts WHERE id=?1",
      [](const db::Statement& r) { return r.optional_text(0); }, draft_id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  if (!*deleted) return std::unexpected(AppError::database("找不到剧本稿的记录"));
  const std::optional<std::string>& was_deleted = **deleted;
  // A trashed draft is live only while the copy runs. Its old deleted_at text is put back before
  // the commit, so the time of deletion does not change.
  if (was_deleted)
    if (auto r = db::execute(companion, "UPDATE drafts SET deleted_at=NULL WHERE id=?1", draft_id);
        !r)
      return r;
  // Has to come before the copy, which builds its origin map from these cards. Cards that already
  // name an origin keep it.
  if (full)
    if (auto r = companion.exec(
            "UPDATE entities SET origin_entity_id=id WHERE origin_entity_id IS NULL");
        !r)
      return r;
  if (auto r = copy_dirad_settings(*snapshot, companion, draft_id, clock); !r)
    return std::unexpected(std::move(r.error()));
  if (full)
    if (auto r = catch_up_episodes(novel, companion, draft_id); !r) return r;
  if (was_deleted)
    if (auto r = db::execute(companion, "UPDATE drafts SET deleted_at=?2 WHERE id=?1", draft_id,
                             *was_deleted);
        !r)
      return r;
  return tx->commit();
}

}  // namespace quillstead::lore_sync
