/*
 * Checks the rules that decide whether freshly scanned relation evidence repeats a stored
 * observation. The tests climb from small comparisons to large ones: two person references, two
 * changes, the grade of a negative turn, the details handed from a stored payload to a fresh one,
 * and last the match score that weighs payloads and passages together. The small builders nest in
 * the same way, a change inside a payload inside a row, and tests copy a built value and alter a
 * field or two, so a different result points at those fields. Everything is held in memory,
 * without a database.
 */
#include "relations/storage/evidence_match.h"

#include <gtest/gtest.h>

namespace quillstead::relations::evidence_match_test {
namespace {

RelationPersonRef ref(std::string name, std::optional<std::int64_t> id = std::nullopt) {
  return RelationPersonRef{std::move(name), id};
}

RelationCorrection change(RelationPersonRef from, RelationPersonRef to, std::string label,
                          RelationKind kind = RelationKind::Interaction,
                          RelationDirection direction = RelationDirection::Mutual) {
  RelationCorrection c;
  c.from = std::move(from);
  c.to = std::move(to);
  c.label = std::move(label);
  c.kind = kind;
  c.direction = direction;
  return c;
}

// Pass std::nullopt for the overview to leave it empty; the carry test needs that to see whether a
// stored one was filled in.
Payload payload(RelationCorrection c,
                std::optional<EvidenceBasis> overview = EvidenceBasis::State) {
  Payload p;
  p.change = std::move(c);
  p.overview = overview;
  p.suggest_adoption = true;
  p.automatic = true;
  return p;
}

ObservationRow row(Payload p, std::string quote = "两人互不服气") {
  ObservationRow r;
  r.id = 7;
  r.chapter_id = 3;
  r.quote = std::move(quote);
  r.payload = std::move(p);
  return r;
}

TEST(SamePerson, CardIdsDecideElseTrimmedLowerCasedNames) {
  EXPECT_TRUE(same_person_ref(ref("甲", 4), ref("乙", 4)));
  // The names are equal here, yet two different ids still make two people.
  EXPECT_FALSE(same_person_ref(ref("甲", 4), ref("甲", 5)));
  // Only one side has an id, so the names decide. The ideographic space U+3000 is trimmed like an
  // ASCII space, and case is ignored.
  EXPECT_TRUE(same_person_ref(ref(" Anna\u3000", 4), ref("anna")));
  EXPECT_FALSE(same_person_ref(ref("Anna", 4), ref("Anne")));
}

TEST(SameChange, OnlyAForwardChangeHasASide) {
  const auto ab = change(ref("A"), ref("B"), "互不服气");
  // Besides the swapped ends, this label has a middle dot that the other lacks, so the match below
  // also shows that label comparison skips it.
  const auto ba = change(ref("B"), ref("A"), "互不·服气");
  EXPECT_TRUE(same_relation_change(ab, ba));
  auto fab = ab;
  fab.direction = RelationDirection::Forward;
  auto fba = ba;
  fba.direction = RelationDirection::Forward;
  EXPECT_FALSE(same_relation_change(fab, fba));
  EXPECT_TRUE(same_relation_change(fab, fab));
  auto other_kind = ab;
  other_kind.kind = RelationKind::Identity;
  EXPECT_FALSE(same_relation_change(ab, other_kind));
}

TEST(NegativeTurn, OnlyForLegacyOrFlaggedInteractionTurns) {
  auto p = payload(change(ref("A"), ref("B"), "反目成仇"));
  EXPECT_FALSE(negative_turn_grade(false, p));
  // No affinity is set yet, so Hostile is not read from that field; once Strained is set below,
  // the stored grade wins.
  EXPECT_EQ(negative_turn_grade(true, p), Affinity::Hostile);
  p.negative_needs_review = true;
  EXPECT_EQ(negative_turn_grade(false, p), Affinity::Hostile);
  p.affinity = Affinity::Strained;
  EXPECT_EQ(negative_turn_grade(false, p), Affinity::Strained);
  // A friendly affinity rules out a negative turn even though the review flag is still set.
  p.affinity = Affinity::Friendly;
  EXPECT_FALSE(negative_turn_grade(false, p));
  // With the affinity cleared, p grades Hostile again, so each copy below is refused for its one
  // altered field: a recalled time, a one-sided direction or an action basis.
  p.affinity.reset();
  auto recalled = p;
  recalled.time_kind = TimeKind::Recalled;
  EXPECT_FALSE(negative_turn_grade(true, recalled));
  auto forward = p;
  forward.change.direction = RelationDirection::Forward;
  EXPECT_FALSE(negative_turn_grade(true, forward));
  auto action = p;
  action.overview = EvidenceBasis::Action;
  EXPECT_FALSE(negative_turn_grade(true, action));
}

TEST(CarryDetails, TimeKindComesOverAndARecalledOneStopsTheRest) {
  Payload stored = payload(change(ref("A"), ref("B"), "盟友"));
  stored.time_kind = TimeKind::Recalled;
  stored.occurred_when = "十年前";
  stored.contact_kind = ContactKind::Meeting;
  stored.affinity = Affinity::Friendly;
  stored.previous_evidence = PreviousEvidence{2, "00000000000000aa", false};
  // The ends are swapped against the stored change. For a mutual change that is still the same
  // change, so details may be carried.
  Payload fresh = payload(change(ref("B"), ref("A"), "盟友"), std::nullopt);
  carry_stored_details(stored, fresh);
  EXPECT_EQ(fresh.time_kind, TimeKind::Recalled);
  EXPECT_EQ(fresh.occurred_when, "十年前");
  EXPECT_FALSE(fresh.contact_kind);
  EXPECT_FALSE(fresh.overview);
  EXPECT_FALSE(fresh.affinity);
  EXPECT_FALSE(fresh.previous_evidence);

  // The same stored details, now current: everything withheld above comes over.
  stored.time_kind = TimeKind::Current;
  fresh = payload(change(ref("A"), ref("B"), "盟友"), std::nullopt);
  carry_stored_details(stored, fresh);
  EXPECT_EQ(fresh.contact_kind, ContactKind::Meeting);
  EXPECT_EQ(fresh.overview, EvidenceBasis::State);
  EXPECT_EQ(fresh.affinity, Affinity::Friendly);
  ASSERT_TRUE(fresh.previous_evidence);
  EXPECT_EQ(fresh.previous_evidence->chapter_id, 2);

  // Doubt on either side carries nothing.
  fresh = payload(change(ref("A"), ref("B"), "盟友"), std::nullopt);
  // Here the doubt sits on the fresh payload. Even time_kind, which came over in the recalled
  // case, stays empty.
  fresh.uncertain_reason = "称呼指向的人物待核对";
  carry_stored_details(stored, fresh);
  EXPECT_FALSE(fresh.time_kind);
}

class Matching : public ::testing::Test {
 protected:
  Payload base = payload(change(ref("A", 1), ref("B", 2), "互不服气"));
  std::string quote = "两人互不服气";
  // Gives nullopt for no match; otherwise a lower number is a closer match. The fresh evidence
  // takes the fixture's quote, so a test varies only payloads, spans and the legacy switch.
  std::optional<int> score(const ObservationRow& stored, std::optional<Utf16Span> stored_span,
                           const Payload& fresh, Utf16Span span, bool legacy = false) {
    return match_stored_observations(stored, stored_span, NewEvidence{fresh, span, quote}, legacy,
                                     false, std::nullopt);
  }
};

TEST_F(Matching, SameChangeScoresByHowWellThePassagesAgree) {
  const auto stored = row(base, quote);
  // Span ends are exclusive: 10-16 and 12-18 share 12 to 16 and score 1, while 10-16 and 16-22
  // merely touch and do not match. Without a stored span there is no match, although the quotes
  // are equal.
  const struct {
    std::optional<Utf16Span> stored_span;
    Utf16Span fresh_span;
    std::optional<int> expected;
  } cases[] = {
      {Utf16Span{10, 16}, {10, 16}, 0},
      {Utf16Span{10, 16}, {12, 18}, 1},
      {Utf16Span{10, 16}, {16, 22}, std::nullopt},
      {std::nullopt, {10, 16}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score(stored, c.stored_span, base, c.fresh_span), c.expected) << c.fresh_span.first;
  }
}

TEST_F(Matching, HypothesesAndRevelationsOnlyMatchTheirOwnKind) {
  const Utf16Span span{0, 6};
  auto guess = base;
  guess.overview = EvidenceBasis::Hypothesis;
  // Change, quote and span are identical; a hypothesis on one side alone is enough to refuse the
  // match, whichever side it is.
  EXPECT_FALSE(score(row(guess, quote), span, base, span));
  EXPECT_FALSE(score(row(base, quote), span, guess, span));
  EXPECT_EQ(score(row(guess, quote), span, guess, span), 0);

  auto staged = base;
  staged.revelation = RelationRevelation{RevelationKind::Staged, "那枚玉佩", std::nullopt};
  auto other = staged;
  // Both revelations are staged, so the reference by itself must keep them apart.
  other.revelation->reference = "那封信";
  EXPECT_FALSE(score(row(staged, quote), span, other, span));
  EXPECT_EQ(score(row(staged, quote), span, staged, span), 0);
}

TEST_F(Matching, LegacyNegativeTurnsNeedAReviewAndTheSameGrade) {
  const Utf16Span span{0, 6};
  auto stored_payload = base;
  stored_payload.affinity = Affinity::Strained;
  auto fresh = base;
  fresh.affinity = Affinity::Strained;
  fresh.time_kind = TimeKind::Current;
  auto stored = row(stored_payload, quote);
  EXPECT_FALSE(score(stored, span, fresh, span, true));  // not reviewed
  stored.review.auto_written = true;
  EXPECT_EQ(score(stored, span, fresh, span, true), 0);
  // Strained against Hostile: the legacy rules refuse this pair, while the ordinary rules below
  // give the very same pair 0.
  fresh.affinity = Affinity::Hostile;
  EXPECT_FALSE(score(stored, span, fresh, span, true));
  // Without legacy the ordinary rules apply.
  EXPECT_EQ(score(stored, span, fresh, span, false), 0);
}

TEST_F(Matching, ARefinedReadingOfTheSamePassageScoresThree) {
  const Utf16Span span{0, 6};
  auto stored = base;
  stored.overview = EvidenceBasis::Action;
  auto fresh = base;
  fresh.overview = EvidenceBasis::Inferred;
  // Basis and direction now both differ from the stored reading. People, label and passage still
  // agree, so it matches, but ranks behind the exact (0) and overlapping (1) passages above.
  fresh.change.direction = RelationDirection::Opposed;
  EXPECT_EQ(score(row(stored, quote), span, fresh, span), 3);
}

}  // namespace
}  // namespace quillstead::relations::evidence_match_test
