/*
 * Works out what the book already holds for the two people of one evidence and whether the
 * evidence disagrees. merge_author_edits filters out evidence that is not up for adoption,
 * replay_relation_edits resolves the people and fills a RelationBaseline, and baseline_conflict
 * compares its current and proposed sides. The current side comes from baseline_from_links when
 * both people have an entity id, otherwise from baseline_from_edits. Both rank keyframes through
 * keyframe_status, and both leave the wordings in the evidence's from/to order, which the side by
 * side comparison relies on.
 */
#include "relations/baseline.h"

#include <string>
#include <tuple>
#include <utility>

#include "relations/columns.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

// Counted in decoded characters, not bytes; first_chars does the cutting.
constexpr std::size_t kMaxProposedLabel = 48;

// Where an evidence stands: recalled evidence has no chapter and compares with
// what holds from the start.
struct Position {
  std::optional<std::int64_t> chapter;
  // Stays 0 for recalled evidence and for a chapter missing from the ordinals. Chapter ordinals
  // start at 1, so at 0 only undated keyframes count as in force.
  std::int64_t ordinal = 0;
  bool recalled = false;
};

Position position_of(const ObservationRow& row, const ChapterOrdinals& ordinals) {
  if (row.payload.time_kind == TimeKind::Recalled) return {std::nullopt, 0, true};
  const auto it = ordinals.find(row.chapter_id);
  return {row.chapter_id, it == ordinals.end() ? 0 : it->second, false};
}

// The order of the enumerators matters: Status::rank compares them as values, so Replacing must
// stay last to win.
enum class Standing { NotInForce, InForce, Replacing };

struct Status {
  Standing standing = Standing::NotInForce;
  std::int64_t ordinal = 0;
  bool holds() const { return standing != Standing::NotInForce; }
  // Replacing above in force, then the later chapter.
  auto rank() const { return std::tuple{standing, ordinal}; }
};

// Judges one keyframe against the evidence's position. With the evidence at ordinal 5, a keyframe
// at 3 is in force and one at 7 is not, unless the one at 7 replaces the evidence's chapter. An
// undated keyframe counts as ordinal 0 and so precedes every chapter.
Status keyframe_status(const Position& at, const ChapterOrdinals& ordinals,
                       std::optional<std::int64_t> chapter, std::optional<std::int64_t> replaces,
                       std::optional<std::int64_t> until = std::nullopt) {
  std::int64_t ordinal = 0;
  if (chapter) {
    const auto it = ordinals.find(*chapter);
    // A dated keyframe whose chapter has no ordinal cannot be placed and never holds, even if it
    // replaces the evidence's chapter.
    if (it == ordinals.end()) return {};
    ordinal = it->second;
  }
  Status status{Standing::NotInForce, ordinal};
  // The test of at.chapter comes first because two empty optionals compare equal: without it,
  // recalled evidence would take every keyframe that replaces nothing as Replacing.
  if (at.chapter && replaces == at.chapter)
    status.standing = Standing::Replacing;
  else if (ordinal <= at.ordinal)
    status.standing = Standing::InForce;
  // An end is checked only for evidence at a known chapter. Taking the larger ordinal covers a
  // replacing link that starts later: evidence at 5, link from 7, until 6 gives 6 < 7, so the link
  // does not hold. An until chapter without an ordinal ends nothing.
  if (until && at.chapter && ordinals.contains(*at.chapter)) {
    // A link still holds at its until chapter itself.
    const std::int64_t compared = std::max(ordinal, at.ordinal);
    if (const auto it = ordinals.find(*until); it != ordinals.end() && it->second < compared)
      status.standing = Standing::NotInForce;
  }
  return status;
}

// Steps through whole characters, so the cut never splits a UTF-8 sequence; a text shorter than
// count comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

RelationPersonRef ref_of(const ResolvedPerson& person) { return {person.name, person.entity_id}; }

bool corrected_unadopted(const ObservationRow& row) {
  return row.review.correction && !row.review.adopted;
}

