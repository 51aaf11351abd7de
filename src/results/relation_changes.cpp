/*
 * Takes a snapshot of each person pair's relation rows before and after the relation alignment,
 * turns the differences into records, and can put a recorded pair back. align_relations_recorded
 * groups links and edits by card pair and chapter and keeps the pairs that differ;
 * write_relation_change and read_relation_change carry such a record to JSON and back. To undo,
 * the first restore_relation_rows turns the row objects into typed rows and hands them to the
 * second, which compares the live rows with `after`, checks `before`, and only then deletes and
 * reinserts. No transaction is opened here, so the caller's must cover each call.
 */
#include "results/relation_changes.h"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "json/args.h"
#include "lore/card_links.h"
#include "lore/type_change.h"
#include "relations/fold.h"
#include "relations/links.h"
#include "relations/roster.h"
#include "relations/words.h"

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;
using json::Json;
using json::OrderedJson;

using Pair = std::pair<std::int64_t, std::int64_t>;  // lower card id first
using PairRows = std::map<std::optional<std::int64_t>, RelationChapterRows>;
using Snapshot = std::map<Pair, PairRows>;

// Puts both directions of a relation under one key: pair_of(9, 4) and pair_of(4, 9) both give {4,
// 9}, so links held by either card land in the same snapshot entry.
Pair pair_of(std::int64_t a, std::int64_t b) { return a < b ? Pair{a, b} : Pair{b, a}; }

// Every column, so that a later edit of any of them shows.
constexpr std::string_view kLinkRows =
    "SELECT entity_id, target_id, from_chapter, json_object('id', id, 'entityId', entity_id, "
    "'field', field, 'targetId', target_id, 'label', label, 'sort', sort, 'fromChapter', "
    "from_chapter, 'untilChapter', until_chapter, 'affinity', affinity, 'replacesChapter', "
    "replaces_chapter, 'relationBasis', relation_basis, 'timelineNote', timeline_note, "
    "'timelineColor', timeline_color, 'movedUnimplemented', moved_unimplemented, 'fromDirad', "
    "from_dirad) FROM entity_links WHERE field = '关系' ORDER BY id";

constexpr std::string_view kEditRows =
    "SELECT id, actors, chapter_id, label, affinity, replaces_chapter_id, wordings "
    "FROM relation_edits ORDER BY id";

// Creates the pair's and the chapter's entry on first use. The chapter is stored in the value as
// well as in the key, because listed() later keeps only the values.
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
            if (r.is_null(1)) return;
            auto actors = relations::parse_relation_actors(1, r.text(1));
            if (!actors) return;
            auto a = relations::resolve_person_ref(roster, (*actors)[0]);
            auto b = relations::resolve_person_ref(roster, (*actors)[1]);
            // Both people must have a card, since Pair holds card ids, and the two must be
            // different people; otherwise the edit is left out of the snapshot.
            if (!a || !b || !a->entity_id || !b->entity_id || a->key == b->key) return;
            const Pair p = pair_of(*a->entity_id, *b->entity_id);
            if (!wanted(p)) return;
            Json edit = {{"id", r.int64(0)},
                         {"actors", r.text(1)},
                         {"label", r.text(3)},
                         {"affinity", r.is_null(4) ? Json() : Json(r.text(4))},
                         {"replaces", r.is_null(5) ? Json() : Json(r.int64(5))}};
            if (!r.is_null(6)) edit["wordings"] = r.text(6);
            rows_at(snap, p, r.optional_int64(2)).unresolved.push_back(std::move(edit));
          });
      !walked)
    return Fail(std::move(walked.error()));
  return snap;
}

// An empty optional orders before any value, so the rows without a chapter come first and the
// others follow by ascending chapter id: none, 3, 12. The order is by id, not by the chapter's
// place in the book.
std::vector<RelationChapterRows> listed(const PairRows& rows) {
  std::vector<RelationChapterRows> out;
  for (const auto& [chapter, entry] : rows) out.push_back(entry);
  return out;
}

