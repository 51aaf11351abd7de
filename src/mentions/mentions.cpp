/*
 * Turns the cards in the database into a matcher, runs it over chapter text and keeps the mentions
 * table in step with the hits. Names, aliases and excluded phrases are loaded per card and become
 * patterns, and the matcher's byte hits become character offsets. reindex_chapter_mentions stores
 * one chapter's hits, shifting existing rows where it can; rebuild_mention_index does so for every
 * chapter and records the index version. Rows are inserted in text order, which the shifting
 * relies on.
 */
#include "mentions/mentions.h"

#include <mutex>
#include <unordered_map>

#include "text/utf8.h"

namespace quillstead::mentions {
namespace {}  // namespace

// The queries have a fixed order, so unchanged cards load as an equal list, which
// current_mention_matcher needs for its comparison. A card's own name comes first in names and its
// aliases follow.
std::expected<std::vector<MentionEntity>, AppError> load_mention_entities(db::Connection& conn) {
  std::vector<MentionEntity> entities;
  std::unordered_map<std::int64_t, std::size_t> index;
  if (auto r = db::for_each_row(
          conn, "SELECT id, name FROM entities WHERE deleted_at IS NULL ORDER BY id",
          [&](const db::Statement& row) {
            index[row.int64(0)] = entities.size();
            entities.push_back({{row.text(1)}, {}, row.int64(0)});
          });
      !r)
    return std::unexpected(r.error());
  const auto append = [&](std::string_view sql, bool exclude) {
    return db::for_each_row(conn, sql, [&](const db::Statement& row) {
      const auto it = index.find(row.int64(0));
      // Cards marked deleted were not loaded, so their aliases and excludes find no entry here and
      // are skipped.
      if (it == index.end()) return;
      auto& entity = entities[it->second];
      (exclude ? entity.excludes : entity.names).push_back(row.text(1));
    });
  };
  if (auto r = append("SELECT entity_id, alias FROM entity_aliases ORDER BY rowid", false); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = append("SELECT entity_id, text FROM entity_excludes ORDER BY rowid", true); !r) {
    return std::unexpected(r.error());
  }
  return entities;
}

MentionMatcher build_mention_matcher(const std::vector<MentionEntity>& entities) {
  std::vector<text::MatchPattern> patterns;
  for (const auto& entity : entities) {
    for (const auto& name : entity.names) {
      // A name shorter than two characters gives no pattern, while an exclude only has to be
      // non-empty.
      if (text::char_count(name) >= 2) patterns.push_back({entity.entity_id, name, false});
    }
    for (const auto& phrase : entity.excludes) {
      if (!phrase.empty()) patterns.push_back({entity.entity_id, phrase, true});
    }
  }
  return MentionMatcher(std::move(patterns));
}

std::expected<std::shared_ptr<const MentionMatcher>, AppError> current_mention_matcher(
    db::Connection& conn) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  // Keyed by the cards themselves, so any book and any connection may share
  // it and no change to a card can slip past.
  static std::mutex mutex;
  static std::vector<MentionEntity> built_from;
  static std::shared_ptr<const MentionMatcher> built;
  // Taken after the cards are read and held through the build, so callers with the same new cards
  // wait for one build instead of each making their own.
  std::lock_guard lock(mutex);
  if (!built || built_from != *entities) {
    // One matcher is kept at a time, so switching between books with different cards rebuilds it
    // at each switch. Callers still holding the old one keep it alive through their shared
    // pointer.
    built = std::make_shared<const MentionMatcher>(build_mention_matcher(*entities));
    built_from = std::move(*entities);
  }
  return built;
}

std::vector<MentionHit> match_mentions(const MentionMatcher& matcher, std::string_view text) {
  const auto hits = matcher.find(text);
  std::vector<MentionHit> out;
  if (hits.empty()) return out;
  out.reserve(hits.size());
  // Hits are ascending, so one forward walk converts every boundary.
  std::size_t pos = 0;
  std::size_t chars = 0;
  const auto chars_at = [&](std::size_t byte) {
    // pos and chars carry over between calls, so boundaries must not go backwards. In "é Bob" a
    // hit on Bob covers bytes 3 to 6; é takes two bytes, so the walk gives characters 2 to 5.
    while (pos < byte) {
      text::decode_utf8(text, pos);
      ++chars;
    }
    return chars;
  };
  for (const auto& h : hits) {
    const std::size_t start = chars_at(h.start);
    const std::size_t end = chars_at(h.end);
    out.push_back({h.owner, start, end});
  }
  return out;
}