// The affinity was read for the original claim, so an unadopted correction keeps it only if kind,
// direction and both people, in the same order, are unchanged. Swapping the two people is enough
// to drop it.
std::optional<Affinity> proposed_affinity(const PersonRoster& roster, const ObservationRow& row,
                                          const std::array<ResolvedPerson, 2>& persons) {
  if (!corrected_unadopted(row)) return row.payload.affinity;
  const RelationCorrection& correction = *row.review.correction;
  const RelationCorrection& change = row.payload.change;
  if (correction.kind != change.kind || correction.direction != change.direction)
    return std::nullopt;
  auto own = resolve_observation_actors(roster, change);
  if (!own || (*own)[0].key != persons[0].key || (*own)[1].key != persons[1].key)
    return std::nullopt;
  return row.payload.affinity;
}

// Explicit wordings win. Otherwise the shortened label becomes the from side alone and the to side
// stays empty, which baseline_conflict never counts as a difference. A label from an unadopted
// correction gets no basis; any other is Stated unless the overview is Inferred, also when the
// overview is absent.
RelationWordings proposed_wordings(const ObservationRow& row, const RelationCorrection& source) {
  if (source.wordings)
    return {clean_wording(source.wordings->from), clean_wording(source.wordings->to)};
  std::optional<RelationBasis> basis;
  if (!corrected_unadopted(row))
    basis = row.payload.overview == EvidenceBasis::Inferred ? RelationBasis::Inferred
                                                            : RelationBasis::Stated;
  return {clean_wording({first_chars(source.label, kMaxProposedLabel), basis}), {}};
}

RelationWording wording_of(const LinkRow& link) { return {link.label, link.relation_basis}; }

// Needs an entity id on both people, since it dereferences them. If no link holds, out keeps the
// values replay_relation_edits gave it, with no links and an empty current side.
db::Result<void> baseline_from_links(db::Connection& conn, const ChapterOrdinals& ordinals,
                                     const Position& at,
                                     const std::array<ResolvedPerson, 2>& persons,
                                     RelationBaseline& out) {
  static const std::string sql =
      std::string(kLinkSelect) + " WHERE " + std::string(kPairCondition) + " ORDER BY entity_id,id";
  auto st = db::bound(conn, sql, *out.pair.a.entity_id, *out.pair.b.entity_id);
  if (!st) return std::unexpected(std::move(st.error()));
  auto rows = read_link_rows(*st);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Status> statuses;
  statuses.reserve(rows->size());
  // Points into rows, which must not change size while best is in use.
  const LinkRow* best = nullptr;
  Status best_status;
  for (const LinkRow& link : *rows) {
    const Status s =
        keyframe_status(at, ordinals, link.from_chapter, link.replaces_chapter, link.until_chapter);
    statuses.push_back(s);
    // With >=, the last row of equal rank in entity_id,id order wins.
    if (s.holds() && (!best || s.rank() >= best_status.rank())) {
      best = &link;
      best_status = s;
    }
  }
  if (!best) return {};
  // A keyframe can span several links, so every holding link with the same from_chapter as the
  // best one is taken; for an undated best these are the undated links. The statuses line up with
  // rows by index.
  for (std::size_t i = 0; i < rows->size(); ++i)
    if (statuses[i].holds() && (*rows)[i].from_chapter == best->from_chapter)
      out.links.push_back((*rows)[i]);

  Values& current = out.conflict.current;
  // The first link that has an affinity, in query order, speaks for the pair.
  for (const LinkRow& link : out.links) {
    if (link.affinity) {
      current.affinity = link.affinity;
      break;
    }
  }
  // Each person's wording comes from the first link that person owns; a person without one gets
  // the empty wording.
  const auto side = [&](const ResolvedPerson& owner) {
    for (const LinkRow& link : out.links)
      if (link.entity_id == *owner.entity_id) return clean_wording(wording_of(link));
    return RelationWording{};
  };
  current.wordings = {side(persons[0]), side(persons[1])};

  const bool at_own_chapter = best->from_chapter && best->from_chapter == at.chapter;
  // In these cases a write lands on the existing keyframe, so its own chapter replaces the default
  // at_chapter. For example, evidence in chapter id 12 with a link from chapter 9 that replaces 12
  // gives at_chapter 9 and replaces_chapter 12. An older keyframe merely still in force leaves
  // at_chapter at the evidence's chapter.
  if (best_status.standing == Standing::Replacing || (at_own_chapter && !at.recalled) ||
      (!best->from_chapter && at.recalled)) {
    out.at_chapter = best->from_chapter;
    for (const LinkRow& link : out.links) {
      if (link.replaces_chapter) {
        out.replaces_chapter = link.replaces_chapter;
        break;
      }
    }
  }
  return {};
}

