/*
 * Checks how the author's keyframes and the links between cards are replayed into the state of a
 * relation that a piece of evidence is compared with, and when the difference counts as a
 * conflict. The fixture sets up twelve chapters, two cards and the reading order; a test then
 * writes edits or links, stores an observation and loads it back as a row. That row goes either
 * through the replay, which shows the current and proposed values, or through the merge, which
 * gives a conflict or nothing. Both read the database again on each call, so a test can change a
 * link between two calls and see the effect.
 */
#include "relations/baseline.h"

#include <gtest/gtest.h>

#include "relations/relation_fixture.h"

namespace quillstead::relations {
namespace {

using relation_testing::actors;
using relation_testing::payload;
using relation_testing::ref;

class BaselineTest : public relation_testing::RelationFixture {
 public:
  void SetUp() override {
    // Each chapter contains the words that the evidence helper quotes, so evidence can be placed
    // in whichever chapter a test needs.
    for (int i = 1; i <= 12; ++i) ch[i] = chapter("第" + std::to_string(i) + "章：林照与沈砚。");
    lin = card("林照");
    shen = card("沈砚");
    // The chapters were added in reading order.
    for (int i = 1; i <= 12; ++i) ordinals[ch[i]] = i;
  }

  // Takes chapter numbers and stores row ids. Without a chapter the keyframe is undated and stands
  // at the start of the story. The returned row id is what tests compare with the edit_id of a
  // baseline.
  std::int64_t edit(const std::string& actor_json, std::optional<int> at, std::string_view label,
                    std::optional<std::string> affinity = std::nullopt,
                    std::optional<int> replaces = std::nullopt,
                    std::optional<std::string> wordings = std::nullopt) {
    run("INSERT INTO relation_edits (actors, chapter_id, label, affinity, replaces_chapter_id, "
        "wordings) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        actor_json, at ? std::optional(ch[*at]) : std::nullopt, label, affinity,
        replaces ? std::optional(ch[*replaces]) : std::nullopt, wordings);
    return conn.last_insert_rowid();
  }
  // A missing from or until chapter is stored as null and leaves that end open. The label is the
  // owner's side of the relation, so it shows up under the "from" wording only when the owner is
  // also the first person of the evidence.
  std::int64_t link(std::int64_t owner, std::int64_t target, std::string_view label,
                    std::optional<int> from, std::optional<int> until = std::nullopt,
                    std::optional<std::string> affinity = std::nullopt) {
    run("INSERT INTO entity_links (entity_id, field, target_id, label, sort, from_chapter, "
        "until_chapter, affinity) VALUES (?1, '关系', ?2, ?3, 0, ?4, ?5, ?6)",
        owner, target, label, from ? std::optional(ch[*from]) : std::nullopt,
        until ? std::optional(ch[*until]) : std::nullopt, affinity);
    return conn.last_insert_rowid();
  }

  // Keeps the payload from carrying the key twice when a test passes its own overview. The result
  // starts with a comma because it is spliced into an object that already has members.
  static std::string overview_unless_given(std::string_view members) {
    return members.find("\"overview\"") == std::string_view::npos ? R"(,"overview":"state")" : "";
  }

  // Stores an observation and reads it back, so tests work on a row as the loader builds it. Extra
  // members must begin with a comma. Adoption is suggested by default, since the merge checks only
  // evidence that is offered for adoption. If loading fails, the test is marked as failed and an
  // empty row is returned.
  ObservationRow evidence(int at, const std::string& from, const std::string& to,
                          std::string_view label, std::string_view members = "",
                          std::optional<std::string> decision = std::nullopt) {
    const std::int64_t id =
        observe(ch[at], "林照与沈砚",
                payload(from, to, label,
                        overview_unless_given(members) + R"(,"suggest_adoption":true)" +
                            std::string(members)),
                decision);
    auto rows = load_relation_observations(conn, ObservationKey::Id, {id});
    EXPECT_TRUE(rows.has_value() && rows->size() == 1) << (rows ? "" : rows.error().debug());
    return rows && rows->size() == 1 ? rows->front() : ObservationRow{};
  }
  ObservationRow cards_evidence(int at, std::string_view label = "仇人",
                                std::string_view members = "",
                                std::optional<std::string> decision = std::nullopt) {
    return evidence(at, ref("林照", lin), ref("沈砚", shen), label, members, decision);
  }