// A card that is not in the roster keeps its id and gets an empty name, so a record is still made
// for the pair.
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

// A missing key and a null both give a success that holds no id; the error side is used only when
// a value is there and is not a 64-bit integer. Callers therefore test the outer result first and
// then copy the inner optional.
std::expected<std::optional<std::int64_t>, std::string> read_optional_id(const Json& o,
                                                                         const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  auto id = json::strict_integer<std::int64_t>(*it);
  if (!id) return std::unexpected(type_problem(*it, "i64"));
  return *id;
}

// Checks only that the key holds an array of objects. What is inside each object is judged later,
// by link_of and edit_of, when the record is used for a restore.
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

// `chapterId` may be missing or null, meaning no chapter, but `links` and `unresolved` must be
// present even when empty, as rows_json writes them. The first problem found ends the reading.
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
  // All three keys are checked up front, so the value[...] lookups below find their member.
  for (const char* key : {"actors", "before", "after"})
    if (!value.contains(key)) return std::unexpected("missing field `" + std::string(key) + "`");
  RelationChange change;
  const Json& actors = value["actors"];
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
  // This snapshot has to be taken before align_relation_links changes the rows. Both snapshots use
  // the same roster, so an edit's actors resolve to the same pair on each side.
  auto before = read_pair_rows(conn, **roster);
  if (!before) return Fail(std::move(before.error()));
  auto folded = relations::align_relation_links(conn, **roster);
  if (!folded) return Fail(std::move(folded.error()));
  std::vector<RelationChange> changes;
  if (folded->empty()) return changes;  // nothing folded, nothing moved
  auto after = read_pair_rows(conn, **roster);
  if (!after) return Fail(std::move(after.error()));

  // The union of both snapshots: a pair that had rows on one side only gets an empty PairRows on
  // the other, so a pair that gained its first rows or lost its last still yields a record.
  std::map<Pair, std::pair<PairRows, PairRows>> pairs;
  for (auto& [p, rows] : *before) pairs[p].first = std::move(rows);
  for (auto& [p, rows] : *after) pairs[p].second = std::move(rows);
  for (const auto& [p, sides] : pairs) {
    // The comparison covers whole rows with their ids, so a row deleted and written again under a
    // new id counts as a change even when its other columns agree.
    if (sides.first == sides.second) continue;
    changes.push_back({{actor_of(**roster, p.first), actor_of(**roster, p.second)},
                       listed(sides.first),
                       listed(sides.second)});
  }
  return changes;
}

