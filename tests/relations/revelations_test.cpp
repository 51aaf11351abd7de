/*
 * Checks how a later revelation about an event, for instance that it was staged, overturns the
 * stance an earlier passage gave two people. The fixture fills three chapters and two person
 * cards, a test stores observation rows against them, and evaluate() loads rows, chapters and
 * roster back from the database and returns hits keyed by the overturned row's id. Tests that loop
 * over cases clear the observation table in each round, since a leftover row could match the event
 * and change the result. The last test calls the quote check directly and needs no book.
 */
#include <gtest/gtest.h>

#include "relations/relation_fixture.h"
#include "relations/revelations/evaluate.h"

namespace quillstead::relations {
namespace {

using relation_testing::payload;
using relation_testing::ref;

// Chapter texts and the quotes used in the tests belong together: 渡口大吵 stands in all three
// chapters, so a revelation in c3 can find matching evidence in both c1 and c2.
class RevelationsTest : public relation_testing::RelationFixture {
 public:
  void SetUp() override {
    c1 = chapter("那夜，林照与沈砚在渡口大吵，彼此敌对。林照拂袖而去。", "雨夜");
    c2 = chapter("沈砚冷眼看着林照，想起渡口大吵的那夜。", "茶楼");
    c3 = chapter("原来渡口大吵是沈砚安排的。第1章里的《雨夜》也是戏。", "真相");
    lin = card("林照");
    shen = card("沈砚");
  }

  // members is spliced into the payload as raw JSON, so it is either empty or starts with a comma.
  // The label is fixed at 敌对, which is what the case without an overview relies on.
  std::string evidence(std::string_view members, std::string_view direction = "mutual",
                       std::string_view kind = "interaction") {
    return payload(ref("林照", lin), ref("沈砚", shen), "敌对", members, kind, direction);
  }
  // Builds on evidence(), so a revelation row also carries the label 敌对 and the overview state.
  // ordinal is written without quotes and must be a JSON number or null; reference is not escaped,
  // so it must hold no quote marks.
  std::string revelation(std::string_view kind, std::string_view reference,
                         std::string_view ordinal = "null") {
    return evidence(R"(,"overview":"state","revelation":{"kind":")" + std::string(kind) +
                    R"(","reference":")" + std::string(reference) + R"(","chapterOrdinal":)" +
                    std::string(ordinal) + "}");
  }

  // chapters is filled before by_id takes the addresses of its elements. Changing the vector
  // between that loop and the evaluation would leave the pointers dangling.
  std::unordered_map<std::int64_t, RevelationHit> evaluate() {
    auto rows = load_relation_observations(conn, ObservationKey::Chapter, {c1, c2, c3});
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().debug());
    chapters = std::move(*load_scan_chapters(conn, 1));
    ChaptersById by_id;
    for (const auto& c : chapters) by_id[c.id] = &c;
    auto roster = load_person_roster(conn, false);
    return evaluate_observations(*rows, by_id, **roster);
  }

  // Hits arrive in an unordered map, so the ids are sorted to compare equal to a fixed list.
  std::vector<std::int64_t> overturned() {
    std::vector<std::int64_t> out;
    for (const auto& [id, hit] : evaluate()) out.push_back(id);
    std::ranges::sort(out);
    return out;
  }

  std::vector<ScanChapter> chapters;
  std::int64_t c1 = 0, c2 = 0, c3 = 0, lin = 0, shen = 0;
};

TEST_F(RevelationsTest, AStagedRevelationOverturnsTheOneEarlierStance) {
  const std::int64_t quarrel =
      observe(c1, "林照与沈砚在渡口大吵", evidence(R"(,"overview":"state")"));
  const std::int64_t staged =
      observe(c3, "原来渡口大吵是沈砚安排的", revelation("staged", "渡口大吵"));
  const auto hits = evaluate();
  ASSERT_EQ(hits.size(), 1u);
  const RevelationHit& hit = hits.at(quarrel);
  // The revelation quote opens c3 and is 12 characters long, hence the range 0 to 12. Offsets
  // count characters, not the 36 bytes of its UTF-8 form.
  EXPECT_EQ(hit,
            (RevelationHit{staged, c3, "原来渡口大吵是沈砚安排的", 0, 12, RevelationKind::Staged}));
}

