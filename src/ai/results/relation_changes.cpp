/*
 * Records what folding relation edits does to each pair of people, and can put a pair's rows back.
 * The link and edit rows are read into a snapshot by pair and chapter before and after the fold,
 * and a pair whose two snapshots differ becomes a change. Changes can be written to JSON and read
 * back. A restore first compares the pair's current rows with the recorded after side, then
 * deletes those rows and inserts the before side under its old ids. Recording and restoring
 * therefore depend on the same row order and the same JSON keys.
 */
#include "ai/results/relation_changes.h"

#include <map>
#include <utility>

#include "json/args.h"
#include "relations/fold.h"
#include "relations/roster.h"

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;
using json::Json;
using json::OrderedJson;

using Pair = std::pair<std::int64_t, std::int64_t>;  // lower card id first
using PairRows = std::map<std::optional<std::int64_t>, RelationChapterRows>;
using Snapshot = std::map<Pair, PairRows>;

// Puts both directions of a relation under one key: pair_of(7, 3) and pair_of(3, 7) both give {3,
// 7}.
Pair pair_of(std::int64_t a, std::int64_t b) { return a < b ? Pair{a, b} : Pair{b, a}; }

// Every column, so that a later edit of any of them shows.
constexpr std::string_view kLinkRows =
    "SELECT entity_id, target_id, from_chapter, json_object('id', id, 'entityId', entity_id, "
    "'field', field, 'targetId', target_id, 'label', label, 'sort', sort, 'fromChapter', "
    "from_chapter, 'untilChapter', until_chapter, 'affinity', affinity, 'replacesChapter', "
    "replaces_chapter, 'relationBasis', relation_basis, 'timelineNote', timeline_note, "
    "'timelineColor', timeline_color, 'movedUnimplemented', moved_unimplemented, 'fromDirad', "
    "from_dirad) FROM entity_links WHERE field = '关系' ORDER BY id";

// Ordered by id because the rows end up in vectors that are compared position by position; another
// order would make unchanged rows look changed.
constexpr std::string_view kEditRows =
    "SELECT id, actors, chapter_id, label, affinity, replaces_chapter_id, wordings "
    "FROM relation_edits ORDER BY id";

// Creates the pair and chapter on first use. Rows without a chapter get their own entry under the
// empty optional, which sorts before every real chapter id. The chapter is repeated inside the
// entry so that it survives once the map keys are dropped.
RelationChapterRows& rows_at(Snapshot& snap, Pair pair, std::optional<std::int64_t> chapter) {
  auto& rows = snap[pair][chapter];
  rows.chapter_id = chapter;
  return rows;
}

// The relation rows of every pair of people (or of `only`): links by their
// two cards, edits by the two cards their actors resolve to. An edit whose
// actors do not name two cards belongs to no pair; the alignment leaves it.
std::expected<Snapshot, AppError> read_pair_rows(db::Connection& conn,
                                                 const relations::PersonRoster& roster,
                                                 std::optional<Pair> only = std::nullopt) {
  Snapshot snap;
  // Without `only` each pair is kept; a restore passes its one pair and skips the rest.
  auto wanted = [&](Pair p) { return !only || *only == p; };
  if (auto walked = db::for_each_row(
          conn, kLinkRows,
          [&](const db::Statement& r) {
            const Pair p = pair_of(r.int64(0), r.int64(1));
            if (!wanted(p)) return;
            rows_at(snap, p, r.optional_int64(2)).links.push_back(Json::parse(r.text(3)));
          });
      !walked)
    return Fail(std::move(walked.error()));
  if (auto walked = db::for_each_row(
          conn, kEditRows,
          [&](const db::Statement& r) {
            // The skips here are silent, not errors: null or unparsable actors, a person without a
            // card, or two actors who resolve to the same person leave the edit out of the
            // snapshot.
            if (r.is_null(1)) return;
            auto actors = relations::parse_relation_actors(1, r.text(1));
            if (!actors) return;
            auto a = relations::resolve_person_ref(roster, (*actors)[0]);
            auto b = relations::resolve_person_ref(roster, (*actors)[1]);
            if (!a || !b || !a->entity_id || !b->entity_id || a->key == b->key) return;
            const Pair p = pair_of(*a->entity_id, *b->entity_id);
            if (!wanted(p)) return;
            // The chapter is not part of this object; it lives in the enclosing entry, and the
            // restore binds it from there.
            Json edit = {{"id", r.int64(0)},
                         {"actors", r.text(1)},
                         {"label", r.text(3)},
                         {"affinity", r.is_null(4) ? Json() : Json(r.text(4))},
                         {"replaces", r.is_null(5) ? Json() : Json(r.int64(5))}};
            // Left out when null. On restore a missing key extracts as SQL NULL, so the column
            // comes back as it was.
            if (!r.is_null(6)) edit["wordings"] = r.text(6);
            rows_at(snap, p, r.optional_int64(2)).unresolved.push_back(std::move(edit));
          });
      !walked)
    return Fail(std::move(walked.error()));
  return snap;
}