namespace {

// The one refusal used when a record no longer fits the book or cannot be read as rows: a Lore
// error with the text of kRelationChangedText.
std::unexpected<AppError> changed_since() {
  return std::unexpected(AppError::lore(std::string(kRelationChangedText)));
}

// Tries the keys in order and skips those that are missing or null. The first one holding a value
// decides: if that value does not convert to T, the answer is empty and later keys are not tried.
template <class T>
std::optional<T> member_of(const Json& o, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) continue;
    try {
      return it->get<T>();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A confirmation's row object as a whole link row; none when it is not one.
std::optional<relations::LinkRow> link_of(const Json& j) {
  relations::LinkRow row;
  auto id = member_of<std::int64_t>(j, {"id"});
  auto owner = member_of<std::int64_t>(j, {"entityId"});
  auto field = member_of<std::string>(j, {"field"});
  auto target = member_of<std::int64_t>(j, {"targetId"});
  auto label = member_of<std::string>(j, {"label"});
  auto sort = member_of<std::int64_t>(j, {"sort"});
  // These six make a link row; without one of them the object is refused. The fields below may be
  // absent.
  if (!id || !owner || !field || !target || !label || !sort) return std::nullopt;
  row.id = *id;
  row.entity_id = *owner;
  row.field = std::move(*field);
  row.target_id = *target;
  row.label = std::move(*label);
  row.sort = *sort;
  row.from_chapter = member_of<std::int64_t>(j, {"fromChapter"});
  row.until_chapter = member_of<std::int64_t>(j, {"untilChapter"});
  // Two spellings are accepted: kLinkRows writes `timelineColor`, `timelineNote` and a numeric
  // `movedUnimplemented`, and the short names `color`, `note` and a boolean `moved` are the
  // fallback.
  row.color = member_of<std::string>(j, {"timelineColor", "color"});
  row.note = member_of<std::string>(j, {"timelineNote", "note"});
  if (auto moved = member_of<std::int64_t>(j, {"movedUnimplemented"}))
    row.moved = *moved != 0;
  else if (auto flag = member_of<bool>(j, {"moved"}))
    row.moved = *flag;
  if (auto word = member_of<std::string>(j, {"affinity"})) {
    // An affinity word that is not known refuses the whole row rather than coming back as a row
    // without affinity; relationBasis below is treated the same way.
    row.affinity = relations::affinity_from_word(*word);
    if (!row.affinity) return std::nullopt;
  }
  row.replaces_chapter = member_of<std::int64_t>(j, {"replacesChapter"});
  row.from_dirad = member_of<std::int64_t>(j, {"fromDirad"});
  if (auto word = member_of<std::string>(j, {"relationBasis"})) {
    row.relation_basis = relations::from_word<relations::RelationBasis>(*word);
    if (!row.relation_basis) return std::nullopt;
  }
  return row;
}

std::optional<relations::UnresolvedEditRow> edit_of(const Json& j) {
  relations::UnresolvedEditRow row;
  auto id = member_of<std::int64_t>(j, {"id"});
  auto actors = member_of<std::string>(j, {"actors"});
  auto label = member_of<std::string>(j, {"label"});
  if (!id || !actors || !label) return std::nullopt;
  row.id = *id;
  row.actors = std::move(*actors);
  row.label = std::move(*label);
  if (auto word = member_of<std::string>(j, {"affinity"})) {
    row.affinity = relations::affinity_from_word(*word);
    if (!row.affinity) return std::nullopt;
  }
  row.replaces = member_of<std::int64_t>(j, {"replaces"});
  row.wordings = member_of<std::string>(j, {"wordings"});
  return row;
}

// A confirmation's scopes in the order the pair's rows are read in.
std::optional<std::vector<relations::PairRowsAtChapter>> scopes_of(
    const std::vector<RelationChapterRows>& rows) {
  std::vector<relations::PairRowsAtChapter> out;
  for (const auto& entry : rows) {
    relations::PairRowsAtChapter scope;
    scope.chapter_id = entry.chapter_id;
    for (const auto& l : entry.links) {
      // One unreadable row voids the whole record, so the restore refuses instead of putting back
      // part of a pair.
      auto link = link_of(l);
      if (!link) return std::nullopt;
      scope.links.push_back(std::move(*link));
    }
    for (const auto& e : entry.unresolved) {
      auto edit = edit_of(e);
      if (!edit) return std::nullopt;
      scope.unresolved.push_back(std::move(*edit));
    }
    // The restore compares these lists with the live rows element by element, so the order must
    // agree. Links go by owner card, then id; edits by falling id. Links read as id 3 of card 9
    // and id 7 of card 5 become 7, 3; edits 4, 9 become 9, 4.
    std::sort(scope.links.begin(), scope.links.end(), [](const auto& x, const auto& y) {
      return std::pair(x.entity_id, x.id) < std::pair(y.entity_id, y.id);
    });
    std::sort(scope.unresolved.begin(), scope.unresolved.end(),
              [](const auto& x, const auto& y) { return x.id > y.id; });
    out.push_back(std::move(scope));
  }
  return out;
}

lore::LinkRow saved_link(const relations::LinkRow& l) {
  lore::LinkRow row;
  row.id = l.id;
  row.entity_id = l.entity_id;
  row.field = l.field;
  row.target_id = l.target_id;
  row.label = l.label;
  row.sort = l.sort;
  row.from_chapter = l.from_chapter;
  row.until_chapter = l.until_chapter;
  row.timeline_color = l.color;
  row.timeline_note = l.note;
  row.moved = l.moved;
  if (l.affinity) row.affinity = std::string(relations::word_of(*l.affinity));
  row.replaces_chapter = l.replaces_chapter;
  row.from_dirad = l.from_dirad;
  row.relation_basis = l.relation_basis;
  return row;
}

// Whether a row of the record's `before` may go back at `scope`: a relation
// link between the pair's two cards starting there, or a keyframe whose
// actors resolve to the pair.
bool belongs_to_pair(const relations::PersonRoster& roster, const relations::RelationPair& pair,
                     const relations::PairRowsAtChapter& scope) {
  for (const auto& l : scope.links) {
    // Links are stored between cards, so when either person has no card no link can belong to the
    // pair.
    if (!pair.a.entity_id || !pair.b.entity_id || !lore::is_relation_field(l.field)) return false;
    // Either card may own the link. The start chapter must equal the scope's, because the restore
    // writes the link with its own from_chapter while the checks against `after` go by the scope's
    // chapter.
    const bool forward = l.entity_id == *pair.a.entity_id && l.target_id == *pair.b.entity_id;
    const bool backward = l.entity_id == *pair.b.entity_id && l.target_id == *pair.a.entity_id;
    if ((!forward && !backward) || l.from_chapter != scope.chapter_id) return false;
  }
  for (const auto& e : scope.unresolved) {
    auto actors = relations::parse_relation_actors(1, e.actors);
    if (!actors) return false;
    auto persons = relations::resolve_edit_actors(roster, (*actors)[0], (*actors)[1]);
    if (!persons || relations::relation_pair_key((*persons)[0].key, (*persons)[1].key) != pair.key)
      return false;
  }
  return true;
}

// Every chapter that a row going back names must still be in the book: a
// chapter deleted since the record was made (or one it never held) would
// break the row's reference half-way through the restore.
std::expected<void, AppError> check_named_chapters(
    db::Connection& conn, const std::vector<relations::PairRowsAtChapter>& scopes) {
  std::set<std::int64_t> named;
  const auto add = [&](const std::optional<std::int64_t>& id) {
    if (id) named.insert(*id);
  };
  for (const auto& scope : scopes) {
    // The scope's own chapter is written only with edits. For links, belongs_to_pair has already
    // tied it to from_chapter, and an empty scope writes nothing, so its chapter may be gone.
    if (!scope.unresolved.empty()) add(scope.chapter_id);
    for (const auto& l : scope.links) {
      add(l.from_chapter);
      add(l.until_chapter);
      add(l.replaces_chapter);
    }
    for (const auto& e : scope.unresolved) add(e.replaces);
  }
  for (const std::int64_t id : named) {
    auto found = db::exists(conn, "SELECT 1 FROM chapters WHERE id=?1", id);
    if (!found) return Fail(std::move(found.error()));
    if (!*found) return Fail(AppError::chapter_not_found());
  }
  return {};
}

// A row the book's own constraints refuse was never a row of this book.
std::expected<void, AppError> refused_row_is_foreign(std::expected<void, AppError> written) {
  if (!written && written.error().database_code() == SQLITE_CONSTRAINT) return changed_since();
  return written;
}

}  // namespace

std::expected<void, AppError> restore_relation_rows(db::Connection& conn,
                                                    const RelationChange& change) {
  auto before = scopes_of(change.before);
  auto after = scopes_of(change.after);
  if (!before || !after) return changed_since();
  // A confirmation's record leaves out the positions where the pair had no
  // rows: a position it had rows at before holds none now.
  for (const auto& scope : *before) {
    bool listed = false;
    for (const auto& a : *after) listed = listed || a.chapter_id == scope.chapter_id;
    // For example, `before` has rows at no chapter and at 12, and `after` only at none: an empty
    // scope for 12 is added. The typed overload then checks that 12 still holds no rows for the
    // pair, and accepts 12 as a position where `before` may write.
    if (!listed) after->push_back({scope.chapter_id, {}, {}});
  }
  relations::RelationChange typed{
      {relations::RelationPersonRef{change.actors[0].name, change.actors[0].entity_id},
       relations::RelationPersonRef{change.actors[1].name, change.actors[1].entity_id}},
      std::move(*before),
      std::move(*after)};
  return restore_relation_rows(conn, typed);
}

std::expected<void, AppError> restore_relation_rows(db::Connection& conn,
                                                    const relations::RelationChange& change) {
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return Fail(std::move(roster.error()));
  auto persons = relations::resolve_edit_actors(**roster, change.actors[0], change.actors[1]);
  if (!persons) return Fail(AppError::lore(std::move(persons.error())));
  const auto pair = relations::make_relation_pair((*persons)[0], (*persons)[1]);

  std::vector<relations::PairRowsAtChapter> current;
  for (const auto& scope : change.after) {
    auto rows = relations::capture_pair_rows(conn, **roster, pair, scope.chapter_id);
    if (!rows) return Fail(std::move(rows.error()));
    current.push_back(std::move(*rows));
  }
  // A row added, removed or edited at one of these chapters since the record was made makes the
  // lists differ, and nothing has been written yet.
  if (current != change.after) return changed_since();
  for (const auto& scope : change.before) {
    // A position in `before` must also occur in `after`; otherwise its live rows were not compared
    // above, and rows put back there could join ones the record knows nothing of.
    bool touched = false;
    for (const auto& a : change.after) touched = touched || a.chapter_id == scope.chapter_id;
    if (!touched || !belongs_to_pair(**roster, pair, scope)) return changed_since();
  }
  if (auto named = check_named_chapters(conn, change.before); !named) return named;

  // All current rows go before any comes back, because a row that the change left in place appears
  // on both sides with the same id and would collide with itself. By now `current` equals `after`,
  // so these are the rows the record describes.
  for (const auto& scope : current) {
    for (const auto& l : scope.links)
      if (auto r = db::execute(conn, "DELETE FROM entity_links WHERE id=?1", l.id); !r)
        return Fail(std::move(r.error()));
    for (const auto& e : scope.unresolved)
      if (auto r = db::execute(conn, "DELETE FROM relation_edits WHERE id=?1", e.id); !r)
        return Fail(std::move(r.error()));
  }
  for (const auto& scope : change.before) {
    for (const auto& l : scope.links) {
      // After the deletes, an id that is still taken belongs to a link outside the record, which
      // must not be overwritten.
      auto taken = db::exists(conn, "SELECT 1 FROM entity_links WHERE id=?1", l.id);
      if (!taken) return Fail(std::move(taken.error()));
      if (*taken) return changed_since();
      if (auto r =
              refused_row_is_foreign(lore::reinsert_entity_link_row(conn, saved_link(l), l.id));
          !r)
        return r;
    }
    for (const auto& e : scope.unresolved) {
      std::optional<std::string_view> affinity;
      if (e.affinity) affinity = relations::word_of(*e.affinity);
      if (auto r = refused_row_is_foreign(db::execute(
              conn,
              "INSERT INTO relation_edits(id,actors,chapter_id,label,affinity,"
              "replaces_chapter_id,wordings) VALUES(?1,?2,?3,?4,?5,?6,?7)",
              e.id, e.actors, scope.chapter_id, e.label, affinity, e.replaces, e.wordings));
          !r)
        return r;
    }
  }
  return {};
}

}  // namespace quillstead::ai::results
