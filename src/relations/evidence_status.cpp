/*
 * Decides, row by row, whether a scanned relation observation is accepted or has to wait for the
 * author, and for which reason. classify_evidence looks up the row's chapter, locates the quote,
 * resolves both people and takes the first matching reason from an ordered chain: with a reason
 * the row can become a pending entry, without one it becomes an accepted change. InRangeChapters
 * must be filled and sealed before that, since its lookup is a binary search.
 * mark_identity_repeats then uses indices recorded during classification, so it has to run before
 * sort_pending moves the entries.
 */
#include "relations/evidence_status.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "relations/labels.h"
#include "relations/storage/quotes.h"

namespace quillstead::relations {
namespace {

constexpr std::string_view kIgnored = "作者已忽略";
constexpr std::string_view kNotLocated = "原句已改动或位置待核对";
constexpr std::string_view kNegativeUnconfirmed = "新版整理未确认这项关系判断，请核对原句";
constexpr std::string_view kBasisChanged = "关联的上一章依据已变化，请核对这条关系";
constexpr std::string_view kConflict = "现有关系与依据不同";
constexpr std::string_view kAwaitsAdoption = "已找到依据，待采用";
// Doubts of the scan that leave nothing new to adopt for a passing action.
constexpr std::string_view kStateUnverified = "这处关系状态的原文依据还需要核对";
// Compared by content with the reason stored in uncertain_reason, so a text reworded here no
// longer matches stored rows, and their entries stop being optional or checked as repeats.
constexpr std::string_view kActorsByReference = "引文通过附近的称呼或指代判断人物，请核对双方身份";

bool is_action_or_hypothesis(std::optional<EvidenceBasis> overview) {
  return overview == EvidenceBasis::Action || overview == EvidenceBasis::Hypothesis;
}

bool is_state_or_inferred(std::optional<EvidenceBasis> overview) {
  return overview == EvidenceBasis::State || overview == EvidenceBasis::Inferred;
}

// Whether the evidence rests on the chapter before it and that chapter is no
// longer what it was (moved, changed or now ignored).
bool previous_basis_changed(const ObservationRow& row, const ScanChapter& chapter,
                            const EvidenceScope& scope) {
  const auto& previous = row.payload.previous_evidence;
  if (!previous) return false;
  // While a correction waits for adoption this check is off, which lets classify_evidence go past
  // kBasisChanged to the correction's own people.
  if (row.review.correction && !row.review.adopted) return false;
  const ScanChapter* found = scope.in_range.find(previous->chapter_id);
  if (!found) return true;
  const ScanChapter& before = *found;
  // The earlier chapter must still be the direct neighbour. Evidence in chapter 7 resting on
  // chapter 6 counts as changed once a chapter is put between them, since 6 is not 8 - 1.
  if (before.ordinal != chapter.ordinal - 1) return true;
  if (before.source_hash != previous->source_hash) return true;
  return before.ignored;
}

AdoptionDraft draft_of(const ObservationRow& row) {
  return {row.payload, row.quote, row.id, row.chapter_id};
}

}  // namespace

void InRangeChapters::seal() {
  const auto by_id = [](const ScanChapter* a, const ScanChapter* b) { return a->id < b->id; };
  // Reading order is mostly id order already.
  if (!std::ranges::is_sorted(by_id_, by_id)) std::ranges::stable_sort(by_id_, by_id);
}

const ScanChapter* InRangeChapters::find(std::int64_t id) const {
  auto at = std::ranges::lower_bound(by_id_, id, {}, &ScanChapter::id);
  // lower_bound gives the first id not below the wanted one, so equality still has to be tested:
  // among 3, 5 and 9 a search for 4 stops at 5 and gives null.
  return at != by_id_.end() && (*at)->id == id ? *at : nullptr;
}

std::string identity_key(const ResolvedPerson& from, const ResolvedPerson& to,
                         RelationDirection direction) {
  std::string_view first = from.key;
  std::string_view second = to.key;
  // A mutual relation read from either side must give one key, so (b, a) is swapped to (a, b); for
  // other directions the order of the people is part of the key.
  if (direction == RelationDirection::Mutual && second < first) std::swap(first, second);
  std::string key;
  key.reserve(first.size() + second.size() + 4);
  // The NUL after each person key keeps the parts apart; without it "ab" with "c" would give the
  // same key as "a" with "bc".
  key.append(first).push_back('\0');
  key.append(second).push_back('\0');
  key.push_back(static_cast<char>('0' + static_cast<int>(direction)));
  return key;
}

// The one failure passed on is that of merge_author_edits, and it drops the whole outcome. A quote
// not found or a person not resolved becomes a reason instead.
db::Result<EvidenceOutcome> classify_evidence(
    db::Connection& conn, const EvidenceScope& scope, const std::vector<ObservationRow>& rows,
    std::unordered_map<std::int64_t, RevelationHit> hits) {
  EvidenceOutcome out;
  out.accepted.reserve(rows.size());
  for (const ObservationRow& row : rows) {
    const ScanChapter* in_range = scope.in_range.find(row.chapter_id);
    if (!in_range) continue;
    const ScanChapter& chapter = *in_range;
    const Payload& payload = row.payload;
    const Review& review = row.review;
    // Ignored evidence is only ever listed: it joins no timeline and marks
    // no chapter.
    if (review.ignored && !scope.list_pending) continue;

    const auto located = locate_observation_quote(row, chapter.content, chapter.source_hash);
    // A correction replaces the scan's change even before it is adopted. This must stay a
    // reference into `row`: its address is kept in the accepted change, beyond this loop.
    const RelationCorrection& effective = review.correction ? *review.correction : payload.change;
    auto resolved = resolve_observation_actors(scope.roster, effective);
    std::optional<RevelationHit> hit;
    if (auto h = hits.find(row.id); h != hits.end()) {
      hit = std::move(h->second);
      hits.erase(h);
    }
    const bool basis_changed = previous_basis_changed(row, chapter, scope);
    // The exact opposite of under_correction: true without a correction or with an adopted one.
    const bool correction_settled = !review.correction || review.adopted;
    const bool under_correction = review.correction && !review.adopted;

    // previous_evidence can be dereferenced in this test because basis_changed is true only when
    // it is set. The mark is made before the list_pending check further down, so a reader of the
    // pairs alone gets it too.
    if (!hit && basis_changed && located && !review.ignored && !payload.negative_needs_review &&
        (row.observed || review.adopted) && correction_settled &&
        !payload.previous_evidence->rechecked)
      out.context_update.insert(row.chapter_id);

    std::optional<std::string> reason;
    const auto problem = [&]() -> std::optional<std::string> {
      if (resolved) return std::nullopt;
      return resolved.error();
    };
    // The first match wins, so the order ranks the reasons. With a hit, a changed basis or the
    // scan's doubt no longer counts: the evidence is accepted as soon as both people resolve. A
    // correction likewise sets the scan's uncertain_reason aside.
    if (review.ignored) {
      reason = std::string(kIgnored);
    } else if (!located) {
      reason = std::string(kNotLocated);
    } else if (hit) {
      reason = problem();
    } else if (payload.negative_needs_review && correction_settled) {
      reason = std::string(kNegativeUnconfirmed);
    } else if (basis_changed) {
      reason = std::string(kBasisChanged);
    } else if (review.correction) {
      reason = problem();
    } else if (payload.uncertain_reason) {
      reason = *payload.uncertain_reason;
    } else {
      reason = problem();
    }

    RelationEvidence evidence;
    evidence.id = row.id;
    evidence.chapter_id = row.chapter_id;
    evidence.quote = row.quote;
    if (located) {
      evidence.start = located->first;
      evidence.end = located->second;
    }
    evidence.adopted = review.adopted;
    evidence.time_kind = payload.time_kind;
    evidence.occurred_when = payload.occurred_when;
    // These readings come from the scan's payload, not from the correction, so they are left out
    // while a correction waits, and also when the evidence is listed for a reason.
    if (!reason && !under_correction) {
      evidence.overview = payload.overview;
      evidence.affinity = payload.affinity;
      if (row.observed && payload.revelation) evidence.revelation_kind = payload.revelation->kind;
      // An empty time_kind also compares unequal to Recalled, hence the separate test that it is
      // set.
      if (payload.contact_kind && payload.time_kind && payload.time_kind != TimeKind::Recalled &&
          effective.kind == RelationKind::Interaction)
        evidence.contact_kind = payload.contact_kind;
    }
    // Has to follow the block above, because it replaces the basis and clears the affinity and,
    // for two kinds of hit, the contact that were filled in there.
    if (hit && !reason) {
      evidence.revised_by = *hit;
      evidence.overview = EvidenceBasis::Action;
      evidence.affinity.reset();
      if (hit->kind == RevelationKind::Controlled || hit->kind == RevelationKind::Impersonated)
        evidence.contact_kind.reset();
    }
    if (effective.wordings) {
      evidence.wordings = effective.wordings;
      evidence.wording_actors = std::array{effective.from, effective.to};
    }

    // Most evidence is accepted without an entry: make one only when listed.
    const auto new_entry = [&](RelationEvidence shown, std::string why) {
      PendingEvidence entry;
      entry.evidence = std::move(shown);
      entry.from = effective.from.name;
      entry.to = effective.to.name;
      entry.label = effective.label;
      entry.kind = effective.kind;
      entry.direction = effective.direction;
      entry.reason = std::move(why);
      entry.chapter_ordinal = chapter.ordinal;
      // Without a located quote the stored offset stands in, so that sort_pending still has a
      // place for the entry.
      entry.start = located ? located->first : row.start_offset;
      return entry;
    };

    if (reason && !scope.list_pending) continue;
    if (reason) {
      // When this holds, the reason can only be kNegativeUnconfirmed or the payload's own
      // uncertain_reason; the other causes are ruled out by the terms of the test.
      const bool clean = !review.correction && !review.ignored && row.observed && located &&
                         !chapter.ignored && !basis_changed && resolved.has_value();
      bool optional = false;
      if (clean) {
        optional = (*reason == kStateUnverified || *reason == kActorsByReference) &&
                   effective.kind == RelationKind::Interaction &&
                   payload.overview == EvidenceBasis::Action && !payload.affinity &&
                   !payload.contact_kind && !payload.revelation &&
                   !is_identity_label(effective.label) &&
                   (!payload.relation_key || !is_identity_label(*payload.relation_key));
      } else if (review.correction || review.ignored || !row.observed) {
        // The second way to be optional: adopted evidence that is not marked observed and whose
        // negative reading is still open. An observed row with a correction enters this branch too
        // but stays required.
        optional =
            !review.ignored && !row.observed && review.adopted && payload.negative_needs_review;
      }
      // Both `evidence` and the text of `reason` are moved away here, so the code below reads
      // entry.reason.
      PendingEvidence entry = new_entry(std::move(evidence), std::move(*reason));
      entry.ignored = review.ignored;
      entry.optional = optional;
      entry.adoptable = clean && !optional && !payload.negative_needs_review;
      // Having a draft does not imply adoptable: an observed, uncorrected row whose quote was not
      // located gets a draft although adoptable is false.
      if (!entry.ignored && !entry.optional) entry.adoption_draft = draft_of(row);
      // The index recorded is the size of the list before the push below, which is the place this
      // entry is about to take; pushing first would make it off by one.
      if (clean && chapter.state == ScanState::Ready && entry.reason == kActorsByReference &&
          effective.kind == RelationKind::Identity && payload.time_kind != TimeKind::Recalled &&
          !is_action_or_hypothesis(payload.overview))
        out.repeats.push_back({out.pending.size(),
                               identity_key((*resolved)[0], (*resolved)[1], effective.direction),
                               chapter.ordinal});
      out.pending.push_back(std::move(entry));
      continue;
    }

    // No reason: located and resolved. Offered when it contradicts the
    // author's relation, or when the scan suggested it.
    if (!hit && !chapter.ignored) {
      // Asked even with list_pending off, because a conflict is also recorded on the accepted
      // evidence.
      auto conflict = merge_author_edits(conn, scope.roster, row, scope.ordinals);
      if (!conflict) return std::unexpected(std::move(conflict.error()));
      if (*conflict) {
        // Set before the entry is made, so that the listed copy and the accepted evidence both
        // carry the conflict.
        evidence.conflict = std::move(**conflict);
        if (scope.list_pending) out.pending.push_back(new_entry(evidence, std::string(kConflict)));
      } else if (scope.list_pending && payload.suggest_adoption && !review.ignored &&
                 !review.correction && !review.adopted && !review.auto_written &&
                 !review.kept_conflict && row.observed && !payload.revelation &&
                 !(effective.kind == RelationKind::Interaction && !payload.affinity &&
                   !is_state_or_inferred(payload.overview)) &&
                 !payload.automatic) {
        // Copies the evidence, since the row is accepted below as well. An interaction gets this
        // far only with an affinity or with a State or Inferred basis.
        PendingEvidence offer = new_entry(evidence, std::string(kAwaitsAdoption));
        offer.adoptable = true;
        offer.adoption_draft = draft_of(row);
        out.pending.push_back(std::move(offer));
      }
    }

    // Both optionals hold values here: an unlocated quote always has a reason, and each path that
    // leaves `reason` empty ended in problem(), which found the people resolved.
    AcceptedChange change;
    change.persons = std::move(*resolved);
    change.evidence = std::move(evidence);
    change.effective = &effective;
    change.row = &row;
    change.hit = std::move(hit);
    change.chapter_ordinal = chapter.ordinal;
    change.start = located->first;
    // Evidence under a waiting correction or in an ignored chapter is accepted too; these flags
    // are how the timeline can tell it apart.
    change.under_correction = under_correction;
    change.chapter_ignored = chapter.ignored;
    change.chapter_ready = chapter.state == ScanState::Ready;
    out.accepted.push_back(std::move(change));
  }
  return out;
}

void mark_identity_repeats(std::vector<PendingEvidence>& pending,
                           const std::vector<IdentityRepeat>& repeats,
                           const std::vector<IdentityFact>& facts) {
  if (repeats.empty()) return;
  // The keys are views into `facts`, which must stay unchanged while this map is in use.
  std::unordered_map<std::string_view, std::vector<const IdentityFact*>> by_key;
  for (const IdentityFact& fact : facts) by_key[fact.key].push_back(&fact);
  for (const IdentityRepeat& repeat : repeats) {
    auto it = by_key.find(repeat.key);
    if (it == by_key.end()) continue;
    const IdentityFact* last = nullptr;
    // Each fitting fact replaces the one before, so timeline order decides: with facts at chapters
    // 2, 5 and 9, a repeat at chapter 6 is compared with the one at 5.
    for (const IdentityFact* fact : it->second)
      if (fact->chapter_ordinal <= repeat.chapter_ordinal) last = fact;
    if (!last) continue;
    PendingEvidence& entry = pending[repeat.entry];
    // Only the latest fact counts. If the label was the same at 2 but differs at 5, the entry says
    // something new and stays as it is.
    if (normalize_relation_label(last->label) != normalize_relation_label(entry.label)) continue;
    entry.optional = true;
    entry.adoption_draft.reset();
  }
}

void sort_pending(std::vector<PendingEvidence>& pending) {
  // Large records: sort their places, then move each one once.
  std::vector<std::size_t> order(pending.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so entries equal in all three keys keep their row order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const PendingEvidence& x = pending[i];
    const PendingEvidence& y = pending[j];
    return std::tie(x.chapter_ordinal, x.start, x.evidence.id) <
           std::tie(y.chapter_ordinal, y.start, y.evidence.id);
  });
  std::vector<PendingEvidence> sorted;
  sorted.reserve(pending.size());
  // `order` holds each index once, so no entry is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(pending[i]));
  pending = std::move(sorted);
}

}  // namespace quillstead::relations
