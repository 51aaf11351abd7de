/*
 * Checks what a relation scan is planned to cover: which chapters are targets and why, which
 * earlier chapter goes along as context, and which person cards are listed. Each test builds
 * chapters, stamps them as scanned or not, and calls plan(), which passes the choice of ids, the
 * demand for an unbroken run and the ids to check for a changed context. Evidence in one chapter
 * may rest on the text of the chapter before it, recorded as a hash, and a hash that no longer
 * fits can make an otherwise finished chapter a target again.
 */
#include "relations/storage/scan_plan.h"

#include <gtest/gtest.h>

#include "relations/scan_book.h"

namespace quillstead::relations {
namespace {

class ScanPlan : public testing::ScanBook {
 protected:
  // Without ids the plan covers the whole main draft; an empty list is a different thing and is
  // refused as an empty choice. Chapters in context are checked for evidence whose basis has
  // changed.
  std::expected<RelationScanPlan, AppError> plan(std::optional<std::vector<std::int64_t>> ids,
                                                 bool contiguous = false,
                                                 std::vector<std::int64_t> context = {}) {
    return plan_relation_scan(conn, ids, contiguous, context);
  }
  // Stamps the chapter with the hash of its text at this moment, so call it after the last edit. A
  // later set_text makes the chapter count as changed.
  void ready(std::int64_t id) {
    stamp(id, scan_stamp_text(chapter_source_hash(
                  one("SELECT content FROM chapters WHERE id = " + std::to_string(id)))));
  }
  static std::vector<std::int64_t> ids_of(const std::vector<PlannedScanChapter>& list) {
    std::vector<std::int64_t> out;
    for (const auto& p : list) out.push_back(p.chapter_id);
    return out;
  }
  // Evidence of `chapter` that rests on `basis` as it was with text `basis_text`.
  std::int64_t resting_evidence(std::int64_t chapter, std::int64_t basis,
                                std::string_view basis_text, std::string_view extra = "",
                                std::optional<std::string_view> decision = std::nullopt) {
    // extra lands inside the previous_evidence object, after source_hash, so it must be empty or
    // begin with a comma. Members that belong beside that object cannot be added this way.
    const std::string payload =
        R"({"change":{"from":{"name":"林照"},"to":{"name":"阿秀"},"label":"同门","kind":"identity","direction":"mutual"},"relation_key":null,"previous_evidence":{"chapter_id":)" +
        std::to_string(basis) + R"(,"source_hash":")" + chapter_source_hash(basis_text) + "\"" +
        std::string(extra) + R"(},"suggest_adoption":true,"uncertain_reason":null})";
    // The quote is stored at offset 0, so the chapter's text has to begin with 两人同门.
    return evidence(chapter, "两人同门", 0, payload, decision);
  }
};

TEST_F(ScanPlan, ChoicesThatAreEmptyOutOfRunOrGoneFailWithTheirTexts) {
  std::vector<std::int64_t> c;
  for (int i = 0; i < 5; ++i) c.push_back(chapter("章" + std::to_string(i), "正文"));
  // Inserts draft 2 with a fixed id, so it can run once per book. Its chapter exists but lies
  // outside the main draft.
  const auto script = [&] {
    testing::exec_ok(conn,
                     "INSERT INTO drafts(id, title, kind, sort) VALUES (2, '剧本', 'script', 1)");
    return chapter("集", "台词", 2);
  };
  const std::int64_t other = script();
  const std::int64_t deleted = chapter("删", "旧");
  testing::exec_ok(
      conn, "UPDATE chapters SET deleted_at = '2024-01-01' WHERE id = " + std::to_string(deleted));

  auto empty = plan(std::vector<std::int64_t>{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), AppError::Kind::Ai);
  EXPECT_EQ(empty.error().data(), "请至少选择一章");

  const struct {
    std::vector<std::int64_t> ids;
    // Whether a choice is contiguous depends on the order given as well as on gaps: 2, 3, 4 is a
    // run, while 3, 2, 4 is not, although both yield the same targets. A single chapter counts as
    // a run.
    bool contiguous;
  } runs[] = {{{c[2], c[3], c[4]}, true},
              {{c[3], c[2], c[4]}, false},
              {{c[2], c[4]}, false},
              {{c[4]}, true}};
  for (const auto& run : runs) {
    auto loose = plan(run.ids);
    ASSERT_TRUE(loose.has_value()) << loose.error().debug();
    EXPECT_EQ(loose->contiguous, run.contiguous);
    auto sorted = run.ids;
    std::ranges::sort(sorted);
    EXPECT_EQ(ids_of(loose->targets), sorted);  // reading order, not the order given
    auto strict = plan(run.ids, true);
    EXPECT_EQ(strict.has_value(), run.contiguous);
    if (!strict) {
      EXPECT_EQ(strict.error().data(), "所选范围的章节有变化，需要重新估算并确认。");
    }
  }
  // A chapter of another draft, a deleted one and an id of 0 fail alike. The text depends on the
  // mode: a loose plan asks for a new choice, a strict one for a new estimate.
  for (const std::int64_t gone : {other, deleted, std::int64_t{0}}) {
    auto loose = plan(std::vector<std::int64_t>{c[0], gone});
    ASSERT_FALSE(loose.has_value());
    EXPECT_EQ(loose.error().data(), "选中的章节已不存在，请重新选择") << gone;
    auto strict = plan(std::vector<std::int64_t>{gone}, true);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().data(), "所选范围的章节有变化，需要重新估算并确认。") << gone;
  }
  auto whole = plan(std::nullopt);
  ASSERT_TRUE(whole.has_value());
  // The five chapters do form a run, but the flag stays false when no ids were given.
  EXPECT_FALSE(whole->contiguous);
  EXPECT_EQ(ids_of(whole->targets), c);
}

