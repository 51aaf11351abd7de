/*
 * Plans a sync in memory and writes only once the plan is complete. apply_sync_batch pairs the
 * entries with the live wiki rows, first by slug and then by alias, and turns the differences into
 * a list of Action. merge_site_entry settles what an update stores, and write_actions carries out
 * the list. The plan holds pointers and string views into `entries` and the loaded rows, so
 * neither may change before the writes are done. The backup stands between the plan and the
 * transaction, the index refresh between the writes and the commit.
 */
#include "memes/db/batch.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "memes/db/backups.h"
#include "memes/db/index.h"
#include "memes/db/live.h"
#include "memes/sync/wiki_time.h"
#include "runtime/wall_clock.h"

namespace quillstead::memes {

namespace {

// A live row that came from the wiki: only what the batch compares.
struct StoredRow {
  std::int64_t id = 0;
  SiteEntry site;
  // A gone row keeps its slug, so an entry that returns under it revives the row instead of being
  // inserted.
  bool gone = false;
};

// `incoming` points into the caller's entries and supplies the values of an insert; updates and
// renames write `merged` instead.
struct Action {
  const SiteEntry* incoming;
  std::int64_t row = 0;  // 0: insert
  SiteEntry merged;      // updates only
  bool renamed = false;  // the row takes the entry's new slug
};

// A missing video or an empty id matches nothing, or two entries without an id would pass for the
// same video.
bool same_video(const SiteEntry& a, const SiteEntry& b) {
  return a.source_video && b.source_video && !a.source_video->bvid.empty() &&
         a.source_video->bvid == b.source_video->bvid;
}

// Runs inside the caller's transaction and stops at the first failure, leaving the undoing to that
// transaction. The watermark and the sync time are written even without actions, so a sync that
// changed nothing is still recorded.
db::Result<void> write_actions(db::Connection& conn, const std::vector<Action>& actions,
                               const std::vector<std::int64_t>& vanished, std::int64_t watermark,
                               bool full_scan, const std::optional<std::string>& list_etag) {
  auto insert = conn.cached("INSERT INTO memes(site_slug, fields, site) VALUES (?1, ?2, ?3)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  auto rename = conn.cached(
      "UPDATE memes SET site_slug=?2, fields=?3, site=?4, gone=0, detail_error=NULL WHERE id=?1");
  if (!rename) return std::unexpected(std::move(rename.error()));
  // The slug's unique index is left alone when the slug stays.
  auto update =
      conn.cached("UPDATE memes SET fields=?2, site=?3, gone=0, detail_error=NULL WHERE id=?1");
  if (!update) return std::unexpected(std::move(update.error()));
  for (const Action& a : actions) {
    if (a.row == 0) {
      const SiteEntry& e = *a.incoming;
      insert->bind(1, e.slug)
          .bind(2, fields_to_json(fields_from_site(e)))
          .bind(3, write_site_json(e));
      // The result is held across the reset, which readies the statement for the next entry
      // whether or not this run failed.
      auto ok = insert->run();
      insert->reset();
      if (!ok) return ok;
    } else if (a.renamed) {
      rename->bind(1, a.row)
          .bind(2, a.merged.slug)
          .bind(3, fields_to_json(fields_from_site(a.merged)))
          .bind(4, write_site_json(a.merged));
      auto ok = rename->run();
      rename->reset();
      if (!ok) return ok;
    } else {
      update->bind(1, a.row)
          .bind(2, fields_to_json(fields_from_site(a.merged)))
          .bind(3, write_site_json(a.merged));
      auto ok = update->run();
      update->reset();
      if (!ok) return ok;
    }
  }
  if (!vanished.empty()) {
    auto gone = conn.cached("UPDATE memes SET gone=1 WHERE id=?1");
    if (!gone) return std::unexpected(std::move(gone.error()));
    for (std::int64_t id : vanished) {
      gone->bind(1, id);
      auto ok = gone->run();
      gone->reset();
      if (!ok) return ok;
    }
  }
  if (auto ok = write_meme_meta(conn, "watermark", std::to_string(watermark)); !ok) return ok;
  const std::string now = std::to_string(runtime::wall_clock_seconds());
  if (auto ok = write_meme_meta(conn, "last_sync_at", now); !ok) return ok;
  if (full_scan)
    if (auto ok = write_meme_meta(conn, "last_full_scan_at", now); !ok) return ok;
  if (list_etag) return write_meme_meta(conn, "list_etag", *list_etag);
  // A missing value removes the stored one, so none from an earlier sync stays behind.
  return db::execute(conn, "DELETE FROM meta WHERE key='list_etag'");
}

struct BatchRows {
  std::vector<StoredRow> rows;
  std::size_t live_count = 0;  // self-made entries included
};

// The live rows as the batch needs them: only the site document is decoded.
db::Result<BatchRows> load_batch_rows(db::Connection& conn) {
  auto st = conn.cached("SELECT id, site, gone FROM memes WHERE deleted=0");
  if (!st) return std::unexpected(std::move(st.error()));
  BatchRows out;
  auto walked = db::for_each_row(*st, [&](const db::Statement& row) -> db::Result<void> {
    // Counted before the site check, so a catalogue of self-made entries alone is still backed up
    // before its first sync adds to it.
    ++out.live_count;
    if (row.is_null(1)) return {};
    auto site = parse_site_entry(row.text_view(1), 1);
    if (!site) return std::unexpected(std::move(site.error()));
    out.rows.push_back(StoredRow{row.int64(0), std::move(*site), row.int64(2) != 0});
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

}  // namespace

// With "a"/"Old" stored as slug and title, an incoming "b"/"New" without aliases gains the alias
// "Old"; an incoming "a"/"New" gains none, since the slug still ties it to its row.
SiteEntry merge_site_entry(SiteEntry incoming, const SiteEntry& stored) {
  if (incoming.summary.empty()) incoming.summary = stored.summary;
  if (!incoming.source_video) incoming.source_video = stored.source_video;
  if (incoming.slug != stored.slug && incoming.title != stored.title &&
      std::ranges::find(incoming.aliases, stored.title) == incoming.aliases.end())
    incoming.aliases.push_back(stored.title);
  return incoming;
}

std::expected<BatchCounts, AppError> apply_sync_batch(MemeStore& store,
                                                      const std::vector<SiteEntry>& entries,
                                                      bool full_scan,
                                                      const std::optional<std::string>& list_etag) {
  auto live = load_batch_rows(store.conn);
  if (!live) return std::unexpected(std::move(live.error()));

  std::map<std::string_view, const StoredRow*> index;  // by slug, byte order
  for (const StoredRow& e : live->rows) index.emplace(e.site.slug, &e);
  std::unordered_set<std::string_view> incoming;
  incoming.reserve(entries.size());
  for (const SiteEntry& e : entries) incoming.insert(e.slug);

  // Stored rows the batch no longer names, by their title's key.
  std::unordered_map<std::string, std::vector<const StoredRow*>> candidates;
  for (const auto& [slug, row] : index)
    if (!row->gone && !incoming.contains(slug))
      candidates[meme_match_key(row->site.title)].push_back(row);

  // A new entry takes over a row only when its aliases point at that row
  // alone and no other new entry points at it alone too.
  std::vector<std::pair<const SiteEntry*, const StoredRow*>> proposals;
  std::unordered_map<std::int64_t, int> proposed;
  if (!candidates.empty()) {
    for (const SiteEntry& e : entries) {
      // A slug that already has a row, even a gone one, updates that row and never takes over
      // another.
      if (index.contains(e.slug)) continue;
      std::vector<const StoredRow*> found;
      for (const std::string& alias : e.aliases) {
        auto it = candidates.find(meme_match_key(alias));
        if (it == candidates.end()) continue;
        // A partial batch may leave a slug out although its entry still exists, so there an alias
        // is not enough and the video must match too. The search in `found` keeps a row reached
        // through two aliases from looking like two rows.
        for (const StoredRow* row : it->second)
          if ((full_scan || same_video(row->site, e)) &&
              std::ranges::find(found, row) == found.end())
            found.push_back(row);
      }
      if (found.size() != 1) continue;
      proposals.emplace_back(&e, found.front());
      ++proposed[found.front()->id];
    }
  }
  std::unordered_map<std::string_view, const StoredRow*> renames;
  std::unordered_set<std::int64_t> claimed;
  for (const auto& [e, row] : proposals) {
    // If two new entries both point at row 7 alone, proposed[7] is 2 and neither takes it: both
    // are inserted, and a full scan marks row 7 gone.
    if (proposed[row->id] != 1) continue;
    renames.emplace(e->slug, row);
    // The row's old slug is not in the batch, so without this a full scan would mark the row gone
    // right after its rename.
    claimed.insert(row->id);
  }

  auto stored_mark = read_meme_meta(store.conn, "watermark");
  if (!stored_mark) return std::unexpected(std::move(stored_mark.error()));
  // An absent, empty or unreadable mark counts as 0. Entries skipped further down count here as
  // well, and the maximum keeps the mark from moving back.
  std::int64_t watermark =
      stored_mark->value_or("").empty() ? 0 : parse_meta_integer(**stored_mark).value_or(0);
  for (const SiteEntry& e : entries) watermark = std::max(watermark, parse_wiki_time(e.updated_at));

  BatchCounts counts;
  std::vector<Action> actions;
  for (const SiteEntry& e : entries) {
    if (auto it = index.find(e.slug); it != index.end()) {
      const StoredRow& row = *it->second;
      // An older copy does not overwrite a newer one. A gone row takes the entry whatever its time
      // or content, because the write is what clears the flag.
      if (!row.gone && parse_wiki_time(e.updated_at) < parse_wiki_time(row.site.updated_at))
        continue;
      // Compared as it would be stored, so what a merge kept is no change.
      // Equal records write equal documents.
      SiteEntry merged = merge_site_entry(e, row.site);
      if (!row.gone && merged == row.site) continue;
      actions.push_back(Action{&e, row.id, std::move(merged), false});
      ++counts.changed;
    } else if (auto r = renames.find(e.slug); r != renames.end()) {
      actions.push_back(Action{&e, r->second->id, merge_site_entry(e, r->second->site), true});
      ++counts.changed;
    } else {
      actions.push_back(Action{&e, 0, {}, false});
      ++counts.added;
    }
  }
  // Only a full scan shows that an entry has vanished. An empty one marks all wiki rows gone, so
  // `full_scan` must be set only for a complete list.
  std::vector<std::int64_t> vanished;
  if (full_scan)
    for (const auto& [slug, row] : index)
      if (!row->gone && !incoming.contains(slug) && !claimed.contains(row->id))
        vanished.push_back(row->id);
  counts.gone = vanished.size();

  // VACUUM cannot run inside a transaction, so the copy is made before one begins. A sync that
  // moves only meta values makes no copy.
  if ((counts.added || counts.changed || counts.gone) && live->live_count > 0)
    if (auto saved = backup_memes_db(store); !saved)
      return std::unexpected(std::move(saved.error()));

  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto ok = write_actions(store.conn, actions, vanished, watermark, full_scan, list_etag); !ok)
    return std::unexpected(std::move(ok.error()));  // the guard rolls back
  if (auto ok = refresh_meme_index(store.conn); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = tx->commit(); !ok) return std::unexpected(std::move(ok.error()));
  // Old copies go only after the commit, so a sync that fails earlier prunes none.
  prune_meme_backups(store.folder);
  return counts;
}

}  // namespace quillstead::memes