// Each round stores the quarrel in c1, one further row, and the revelation in c3. The quarrel
// quote covers characters 3 to 13 of c1: 在渡口大吵 at 8 to 13 overlaps it and does not block, while
// 彼此敌对。林照拂袖 at 14 to 23 lies outside it and does.
TEST_F(RevelationsTest, OtherMatchingEvidenceBlocksUnlessHarmless) {
  struct Case {
    const char* what;
    std::int64_t RevelationsTest::*chapter;
    const char* quote;
    std::string members;
    std::optional<std::string> decision;
    bool overturns;
  };
  const std::vector<Case> cases = {
      {"a second stance elsewhere", &RevelationsTest::c2, "想起渡口大吵", R"(,"overview":"state")",
       std::nullopt, false},
      {"an ignored stance still blocks", &RevelationsTest::c2, "想起渡口大吵",
       R"(,"overview":"state")", R"({"ignored":true})", false},
      {"a recalled stance never blocks", &RevelationsTest::c2, "想起渡口大吵",
       R"(,"overview":"state","time_kind":"recalled")", std::nullopt, true},
      {"an overlapping action in the same passage", &RevelationsTest::c1, "在渡口大吵",
       R"(,"overview":"action")", std::nullopt, true},
      {"an action elsewhere on the line, matched by its context", &RevelationsTest::c1,
       "彼此敌对。林照拂袖", R"(,"overview":"action")", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM relation_observations");
    const std::int64_t quarrel =
        observe(c1, "林照与沈砚在渡口大吵", evidence(R"(,"overview":"state")"));
    observe(this->*c.chapter, c.quote, evidence(c.members), c.decision);
    observe(c3, "原来渡口大吵是沈砚安排的", revelation("staged", "渡口大吵"));
    EXPECT_EQ(overturned(),
              c.overturns ? std::vector<std::int64_t>{quarrel} : std::vector<std::int64_t>{});
  }
}

// With one stance and one matching revelation, the outcome turns on the stance row itself. An
// uncertain row needs an adopted decision to be overturned, while a row that is ignored, corrected
// without adoption or no longer observed yields no hit.
TEST_F(RevelationsTest, OnlyAcceptableStancesAreChosen) {
  struct Case {
    const char* what;
    std::string members;
    std::optional<std::string> decision;
    bool observed;
    bool overturns;
  };
  const std::vector<Case> cases = {
      {"ignored by the author", R"(,"overview":"state")", R"({"ignored":true})", true, false},
      {"corrected, not adopted", R"(,"overview":"state")",
       R"({"ignored":false,"correction":)" +
           std::string(
               R"({"from":{"name":"林照"},"to":{"name":"沈砚"},"label":"x","kind":"interaction","direction":"mutual"}})"),
       true, false},
      {"uncertain and not adopted", R"(,"overview":"state","uncertain_reason":"存疑")",
       std::nullopt, true, false},
      {"uncertain but adopted", R"(,"overview":"state","uncertain_reason":"存疑")",
       R"({"ignored":false,"adopted":true})", true, true},
      {"no longer observed", R"(,"overview":"state")", std::nullopt, false, false},
      {"a one-sided attitude bears no stance", R"(,"overview":"state")", std::nullopt, true, false},
      {"a hostile label bears a stance without overview", "", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM relation_observations");
    // The opening words of the case's title select the direction, so they are part of the test
    // data and must change together with this check.
    const bool forward = std::string_view(c.what).starts_with("a one-sided");
    const std::int64_t quarrel =
        observe(c1, "林照与沈砚在渡口大吵", evidence(c.members, forward ? "forward" : "mutual"),
                c.decision, c.observed);
    observe(c3, "原来渡口大吵是沈砚安排的", revelation("staged", "渡口大吵"));
    EXPECT_EQ(overturned(),
              c.overturns ? std::vector<std::int64_t>{quarrel} : std::vector<std::int64_t>{});
  }
}

TEST_F(RevelationsTest, VagueAndShortReferences) {
  struct Case {
    const char* what;
    std::string reference;
    std::string revelation_quote;
    bool overturns;
  };
  const std::vector<Case> cases = {
      {"a bare 'that quarrel' is too vague", "那次争吵", "那次争吵", false},
      {"a place makes it concrete", "那次渡口的争吵", "那次渡口的争吵", true},
      {"a short reference without a quoted title", "雨夜", "雨夜", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM relation_observations");
    // Both texts are rewritten so that the quotes in the table occur in them. The block after the
    // loop depends on the versions left here, because its quote from c1 is not in the fixture's
    // own text.
    run("UPDATE chapters SET content = ?1 WHERE id = ?2",
        "那次渡口的争吵，那次争吵，雨夜里林照与沈砚彼此敌对。", c1);
    run("UPDATE chapters SET content = ?1 WHERE id = ?2",
        "原来那次渡口的争吵是假的。那次争吵也是。第1章里的《雨夜》也是戏。", c3);
    // This quote holds all three references, so a case without a hit fails on the form of its
    // reference and not because the event is absent.
    const std::int64_t earlier =
        observe(c1, "那次渡口的争吵，那次争吵，雨夜", evidence(R"(,"overview":"state")"));
    observe(c3, c.revelation_quote, revelation("staged", c.reference));
    EXPECT_EQ(overturned(),
              c.overturns ? std::vector<std::int64_t>{earlier} : std::vector<std::int64_t>{});
  }
  // Written as a quoted title, the short reference names the chapter so titled.
  run("DELETE FROM relation_observations");
  const std::int64_t in_title =
      observe(c1, "雨夜里林照与沈砚彼此敌对", evidence(R"(,"overview":"state")"));
  // The quote now includes the marks 《》 around 雨夜, which the loop's third case lacked; the
  // payload's ordinal is still null.
  observe(c3, "第1章里的《雨夜》也是戏", revelation("staged", "雨夜"));
  EXPECT_EQ(overturned(), std::vector<std::int64_t>{in_title});
}

// Both rows lie in c3, the guess earlier in the text and the clarification after it, tied together
// by 渡口设伏. An inferred overview is enough for the guess to be overturned.
TEST_F(RevelationsTest, AClarifiedRevelationReachesBackInItsOwnChapter) {
  run("UPDATE chapters SET content = ?1 WHERE id = ?2",
      "林照以为沈砚在渡口设伏。后来才知，渡口设伏一事是误会。", c3);
  const std::int64_t guess =
      observe(c3, "林照以为沈砚在渡口设伏", evidence(R"(,"overview":"inferred")"));
  observe(c3, "渡口设伏一事是误会", revelation("clarified", "渡口设伏"));
  const auto hits = evaluate();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.at(guess).kind, RevelationKind::Clarified);
}

TEST_F(RevelationsTest, TheEarlierOfTwoRevelationsIsRecorded) {
  const std::int64_t quarrel =
      observe(c1, "林照与沈砚在渡口大吵", evidence(R"(,"overview":"state")"));
  const std::int64_t first = observe(c2, "想起渡口大吵", revelation("controlled", "渡口大吵"));
  observe(c3, "原来渡口大吵是沈砚安排的", revelation("staged", "渡口大吵"));
  const auto hits = evaluate();
  // A single hit also shows that the c2 row, whose quote names the same quarrel and whose payload
  // has a stance, is not itself overturned by the revelation in c3.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.at(quarrel).id, first);
  EXPECT_EQ(hits.at(quarrel).kind, RevelationKind::Controlled);
}

// The reference is trimmed, must occur in the quote and needs more than one character, so 武 fails
// although the quote contains it. A given ordinal must appear in Arabic digits, with or without
// spaces: 第3章 matches 3, 第三章 does not, and 0 is refused even when the quote says 第0章.
TEST(RevelationSupportTest, TheQuoteMustHoldTheReferenceAndTheNamedChapter) {
  struct Case {
    const char* quote;
    const char* reference;
    std::optional<std::uint64_t> ordinal;
    bool supported;
  };
  const Case cases[] = {
      {"第3章那场比武是假的", "比武", 3, true},
      {"第 3 章那场比武是假的", "比武", 3, true},
      {"第三章那场比武是假的", "比武", 3, false},
      {"第0章那场比武是假的", "比武", 0, false},
      {"那场比武是假的", " 比武 ", std::nullopt, true},
      {"那场比武是假的", "武", std::nullopt, false},
      {"那场比武是假的", "擂台", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quote);
    RelationRevelation r;
    r.kind = RevelationKind::Staged;
    r.reference = c.reference;
    r.chapter_ordinal = c.ordinal;
    EXPECT_EQ(revelation_supported_by_quote(r, c.quote), c.supported);
  }
}

}  // namespace
}  // namespace quillstead::relations