TEST_F(ScanPlan, ReasonsAndPriorTextFollowTheChaptersStates) {
  const auto blank = chapter("空", "  ");
  const auto done = chapter("好", "已整理");
  const auto fresh = chapter("新", "未整理");
  const auto changed = chapter("改", "改过");
  const auto old_rule = chapter("老", "旧规");
  const auto ignored = chapter("略", "不看");
  const auto after_done = chapter("续", "新写");
  ready(done);
  stamp(changed, scan_stamp_text(chapter_source_hash("原来")));
  stamp(old_rule, "v3:" + chapter_source_hash("旧规"));
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(ignored) + ", '不看')");
  auto got = plan(std::nullopt);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(ids_of(got->targets),
            (std::vector<std::int64_t>{fresh, changed, old_rule, after_done}));
  const ScanReason reasons[] = {ScanReason::New, ScanReason::Changed, ScanReason::RuleUpdate,
                                ScanReason::New};
  // A target gets the chapter directly before it only if that chapter is a target too. The first
  // has a finished chapter before it and the last an ignored one, so both have none.
  const std::optional<std::int64_t> previous[] = {std::nullopt, fresh, changed, std::nullopt};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got->targets[i].scan_reason, reasons[i]) << i;
    EXPECT_EQ(got->targets[i].previous_chapter, previous[i]) << i;
    EXPECT_FALSE(got->targets[i].context_changed);
  }
  EXPECT_TRUE(got->contexts.empty());
  EXPECT_EQ(got->targets[0].title, "新");
  EXPECT_EQ(got->targets[0].content, "未整理");
  (void)blank;
}

TEST_F(ScanPlan, ABrokenBasisPullsTheUnchangedChapterBeforeInAsContext) {
  const auto seven = chapter("七", "前章今文");
  const auto eight = chapter("八", "两人同门，多年未见。");
  ready(seven);
  ready(eight);
  // The evidence was based on an older text of seven. Both chapters are stamped as ready, so this
  // mismatch is the sole reason to scan eight again.
  resting_evidence(eight, seven, "前章旧文");

  // Id 999 belongs to no chapter and is passed over without an error.
  auto got = plan(std::nullopt, false, {eight, 999});
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  ASSERT_EQ(got->targets.size(), 1u);
  EXPECT_EQ(got->targets[0].chapter_id, eight);
  EXPECT_EQ(got->targets[0].scan_reason, ScanReason::ContextUpdate);
  EXPECT_TRUE(got->targets[0].context_changed);
  EXPECT_EQ(got->targets[0].previous_chapter, seven);
  // Seven is not rescanned itself. It is listed with its current text so that eight can be read
  // against it, and it has no previous chapter of its own.
  ASSERT_EQ(got->contexts.size(), 1u);
  EXPECT_EQ(got->contexts[0].chapter_id, seven);
  EXPECT_EQ(got->contexts[0].scan_reason, ScanReason::Context);
  EXPECT_FALSE(got->contexts[0].previous_chapter);
  EXPECT_EQ(got->contexts[0].content, "前章今文");

  // Not asked about: nothing to do.
  EXPECT_TRUE(plan(std::nullopt)->targets.empty());

  // An ignored chapter before gives no prior text and no context entry.
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(seven) + ", '前章今文')");
  got = plan(std::nullopt, false, {eight});
  ASSERT_EQ(got->targets.size(), 1u);
  EXPECT_FALSE(got->targets[0].previous_chapter);
  EXPECT_TRUE(got->contexts.empty());
}

