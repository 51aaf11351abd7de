/*
 * Loads one live card from the database and writes it as JSON. The card's own row comes first and
 * decides whether there is a card at all; its lists follow, one query each, and a full read ends
 * with the biography. The serializers work on the finished struct alone and need no connection.
 * Loading takes several statements and opens no transaction, so a caller that needs all parts from
 * the same moment must hold one.
 */
#include "lore/card_reader.h"

namespace quillstead::lore {

namespace {

using json::OrderedJson;

// Writes a missing id as an explicit null, so the member is there either way.
OrderedJson optional_id(const std::optional<std::int64_t>& id) {
  return id ? OrderedJson(*id) : OrderedJson(nullptr);
}

template <class Read>
std::expected<void, AppError> read_rows(db::Connection& conn, std::string_view sql, std::int64_t id,
                                        Read&& read) {
  return db::for_each_row(conn, sql, std::forward<Read>(read), id);
}

}  // namespace

// An empty optional equals neither word, so a NULL column falls through to none without a test of
// its own.
std::optional<RelationBasis> relation_basis_from_sql(const std::optional<std::string>& text) {
  if (text == "stated") return RelationBasis::Stated;
  if (text == "inferred") return RelationBasis::Inferred;
  return std::nullopt;
}

std::string_view relation_basis_text(RelationBasis basis) {
  return basis == RelationBasis::Stated ? "stated" : "inferred";
}

std::expected<EntityCard, AppError> load_entity_card(db::Connection& conn, std::int64_t entity_id,
                                                     bool full) {
  // The parent's `deleted_at` test belongs in the join condition. In the WHERE clause it would
  // drop the whole row, and a card under a soft-deleted parent would seem not to exist; here only
  // `p.id` turns null. Notes are replaced by '' in a short read.
  auto row = db::query_one(
      conn,
      "SELECT e.type, e.name, CASE WHEN ?2 THEN e.notes ELSE '' END, e.source, p.id "
      "FROM entities e LEFT JOIN entities p ON p.id = e.parent_id AND p.deleted_at IS NULL "
      "WHERE e.id = ?1 AND e.deleted_at IS NULL",
      [&](const db::Statement& r) {
        EntityCard card;
        card.id = entity_id;
        card.type = r.text(0);
        card.name = r.text(1);
        card.notes = r.text(2);
        card.source = r.text(3);
        card.parent_id = r.optional_int64(4);
        return card;
      },
      entity_id, static_cast<std::int64_t>(full));
  if (!row) return std::unexpected(std::move(row.error()));
  // Two layers are told apart: the expected carries a database failure, the empty optional inside
  // it means that no live row matched.
  if (!*row) return std::unexpected(AppError::entity_not_found());
  EntityCard card = std::move(**row);

  // `walked` passes through all the list queries: each later one runs only while it still holds
  // success, so the first failure skips the rest and is returned by the single check after them.
  auto walked =
      read_rows(conn, "SELECT alias FROM entity_aliases WHERE entity_id = ?1 ORDER BY rowid",
                entity_id, [&](const db::Statement& r) { card.aliases.push_back(r.text(0)); });
  if (walked)
    walked =
        read_rows(conn, "SELECT text FROM entity_excludes WHERE entity_id = ?1 ORDER BY rowid",
                  entity_id, [&](const db::Statement& r) { card.excludes.push_back(r.text(0)); });
  // Chapter titles by a lookup per row: a join on the view would copy every
  // chapter, texts included, into a temporary table first.
  if (walked)
    walked =
        read_rows(conn,
                  "SELECT f.key, f.value, f.from_chapter, "
                  "COALESCE((SELECT title FROM live_chapters c WHERE c.id = f.from_chapter), ''), "
                  "f.until_chapter FROM entity_fields f "
                  "WHERE f.entity_id = ?1 ORDER BY f.sort, f.id",
                  entity_id, [&](const db::Statement& r) {
                    // The braces fill the struct in member order, not column order: the
                    // until-chapter is column 4 and comes before the title, column 3. A change to
                    // the SELECT list or to the struct has to be matched here.
                    card.fields.push_back({r.text(0), r.text(1), r.optional_int64(2),
                                           r.optional_int64(4), r.text(3)});
                  });
  // The inner join on live targets leaves out links to soft-deleted cards while their rows stay
  // stored. A start chapter that is absent or not live gives the title ''.
  if (walked)
    walked = read_rows(
        conn,
        "SELECT l.field, l.target_id, l.label, l.from_chapter, "
        "COALESCE((SELECT title FROM live_chapters c WHERE c.id = l.from_chapter), ''), "
        "l.until_chapter, l.id, l.moved_unimplemented, l.relation_basis "
        "FROM entity_links l JOIN entities t ON t.id = l.target_id AND t.deleted_at IS NULL "
        "WHERE l.entity_id = ?1 ORDER BY l.sort, l.id",
        entity_id, [&](const db::Statement& r) {
          card.links.push_back({r.int64(6), r.int64(7) != 0, r.text(0), r.int64(1), r.text(2),
                                relation_basis_from_sql(r.optional_text(8)), r.optional_int64(3),
                                r.optional_int64(5), r.text(4)});
        });
  // The same table read from the other end: here the card is the target, and the join brings the
  // name and type of the live card that holds the link.
  if (walked)
    walked = read_rows(
        conn,
        "SELECT s.id, s.name, s.type, l.field, l.label, "
        "COALESCE((SELECT title FROM live_chapters c WHERE c.id = l.from_chapter), ''), "
        "l.relation_basis "
        "FROM entity_links l JOIN entities s ON s.id = l.entity_id AND s.deleted_at IS NULL "
        "WHERE l.target_id = ?1 ORDER BY l.id",
        entity_id, [&](const db::Statement& r) {
          card.backlinks.push_back({r.int64(0), r.text(1), r.text(2), r.text(3), r.text(4),
                                    relation_basis_from_sql(r.optional_text(6)), r.text(5)});
        });
  if (!walked) return std::unexpected(std::move(walked.error()));

  if (full) {
    // Every person read in full carries the layout, so the editor can lay out
    // an empty biography too.
    if (card.type == "person") {
      // The layout is loaded only for persons, while the biography below is asked for on a full
      // read of any type.
      auto layout = load_biography_catalog(conn);
      if (!layout) return std::unexpected(std::move(layout.error()));
      card.biography_layout = std::move(*layout);
    }
    auto bio = load_biography(conn, entity_id);
    if (!bio) return std::unexpected(std::move(bio.error()));
    card.biography = std::move(*bio);
  }
  return card;
}

// Both chapter ids are written even when absent, as null, so the field objects have the same five
// members.
void serialize_card_fields(OrderedJson& out, std::string_view name,
                           const std::vector<CardFieldEntry>& fields) {
  OrderedJson list = OrderedJson::array();
  for (const auto& f : fields) {
    OrderedJson o = OrderedJson::object();
    o["key"] = f.key;
    o["value"] = f.value;
    o["fromChapter"] = optional_id(f.from_chapter);
    o["untilChapter"] = optional_id(f.until_chapter);
    o["fromTitle"] = f.from_title;
    list.push_back(std::move(o));
  }
  out[std::string(name)] = std::move(list);
}

// The ordered object keeps members in the order they are first set, so the sequence of these
// assignments is the order in the output; moving one changes the text. `biographyLayout` is left
// out when there is none, whereas `biography` is then null.
OrderedJson serialize_entity_card(const EntityCard& card) {
  OrderedJson out = OrderedJson::object();
  if (card.biography_layout)
    out["biographyLayout"] = write_biography_layout(*card.biography_layout);
  out["biography"] = card.biography ? serialize_biography(*card.biography) : OrderedJson(nullptr);
  out["id"] = card.id;
  out["type"] = card.type;
  out["name"] = card.name;
  out["notes"] = card.notes;
  out["source"] = card.source;
  out["aliases"] = card.aliases;
  out["excludes"] = card.excludes;
  serialize_card_fields(out, "fields", card.fields);
  out["parentId"] = optional_id(card.parent_id);
  OrderedJson links = OrderedJson::array();
  for (const auto& l : card.links) {
    OrderedJson o = OrderedJson::object();
    // Id, moved mark and basis are left out when unset, but the chapters are written as null. A
    // link with id 12, not moved, without a basis and starting at chapter 3 has id 12, fromChapter
    // 3, untilChapter null and neither `moved` nor `relationBasis`. parse_entity_link can read
    // such an object back: `fromTitle` is unknown to it and ignored.
    if (l.id) o["id"] = *l.id;
    if (l.moved) o["moved"] = true;
    o["field"] = l.field;
    o["targetId"] = l.target_id;
    o["label"] = l.label;
    if (l.relation_basis) o["relationBasis"] = relation_basis_text(*l.relation_basis);
    o["fromChapter"] = optional_id(l.from_chapter);
    o["untilChapter"] = optional_id(l.until_chapter);
    o["fromTitle"] = l.from_title;
    links.push_back(std::move(o));
  }
  out["links"] = std::move(links);
  OrderedJson backlinks = OrderedJson::array();
  // Backlinks carry the title of the start chapter but neither chapter id nor link id, so they
  // cannot be sent back as links.
  for (const auto& b : card.backlinks) {
    OrderedJson o = OrderedJson::object();
    o["sourceId"] = b.source_id;
    o["sourceName"] = b.source_name;
    o["sourceType"] = b.source_type;
    o["field"] = b.field;
    o["label"] = b.label;
    if (b.relation_basis) o["relationBasis"] = relation_basis_text(*b.relation_basis);
    o["fromTitle"] = b.from_title;
    backlinks.push_back(std::move(o));
  }
  out["backlinks"] = std::move(backlinks);
  return out;
}

std::string entity_card_json(const EntityCard& card) {
  return json::compact_text(serialize_entity_card(card));
}

}  // namespace quillstead::lore
