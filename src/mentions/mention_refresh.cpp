/*
 * Brings the mention index up to date after some cards change, without rewriting chapters the
 * change cannot touch. load_card_mention_entries collects the strings of given cards;
 * reindex_mentions_naming turns such entries into a probe and reindexes just the chapters that
 * contain one of its strings. An index without the expected version mark is rebuilt whole instead.
 */
#include "mentions/mentions.h"

namespace quillstead::mentions {

// Does not look at deleted_at, so a card marked deleted still yields its strings. An id with no
// card row yields an entry without that name, not an error.
std::expected<std::vector<MentionEntity>, AppError> load_card_mention_entries(
    db::Connection& conn, std::span<const std::int64_t> ids) {
  std::vector<MentionEntity> out;
  for (const std::int64_t id : ids) {
    MentionEntity entry{{}, {}, id};
    const auto add = [&](std::string_view sql, std::vector<std::string>& to) {
      return db::for_each_row(
          conn, sql, [&](const db::Statement& row) { to.push_back(row.text(0)); }, id);
    };
    if (auto r = add("SELECT name FROM entities WHERE id = ?1", entry.names); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = add("SELECT alias FROM entity_aliases WHERE entity_id = ?1 ORDER BY rowid",
                     entry.names);
        !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = add("SELECT text FROM entity_excludes WHERE entity_id = ?1 ORDER BY rowid",
                     entry.excludes);
        !r)
      return std::unexpected(std::move(r.error()));
    out.push_back(std::move(entry));
  }
  return out;
}

std::expected<void, AppError> reindex_mentions_naming(db::Connection& conn,
                                                      const std::vector<MentionEntity>& changed) {
  // Only rows built by the cards as they were can be mended in place.
  auto version =
      db::query_text(conn, "SELECT value FROM meta WHERE key = ?1", "mention_index_version");
  if (!version) return std::unexpected(std::move(version.error()));
  if (!*version || **version != "1") return rebuild_mention_index(conn);
  // The strings that are patterns of the changed cards, before or after.
  const MentionMatcher probe = build_mention_matcher(changed);
  const text::AhoCorasick* changed_strings = probe.automaton();
  if (!changed_strings) return {};
  // Loaded from the tables, so the changed cards must already be written there when this runs.
  auto matcher = current_mention_matcher(conn);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  return db::for_each_row(conn, "SELECT id, content FROM chapters",
                          [&](const db::Statement& row) -> std::expected<void, AppError> {
                            const std::string_view text = row.text_view(1);
                            if (!changed_strings->contains_any(text)) return {};
                            // Takes the full matcher, not the probe: the call replaces the
                            // chapter's whole set of rows, so the probe alone would drop the
                            // mentions of other cards.
                            return reindex_chapter_mentions(conn, **matcher, row.int64(0), text);
                          });
}

}  // namespace quillstead::mentions