TEST_F(ScanPlan, OnlyCountingEvidenceWithItsQuoteStillThereMarksAContextChange) {
  const auto seven = chapter("七", "前章今文");
  const auto eight = chapter("八", "两人同门，多年未见。");
  ready(seven);
  ready(eight);
  const char* correction =
      R"({"ignored":false,"correction":{"from":{"name":"林照"},"to":{"name":"阿秀"},"label":"师徒","kind":"identity","direction":"mutual"}})";
  // The cases share the same outdated basis, so the difference comes from the extra member or the
  // decision. The plain row comes last and proves that this basis does trigger a scan when nothing
  // stands against it.
  const struct {
    const char* what;
    std::string extra;
    std::optional<std::string_view> decision;
    bool counts;
  } cases[] = {
      {"rechecked", R"(,"rechecked":true)", std::nullopt, false},
      {"unadopted correction", "", correction, false},
      {"ignored", "", R"({"ignored":true,"correction":null})", false},
      {"plain", "", std::nullopt, true},
  };
  for (const auto& c : cases) {
    testing::exec_ok(conn, "DELETE FROM relation_observations");
    resting_evidence(eight, seven, "前章旧文", c.extra, c.decision);
    auto got = plan(std::nullopt, false, {eight});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->targets.size(), c.counts ? 1u : 0u) << c.what;
  }
  // A negative turn still to be reviewed does not count either.
  testing::exec_ok(conn, "DELETE FROM relation_observations");
  // Written out by hand because negative_needs_review sits beside previous_evidence, where
  // resting_evidence() cannot put it.
  evidence(
      eight, "两人同门", 0,
      R"({"change":{"from":{"name":"林照"},"to":{"name":"阿秀"},"label":"同门","kind":"identity","direction":"mutual"},"relation_key":null,"previous_evidence":{"chapter_id":)" +
          std::to_string(seven) +
          R"(,"source_hash":"0000000000000000"},"negative_needs_review":true,"uncertain_reason":null})");
  EXPECT_TRUE(plan(std::nullopt, false, {eight})->targets.empty());

  // The quote gone from the text: nothing left to rest on anything.
  testing::exec_ok(conn, "DELETE FROM relation_observations");
  resting_evidence(eight, seven, "前章旧文");
  set_text(eight, "另起一段。");
  // Stamped again after the edit; otherwise eight would be a target for its changed text and the
  // check would say nothing about the lost quote.
  ready(eight);
  EXPECT_TRUE(plan(std::nullopt, false, {eight})->targets.empty());
}

TEST_F(ScanPlan, ARuleUpdateTargetKeepsItsReasonAndCarriesTheContextFlag) {
  const auto seven = chapter("七", "前章今文");
  const auto eight = chapter("八", "两人同门，多年未见。");
  ready(seven);
  // The old version with a matching hash makes eight a target even without the evidence below.
  stamp(eight, "v2:" + chapter_source_hash("两人同门，多年未见。"));
  resting_evidence(eight, seven, "前章旧文");
  auto got = plan(std::nullopt, false, {eight});
  ASSERT_EQ(got->targets.size(), 1u);
  EXPECT_EQ(got->targets[0].scan_reason, ScanReason::RuleUpdate);
  EXPECT_TRUE(got->targets[0].context_changed);
  EXPECT_FALSE(got->targets[0].previous_chapter);  // only a context update pulls one in
  EXPECT_TRUE(got->contexts.empty());
}

TEST_F(ScanPlan, CharactersAreThePersonCardsOnlyWhenThereIsATarget) {
  const auto lin = person("林照");
  person("阿秀");
  alias(lin, "阿照");
  alias(lin, "照哥");
  auto place = lore::create_entity(conn, "place", "山门");
  ASSERT_TRUE(place.has_value());
  const auto one_chapter = chapter("一", "林照来了");
  ready(one_chapter);
  // Two person cards exist, but the only chapter is finished, so there is no target and the list
  // stays empty.
  EXPECT_TRUE(plan(std::nullopt)->characters.empty());

  // The stamp still holds the hash of the old text, which turns the chapter into a target and
  // brings the characters in.
  set_text(one_chapter, "林照走了");
  auto got = plan(std::nullopt);
  ASSERT_TRUE(got.has_value());
  // Two entries, because the place card is left out.
  ASSERT_EQ(got->characters.size(), 2u);
  EXPECT_EQ(got->characters[0].name, "林照");
  EXPECT_EQ(got->characters[0].aliases, (std::vector<std::string>{"阿照", "照哥"}));
  EXPECT_EQ(got->characters[1].name, "阿秀");

  // Any edit between estimate and start makes the two plans differ.
  auto again = plan(std::nullopt);
  EXPECT_TRUE(same_planned_chapters(got->targets, again->targets, got->targets.size()));
  EXPECT_TRUE(same_scan_characters(got->characters, again->characters, 2));
  set_text(one_chapter, "林照又走了");
  // The names stay the same here; one added alias is enough to make the character lists differ.
  alias(lin, "小照");
  again = plan(std::nullopt);
  EXPECT_FALSE(same_planned_chapters(got->targets, again->targets, 1));
  EXPECT_FALSE(same_scan_characters(got->characters, again->characters, 2));
}

}  // namespace
}  // namespace quillstead::relations
