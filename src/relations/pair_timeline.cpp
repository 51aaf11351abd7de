/*
 * Builds one timeline per pair of persons out of accepted evidence, then hangs the author's
 * keyframes on the same pairs. order_changes sorts the evidence and settles what each piece shows;
 * identity_facts reads that list, so it has to run before the list is moved into fold_changes,
 * which merges repeated statements within a pair. fold_changes and attach_keyframes fill the same
 * PairTable, so folding first puts pairs known from evidence ahead of those known from keyframes
 * alone.
 */
#include "relations/pair_timeline.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "relations/columns.h"
#include "relations/edits/keyframe_order.h"
#include "relations/labels.h"
#include "relations/links.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

constexpr std::string_view kAppearance = "当时的表象";

std::string_view revelation_label(RevelationKind kind) {
  switch (kind) {
    case RevelationKind::Staged:
      return "揭晓是演戏";
    case RevelationKind::Controlled:
      return "揭晓受人操控";
    case RevelationKind::Impersonated:
      return "揭晓有人冒名";
    case RevelationKind::Clarified:
      return "后文澄清";
  }
  return "后文澄清";
}

// Forward runs from one named person to the other, while a timeline belongs to the pair, so
// comparing the keys picks the side. Keys compare as text: from "person:7" to "person:12" gives
// BToA, because '7' sorts after '1'.
PairDirection pair_direction(RelationDirection direction, const ResolvedPerson& from,
                             const ResolvedPerson& to) {
  switch (direction) {
    case RelationDirection::Forward:
      return from.key < to.key ? PairDirection::AToB : PairDirection::BToA;
    case RelationDirection::Mutual:
      return PairDirection::Mutual;
    case RelationDirection::Opposed:
      return PairDirection::Opposed;
    case RelationDirection::Convergent:
      return PairDirection::Convergent;
  }
  return PairDirection::Mutual;
}

// The evidence a change was opened with speaks for the whole change; evidence merged in later does
// not alter its class.
std::optional<EvidenceBasis> first_overview(const PairChange& change) {
  return change.evidence.empty() ? std::nullopt : change.evidence.front().overview;
}

bool settled_class(std::optional<EvidenceBasis> overview) {
  return overview == EvidenceBasis::State || overview == EvidenceBasis::Inferred;
}

// Passing evidence neither looks for an earlier change to join nor serves as one. A missing
// overview is neither passing nor settled, so such evidence still takes part.
bool passing(std::optional<EvidenceBasis> overview) {
  return overview == EvidenceBasis::Action || overview == EvidenceBasis::Hypothesis;
}

std::string compare_key(const TimelineChange& change) {
  return normalize_relation_label(change.relation_key ? *change.relation_key : change.label);
}

// Keyframes with a chapter replace the one already at that chapter; an
// undated one replaces the first undated one.
void place_keyframe(std::vector<AuthorKeyframe>& edits, AuthorKeyframe keyframe) {
  for (AuthorKeyframe& held : edits) {
    if (held.chapter_id == keyframe.chapter_id) {
      held = std::move(keyframe);
      return;
    }
  }
  edits.push_back(std::move(keyframe));
}

}  // namespace