// Flattens in map order, chapterless rows first and then ascending chapter ids. The restore
// compares such lists directly, so a recorded change must keep this order.
std::vector<RelationChapterRows> listed(const PairRows& rows) {
  std::vector<RelationChapterRows> out;
  for (const auto& [chapter, entry] : rows) out.push_back(entry);
  return out;
}

// A card that is missing from the roster gets an empty name but keeps its id, and the id is what a
// restore goes by.
RelationActor actor_of(const relations::PersonRoster& roster, std::int64_t id) {
  auto it = roster.persons.find(id);
  return {it == roster.persons.end() ? std::string() : it->second.name, id};
}

OrderedJson rows_json(const std::vector<RelationChapterRows>& rows) {
  OrderedJson out = OrderedJson::array();
  for (const auto& entry : rows) {
    OrderedJson e = OrderedJson::object();
    e["chapterId"] = entry.chapter_id ? OrderedJson(*entry.chapter_id) : OrderedJson();
    e["links"] = OrderedJson::array();
    // The stored rows and the output use different JSON types, so each row crosses over as text.
    for (const auto& l : entry.links) e["links"].push_back(OrderedJson::parse(l.dump()));
    e["unresolved"] = OrderedJson::array();
    for (const auto& u : entry.unresolved) e["unresolved"].push_back(OrderedJson::parse(u.dump()));
    out.push_back(std::move(e));
  }
  return out;
}

std::string type_problem(const Json& v, std::string_view expected) {
  return json::unexpected_value_text(v, expected, false);
}

// Tells three cases apart: a missing key or null gives an empty optional, an integer gives its
// value, and anything else gives an error text.
std::expected<std::optional<std::int64_t>, std::string> read_optional_id(const Json& o,
                                                                         const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  auto id = json::strict_integer<std::int64_t>(*it);
  if (!id) return std::unexpected(type_problem(*it, "i64"));
  return *id;
}

// The key must be present, though its array may be empty. Only the outer shape is checked; the
// fields inside each row are passed on as they are.
std::expected<std::vector<Json>, std::string> read_objects(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!it->is_array()) return std::unexpected(type_problem(*it, "a sequence"));
  std::vector<Json> out;
  for (const auto& row : *it) {
    if (!row.is_object()) return std::unexpected(type_problem(row, "a map"));
    out.push_back(row);
  }
  return out;
}

// Keeps the entries in the order given and stops at the first bad one, so the caller gets a full
// list or an error text.
std::expected<std::vector<RelationChapterRows>, std::string> read_rows(const Json& v) {
  if (!v.is_array()) return std::unexpected(type_problem(v, "a sequence"));
  std::vector<RelationChapterRows> out;
  for (const auto& e : v) {
    if (!e.is_object()) return std::unexpected(type_problem(e, "struct RelationRows"));
    RelationChapterRows rows;
    auto chapter = read_optional_id(e, "chapterId");
    if (!chapter) return std::unexpected(chapter.error());
    rows.chapter_id = *chapter;
    auto links = read_objects(e, "links");
    if (!links) return std::unexpected(links.error());
    rows.links = std::move(*links);
    auto unresolved = read_objects(e, "unresolved");
    if (!unresolved) return std::unexpected(unresolved.error());
    rows.unresolved = std::move(*unresolved);
    out.push_back(std::move(rows));
  }
  return out;
}

}  // namespace

// The keys written here are the ones read_relation_change looks up, so the two must change
// together. An actor without a card is written with a null entityId.
OrderedJson write_relation_change(const RelationChange& change) {
  OrderedJson o = OrderedJson::object();
  o["actors"] = OrderedJson::array();
  for (const auto& a : change.actors)
    o["actors"].push_back(
        {{"name", a.name}, {"entityId", a.entity_id ? OrderedJson(*a.entity_id) : OrderedJson()}});
  o["before"] = rows_json(change.before);
  o["after"] = rows_json(change.after);
  return o;
}

std::expected<RelationChange, std::string> read_relation_change(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_problem(value, "struct RelationChange"));
  // Checked up front because the const operator[] used below requires the key to exist.
  for (const char* key : {"actors", "before", "after"})
    if (!value.contains(key)) return std::unexpected("missing field `" + std::string(key) + "`");
  RelationChange change;
  const Json& actors = value["actors"];
  // Exactly two, since the loop below fills the two fixed slots of `change.actors` by index.
  if (!actors.is_array() || actors.size() != 2)
    return std::unexpected(type_problem(actors, "an array of two people"));
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& a = actors[i];
    if (!a.is_object()) return std::unexpected(type_problem(a, "struct Person"));
    auto name = a.find("name");
    if (name == a.end()) return std::unexpected("missing field `name`");
    if (!name->is_string()) return std::unexpected(type_problem(*name, "a string"));
    auto id = read_optional_id(a, "entityId");
    if (!id) return std::unexpected(id.error());
    change.actors[i] = {name->get<std::string>(), *id};
  }
  auto before = read_rows(value["before"]);
  if (!before) return std::unexpected(before.error());
  auto after = read_rows(value["after"]);
  if (!after) return std::unexpected(after.error());
  change.before = std::move(*before);
  change.after = std::move(*after);
  return change;
}

