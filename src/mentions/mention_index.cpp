#include <algorithm>
#include <limits>

#include "mentions/mentions.h"

namespace quillstead::mentions {

namespace {

struct StoredMention {
  std::int64_t rowid = 0;
  MentionHit hit;
};

std::expected<std::vector<StoredMention>, AppError> stored_mentions(db::Connection& conn,
                                                                    std::int64_t chapter_id) {
  std::vector<StoredMention> out;
  if (auto walked = db::for_each_row(
          conn,
          "SELECT rowid, entity_id, start_offset, end_offset FROM mentions WHERE chapter_id = ?1 "
          "ORDER BY rowid",
          [&](const db::Statement& row) {
            out.push_back({row.int64(0),
                           {row.int64(1), static_cast<std::size_t>(row.int64(2)),
                            static_cast<std::size_t>(row.int64(3))}});
          },
          chapter_id);
      !walked)
    return std::unexpected(walked.error());
  return out;
}

// Runs the cached statement `sql` with 64-bit integer parameters.
template <class... Ints>
std::expected<void, AppError> run_cached(db::Connection& conn, std::string_view sql,
                                         Ints... values) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(st.error());
  int index = 0;
  (st->bind(++index, static_cast<std::int64_t>(values)), ...);
  return st->run();
}

}  // namespace

// The stored rows are rewritten in place, pairing them with the new hits in
// order: an edit mostly shifts the same cards' offsets, which touches no
// index at all, and a changed card rewrites one index entry instead of the
// table row and both index entries a delete and an insert cost. Rows beyond
// the hits are deleted, hits beyond the rows inserted, so rowid order stays
// start order.
std::expected<void, AppError> reindex_chapter_mentions(db::Connection& conn,
                                                       const MentionMatcher& matcher,
                                                       std::int64_t chapter_id,
                                                       std::string_view text) {
  const auto hits = match_mentions(matcher, text);
  auto stored = stored_mentions(conn, chapter_id);
  if (!stored) return std::unexpected(stored.error());
  const std::size_t paired = std::min(stored->size(), hits.size());
  for (std::size_t i = 0; i < paired; ++i) {
    const auto& was = (*stored)[i];
    const auto& now = hits[i];
    if (was.hit == now) continue;
    auto r = was.hit.entity_id == now.entity_id
                 ? run_cached(conn,
                              "UPDATE mentions SET start_offset = ?1, end_offset = ?2 "
                              "WHERE rowid = ?3",
                              now.start, now.end, was.rowid)
                 : run_cached(conn,
                              "UPDATE mentions SET entity_id = ?1, start_offset = ?2, "
                              "end_offset = ?3 WHERE rowid = ?4",
                              now.entity_id, now.start, now.end, was.rowid);
    if (!r) return r;
  }
  for (std::size_t i = paired; i < stored->size(); ++i)
    if (auto r = run_cached(conn, "DELETE FROM mentions WHERE rowid = ?1", (*stored)[i].rowid); !r)
      return r;
  for (std::size_t i = paired; i < hits.size(); ++i)
    if (auto r = run_cached(conn,
                            "INSERT INTO mentions (entity_id, chapter_id, start_offset, "
                            "end_offset) VALUES (?1, ?2, ?3, ?4)",
                            hits[i].entity_id, chapter_id, hits[i].start, hits[i].end);
        !r)
      return r;
  return {};
}

namespace {

struct ChapterRow {
  std::int64_t chapter_id = 0;
  MentionHit hit;
};

// Every stored row in chapter order, rowid order within a chapter: one
// walk of the table instead of a look-up per chapter.
std::expected<std::vector<ChapterRow>, AppError> all_stored_rows(db::Connection& conn) {
  std::vector<ChapterRow> rows;
  if (auto walked = db::for_each_row(
          conn, "SELECT chapter_id, entity_id, start_offset, end_offset FROM mentions",
          [&](const db::Statement& row) {
            rows.push_back({row.int64(0),
                            {row.int64(1), static_cast<std::size_t>(row.int64(2)),
                             static_cast<std::size_t>(row.int64(3))}});
          });
      !walked)
    return std::unexpected(walked.error());
  std::ranges::stable_sort(rows, {}, &ChapterRow::chapter_id);
  return rows;
}

}  // namespace

std::expected<void, AppError> rebuild_mention_index(db::Connection& conn) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  const auto matcher = build_mention_matcher(*entities);
  // Chapter by chapter rather than emptying the table: a change of names
  // leaves the rows of most chapters as they are, and those then cost a
  // comparison instead of a delete and an insert per row.
  auto stored = all_stored_rows(conn);
  if (!stored) return std::unexpected(stored.error());
  auto next = stored->begin();
  // Rows whose chapter is gone (a cascade never runs while foreign keys are
  // off) are the ones the walk in id order passes over.
  std::vector<std::int64_t> gone;
  const auto pass_up_to = [&](std::int64_t id) {
    for (; next != stored->end() && next->chapter_id < id; ++next)
      if (gone.empty() || gone.back() != next->chapter_id) gone.push_back(next->chapter_id);
  };
  const auto visit = [&](const db::Statement& row) -> std::expected<void, AppError> {
    const std::int64_t id = row.int64(0);
    const std::string_view text = row.text_view(1);
    pass_up_to(id);
    auto own_end = next;
    while (own_end != stored->end() && own_end->chapter_id == id) ++own_end;
    const bool same =
        std::ranges::equal(match_mentions(matcher, text), std::ranges::subrange(next, own_end), {},
                           {}, &ChapterRow::hit);
    next = own_end;
    if (same) return {};
    return reindex_chapter_mentions(conn, matcher, id, text);
  };
  if (auto r = db::for_each_row(conn, "SELECT id, content FROM chapters ORDER BY id", visit); !r)
    return r;
  pass_up_to(std::numeric_limits<std::int64_t>::max());
  for (const std::int64_t chapter : gone)
    if (auto r = db::execute(conn, "DELETE FROM mentions WHERE chapter_id = ?1", chapter); !r)
      return std::unexpected(r.error());
  if (auto r = db::execute(conn,
                           "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           "mention_index_version", "1");
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::mentions
