// The relations a scanned chapter starts from: timelines of usable evidence
// and the author's keyframes, collapsed into runs.
#include "relation_scan/known_relations.h"

#include <gtest/gtest.h>

namespace quillstead::ai::relations {
namespace {

namespace rel = quillstead::relations;
using rel::Affinity;

// Checks what collect_known_relations makes of relation states built in memory. The helpers number
// chapters alike, id 100 plus ordinal, so evidence and keyframes written with an ordinal land on
// the chapters state_of made. state_of gives one pair without changes; a test fills pairs[0] with
// changes and author edits, then compares the whole list returned, so a surplus relation fails it
// as much as a missing one.
rel::RelationState state_of(int chapters) {
  rel::RelationState s;
  for (int c = 1; c <= chapters; ++c) {
    rel::ChapterRef ref;
    ref.id = 100 + c;
    ref.ordinal = c;
    ref.status = rel::ChapterStatus::Ready;
    s.chapters.push_back(ref);
  }
  rel::RelationPairState pair;
  pair.pair.a.name = "林照";
  pair.pair.b.name = "苏白";
  s.pairs.push_back(pair);
  return s;
}

rel::RelationEvidence evidence(std::int64_t id, int chapter, std::optional<std::uint64_t> start,
                               std::optional<Affinity> affinity,
                               rel::EvidenceBasis overview = rel::EvidenceBasis::State) {
  rel::RelationEvidence e;
  e.id = id;
  e.chapter_id = 100 + chapter;
  e.start = start;
  e.affinity = affinity;
  e.overview = overview;
  return e;
}

rel::PairChange change(std::int64_t id, std::string label, std::optional<std::string> key,
                       std::vector<rel::RelationEvidence> items) {
  rel::PairChange c;
  c.id = id;
  c.label = std::move(label);
  c.relation_key = std::move(key);
  c.kind = rel::RelationKind::Interaction;
  c.evidence = std::move(items);
  return c;
}

// Without an affinity the level comes from the label: 亲近 gives Close, 说不清 gives none.
rel::AuthorKeyframe keyframe(int chapter, std::string label, std::optional<Affinity> affinity) {
  rel::AuthorKeyframe k;
  k.chapter_id = 100 + chapter;
  k.label = std::move(label);
  k.affinity = affinity;
  return k;
}

TEST(CollectKnownRelations, RunsOfEvidenceAndKeyframes) {
  struct Case {
    std::string name;
    std::vector<rel::PairChange> changes;
    std::vector<rel::AuthorKeyframe> keyframes;
    std::vector<KnownRelation> expected;
  };
  const auto strained = Affinity::Strained;
  // Each row expects only the latest run, dated by the chapter that opened it. In the second row
  // chapters 3 and 5 form one run, the keyframe at 6 opens another and chapter 8 joins it, hence
  // 冷战 since 6. In the alliance row only the key differs between chapters 2 and 4, yet the date
  // moves to 4. Where two changes meet in chapter 2, start 9 beats start 4 although its change is
  // listed first.
  const std::vector<Case> cases = {
      {"one run of equal evidence starts at its first chapter",
       {change(1, "互不服气", "rivalry",
               {evidence(1, 3, 0, strained), evidence(2, 5, 0, strained),
                evidence(3, 8, 0, strained)})},
       {},
       {{"林照", "苏白", "互不服气", 3, strained}}},
      {"a keyframe opens a run that later evidence of its affinity continues",
       {change(1, "互不服气", "rivalry",
               {evidence(1, 3, 0, strained), evidence(2, 5, 0, strained),
                evidence(3, 8, 0, strained)})},
       {keyframe(6, "冷战", strained)},
       {{"林照", "苏白", "冷战", 6, strained}}},
      {"a keyframe overrides the evidence of its chapter",
       {change(1, "信任", std::nullopt, {evidence(1, 2, 0, Affinity::Friendly)})},
       {keyframe(2, "亲近", std::nullopt)},
       {{"林照", "苏白", "亲近", 2, Affinity::Close}}},
      {"an alliance pin opens a new run though nothing else changed",
       {change(1, "盟友", "cooperation", {evidence(1, 2, 0, Affinity::Friendly)}),
        change(5, "盟友", "alliance", {evidence(5, 4, 0, Affinity::Friendly)})},
       {},
       {{"林照", "苏白", "盟友", 4, Affinity::Friendly}}},
      {"a single action counts for nothing",
       {change(1, "敌对", std::nullopt,
               {evidence(1, 2, 0, Affinity::Hostile, rel::EvidenceBasis::Action)})},
       {},
       {}},
      {"inferred evidence of the model without affinity is passed over",
       {change(1, "奇怪的说法", std::nullopt,
               {evidence(1, 2, 0, std::nullopt, rel::EvidenceBasis::Inferred)})},
       {},
       {}},
      {"the later start in one chapter wins",
       {change(1, "信任", std::nullopt, {evidence(1, 2, 9, Affinity::Friendly)}),
        change(2, "紧张", std::nullopt, {evidence(2, 2, 4, strained)})},
       {},
       {{"林照", "苏白", "信任", 2, Affinity::Friendly}}},
      {"a keyframe with a label outside the table has no level",
       {},
       {keyframe(3, "说不清", std::nullopt)},
       {{"林照", "苏白", "说不清", 3, std::nullopt}}},
  };
  for (const auto& c : cases) {
    // A fresh state keeps one row's changes out of the next; eight chapters cover the highest
    // ordinal in the table.
    auto s = state_of(8);
    s.pairs[0].changes = c.changes;
    s.pairs[0].author_edits = c.keyframes;
    EXPECT_EQ(collect_known_relations(s), c.expected) << c.name;
  }
}

TEST(CollectKnownRelations, EvidenceOfChaptersNotReadyOrReplacedIsLeftOut) {
  auto s = state_of(4);
  s.chapters[1].status = rel::ChapterStatus::Stale;  // chapter 2
  s.chapters[2].ignored = true;                      // chapter 3
  // The same evidence stands in chapters 2, 3 and 4. If either of the first two counted, the run
  // would begin there instead of at 4.
  s.pairs[0].changes = {
      change(1, "信任", std::nullopt,
             {evidence(1, 2, 0, Affinity::Friendly), evidence(2, 3, 0, Affinity::Friendly),
              evidence(3, 4, 0, Affinity::Friendly)})};
  EXPECT_EQ(collect_known_relations(s),
            (std::vector<KnownRelation>{{"林照", "苏白", "信任", 4, Affinity::Friendly}}));
  rel::AuthorKeyframe replacing;
  replacing.label = "旧识";
  replacing.replaces_chapter_id = 104;  // undated, but it sets chapter 4 aside
  // The chapter marks and changes from above stay in place, so chapter 4 held the last usable
  // evidence. With it set aside nothing is left, and the undated 旧识 does not appear as a relation
  // either.
  s.pairs[0].author_edits = {replacing};
  EXPECT_TRUE(collect_known_relations(s).empty());
}

}  // namespace
}  // namespace quillstead::ai::relations