// Reads the edits in id order and overwrites out each time a row of this pair ranks at least as
// high as the best so far, so the last overwrite stands and the higher id wins a tie.
db::Result<void> baseline_from_edits(db::Connection& conn, const PersonRoster& roster,
                                     const ChapterOrdinals& ordinals, const Position& at,
                                     const std::array<ResolvedPerson, 2>& persons,
                                     RelationBaseline& out) {
  std::optional<Status> best;
  // The callback reads columns by position, so the select list and the indexes 0 to 6 must change
  // together. The pair is not in the query because it is known only after the actors are resolved.
  return db::for_each_row(
      conn,
      "SELECT id,actors,chapter_id,label,affinity,replaces_chapter_id,wordings FROM "
      "relation_edits ORDER BY id",
      [&](const db::Statement& row) -> db::Result<void> {
        const auto chapter = row.optional_int64(2);
        const auto replaces = row.optional_int64(5);
        // Status and rank first: most rows end here, before their actors
        // are parsed.
        const Status s = keyframe_status(at, ordinals, chapter, replaces);
        if (!s.holds() || (best && s.rank() < best->rank())) return {};
        auto actors = parse_relation_actors(1, row.text_view(1));
        if (!actors) return std::unexpected(std::move(actors.error()));
        auto resolved = resolve_edit_actors(roster, (*actors)[0], (*actors)[1]);
        // An edit whose actors do not resolve is passed over and does not fail the replay.
        if (!resolved) return {};
        if (make_relation_pair((*resolved)[0], (*resolved)[1]).key != out.pair.key) return {};
        // Set only once the pair matches; set earlier, an edit of other people could outrank this
        // pair's own.
        best = s;

        auto stored = read_relation_wordings(row, 6);
        if (!stored) return std::unexpected(std::move(stored.error()));
        // An edit without stored wordings puts its label on the from side, with no basis.
        RelationWordings wordings =
            *stored ? std::move(**stored) : RelationWordings{{row.text(3), std::nullopt}, {}};
        const ResolvedPerson& from = persons[0];
        const ResolvedPerson& first = (*resolved)[0];
        const bool same_side =
            from.entity_id ? first.entity_id == from.entity_id : first.name == from.name;
        // The edit may name the pair in the opposite order; swapping brings its wordings into the
        // evidence's order before they are compared.
        if (!same_side) std::swap(wordings.from, wordings.to);
        auto affinity = affinity_from_sql(row, 4);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        out.conflict.current = {*affinity,
                                {clean_wording(wordings.from), clean_wording(wordings.to)}};

        if (s.standing == Standing::Replacing ||
            (chapter && chapter == at.chapter && !at.recalled) || (!chapter && at.recalled)) {
          out.at_chapter = chapter;
          out.replaces_chapter = replaces;
          out.edit_id = row.int64(0);
        } else {
          // An earlier, lower ranked row may have filled these fields, so they go back to a new
          // write at the evidence's chapter.
          out.at_chapter = at.chapter;
          out.replaces_chapter.reset();
          out.edit_id.reset();
        }
        return {};
      });
}

}  // namespace

RelationWording clean_wording(const RelationWording& wording) {
  const std::string_view label = text::trim_white(wording.label);
  // Compared after trimming, so a placeholder with white space around it is also recognised.
  if (label.empty() || label == "（未写关系）" || label == "未有依据") return {};
  return {std::string(label), wording.basis};
}