std::vector<TimelineChange> order_changes(std::vector<AcceptedChange> accepted) {
  // The records are large: sort their places, then move each one once.
  std::vector<std::size_t> order(accepted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const AcceptedChange& x = accepted[i];
    const AcceptedChange& y = accepted[j];
    return std::tie(x.chapter_ordinal, x.start, x.evidence.id) <
           std::tie(y.chapter_ordinal, y.start, y.evidence.id);
  });
  std::vector<TimelineChange> out;
  out.reserve(accepted.size());
  for (std::size_t i : order) {
    AcceptedChange& change = accepted[i];
    TimelineChange t;
    const Payload& payload = change.row->payload;
    const auto& revelation_kind = change.evidence.revelation_kind;
    std::optional<KinshipKind> kinship;
    // A clarified hit leaves the label to the branches below; a hit of another kind puts the
    // appearance label ahead of any revelation or kinship word.
    if (change.hit && change.hit->kind != RevelationKind::Clarified) {
      t.label = std::string(kAppearance);
    } else if (revelation_kind) {
      t.label = std::string(revelation_label(*revelation_kind));
    } else if (!change.under_correction && (kinship = observation_kinship(payload))) {
      // The assignment in the condition runs only when the branches above did not apply and no
      // correction stands, so a filled kinship further down means that this word became the label.
      t.label = std::string(kinship->word);
      change.evidence.affinity.reset();
    } else {
      t.label = change.effective->label;
    }
    if (kinship) {
      t.relation_key = std::string(kinship->code);
      t.kind = RelationKind::Identity;
      t.direction = PairDirection::Mutual;
      t.kinship = true;
    } else {
      // The observation's own key is kept only where no hit, revelation or correction touches it.
      // A clarified hit drops the key too, although it does not replace the label.
      if (!change.hit && !revelation_kind && !change.under_correction && payload.relation_key)
        t.relation_key = canonical_relation_key(normalize_relation_label(*payload.relation_key));
      t.kind = change.effective->kind;
      t.direction =
          pair_direction(change.effective->direction, change.persons[0], change.persons[1]);
    }
    t.source = change.under_correction ? ChangeSource::Author : ChangeSource::Ai;
    // Moved last: revelation_kind refers into this record, and the persons and effective change
    // are read from it above.
    t.accepted = std::move(change);
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<IdentityFact> identity_facts(const std::vector<TimelineChange>& changes) {
  std::vector<IdentityFact> facts;
  for (const TimelineChange& t : changes) {
    const AcceptedChange& c = t.accepted;
    if (t.kind != RelationKind::Identity || c.chapter_ignored || !c.chapter_ready) continue;
    if (c.evidence.time_kind == TimeKind::Recalled) continue;
    const auto overview = c.evidence.overview;
    if (!(overview == EvidenceBasis::State || (!overview && t.source == ChangeSource::Author)))
      continue;
    // order_changes shows a kinship as mutual, so its identity key is built the same way, whatever
    // direction the observation carries.
    const RelationDirection direction =
        t.kinship ? RelationDirection::Mutual : c.effective->direction;
    facts.push_back(
        {identity_key(c.persons[0], c.persons[1], direction), c.chapter_ordinal, t.label});
  }
  return facts;
}

void PairTable::add_person(const ResolvedPerson& person) {
  if (person_keys.insert(person.key).second) people.push_back(person);
}

RelationPairState& PairTable::pair_for(const RelationPair& pair) {
  // The size before the push is the place the new state will take: the first pair gets 0, the next
  // 1. The returned reference lasts until another new pair makes the vector grow.
  auto [it, added] = pair_index.try_emplace(pair.key, pairs.size());
  if (added) {
    RelationPairState state;
    state.pair = pair;
    pairs.push_back(std::move(state));
  }
  return pairs[it->second];
}

void fold_changes(std::vector<TimelineChange> changes, PairTable& table) {
  for (TimelineChange& t : changes) {
    AcceptedChange& c = t.accepted;
    table.add_person(c.persons[0]);
    table.add_person(c.persons[1]);
    RelationPairState& pair = table.pair_for(make_relation_pair(c.persons[0], c.persons[1]));

    const auto overview = c.evidence.overview;
    std::optional<std::size_t> candidate;
    // Recalled or passing evidence skips the search, so it becomes a change of its own without a
    // previous label.
    if (c.evidence.time_kind != TimeKind::Recalled && !passing(overview)) {
      // Walks back to the nearest change of the same kind. An identity must also have the same
      // direction, so one that points the other way is stepped over.
      for (std::size_t i = pair.changes.size(); i-- > 0;) {
        const PairChange& earlier = pair.changes[i];
        if (earlier.time_kind == TimeKind::Recalled || passing(first_overview(earlier))) continue;
        if (earlier.kind != t.kind) continue;
        if (t.kind == RelationKind::Identity && earlier.direction != t.direction) continue;
        candidate = i;
        break;
      }
    }

    const std::string key = compare_key(t);
    bool merge = false;
    if (candidate) {
      const PairChange& earlier = pair.changes[*candidate];
      // The same label and direction always merge. With different labels the keys decide, provided
      // the direction agrees and both sides are settled or both are not. Two settled changes
      // labelled X and Y that share a key merge; if the later one has no overview, they stay
      // apart.
      const bool same_label =
          normalize_relation_label(earlier.label) == normalize_relation_label(t.label);
      const bool same_direction = earlier.direction == t.direction;
      const bool same_class = settled_class(first_overview(earlier)) == settled_class(overview);
      if (!same_class || same_label || !same_direction)
        merge = same_label && same_direction;
      else
        merge = pair.compare_keys[*candidate] == key;
    }

    if (merge) {
      PairChange& earlier = pair.changes[*candidate];
      earlier.evidence.push_back(std::move(c.evidence));
      // An author's wording takes over a change the AI began. The AI wording goes into an empty
      // history before the fields are overwritten, so the history starts with what was shown
      // before.
      if (t.source == ChangeSource::Author && earlier.source == ChangeSource::Ai) {
        if (earlier.label_history.empty())
          earlier.label_history.push_back(
              {earlier.chapter_id, earlier.label, earlier.relation_key, earlier.source});
        earlier.relation_key = t.relation_key;
        earlier.label_history.push_back(
            {c.row->chapter_id, t.label, t.relation_key, ChangeSource::Author});
        earlier.source = ChangeSource::Author;
        earlier.label = t.label;
      }
      continue;
    }

    PairChange change;
    // The plain fields are copied out before the evidence is moved into the list below.
    change.id = c.evidence.id;
    change.chapter_id = c.evidence.chapter_id;
    if (candidate) change.previous_label = pair.changes[*candidate].label;
    change.label = std::move(t.label);
    change.relation_key = std::move(t.relation_key);
    change.kind = t.kind;
    change.direction = t.direction;
    change.source = t.source;
    change.time_kind = c.evidence.time_kind;
    change.occurred_when = c.evidence.occurred_when;
    change.affinity = c.evidence.affinity;
    change.evidence.push_back(std::move(c.evidence));
    pair.changes.push_back(std::move(change));
    // Pushed together with the change, since a candidate's index is used for both lists.
    pair.compare_keys.push_back(key);
  }
}

db::Result<void> attach_keyframes(db::Connection& conn, const PersonRoster& roster,
                                  const InRangeChapters& in_range, const ChapterOrdinals& ordinals,
                                  bool at_latest, PairTable& table) {
  struct Found {
    RelationPair pair;
    AuthorKeyframe keyframe;
  };
  // Everything is read into here before the table is touched, so a failed read leaves the table as
  // it was.
  std::vector<Found> found;

  // The author's keyframes still waiting in relation_edits.
  auto edits = db::for_each_row(
      conn,
      "SELECT actors, chapter_id, label, affinity, replaces_chapter_id, wordings FROM "
      "relation_edits ORDER BY id",
      [&](const db::Statement& row) -> db::Result<void> {
        const auto chapter = row.optional_int64(1);
        // Rows past the cutoff leave before parsing, so unreadable actors there do not fail the
        // read. An undated edit stays whatever at_latest says.
        if (chapter && !in_range.contains(*chapter)) return {};
        auto actors = parse_relation_actors(0, row.text_view(0));
        if (!actors) return std::unexpected(std::move(actors.error()));
        auto wordings = read_relation_wordings(row, 5);
        if (!wordings) return std::unexpected(std::move(wordings.error()));
        auto affinity = affinity_from_sql(row, 3);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        auto persons = resolve_edit_actors(roster, (*actors)[0], (*actors)[1]);
        if (!persons) return {};
        AuthorKeyframe keyframe;
        keyframe.chapter_id = chapter;
        keyframe.label = row.text(2);
        keyframe.affinity = *affinity;
        keyframe.replaces_chapter_id = row.optional_int64(4);
        if (*wordings) keyframe.basis = (*wordings)->from.basis;
        found.push_back({make_relation_pair((*persons)[0], (*persons)[1]), std::move(keyframe)});
        return {};
      });
  if (!edits) return std::unexpected(std::move(edits.error()));

  // The cards' relation links, one keyframe per pair and chapter.
  auto st = conn.cached(std::string(kLinkSelect) +
                        " WHERE field IN ('关系','角色关系') ORDER BY entity_id,id");
  if (!st) return std::unexpected(std::move(st.error()));
  auto links = read_link_rows(*st);
  if (!links) return std::unexpected(std::move(links.error()));
  // Undated (none) sorts before every chapter id.
  std::map<std::pair<std::string, std::optional<std::int64_t>>,
           std::pair<RelationPair, std::vector<LinkRow>>>
      groups;
  for (LinkRow& link : *links) {
    auto owner = roster.persons.find(link.entity_id);
    auto target = roster.persons.find(link.target_id);
    if (owner == roster.persons.end() || target == roster.persons.end()) continue;
    if (link.entity_id == link.target_id) continue;
    if (link.from_chapter ? !in_range.contains(*link.from_chapter) : !at_latest) continue;
    RelationPair pair = make_relation_pair(owner->second, target->second);
    // Links from either card fall into one group when pair and chapter agree.
    auto [it, added] = groups.try_emplace({pair.key, link.from_chapter});
    if (added) it->second.first = std::move(pair);
    it->second.second.push_back(std::move(link));
  }
  for (auto& [group, held] : groups) {
    AuthorKeyframe keyframe;
    keyframe.chapter_id = group.second;
    // Each field comes from the first link that has it: a blank label with an affinity, followed
    // by a labelled link, gives the first one's affinity and the second one's label.
    for (const LinkRow& link : held.second) {
      if (keyframe.label.empty() && !text::is_blank(link.label)) keyframe.label = link.label;
      if (!keyframe.affinity) keyframe.affinity = link.affinity;
      if (!keyframe.replaces_chapter_id) keyframe.replaces_chapter_id = link.replaces_chapter;
    }
    keyframe.links = std::move(held.second);
    found.push_back({std::move(held.first), std::move(keyframe)});
  }

  // Edits stand before the links in the list, so at the same chapter the links' keyframe replaces
  // the edit's.
  for (Found& f : found) {
    if (!table.pair_index.contains(f.pair.key)) {
      table.add_person(f.pair.a);
      table.add_person(f.pair.b);
    }
    place_keyframe(table.pair_for(f.pair).author_edits, std::move(f.keyframe));
  }

  // place_keyframe appends new chapters at the end, so the order is made here, once all are
  // placed.
  for (RelationPairState& pair : table.pairs)
    sort_keyframes(
        pair.author_edits, [](const AuthorKeyframe& k) { return k.chapter_id; }, ordinals);
  return {};
}

}  // namespace quillstead::relations
