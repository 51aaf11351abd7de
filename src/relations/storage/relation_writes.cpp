/*
 * Turns the values settled for a pair into database rows and reports the change for undo.
 * write_relation_from_observation captures the pair's rows, writes, then captures them again. With
 * two cards it writes one link per viewpoint through write_side; otherwise it writes a single
 * relation_edits row. The other functions check a relation's text, resolve people to card ids, and
 * save or delete an observation. The writes are separate statements, so after a failure the
 * earlier ones stand until the caller rolls back.
 */
#include "relations/storage/relation_writes.h"

#include <utility>

#include "relations/links.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

// An absent affinity stays an empty optional, so the column is written as NULL rather than as a
// word.
std::optional<std::string_view> affinity_sql(const std::optional<Affinity>& a) {
  if (!a) return std::nullopt;
  return affinity_word(*a);
}

std::optional<std::string_view> basis_sql(const std::optional<RelationBasis>& b) {
  if (!b) return std::nullopt;
  return word_of(*b);
}

// An exact comparison: a difference in spaces or letter case counts as a new wording.
bool same_wording(const RelationWording& a, const RelationWording& b) {
  return a.label == b.label && a.basis == b.basis;
}

// Starts a new link row that keeps the old one's field, sort, colour and note. The id is bound as
// NULL so that SQLite assigns it.
constexpr std::string_view kCopyLink =
    "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,until_chapter,\n"
    "            timeline_color,timeline_note,moved_unimplemented,affinity,replaces_chapter,"
    "from_dirad,relation_basis)\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)";

// Writes what the card `owner` says about `target`. It updates the owner's link, copies it to a
// new starting chapter, inserts a first link, or does nothing when there is nothing to change or
// say.
std::expected<void, AppError> write_side(db::Connection& conn, const RelationBaseline& base,
                                         std::int64_t owner, std::int64_t target,
                                         const RelationWording& wording,
                                         const RelationWording& current,
                                         const std::optional<Affinity>& affinity) {
  const LinkRow* link = nullptr;
  // Only the owner is compared, so this relies on base.links holding links of this pair alone.
  for (const auto& row : base.links) {
    if (row.entity_id == owner) {
      link = &row;
      break;
    }
  }
  if (link) {
    // When the wording is the one already in force, the link keeps its own label and basis, and
    // only the affinity can change.
    const bool unchanged = same_wording(wording, current);
    const std::string& label = unchanged ? link->label : wording.label;
    const std::optional<RelationBasis> basis = unchanged ? link->relation_basis : wording.basis;
    // A link that starts at this chapter is changed in place. Any other is copied: with
    // from_chapter 3 and at_chapter 12, a new row starts at 12 and the row from 3 stays as it was,
    // so the relation before the change is not lost.
    if (link->from_chapter == base.at_chapter) {
      if (link->label == label && link->relation_basis == basis && link->affinity == affinity) {
        return {};
      }
      return db::execute(conn,
                         "UPDATE entity_links SET label=?1, relation_basis=?2, affinity=?3 WHERE "
                         "id=?4",
                         label, basis_sql(basis), affinity_sql(affinity), link->id);
    }
    return db::execute(conn, kCopyLink, nullptr, link->entity_id, link->field, link->target_id,
                       label, link->sort, base.at_chapter, link->until_chapter, link->color,
                       link->note, link->moved ? 1 : 0, affinity_sql(affinity),
                       base.replaces_chapter, link->from_dirad, basis_sql(basis));
  }
  // Without a link, an affinity or a label there is nothing to record, and an empty link must not
  // appear on the card.
  if (!affinity && wording.label.empty()) return {};
  auto inserted = insert_relation_link(conn, owner, target, base.at_chapter, wording.label,
                                       affinity, base.replaces_chapter, wording.basis);
  if (!inserted) return inserted;
  // The owner has no link here, so the end chapter comes from the other side's. It is set
  // afterwards because the insert takes no end, and last_insert_rowid must be read before any
  // other insert on this connection.
  if (!base.links.empty() && base.links.front().until_chapter) {
    return db::execute(conn, "UPDATE entity_links SET until_chapter=?1 WHERE id=?2",
                       *base.links.front().until_chapter, conn.last_insert_rowid());
  }
  return {};
}

}  // namespace

std::expected<void, AppError> validate_relation_text(const RelationCorrection& change) {
  if (text::trim_white(change.from.name).empty() || text::trim_white(change.to.name).empty() ||
      text::trim_white(change.label).empty()) {
    return std::unexpected(AppError::lore("请填写两个角色及其关系"));
  }
  // The label is counted as given, surrounding spaces included; the wordings below are trimmed
  // before counting.
  if (text::char_count(change.label) > 80) {
    return std::unexpected(AppError::lore("关系说明最多 80 字"));
  }
  if (change.wordings && (text::char_count(text::trim_white(change.wordings->from.label)) > 48 ||
                          text::char_count(text::trim_white(change.wordings->to.label)) > 48)) {
    return std::unexpected(AppError::lore("关系说法最多 48 字"));
  }
  if (change.kind == RelationKind::Identity && change.direction != RelationDirection::Forward &&
      change.direction != RelationDirection::Mutual) {
    return std::unexpected(AppError::lore("身份关系可标为单向或双方"));
  }
  return {};
}