db::Result<std::optional<RelationBaseline>> replay_relation_edits(db::Connection& conn,
                                                                  const PersonRoster& roster,
                                                                  const ObservationRow& row,
                                                                  const ChapterOrdinals& ordinals) {
  // A correction takes the place of the original claim here, whether or not it was adopted.
  const RelationCorrection& source =
      row.review.correction ? *row.review.correction : row.payload.change;
  auto persons = resolve_observation_actors(roster, source);
  if (!persons) return std::optional<RelationBaseline>{};
  const Position at = position_of(row, ordinals);

  // Starts as a new write at the evidence's chapter, undated for recalled evidence; the fill step
  // changes this only when it finds a keyframe to write to.
  RelationBaseline out{make_relation_pair((*persons)[0], (*persons)[1]),
                       at.chapter,
                       std::nullopt,
                       std::nullopt,
                       {},
                       {}};
  out.conflict.actors = {ref_of((*persons)[0]), ref_of((*persons)[1])};
  out.conflict.proposed.affinity = proposed_affinity(roster, row, *persons);
  out.conflict.proposed.wordings = proposed_wordings(row, source);
  if (out.conflict.proposed.affinity)
    out.conflict.affinity_basis = row.payload.overview == EvidenceBasis::Inferred
                                      ? RelationBasis::Inferred
                                      : RelationBasis::Stated;

  // One person without an entity id is enough to send the whole pair to the edits.
  const bool cards = out.pair.a.entity_id && out.pair.b.entity_id;
  auto filled = cards ? baseline_from_links(conn, ordinals, at, *persons, out)
                      : baseline_from_edits(conn, roster, ordinals, at, *persons, out);
  if (!filled) return std::unexpected(std::move(filled.error()));
  return std::optional<RelationBaseline>(std::move(out));
}

std::optional<RelationConflict> baseline_conflict(const RelationBaseline& baseline,
                                                  const ObservationRow& row) {
  const RelationConflict& conflict = baseline.conflict;
  // The author already kept exactly this disagreement.
  if (row.review.kept_conflict && *row.review.kept_conflict == conflict) return std::nullopt;
  const Values& current = conflict.current;
  const Values& proposed = conflict.proposed;
  // A side with no label states nothing and cannot disagree. Only labels are compared, so the same
  // label with another basis is no conflict.
  const auto labels_differ = [](const RelationWording& a, const RelationWording& b) {
    return !a.label.empty() && !b.label.empty() && a.label != b.label;
  };
  if ((current.affinity && proposed.affinity && current.affinity != proposed.affinity) ||
      labels_differ(current.wordings.from, proposed.wordings.from) ||
      labels_differ(current.wordings.to, proposed.wordings.to))
    return conflict;
  return std::nullopt;
}

db::Result<std::optional<RelationConflict>> merge_author_edits(db::Connection& conn,
                                                               const PersonRoster& roster,
                                                               const ObservationRow& row,
                                                               const ChapterOrdinals& ordinals) {
  const Payload& p = row.payload;
  const Review& r = row.review;
  if (!row.observed || !p.suggest_adoption || r.ignored || r.adopted || p.revelation)
    return std::optional<RelationConflict>{};
  // Uncorrected evidence must state something definite: an identity, an affinity, or an overview
  // of State or Inferred, with no open doubt. A correction skips these tests.
  if (!r.correction) {
    const bool states = p.change.kind == RelationKind::Identity || p.affinity ||
                        p.overview == EvidenceBasis::State || p.overview == EvidenceBasis::Inferred;
    if (p.negative_needs_review || p.uncertain_reason || !states)
      return std::optional<RelationConflict>{};
  }
  auto baseline = replay_relation_edits(conn, roster, row, ordinals);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  if (!*baseline) return std::optional<RelationConflict>{};
  return baseline_conflict(**baseline, row);
}

}  // namespace quillstead::relations
