/*
 * Decides whether a row kept from an earlier scan and a freshly read piece of evidence are the
 * same observation, and how well they fit. match_stored_observations runs numbered gates in order;
 * many only reject, and the later ones give a score where lower is better. The small helpers
 * compare people, changes, revelations and review marks for it, and negative_turn_grade picks the
 * rows that take a stricter path of their own. carry_stored_details then works the other way,
 * filling gaps in a new payload from the stored one.
 */
#include "relations/storage/evidence_match.h"

#include <algorithm>

#include "relations/labels.h"
#include "relations/roster.h"

namespace quillstead::relations {
namespace {

// An absent basis is neither: an empty optional compared with a value is false.
bool state_or_inferred(const std::optional<EvidenceBasis>& b) {
  return b == EvidenceBasis::State || b == EvidenceBasis::Inferred;
}

bool same_revelation(const std::optional<RelationRevelation>& x,
                     const std::optional<RelationRevelation>& y) {
  // Two absent revelations are equal; one absent and one present are not.
  if (!x || !y) return !x && !y;
  return x->kind == y->kind && x->reference == y->reference &&
         x->chapter_ordinal == y->chapter_ordinal;
}

// An automatic write counts as reviewed just as an author's decision does, so it closes the same
// looser matches below.
bool reviewed(const Review& r) {
  return r.ignored || r.adopted || r.auto_written || r.correction || r.kept_conflict;
}

int exact_score(bool exact) { return exact ? 0 : 1; }

}  // namespace

bool same_person_ref(const RelationPersonRef& x, const RelationPersonRef& y) {
  // With an id on one side only, the names decide. Ids 7 and 9 differ even under one name, while
  // id 7 named "Lin" equals an id-less "lin".
  if (x.entity_id && y.entity_id) return *x.entity_id == *y.entity_id;
  return name_key(x.name) == name_key(y.name);
}

bool same_relation_change(const RelationCorrection& x, const RelationCorrection& y) {
  if (x.kind != y.kind || x.direction != y.direction) return false;
  if (normalize_relation_label(x.label) != normalize_relation_label(y.label)) return false;
  if (same_person_ref(x.from, y.from) && same_person_ref(x.to, y.to)) return true;
  // The directions are already known to be equal here, so testing x alone is enough. A forward
  // relation from A to B must not equal one from B to A.
  return x.direction != RelationDirection::Forward && same_person_ref(x.from, y.to) &&
         same_person_ref(x.to, y.from);
}

std::optional<Affinity> negative_turn_grade(bool legacy, const Payload& p) {
  // Legacy rows are considered whatever their flag says; other rows only when the payload is
  // flagged.
  if (!legacy && !p.negative_needs_review) return std::nullopt;
  if (p.change.kind != RelationKind::Interaction) return std::nullopt;
  if (p.overview == EvidenceBasis::Action || p.overview == EvidenceBasis::Hypothesis) {
    return std::nullopt;
  }
  if (p.change.direction == RelationDirection::Forward) return std::nullopt;
  if (p.time_kind == TimeKind::Recalled) return std::nullopt;
  // A stated affinity is final: when it is neither hostile nor strained, the label is not asked
  // for a hint.
  if (p.affinity) {
    if (*p.affinity == Affinity::Hostile || *p.affinity == Affinity::Strained) return p.affinity;
    return std::nullopt;
  }
  if (auto hint = label_affinity_hint(p.change.label)) return affinity_of(*hint);
  // The relation key is a second source, asked only when the label gives no hint and the basis is
  // State.
  if (p.overview == EvidenceBasis::State && p.relation_key) {
    if (auto hint = label_affinity_hint(*p.relation_key)) return affinity_of(*hint);
  }
  return std::nullopt;
}

// The details are carried in dependent steps: time, contact, basis, affinity, earlier evidence.
// Each early return also blocks the steps after it, so their order matters.
void carry_stored_details(const Payload& s, Payload& n) {
  if (n.overview == EvidenceBasis::Hypothesis) return;
  if (s.uncertain_reason || n.uncertain_reason) return;
  if (!same_relation_change(s.change, n.change)) return;
  // Kind and moment move together, so a stored moment is not attached to a time kind the new
  // payload chose itself.
  if (!n.time_kind) {
    n.time_kind = s.time_kind;
    n.occurred_when = s.occurred_when;
  }
  // This comes after the time is carried, so a payload that has just taken over Recalled stops
  // here as well.
  if (s.time_kind == TimeKind::Recalled || n.time_kind == TimeKind::Recalled) return;
  if (n.time_kind == TimeKind::Current && !n.contact_kind) n.contact_kind = s.contact_kind;
  if (n.overview == EvidenceBasis::Action) return;
  bool carried_settled = false;
  if (!n.overview) {
    n.overview = s.overview;
    carried_settled = state_or_inferred(s.overview);
  }
  // Affinity moves only between equal bases. A new payload with neither basis nor affinity,
  // against a stored State and Hostile interaction, takes State first, passes this test and takes
  // Hostile. A new State against a stored Inferred takes nothing and returns.
  if (!n.affinity && state_or_inferred(n.overview) && n.overview == s.overview &&
      n.change.kind == RelationKind::Interaction && s.affinity) {
    n.affinity = s.affinity;
  } else if (!carried_settled) {
    return;
  }
  // Reached only when a settled basis or an affinity was carried, so the earlier evidence comes
  // along with what was taken over.
  if (!n.previous_evidence) n.previous_evidence = s.previous_evidence;
}

bool matches_context(const PreviousEvidence& previous,
                     const std::optional<ContextEvidence>& context) {
  return context && previous.chapter_id == context->chapter_id &&
         previous.source_hash == context->source_hash;
}

// The checks run from cheap rejection to fine comparison, and the first that decides wins. Moving
// one changes which rows are updated in place.
std::optional<int> match_stored_observations(const ObservationRow& stored,
                                             const std::optional<Utf16Span>& stored_span,
                                             const NewEvidence& fresh, bool legacy,
                                             bool context_changed,
                                             const std::optional<ContextEvidence>& context) {
  const Payload& rp = stored.payload;
  const Payload& np = fresh.payload;
  const RelationCorrection& rc = rp.change;
  const RelationCorrection& nc = np.change;
  const Review& review = stored.review;
  const bool adopted = review.adopted;

  // 1. An adopted row whose basis moved keeps out anything that says otherwise.
  if (adopted && context_changed && rp.previous_evidence &&
      !matches_context(*rp.previous_evidence, context) &&
      (rp.affinity != np.affinity || !same_relation_change(rc, nc))) {
    return std::nullopt;
  }
  // 2.
  if (!stored_span) return std::nullopt;
  const Utf16Span rs = *stored_span;
  const Utf16Span ns = fresh.span;
  const bool exact = rs == ns && stored.quote == fresh.quote;
  const bool same_order = same_person_ref(rc.from, nc.from) && same_person_ref(rc.to, nc.to);
  // The order of the people is left open here; the rules that depend on it test same_order or the
  // direction as well.
  const bool same_pair =
      same_order || (same_person_ref(rc.from, nc.to) && same_person_ref(rc.to, nc.from));
  const bool labels_equal =
      normalize_relation_label(rc.label) == normalize_relation_label(nc.label);
  // Two absent keys are not equal; both must be present.
  const bool keys_equal =
      rp.relation_key && np.relation_key &&
      normalize_relation_label(*rp.relation_key) == normalize_relation_label(*np.relation_key);
  const bool is_reviewed = reviewed(review);
  // State and Inferred do not conflict with each other, and a missing basis conflicts with
  // nothing. State against Action does conflict.
  const bool basis_conflict = rp.overview && np.overview && *rp.overview != *np.overview &&
                              !(state_or_inferred(rp.overview) && state_or_inferred(np.overview));
  // The relation as the author corrected it, or as stored when there is no correction.
  const RelationCorrection& o = review.correction ? *review.correction : rc;
  const bool same_direction = rc.direction == nc.direction;

  // 3. Negative turns of legacy or doubtful evidence match only their own kind.
  if (const auto grade = negative_turn_grade(legacy, rp)) {
    // Every path from here to the end of this block returns, so such a row never reaches the rules
    // below.
    if (np.revelation) return std::nullopt;
    if (!exact) {
      // The positions are unsigned, so the ends are compared before subtracting; disjoint spans
      // would otherwise wrap round to a huge overlap.
      const std::uint64_t overlap =
          std::min(rs.second, ns.second) > std::max(rs.first, ns.first)
              ? std::min(rs.second, ns.second) - std::max(rs.first, ns.first)
              : 0;
      const std::uint64_t longer = std::max(rs.second - rs.first, ns.second - ns.first);
      // The overlap must reach half of the longer span, rounded up. [10,20) and [14,25) share 6 of
      // 11 and need (11+1)/2 = 6, so they pass; [10,20) and [15,26) share 5 and fail. An adopted
      // row needs the exact passage.
      if (adopted || overlap < (longer + 1) / 2) return std::nullopt;
    }
    if (!is_reviewed) return std::nullopt;
    // A correction not yet adopted stands in for the stored change, unless the new evidence is a
    // State, which must meet the conditions below.
    if (review.correction && !adopted && np.overview != EvidenceBasis::State) {
      if (same_relation_change(*review.correction, nc)) return exact_score(exact);
      return std::nullopt;
    }
    const bool fits =
        np.overview == EvidenceBasis::State && np.time_kind == TimeKind::Current &&
        nc.kind == RelationKind::Interaction &&
        (nc.direction == RelationDirection::Mutual || nc.direction == RelationDirection::Opposed) &&
        !np.uncertain_reason && np.affinity == grade;
    if (!fits) return std::nullopt;
    // Equal relation keys may replace equal labels only while the row is not adopted.
    if (same_pair && same_direction && (labels_equal || (keys_equal && !adopted))) {
      return exact_score(exact);
    }
    return std::nullopt;
  }
  // 4.-6.
  if (!(rs.first < ns.second && ns.first < rs.second)) return std::nullopt;
  if (!same_revelation(rp.revelation, np.revelation)) return std::nullopt;
  const bool r_hypothesis = rp.overview == EvidenceBasis::Hypothesis;
  const bool n_hypothesis = np.overview == EvidenceBasis::Hypothesis;
  // A stored row without a basis refuses only a hypothesis; with one, both sides must be
  // hypotheses or neither.
  if (!rp.overview ? n_hypothesis : r_hypothesis != n_hypothesis) return std::nullopt;

  // 7. Refinement of the same passage.
  if (same_pair && exact && !np.uncertain_reason) {
    // Kinship is compared by code, so two differently worded labels can still name the same tie.
    const auto stored_kin = observation_kinship(rp);
    const auto fresh_kin = kinship_code(nc.label);
    const bool kinship_match = np.overview != EvidenceBasis::Action &&
                               nc.kind == RelationKind::Identity &&
                               nc.direction == RelationDirection::Mutual && stored_kin &&
                               fresh_kin && *stored_kin == *fresh_kin;
    // Same words, but another kind, direction or basis. The middle condition refuses a forward
    // relation whose people have swapped places: stored A to B against new B to A fails, while a
    // new mutual A and B passes.
    if (!is_reviewed && labels_equal &&
        (rc.direction != RelationDirection::Forward || same_order ||
         nc.direction != RelationDirection::Forward) &&
        (rc.kind != nc.kind || !same_direction || basis_conflict)) {
      if (rp.overview == EvidenceBasis::Inferred || np.overview == EvidenceBasis::Inferred) {
        return 3;
      }
      // The negations reduce to this: the new basis is State or Inferred, or the kinship matches.
      if (nc.kind == RelationKind::Identity && rc.kind == RelationKind::Interaction &&
          !(!state_or_inferred(np.overview) && !kinship_match)) {
        return 3;
      }
    }
    // Unlike the refinement above, this also holds for reviewed rows and differing labels.
    if (kinship_match) return 3;
  }

  // 8.
  const bool p = same_pair && rc.kind == nc.kind;
  // Compared with the corrected relation where there is one, and with the people in order, unlike
  // the pair test above.
  const bool o_agrees =
      same_person_ref(o.from, nc.from) && same_person_ref(o.to, nc.to) && nc.kind == o.kind;
  if (!p && !o_agrees) return std::nullopt;
  // An equal key replaces an equal label only if the stored row has a basis or the new one is
  // neither State nor Inferred.
  const bool q = same_direction && p &&
                 (labels_equal ||
                  (keys_equal && (rp.overview.has_value() || !state_or_inferred(np.overview))));
  const auto rule9 = [&]() -> std::optional<int> {
    // Swapped people in a forward relation would mean the reverse relation, so they do not score
    // here.
    if (q && !(rc.direction == RelationDirection::Forward && !same_order)) {
      return exact_score(exact);
    }
    // The same passage of a reviewed row may match under another label as long as neither side is
    // settled.
    if (exact && is_reviewed && !state_or_inferred(rp.overview) &&
        !state_or_inferred(np.overview)) {
      return 2;
    }
    return std::nullopt;
  };
  if (review.correction && !adopted && o_agrees && nc.direction == review.correction->direction) {
    const bool c =
        normalize_relation_label(review.correction->label) == normalize_relation_label(nc.label);
    // Under a basis conflict, only a new label that equals the correction and differs from the
    // stored label goes on. The rest fall to the last check, which refuses them because a
    // corrected row counts as reviewed.
    if (!(basis_conflict && (!c || labels_equal))) {
      if (c) return exact_score(exact);
      return rule9();
    }
  } else if (!basis_conflict) {
    return rule9();
  }
  // Reached only under a basis conflict: an unreviewed row may still be re-read as an Action if
  // passage, label and direction are the same.
  if (same_direction && exact && labels_equal && p &&
      (same_order || rc.direction != RelationDirection::Forward) && !is_reviewed &&
      np.overview == EvidenceBasis::Action) {
    return 2;
  }
  return std::nullopt;
}

}  // namespace quillstead::relations
