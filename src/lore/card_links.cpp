/*
 * Brings a card's stored link rows in line with the links a save sends. The stored rows are loaded
 * into a pool, and the links are taken in order: each may claim a row out of the pool by its id,
 * or failing that by its content, and is then passed over, refused or written. Rows still in the
 * pool afterwards are the candidates for deletion, so that pass must come last. A relation row
 * that is new or has changed its start chapter is followed by an alignment of its pair. No
 * transaction is opened here, so the caller's must undo earlier writes when a later link fails.
 */
#include "lore/card_links.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "lore/entity_schema.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using text::trim_white;

// Every relation row of the pair at one start chapter carries the affinity
// and replaced chapter that the first of them (the written row last) holds.
std::expected<void, AppError> align_pair(db::Connection& conn, std::int64_t card_id,
                                         std::int64_t target, std::optional<std::int64_t> start,
                                         std::int64_t written) {
  // The two values are searched for separately and may come from different rows. If row 3 holds
  // only a replaced chapter, row 8 only an affinity, and row 9 was just written, the pair gets the
  // affinity of 8 and the chapter of 3.
  std::optional<std::string> affinity;
  std::optional<std::int64_t> replaces;
  // `id=?4` sorts as 0 for the other rows and 1 for the written one, which puts it last. `IS ?3`
  // also matches rows without a start chapter, which `=` would not.
  auto st = db::bound(conn,
                      "SELECT affinity,replaces_chapter FROM entity_links "
                      "WHERE field IN ('关系','角色关系') AND ((entity_id=?1 AND target_id=?2) OR "
                      "(entity_id=?2 AND target_id=?1)) AND from_chapter IS ?3 ORDER BY id=?4,id",
                      card_id, target, start, written);
  if (!st) return std::unexpected(std::move(st.error()));
  while (!affinity || !replaces) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    if (!affinity) affinity = st->optional_text(0);
    if (!replaces) replaces = st->optional_int64(1);
  }
  // With neither value found, the rows of the group hold nothing to spread.
  if (!affinity && !replaces) return {};
  return db::execute(conn,
                     "UPDATE entity_links SET affinity=?4,replaces_chapter=?5 "
                     "WHERE field IN ('关系','角色关系') AND ((entity_id=?1 AND target_id=?2) OR "
                     "(entity_id=?2 AND target_id=?1)) AND from_chapter IS ?3",
                     card_id, target, start, affinity, replaces);
}

bool same_span(const EntityLink& a, const EntityLink& b) {
  return a.from_chapter == b.from_chapter && a.until_chapter == b.until_chapter;
}

}  // namespace

bool is_relation_field(std::string_view field) { return field == "关系" || field == "角色关系"; }

db::Result<bool> link_target_allowed(db::Connection& conn, std::int64_t owner_id,
                                     std::string_view owner_type, std::string_view field,
                                     std::int64_t target) {
  if (owner_type == "person" && field == "角色关系") field = "关系";
  const auto& defs = schema_fields(owner_type);
  auto def = std::find_if(defs.begin(), defs.end(),
                          [&](const FieldDef& d) { return d.key == field && !d.link.empty(); });
  // An unknown field or a link to the card itself is answered before the database is asked.
  if (def == defs.end() || target == owner_id) return false;
  auto type =
      db::query_text(conn, "SELECT type FROM entities WHERE id=?1 AND deleted_at IS NULL", target);
  if (!type) return std::unexpected(std::move(type.error()));
  // `*type` is empty when the target is missing or soft-deleted, which makes the answer false, not
  // an error.
  return *type && std::find(def->link.begin(), def->link.end(), **type) != def->link.end();
}