std::expected<void, std::string> resolve_change_person(const PersonRoster& roster,
                                                       RelationPersonRef& ref) {
  auto person = resolve_person_ref(roster, ref);
  if (!person) return std::unexpected(std::move(person.error()));
  // The id is overwritten even when the person resolves to none, so an outdated id does not stay.
  // On failure `ref` is left unchanged.
  ref.entity_id = person->entity_id;
  return {};
}

std::expected<std::string, AppError> write_observation_payload(const Payload& payload) {
  return observation_payload_json(payload);
}

std::expected<std::string, AppError> write_relation_wordings_json(
    const RelationWordings& wordings) {
  return relation_wordings_json(wordings);
}

std::expected<std::optional<std::string>, AppError> write_observation_review(const Review& review) {
  return observation_review_json(review);
}

std::expected<void, AppError> apply_observation_decisions(db::Connection& conn,
                                                          const ObservationRow& row) {
  // A row that is no longer observed is kept only for its review; once that is empty too, nothing
  // needs the row.
  if (is_empty_review(row.review) && !row.observed) {
    return db::execute(conn, "DELETE FROM relation_observations WHERE id = ?1", row.id);
  }
  auto text = write_observation_review(row.review);
  if (!text) return std::unexpected(std::move(text.error()));
  return db::execute(conn, "UPDATE relation_observations SET decision = ?1 WHERE id = ?2", *text,
                     row.id);
}

std::expected<RelationChange, AppError> write_relation_from_observation(
    db::Connection& conn, const PersonRoster& roster, const RelationBaseline& base,
    const Values& values) {
  // Must run before the first write, or undo would restore the new state.
  auto before = capture_pair_rows(conn, roster, base.pair, base.at_chapter);
  if (!before) return std::unexpected(std::move(before.error()));
  const auto& actors = base.conflict.actors;
  const auto& current = base.conflict.current.wordings;
  // A link needs a card at both ends; with one id missing, the pair goes into relation_edits
  // instead.
  if (actors[0].entity_id && actors[1].entity_id) {
    const std::int64_t first = *actors[0].entity_id;
    const std::int64_t second = *actors[1].entity_id;
    auto from =
        write_side(conn, base, first, second, values.wordings.from, current.from, values.affinity);
    if (!from) return std::unexpected(std::move(from.error()));
    // The people swap places and the `to` wording is used, while both sides get the same affinity.
    auto to =
        write_side(conn, base, second, first, values.wordings.to, current.to, values.affinity);
    if (!to) return std::unexpected(std::move(to.error()));
  } else {
    json::TextWriter list;
    list.begin_array();
    write_person_ref(list, actors[0]);
    write_person_ref(list, actors[1]);
    list.end_array();
    const std::string actors_text(list.text());  // the actors column: from first
    auto wordings = write_relation_wordings_json(values.wordings);
    if (!wordings) return std::unexpected(std::move(wordings.error()));
    // The label column holds only the first person's wording; the wordings column holds both.
    const std::string& label = values.wordings.from.label;
    // An existing edit is rewritten under its id and keeps its chapter; only a new one gets
    // at_chapter.
    auto written =
        base.edit_id
            ? db::execute(conn,
                          "UPDATE relation_edits SET actors=?1,label=?2,affinity=?3,wordings=?4 "
                          "WHERE id=?5",
                          actors_text, label, affinity_sql(values.affinity), *wordings,
                          *base.edit_id)
            : db::execute(conn,
                          "INSERT INTO relation_edits(actors,chapter_id,label,affinity,wordings) "
                          "VALUES(?1,?2,?3,?4,?5)",
                          actors_text, base.at_chapter, label, affinity_sql(values.affinity),
                          *wordings);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  // Uses the same pair and chapter as the first capture, so the two snapshots differ only by what
  // was written between them.
  auto after = capture_pair_rows(conn, roster, base.pair, base.at_chapter);
  if (!after) return std::unexpected(std::move(after.error()));
  RelationChange change;
  change.actors = {RelationPersonRef{base.pair.a.name, base.pair.a.entity_id},
                   RelationPersonRef{base.pair.b.name, base.pair.b.entity_id}};
  change.before.push_back(std::move(*before));
  change.after.push_back(std::move(*after));
  return change;
}

}  // namespace quillstead::relations
