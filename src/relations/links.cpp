/*
 * Reads, finds and inserts relation links in entity_links, and gathers them with the matching
 * relation_edits rows. capture_pair_rows joins the lookups: it fetches a pair's links, then the
 * ids of its edits, then those edits in full, all for the same chapter. For a new link,
 * choose_link_owner returns the two cards in the order insert_relation_link takes them. No
 * transaction is started here, so the separate statements see one consistent state only if the
 * caller holds one.
 */
#include "relations/links.h"

#include <string>
#include <utility>

#include "relations/columns.h"

namespace quillstead::relations {
namespace {

// Must remain one of the fields named in kPairCondition, or the pair lookups would not find the
// links inserted here.
constexpr std::string_view kRelationField = "关系";

}  // namespace

// The column numbers follow the order of kLinkSelect, so a column added in the middle there shifts
// every later index here.
db::Result<LinkRow> read_link_row(const db::Statement& row) {
  if (row.is_null(4))
    return std::unexpected(
        conversion_failure(4, column_type_name(row, 4), "invalid type: null, expected a text"));
  LinkRow link;
  link.id = row.int64(0);
  link.entity_id = row.int64(1);
  link.field = row.text(2);
  link.target_id = row.int64(3);
  link.label = row.text(4);
  link.sort = row.int64(5);
  link.from_chapter = row.optional_int64(6);
  link.until_chapter = row.optional_int64(7);
  link.color = row.optional_text(8);
  link.note = row.optional_text(9);
  link.moved = row.int64(10) != 0;
  // Stored as a word that may not be a known one, so the conversion can fail and its error is
  // passed on; the basis below is treated the same way.
  auto affinity = affinity_from_sql(row, 11);
  if (!affinity) return std::unexpected(std::move(affinity.error()));
  link.affinity = *affinity;
  link.replaces_chapter = row.optional_int64(12);
  link.from_dirad = row.optional_int64(13);
  auto basis = relation_basis_from_sql(row, 14);
  if (!basis) return std::unexpected(std::move(basis.error()));
  link.relation_basis = *basis;
  return link;
}

// An error returned from the callback stops the walk, and the links collected so far are dropped
// with it.
db::Result<std::vector<LinkRow>> read_link_rows(db::Statement& st) {
  std::vector<LinkRow> links;
  auto walked = db::for_each_row(st, [&](const db::Statement& row) -> db::Result<void> {
    auto link = read_link_row(row);
    if (!link) return std::unexpected(std::move(link.error()));
    links.push_back(std::move(*link));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return links;
}

db::Result<std::vector<LinkRow>> find_pair_link_at_chapter(db::Connection& conn,
                                                           const RelationPair& pair,
                                                           std::optional<std::int64_t> chapter) {
  if (!pair.a.entity_id || !pair.b.entity_id) return std::vector<LinkRow>{};
  // Built once and reused by later calls. IS rather than = lets an absent chapter, bound as NULL,
  // match the undated rows; with = it would match none.
  static const std::string sql = std::string(kLinkSelect) + " WHERE " +
                                 std::string(kPairCondition) +
                                 " AND from_chapter IS ?3 ORDER BY entity_id,id";
  auto st = db::bound(conn, sql, *pair.a.entity_id, *pair.b.entity_id, chapter);
  if (!st) return std::unexpected(std::move(st.error()));
  return read_link_rows(*st);
}

// An edit stores its actors as JSON text, so SQL can narrow only by chapter. Each edit of that
// chapter is parsed, resolved through the roster and compared by pair key, so the cost grows with
// the chapter's edits, not with the pair's.
db::Result<std::vector<std::int64_t>> find_pair_edit_at_chapter(
    db::Connection& conn, const PersonRoster& roster, std::string_view pair_key,
    std::optional<std::int64_t> chapter) {
  std::vector<std::int64_t> ids;
  auto walked = db::for_each_row(
      conn, "SELECT id, actors FROM relation_edits WHERE chapter_id IS ?1 ORDER BY id DESC",
      [&](const db::Statement& row) -> db::Result<void> {
        auto actors = parse_relation_actors(1, row.text_view(1));
        if (!actors) return std::unexpected(std::move(actors.error()));
        auto persons = resolve_edit_actors(roster, (*actors)[0], (*actors)[1]);
        // Unresolved actors skip this edit and the walk goes on, unlike the malformed text above,
        // which ends it.
        if (!persons) return {};
        // The keys are compared as text, so pair_key has to be in the form that make_relation_pair
        // produces.
        if (make_relation_pair((*persons)[0], (*persons)[1]).key == pair_key)
          ids.push_back(row.int64(0));
        return {};
      },
      chapter);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return ids;
}

// Runs one query per id, which keeps the order of the input without sorting; an empty list runs
// none.
db::Result<std::vector<UnresolvedEditRow>> load_edit_rows(db::Connection& conn,
                                                          const std::vector<std::int64_t>& ids) {
  std::vector<UnresolvedEditRow> rows;
  rows.reserve(ids.size());
  for (const std::int64_t id : ids) {
    auto found = db::query_one(
        conn,
        "SELECT actors,label,affinity,replaces_chapter_id,wordings FROM relation_edits WHERE id=?1",
        [&](const db::Statement& row) -> db::Result<UnresolvedEditRow> {
          auto affinity = affinity_from_sql(row, 2);
          if (!affinity) return std::unexpected(std::move(affinity.error()));
          return UnresolvedEditRow{id,        row.text(0),           row.text(1),
                                   *affinity, row.optional_int64(3), row.optional_text(4)};
        },
        id);
    // The result has two layers: the outer one is a failed query, the inner one an id without a
    // row. Both end the load, so a partial list is never returned.
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(AppError::database("Query returned no rows"));
    rows.push_back(std::move(**found));
  }
  return rows;
}

// The first failing step ends the capture. A pair with nothing stored at the chapter is no failure
// and gives two empty lists.
db::Result<PairRowsAtChapter> capture_pair_rows(db::Connection& conn, const PersonRoster& roster,
                                                const RelationPair& pair,
                                                std::optional<std::int64_t> chapter) {
  PairRowsAtChapter rows{chapter, {}, {}};
  auto links = find_pair_link_at_chapter(conn, pair, chapter);
  if (!links) return std::unexpected(std::move(links.error()));
  rows.links = std::move(*links);
  auto ids = find_pair_edit_at_chapter(conn, roster, pair.key, chapter);
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto edits = load_edit_rows(conn, *ids);
  if (!edits) return std::unexpected(std::move(edits.error()));
  rows.unresolved = std::move(*edits);
  return rows;
}

// With cards 3 and 8, a newest link owned by 8 gives (8, 3), whatever the preference says. The
// preference counts only while the pair has no link, and the chapter count only after that.
// Chapters are counted once each, so ten mentions in one chapter weigh less than one mention in
// each of two.
db::Result<std::pair<std::int64_t, std::int64_t>> choose_link_owner(db::Connection& conn,
                                                                    std::int64_t first,
                                                                    std::int64_t second,
                                                                    bool prefer,
                                                                    std::int64_t preferred) {
  const auto with_other = [&](std::int64_t owner) {
    return std::pair{owner, owner == first ? second : first};
  };
  // Newest means the highest row id, not the latest chapter, and the condition covers both
  // directions.
  static const std::string newest_sql = "SELECT entity_id FROM entity_links WHERE " +
                                        std::string(kPairCondition) + " ORDER BY id DESC LIMIT 1";
  auto st = conn.prepare(newest_sql);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, first).bind(2, second);
  auto newest = db::query_one(*st, [](const db::Statement& row) { return row.int64(0); });
  if (!newest) return std::unexpected(std::move(newest.error()));
  if (*newest) return with_other(**newest);
  // A preferred id that is neither of the two cards is ignored, and the choice falls through to
  // the chapter count.
  if (prefer && (preferred == first || preferred == second)) return with_other(preferred);
  // The card named in more live chapters; a tie goes to the smaller id.
  auto busier = conn.prepare(
      "SELECT id FROM entities WHERE id IN (?1,?2)\n"
      "             ORDER BY (SELECT COUNT(DISTINCT m.chapter_id) FROM mentions m JOIN "
      "live_chapters c\n"
      "                       ON c.id=m.chapter_id WHERE m.entity_id=entities.id) DESC,id LIMIT 1");
  if (!busier) return std::unexpected(std::move(busier.error()));
  busier->bind(1, first).bind(2, second);
  auto owner = db::query_one(*busier, [](const db::Statement& row) { return row.int64(0); });
  if (!owner) return std::unexpected(std::move(owner.error()));
  // No row comes back only when neither id exists in entities; a card without mentions still
  // counts, with zero chapters.
  if (!*owner) return std::unexpected(AppError::database("Query returned no rows"));
  return with_other(**owner);
}

// The subquery takes the owner's highest sort plus one across all fields: sorts 0, 1 and 4 give 5.
// For an owner without links MAX is NULL, and COALESCE turns that into 0.
db::Result<void> insert_relation_link(db::Connection& conn, std::int64_t owner, std::int64_t target,
                                      std::optional<std::int64_t> from_chapter,
                                      std::string_view label, std::optional<Affinity> affinity,
                                      std::optional<std::int64_t> replaces_chapter,
                                      std::optional<RelationBasis> basis) {
  auto st = conn.prepare(
      "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter,affinity,"
      "replaces_chapter,relation_basis)\n"
      "         VALUES(?1,?2,?3,?4,(SELECT COALESCE(MAX(sort)+1,0) FROM entity_links WHERE "
      "entity_id=?1),?5,?6,?7,?8)");
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, owner).bind(2, kRelationField).bind(3, target).bind(4, label).bind(5, from_chapter);
  // An absent affinity is stored as NULL, not as an empty word, and so is an absent basis below.
  if (affinity)
    st->bind(6, affinity_word(*affinity));
  else
    st->bind(6, nullptr);
  st->bind(7, replaces_chapter);
  if (basis)
    st->bind(8, word_of(*basis));
  else
    st->bind(8, nullptr);
  return st->run();
}

}  // namespace quillstead::relations