std::expected<std::vector<RelationChange>, AppError> align_relations_recorded(
    db::Connection& conn) {
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return Fail(std::move(roster.error()));
  // Both snapshots are resolved with the roster loaded before the fold, so a difference between
  // them comes from the rows and not from names resolving differently.
  auto before = read_pair_rows(conn, **roster);
  if (!before) return Fail(std::move(before.error()));
  auto folded = relations::align_relation_links(conn, **roster);
  if (!folded) return Fail(std::move(folded.error()));
  std::vector<RelationChange> changes;
  if (folded->empty()) return changes;  // nothing folded, nothing moved
  auto after = read_pair_rows(conn, **roster);
  if (!after) return Fail(std::move(after.error()));

  // Joins the snapshots by pair. A pair found on one side only gets an empty map on the other, so
  // rows that appeared or vanished altogether still count as a difference.
  std::map<Pair, std::pair<PairRows, PairRows>> pairs;
  for (auto& [p, rows] : *before) pairs[p].first = std::move(rows);
  for (auto& [p, rows] : *after) pairs[p].second = std::move(rows);
  for (const auto& [p, sides] : pairs) {
    // Compares chapters, links and edits as a whole. If edit 4 of cards 3 and 7 became link 9, the
    // change lists edit 4 before and link 9 after; a pair with equal sides is dropped.
    if (sides.first == sides.second) continue;
    changes.push_back({{actor_of(**roster, p.first), actor_of(**roster, p.second)},
                       listed(sides.first),
                       listed(sides.second)});
  }
  return changes;
}

// Opens no transaction of its own, so statements that ran before a failure stay in effect unless
// the caller rolls back.
std::expected<void, AppError> restore_relation_rows(db::Connection& conn,
                                                    const RelationChange& change) {
  const auto& [a, b] = change.actors;
  if (!a.entity_id || !b.entity_id) return Fail(AppError::lore(std::string(kRelationChangedText)));
  const Pair pair = pair_of(*a.entity_id, *b.entity_id);
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return Fail(std::move(roster.error()));
  auto now = read_pair_rows(conn, **roster, pair);
  if (!now) return Fail(std::move(now.error()));
  // Any row of the pair added, removed or edited since the recording makes the lists differ, and
  // the restore is refused before anything is written. Indexing creates an empty entry when the
  // pair has no rows now, which matches a change whose after side is empty.
  if (listed((*now)[pair]) != change.after)
    return Fail(AppError::lore(std::string(kRelationChangedText)));

  // All after rows go before any before row is inserted. A row that the fold left alone is on both
  // sides under one id, and inserting it first would store that id twice.
  for (const auto& entry : change.after) {
    for (const auto& link : entry.links)
      if (auto r = db::execute(conn, "DELETE FROM entity_links WHERE id = ?1",
                               link.value("id", std::int64_t{0}));
          !r)
        return Fail(std::move(r.error()));
    for (const auto& edit : entry.unresolved)
      if (auto r = db::execute(conn, "DELETE FROM relation_edits WHERE id = ?1",
                               edit.value("id", std::int64_t{0}));
          !r)
        return Fail(std::move(r.error()));
  }
  for (const auto& entry : change.before) {
    // The row is bound once as JSON and taken apart in SQL, where ->> turns numbers, text and null
    // into plain column values. The keys must match those built in kLinkRows; a column missing
    // from either list would not survive a restore.
    for (const auto& link : entry.links)
      if (auto r = db::execute(
              conn,
              "INSERT INTO entity_links (id, entity_id, field, target_id, label, sort, "
              "from_chapter, until_chapter, affinity, replaces_chapter, relation_basis, "
              "timeline_note, timeline_color, moved_unimplemented, from_dirad) SELECT "
              "j->>'id', j->>'entityId', j->>'field', j->>'targetId', j->>'label', j->>'sort', "
              "j->>'fromChapter', j->>'untilChapter', j->>'affinity', j->>'replacesChapter', "
              "j->>'relationBasis', j->>'timelineNote', j->>'timelineColor', "
              "j->>'movedUnimplemented', j->>'fromDirad' FROM (SELECT ?1 AS j)",
              link.dump());
          !r)
        return Fail(std::move(r.error()));
    // Unlike links, which carry fromChapter in their JSON, edits take their chapter from the entry
    // through ?2.
    for (const auto& edit : entry.unresolved)
      if (auto r = db::execute(
              conn,
              "INSERT INTO relation_edits (id, actors, chapter_id, label, affinity, "
              "replaces_chapter_id, wordings) SELECT j->>'id', j->>'actors', ?2, j->>'label', "
              "j->>'affinity', j->>'replaces', j->>'wordings' FROM (SELECT ?1 AS j)",
              edit.dump(), entry.chapter_id);
          !r)
        return Fail(std::move(r.error()));
  }
  return {};
}

}  // namespace quillstead::ai::results