  // The result is nested: an error, no baseline, or a baseline. The first two fail the test, and
  // an empty baseline is returned so that the caller can go on.
  RelationBaseline baseline(const ObservationRow& row) {
    auto roster = load_person_roster(conn, false);
    auto b = replay_relation_edits(conn, **roster, row, ordinals);
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().debug());
    EXPECT_TRUE(b && b->has_value());
    return b && *b ? **b : RelationBaseline{};
  }
  // Having no conflict is a normal outcome here, so only an error fails the test.
  std::optional<RelationConflict> merged(const ObservationRow& row) {
    auto roster = load_person_roster(conn, false);
    auto c = merge_author_edits(conn, **roster, row, ordinals);
    EXPECT_TRUE(c.has_value());
    return c ? *c : std::nullopt;
  }

  // Thirteen slots let the chapter number serve as the index; slot 0 is not used.
  std::int64_t ch[13] = {};
  std::int64_t lin = 0, shen = 0;
  ChapterOrdinals ordinals;
};

TEST_F(BaselineTest, KeyframesOfNamedPeopleHoldByChapterAndReplacement) {
  const std::string pair = actors("阿甲", 0, "阿乙", 0);
  const std::int64_t at4 = edit(pair, 4, "朋友", "friendly");
  const std::int64_t at9 = edit(pair, 9, "仇人", "hostile", 5);
  struct Case {
    int evidence_at;
    const char* current;
    // Set only if a keyframe already applies to the evidence's own chapter, by standing there or
    // by replacing it. With evidence at 6 the keyframe of chapter 4 supplies the value, but the id
    // is empty and the chapter is 6, where a new keyframe would go.
    std::optional<std::int64_t> edit_id;
    std::optional<int> at_chapter, replaces;
  };
  const Case cases[] = {
      {5, "仇人", at9, 9, 5},  // replacing, although chapter 9 comes later
      {6, "朋友", std::nullopt, 6, std::nullopt},
      {4, "朋友", at4, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.evidence_at);
    const auto b = baseline(evidence(c.evidence_at, ref("阿甲"), ref("阿乙"), "师徒"));
    EXPECT_EQ(b.conflict.current.wordings.from.label, c.current);
    EXPECT_EQ(b.edit_id, c.edit_id);
    EXPECT_EQ(b.at_chapter, c.at_chapter ? std::optional(ch[*c.at_chapter]) : std::nullopt);
    EXPECT_EQ(b.replaces_chapter, c.replaces ? std::optional(ch[*c.replaces]) : std::nullopt);
    EXPECT_TRUE(b.links.empty());
  }
}

TEST_F(BaselineTest, TheLaterOfTwoKeyframesAtOneChapterWinsWhole) {
  const std::string pair = actors("阿甲", 0, "阿乙", 0);
  edit(pair, 2, "朋友", "friendly");
  // Same chapter as the edit before it, so the order of insertion decides. This one has no
  // affinity, and the "friendly" of the earlier one must not show through.
  edit(pair, 2, "知己");
  const auto b = baseline(evidence(3, ref("阿甲"), ref("阿乙"), "师徒"));
  EXPECT_EQ(b.conflict.current.wordings.from.label, "知己");
  EXPECT_FALSE(b.conflict.current.affinity);
  EXPECT_EQ(b.at_chapter, ch[3]);
}

TEST_F(BaselineTest, RecalledEvidenceComparesWithTheStart) {
  const std::string pair = actors("阿甲", 0, "阿乙", 0);
  const std::int64_t undated = edit(pair, std::nullopt, "旧识");
  edit(pair, 2, "朋友");
  // Chapter 12 lies well after the keyframe at 2, which would hold for ordinary evidence. Recalled
  // evidence looks past it to the undated one, and that leaves the chapter of the baseline empty.
  const auto b =
      baseline(evidence(12, ref("阿甲"), ref("阿乙"), "师徒", R"(,"time_kind":"recalled")"));
  EXPECT_EQ(b.conflict.current.wordings.from.label, "旧识");
  EXPECT_FALSE(b.at_chapter);
  EXPECT_EQ(b.edit_id, undated);
}

TEST_F(BaselineTest, KeyframeWordingsAreTurnedToTheEvidence) {
  // The keyframe names 阿乙 first and the evidence names 阿甲 first, so the sides are swapped: " 徒弟 "
  // moves to the "to" side and is trimmed. The placeholder for an unwritten relation becomes an
  // empty wording, and its basis is dropped with it.
  edit(
      actors("阿乙", 0, "阿甲", 0), 1, "", std::nullopt, std::nullopt,
      R"({"from":{"label":" 徒弟 ","basis":"stated"},"to":{"label":"（未写关系）","basis":"inferred"}})");
  const auto b = baseline(evidence(2, ref("阿甲"), ref("阿乙"), "师父"));
  EXPECT_EQ(b.conflict.current.wordings.from, (RelationWording{}));
  EXPECT_EQ(b.conflict.current.wordings.to, (RelationWording{"徒弟", RelationBasis::Stated}));
  // An empty current side never conflicts.
  EXPECT_FALSE(baseline_conflict(b, evidence(2, ref("阿甲"), ref("阿乙"), "师父")));
}

TEST_F(BaselineTest, AKeyframeWhoseCardIsGoneIsPassedOver) {
  edit(actors("林照", lin, "阿甲", 0), 2, "朋友");
  // Card 999 does not exist. As the later keyframe this one would otherwise win at chapter 4.
  edit(actors("林照", 999, "阿甲", 0), 3, "仇人");
  const auto b = baseline(evidence(4, ref("林照", lin), ref("阿甲"), "师徒"));
  EXPECT_EQ(b.conflict.current.wordings.from.label, "朋友");
}

TEST_F(BaselineTest, CardLinksHoldUntilTheirUntilChapter) {
  // The until chapter is inclusive: evidence at 6 still sees this link, evidence at 7 does not.
  // The second link is owned by the other card and so fills the "to" side.
  link(lin, shen, "师父", 3, 6, "close");
  link(shen, lin, "徒弟", 3);
  const auto held = baseline(cards_evidence(6));
  EXPECT_EQ(held.links.size(), 2u);
  EXPECT_EQ(held.conflict.current.wordings.from.label, "师父");
  EXPECT_EQ(held.conflict.current.wordings.to.label, "徒弟");
  EXPECT_EQ(held.conflict.current.affinity, Affinity::Close);
  EXPECT_EQ(held.at_chapter, ch[6]);  // a new keyframe would stand at the evidence

  // At chapter 7 only the link without an end still holds.
  const auto later = baseline(cards_evidence(7));
  ASSERT_EQ(later.links.size(), 1u);
  EXPECT_EQ(later.conflict.current.wordings.from.label, "");
  EXPECT_EQ(later.conflict.current.wordings.to.label, "徒弟");

  // The from chapter is inclusive too: both links start at 3, and at 2 there are none.
  const auto at_link = baseline(cards_evidence(3));
  EXPECT_EQ(at_link.at_chapter, ch[3]);
  EXPECT_FALSE(baseline(cards_evidence(2)).links.size());
}

TEST_F(BaselineTest, ProposedValuesAndConflicts) {
  // Without a from or until chapter the link holds for evidence in any chapter.
  link(lin, shen, "师父", std::nullopt, std::nullopt, "close");
  struct Case {
    const char* what;
    std::string label;
    std::string members;
    bool conflict;
  };
  std::string long_label;
  for (int i = 0; i < 60; ++i) long_label += "敌";
  // The link says "师父" and "close". Evidence that states no affinity does not contradict "close",
  // and an unwritten label contradicts nothing; a differing label or a differing stated affinity
  // is enough on its own.
  const std::vector<Case> cases = {
      {"another label", "仇人", "", true},
      {"the same label", "师父", "", false},
      {"an unwritten label", "（未写关系）", "", false},
      {"the same label, another affinity", "师父", R"(,"affinity":"hostile")", true},
      {"a label of 60 characters", long_label, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto row = cards_evidence(5, c.label, c.members);
    const auto b = baseline(row);
    EXPECT_EQ(baseline_conflict(b, row).has_value(), c.conflict);
    // The merge has to reach the same verdict as the direct comparison.
    EXPECT_EQ(merged(row).has_value(), c.conflict);
  }
  const auto b =
      baseline(cards_evidence(5, long_label, R"(,"overview":"inferred","affinity":"hostile")"));
  // The 60 characters are cut to 48, counted in characters and not in bytes.
  EXPECT_EQ(text::char_count(b.conflict.proposed.wordings.from.label), 48u);
  // The overview given by the test takes the place of the default "state" and sets the basis of
  // both the label and the affinity.
  EXPECT_EQ(b.conflict.proposed.wordings.from.basis, RelationBasis::Inferred);
  EXPECT_EQ(b.conflict.affinity_basis, RelationBasis::Inferred);
  EXPECT_EQ(b.conflict.actors[0].entity_id, lin);
  EXPECT_EQ(b.conflict.actors[1].name, "沈砚");
}

TEST_F(BaselineTest, AKeptConflictQuietsOnlyThatConflict) {
  const std::int64_t teacher = link(lin, shen, "师父", std::nullopt);
  const auto row = cards_evidence(5, "仇人");
  const auto conflict = merged(row);
  ASSERT_TRUE(conflict);

  // The review keeps exactly this conflict.
  std::string kept =
      R"({"ignored":false,"correction":null,"kept_conflict":{"actors":[)" + ref("林照", lin) + "," +
      ref("沈砚", shen) +
      R"(],"current":{"affinity":null,"wordings":{"from":{"label":"师父"},"to":{"label":""}}},)"
      R"("proposed":{"affinity":null,"wordings":{"from":{"label":"仇人","basis":"stated"},"to":{"label":""}}},"affinityBasis":null}})";
  // The same evidence again, now with a decision that holds both the current and the proposed side
  // of the conflict, which is what the merge compares.
  const auto quiet = cards_evidence(5, "仇人", "", kept);
  EXPECT_FALSE(merged(quiet));
  // Only the current label changes. The kept conflict no longer matches the new one, so the same
  // row is reported again.
  run("UPDATE entity_links SET label = '师尊' WHERE id = ?1", teacher);
  EXPECT_TRUE(merged(quiet));
}

TEST_F(BaselineTest, OnlyEvidenceOfferedForAdoptionIsChecked) {
  link(lin, shen, "师父", std::nullopt);
  struct Case {
    const char* what;
    std::string members;
    std::optional<std::string> decision;
  };
  // Without its decision or extra member, each row would conflict, "仇人" against "师父". The first
  // two are settled by the decision, the rest are held back by the payload itself.
  const std::vector<Case> cases = {
      {"adopted", "", R"({"ignored":false,"adopted":true})"},
      {"ignored", "", R"({"ignored":true})"},
      {"a revelation",
       R"(,"revelation":{"kind":"staged","reference":"林照与沈砚","chapterOrdinal":null})",
       std::nullopt},
      {"uncertain", R"(,"uncertain_reason":"存疑")", std::nullopt},
      {"negative, to be reviewed", R"(,"negative_needs_review":true)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(merged(cards_evidence(5, "仇人", c.members, c.decision)));
  }
  // A correction is checked even when the evidence is uncertain.
  const std::string corrected = R"({"ignored":false,"correction":{"from":)" + ref("林照", lin) +
                                R"(,"to":)" + ref("沈砚", shen) +
                                R"(,"label":"死敌","kind":"interaction","direction":"mutual"}})";
  const auto conflict =
      merged(cards_evidence(5, "仇人", R"(,"uncertain_reason":"存疑")", corrected));
  ASSERT_TRUE(conflict);
  // The proposal comes from the correction and not from the observed "仇人". Its basis is empty
  // because the correction gives none.
  EXPECT_EQ(conflict->proposed.wordings.from, (RelationWording{"死敌", std::nullopt}));
}

}  // namespace
}  // namespace quillstead::relations