std::expected<void, AppError> write_card_links(db::Connection& conn, std::int64_t card_id,
                                               std::string_view card_type,
                                               const std::vector<EntityLink>& links,
                                               const std::optional<std::vector<EntityLink>>& seen,
                                               bool card_checked,
                                               const ChapterSpanCheck& check_span) {
  auto pool = load_card_rows(conn, card_id, true);
  if (!pool) return std::unexpected(std::move(pool.error()));
  // A caller that proved nothing of what it read is taken to have seen
  // exactly what it sends: its links with an id stay as stored, and no row
  // it did not send can be told apart from one added since its read.
  const std::vector<EntityLink>* seen_list = seen ? &*seen : card_checked ? nullptr : &links;
  // The map points into the chosen list, which must stay unchanged during the loop. With no list
  // it stays empty, so no link counts as seen and each allowed one goes on towards a write.
  std::unordered_map<std::int64_t, const EntityLink*> seen_by_id;
  if (seen_list)
    for (const auto& s : *seen_list)
      if (s.id) seen_by_id[*s.id] = &s;  // the later entry of one id counts

  std::set<std::tuple<std::string, std::int64_t, std::optional<std::int64_t>>> keys;
  std::int64_t sort = 0;
  for (const auto& link : links) {
    std::string field(trim_white(link.field));
    auto allowed = link_target_allowed(conn, card_id, card_type, field, link.target_id);
    if (!allowed) return std::unexpected(std::move(allowed.error()));
    // A link that is not allowed is dropped without an error and takes no sort number. A stored
    // row of its own stays in the pool for the last loop to decide on.
    if (!*allowed) continue;

    auto found = pool->end();
    if (link.id)
      found = std::find_if(pool->begin(), pool->end(), [&](const StoredCardRow& r) {
        // The id alone is not enough: field and target must agree too. A link pointed at another
        // target therefore does not claim its old row, which stays in the pool.
        return r.id == *link.id && r.name == field && r.target == link.target_id;
      });
    bool has_row = found != pool->end();
    // Two new links with the same field, target and start chapter are one link, and the second is
    // dropped. A repeat that has its own stored row goes on.
    if (!keys.emplace(field, link.target_id, link.from_chapter).second && !has_row) continue;

    const EntityLink* seen_link = nullptr;
    if (link.id)
      if (auto it = seen_by_id.find(*link.id); it != seen_by_id.end()) seen_link = it->second;
    std::optional<std::int64_t> row_id;
    if (has_row) {
      // The id is copied first because erasing ends the iterator. Out of the pool, the row is
      // beyond the reach of the last loop.
      row_id = found->id;
      pool->erase(found);
    }
    if (seen_link) {
      bool same_place = link.field == seen_link->field && link.target_id == seen_link->target_id;
      if (same_place && trim_white(link.label) == trim_white(seen_link->label) &&
          same_span(link, *seen_link) && link.moved == seen_link->moved) {
        // The row's stored sort is not rewritten, but the number still advances, so links written
        // later are numbered by their place among those kept.
        ++sort;  // untouched by the author: even a row removed elsewhere stays removed
        continue;
      }
      // The author edited a link whose row is gone. Only the same field and target count here;
      // with either changed, the link goes on and can be written as a new one.
      if (!has_row && same_place)
        return std::unexpected(AppError::lore(std::string(kLinkRemovedElsewhereText)));
    }
    // Untouched links have already left the loop, so a span stored earlier cannot block a save
    // that does not change it.
    if (auto span = check_span(conn, link.from_chapter, link.until_chapter); !span)
      return std::unexpected(std::move(span.error()));

    std::string label(trim_white(link.label));
    if (!row_id) row_id = take_matching_row(*pool, field, label, link.from_chapter, link.target_id);
    bool relation = is_relation_field(field);
    // 48 characters pass and 49 do not, unless that long text was already there, as seen by the
    // caller or as stored. Such a relation can still have its chapters changed.
    if (relation && text::char_count(label) > kRelationLabelMax) {
      bool kept = seen_link && seen_link->label == link.label;
      if (!kept && row_id) {
        auto stored = db::exists(conn, "SELECT 1 FROM entity_links WHERE id=?1 AND label=?2",
                                 *row_id, link.label);
        if (!stored) return std::unexpected(std::move(stored.error()));
        kept = *stored;
      }
      if (!kept) return std::unexpected(AppError::lore(std::string(kRelationLabelText)));
    }

    bool clear_moved = seen_link && seen_link->moved && !link.moved;
    // Without a row id a new row is inserted; with one, the conflict turns the insert into an
    // update. The CASE conditions compare the old row with the new values, whatever the order of
    // the assignments. A changed label or target clears the basis, a changed target also clears
    // affinity and replaced chapter, and a changed start chapter clears the moved mark.
    if (auto r = db::execute(
            conn,
            "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,"
            "until_chapter) VALUES (?7,?1,?2,?3,?4,?5,?6,?8) ON CONFLICT(id) DO UPDATE SET "
            "label=excluded.label,sort=excluded.sort,until_chapter=excluded.until_chapter,"
            "moved_unimplemented=CASE WHEN ?9 THEN 0 WHEN from_chapter IS excluded.from_chapter "
            "THEN moved_unimplemented ELSE 0 END,"
            "affinity=CASE WHEN target_id=excluded.target_id THEN affinity END,"
            "replaces_chapter=CASE WHEN target_id=excluded.target_id THEN replaces_chapter END,"
            "relation_basis=CASE WHEN label=excluded.label AND target_id=excluded.target_id "
            "THEN relation_basis END,"
            "field=excluded.field,target_id=excluded.target_id,from_chapter=excluded.from_chapter",
            card_id, field, link.target_id, label, sort, link.from_chapter, row_id,
            link.until_chapter, clear_moved);
        !r)
      return std::unexpected(std::move(r.error()));
    // A new start chapter puts the row into another group of the pair, whose shared values it must
    // then agree with.
    bool moved_start = seen_link && seen_link->from_chapter != link.from_chapter;
    if (relation && (!row_id || moved_start)) {
      // The new id has to be read before any other insert on this connection.
      std::int64_t written = row_id ? *row_id : conn.last_insert_rowid();
      if (auto r = align_pair(conn, card_id, link.target_id, link.from_chapter, written); !r)
        return r;
    }
    ++sort;
  }

  for (const auto& row : *pool) {
    // A row missing from the seen list was added elsewhere since the read and stays. With rows 4,
    // 5 and 6 stored, 4 and 5 seen and 4 sent, row 5 goes and row 6 remains.
    if (seen_list && !seen_by_id.contains(row.id)) continue;
    if (is_relation_field(row.name)) {
      auto allowed = link_target_allowed(conn, card_id, card_type, row.name, *row.target);
      if (!allowed) return std::unexpected(std::move(allowed.error()));
      // A relation that is not allowed at present, for example because its target is soft-deleted,
      // is kept. The card reader does not show links to such targets, so their absence from the
      // save does not mean the author took them out.
      if (!*allowed) continue;
    }
    if (auto r = db::execute(conn, "DELETE FROM entity_links WHERE id=?1", row.id); !r) return r;
  }
  return {};
}

}  // namespace quillstead::lore