namespace {

struct StoredMention {
  std::int64_t rowid = 0;
  MentionHit hit;
};

// Reads the rows into a list in rowid order, since shift_in_place pairs them with the new hits by
// position.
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

// Most edits keep the same cards in the same order and only shift offsets:
// rewriting the offsets of those rows leaves both indexes untouched, which is
// far cheaper than deleting and inserting every row of a long chapter.
std::expected<bool, AppError> shift_in_place(db::Connection& conn,
                                             const std::vector<StoredMention>& stored,
                                             const std::vector<MentionHit>& hits) {
  if (stored.size() != hits.size()) return false;
  // All cards are compared before the first write, so false means no row was touched and the
  // caller can replace them all. Stored cards 4, 7, 4 against hits 4, 4, 7 stop at the second
  // pair.
  for (std::size_t i = 0; i < hits.size(); ++i)
    if (stored[i].hit.entity_id != hits[i].entity_id) return false;
  auto update =
      conn.cached("UPDATE mentions SET start_offset = ?2, end_offset = ?3 WHERE rowid = ?1");
  if (!update) return std::unexpected(update.error());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Mentions ahead of the edited spot keep their offsets and cost no write.
    if (stored[i].hit == hits[i]) continue;
    update->reset();
    update->bind(1, stored[i].rowid)
        .bind(2, static_cast<std::int64_t>(hits[i].start))
        .bind(3, static_cast<std::int64_t>(hits[i].end));
    if (auto r = update->run(); !r) return std::unexpected(r.error());
  }
  return true;
}

}  // namespace

std::expected<void, AppError> reindex_chapter_mentions(db::Connection& conn,
                                                       const MentionMatcher& matcher,
                                                       std::int64_t chapter_id,
                                                       std::string_view text) {
  const auto hits = match_mentions(matcher, text);
  auto stored = stored_mentions(conn, chapter_id);
  if (!stored) return std::unexpected(stored.error());
  auto shifted = shift_in_place(conn, *stored, hits);
  if (!shifted) return std::unexpected(shifted.error());
  if (*shifted) return {};
  auto del = conn.cached("DELETE FROM mentions WHERE chapter_id = ?1");
  if (!del) return std::unexpected(del.error());
  if (auto r = del->bind(1, chapter_id).run(); !r) return std::unexpected(r.error());
  if (hits.empty()) return {};
  auto insert = conn.cached(
      "INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (?1, ?2, ?3, "
      "?4)");
  if (!insert) return std::unexpected(insert.error());
  for (const auto& h : hits) {
    insert->reset();
    insert->bind(1, h.entity_id)
        .bind(2, chapter_id)
        .bind(3, static_cast<std::int64_t>(h.start))
        .bind(4, static_cast<std::int64_t>(h.end));
    if (auto r = insert->run(); !r) return std::unexpected(r.error());
  }
  return {};
}

std::expected<void, AppError> rebuild_mention_index(db::Connection& conn) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  const auto matcher = build_mention_matcher(*entities);
  // Clearing the whole table also removes rows of chapters that no longer exist. Each chapter then
  // finds nothing stored: one with hits has them inserted, one without is done at once.
  if (auto r = conn.exec("DELETE FROM mentions"); !r) return std::unexpected(r.error());
  if (auto r = db::for_each_row(conn, "SELECT id, content FROM chapters",
                                [&](const db::Statement& row) {
                                  return reindex_chapter_mentions(conn, matcher, row.int64(0),
                                                                  row.text(1));
                                });
      !r)
    return r;
  // Written last, after every chapter has succeeded: if an earlier step fails, an unmarked index
  // stays unmarked and reindex_mentions_naming rebuilds it again. The value must equal the one
  // checked there.
  if (auto r = db::execute(conn,
                           "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           "mention_index_version", "1");
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::mentions
