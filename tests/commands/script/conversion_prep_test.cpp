/*
 * Builds a small book in a database, asks prepare_conversion for the jobs of a target, and checks
 * either the jobs or the text of the refusal. Targets come in three forms: a range of novel
 * chapters with or without an approved proposal, an outline to write out, and a single scene to
 * redo. Tests change the book through `conn` between calls and expect the next call to judge the
 * text as it then stands. The last test needs no book: it compares the paragraph splitter with a
 * slow decoder on valid and broken UTF-8.
 */
#include "commands/script/conversion_prep.h"

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/outline_scene.h"
#include "support/script_text.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/drafts.h"

namespace quillstead::commands {
namespace conversion_prep_test {
namespace {

using screenplay::Grouping;

// A novel of three written chapters and an empty fourth, and an inline
// screenplay draft 2 to convert them into.
class ConversionPrep : public testing::FixtureBook {
 protected:
  void SetUp() override {
    auto script = work::insert_script_draft_row(conn, "剧", 1);
    ASSERT_TRUE(script) << script.error().debug();
    draft = *script;
    // The fixture book already holds this chapter, so it just gets its text. The others are added
    // after it in reading order, which the "through chapter" ranges depend on.
    first = db::query_int64(conn, "SELECT id FROM live_chapters WHERE draft_id = 1")->value_or(0);
    set_text(first, kFirst);
    second = add_chapter(1, "第二章", kSecond);
    third = add_chapter(1, "第三章", "三章独段");
    // White space alone counts as an empty chapter, so this one cannot end a range.
    blocked = add_chapter(1, "第四章", " \n ");
    // Opened once and kept for the whole test: chapters edited later through `conn` must still
    // show up in the next prepare.
    auto ro = work::open_work_readonly(path);
    ASSERT_TRUE(ro) << ro.error().debug();
    novel = std::move(*ro);
  }

  static constexpr const char* kFirst = "甲走进山门。\n\n乙 在 等他。\n丙到了";
  static constexpr const char* kSecond = "夜里起风。\n灯灭了";

  // The stored word count is the byte length here, not a count of characters; the `characters`
  // expected of a job come from the text itself.
  void set_text(std::int64_t id, const std::string& text) {
    auto st = conn.prepare("UPDATE chapters SET content = ?2, word_count = ?3 WHERE id = ?1");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, text).bind(3, static_cast<std::int64_t>(text.size()));
    ASSERT_TRUE(st->run());
  }
  std::int64_t add_chapter(std::int64_t in_draft, const std::string& title,
                           const std::string& text) {
    // The sort value is one above that of the chapters of all drafts together, so a new row comes
    // last in its own draft too. The volume is looked up in the same draft the chapter goes into.
    auto st = conn.prepare(
        "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) VALUES "
        "((SELECT id FROM volumes WHERE draft_id = ?1 LIMIT 1), ?2, "
        "(SELECT coalesce(max(sort), 0) + 1 FROM chapters), ?3, ?4, ?1)");
    // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(st);
    st->bind(1, in_draft).bind(2, title).bind(3, text).bind(4, in_draft == 1 ? 0 : 1);
    EXPECT_TRUE(st->run());
    return conn.last_insert_rowid();
  }
  // An episode of the screenplay draft made from `source`, over the whole
  // chapter or, with a range, the characters [start, end) of `snapshot`.
  std::int64_t add_episode(std::int64_t source, std::optional<std::pair<int, int>> range = {},
                           const std::string& snapshot = "") {
    const auto id = add_chapter(draft, "第一集", "场一");
    testing::exec_ok(
        conn,
        "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id) VALUES (" +
            std::to_string(id) + ", 1, " + std::to_string(source) + ")");
    // Without a range no adaptation row is written, and the link in script_sources alone marks the
    // whole chapter as converted.
    if (range) {
      auto st = conn.prepare(
          "INSERT INTO script_adaptations (chapter_id, source_start_offset, source_end_offset, "
          "source_snapshot) VALUES (?1, ?2, ?3, ?4)");
      EXPECT_TRUE(st);
      st->bind(1, id).bind(2, range->first).bind(3, range->second).bind(4, snapshot);
      EXPECT_TRUE(st->run());
    }
    return id;
  }

  // The end chapter is part of the range. `for_draft` lets the request name a different draft from
  // the one prepare is called with.
  screenplay::Target request(std::int64_t through, Grouping grouping = Grouping::Story,
                             std::optional<std::int64_t> for_draft = {}) {
    screenplay::ConversionRequest r;
    r.draft_id = for_draft.value_or(draft);
    r.through_chapter_id = through;
    r.grouping = grouping;
    return screenplay::ConversionTarget{r};
  }
  std::expected<PreparedConversion, AppError> prepare(const screenplay::Target& target,
                                                      std::optional<std::int64_t> as = {}) {
    // `as` is the draft the caller works in; left out, it is the fixture's screenplay draft, which
    // requests also name by default.
    return prepare_conversion(conn, novel, as.value_or(draft), target);
  }
  // Success yields the word "prepared", so a test can compare one string whether the target was
  // accepted or refused.
  std::string refusal(const screenplay::Target& target, std::optional<std::int64_t> as = {}) {
    auto p = prepare(target, as);
    return p ? "prepared" : p.error().text();
  }

  std::int64_t draft = 0, first = 0, second = 0, third = 0, blocked = 0;
  db::Connection novel;
};

std::vector<std::string> texts(const ConversionJob& job) {
  std::vector<std::string> out;
  for (const auto& p : job.paragraphs) out.emplace_back(paragraph_text(job.source.text, p));
  return out;
}

TEST_F(ConversionPrep, RefusesWhatDoesNotFitTheBook) {
  const auto changed = AppError::book_changed().text();
  // The third case asks for draft 1 while working in the screenplay draft: the two must agree, or
  // the book counts as changed. A blank end chapter and an unknown one get the same answer, since
  // neither can be offered.
  const struct {
    const char* what;
    screenplay::Target target;
    std::optional<std::int64_t> as;
    std::string text;
  } cases[] = {
      {"the novel draft", request(first, Grouping::Story, 1), 1, "请选择一份剧本稿"},
      {"a draft that is not there", request(first, Grouping::Story, 99), 99,
       "找不到这份稿，它可能已被删除"},
      {"another draft's request", request(first, Grouping::Story, 1), std::nullopt, changed},
      {"an empty chapter", request(blocked), std::nullopt,
       "转换范围已变化，请重新选择结束章并预估"},
      {"not a novel chapter", request(424242), std::nullopt,
       "转换范围已变化，请重新选择结束章并预估"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.target, c.as), c.text) << c.what;
}

TEST_F(ConversionPrep, GroupsChaptersByTheGrouping) {
  // The range ends at the second chapter, so the third gives no job even though it is written and
  // not converted.
  auto story = prepare(request(second));
  ASSERT_TRUE(story) << story.error().debug();
  ASSERT_EQ(story->jobs.size(), 2u);
  EXPECT_FALSE(story->resume);  // nothing converted yet
  const auto& one = story->jobs[0];
  EXPECT_EQ(one.kind, JobKind::OutlineFirst);
  // Every line is a paragraph, the blank one too: the model numbers them so.
  EXPECT_EQ(texts(one), (std::vector<std::string>{"甲走进山门。", "", "乙 在 等他。", "丙到了"}));
  EXPECT_EQ(one.characters, 6u + 5 + 3);  // white space does not count
  EXPECT_EQ(one.source_chapter_ids, (std::vector<std::int64_t>{first}));
  EXPECT_EQ(one.source.text, kFirst);
  EXPECT_EQ(story->jobs[1].characters, 5u + 3);

  auto merged = prepare(request(third, Grouping::Merge));
  ASSERT_TRUE(merged) << merged.error().debug();
  ASSERT_EQ(merged->jobs.size(), 1u);
  const auto& all = merged->jobs[0];
  EXPECT_EQ(all.source_chapter_ids, (std::vector<std::int64_t>{first, second, third}));
  EXPECT_EQ(all.characters, 14u + 8 + 4);
  // A job over several chapters is filed under its first one, and its signature names the same
  // chapter.
  EXPECT_EQ(all.source.chapter_id, first);
  EXPECT_NE(all.source.text.find("【第二章】"), std::string::npos);
  // The paragraphs point into the joined text.
  // Chapter headings of the joined text are not paragraphs.
  EXPECT_EQ(texts(all), (std::vector<std::string>{"甲走进山门。", "", "乙 在 等他。", "丙到了",
                                                  "夜里起风。", "灯灭了", "三章独段"}));
  // Paragraph 4 is the first of the second chapter, after the four lines of the first. It is
  // looked up by its text because the heading put before it shifts the offsets.
  const auto second_start = all.source.text.find("夜里起风");
  EXPECT_EQ(all.paragraphs[4].byte_start, second_start);
  // `start` counts characters and `byte_start` bytes; the two differ here since a Chinese
  // character takes three bytes in UTF-8.
  EXPECT_EQ(all.paragraphs[4].start,
            text::char_count(std::string_view(all.source.text).substr(0, second_start)));
  const auto signatures = source_signatures(merged->jobs);
  ASSERT_EQ(signatures.size(), 1u);
  EXPECT_EQ(signatures[0].text_hash, text::text_fingerprint(all.source.text));
  EXPECT_EQ(signatures[0].source_chapter, first);
  // The job writes new episodes, so there is no existing episode whose state would have to be
  // hashed.
  EXPECT_FALSE(signatures[0].episode_hash);
}

TEST_F(ConversionPrep, SignaturesHashTheSourceTextWithItsVersion) {
  // Fixed values pin the fingerprint itself. The other tests compare it with text_fingerprint, so
  // a change inside that function would pass them unnoticed.
  const struct {
    const char* text;
    const char* hash;
  } cases[] = {{"abc", "5d6e54b7833838b5"}, {"", "07ee9607b4b1baeb"}};
  for (const auto& c : cases) {
    ConversionJob job;
    job.source.text = c.text;
    EXPECT_EQ(source_signatures({job}).at(0).text_hash, c.hash) << c.text;
  }
  set_text(first, "甲走进山门。");
  auto before = prepare(request(first));
  set_text(first, "乙走进山门。");  // the same UTF-8 length
  auto after = prepare(request(first));
  ASSERT_TRUE(before && after);
  // Length and stored word count are equal for both texts, so the difference can come from the
  // hashed text alone.
  EXPECT_NE(source_signatures(before->jobs), source_signatures(after->jobs));
}

TEST_F(ConversionPrep, ConvertedChaptersAreNoLongerOffered) {
  add_episode(first);
  EXPECT_EQ(refusal(request(first)), "转换范围已变化，请重新选择结束章并预估");
  auto rest = prepare(request(third));
  ASSERT_TRUE(rest) << rest.error().debug();
  ASSERT_EQ(rest->jobs.size(), 2u);
  EXPECT_EQ(rest->jobs[0].source_chapter_ids, (std::vector<std::int64_t>{second}));
  // After a wholly converted chapter the resume point names that chapter with offset 0. After a
  // partly converted one it is the other way round: chapter 0 and the offset reached, as in {0, 7}
  // below.
  EXPECT_EQ(rest->resume, (ResumeRange{first, 0}));
  // A later chapter converted hides the ones before it too.
  add_episode(third);
  EXPECT_EQ(refusal(request(second)), "转换范围已变化，请重新选择结束章并预估");
}

TEST_F(ConversionPrep, APartlyConvertedChapterContinuesAfterItsCoveredParagraphs) {
  // "甲走进山门。\n\n" is 8 characters: the first paragraph and the blank line.
  add_episode(first, std::pair{0, 7}, kFirst);
  auto rest = prepare(request(second));
  ASSERT_TRUE(rest) << rest.error().debug();
  ASSERT_EQ(rest->jobs.size(), 2u);
  EXPECT_EQ(texts(rest->jobs[0]), (std::vector<std::string>{"乙 在 等他。", "丙到了"}));
  EXPECT_EQ(rest->jobs[0].characters, 5u + 3);
  EXPECT_EQ(rest->resume, (ResumeRange{0, 7}));
  // The rest of a chapter may be converted alone or by story, but is not merged with the chapters
  // after it.
  EXPECT_EQ(refusal(request(second, Grouping::Merge)),
            "本章还有未转换的段落。可先只选这一章，或选择按剧情分集。");
  // Only a range stored against the chapter's current text counts.
  set_text(first, std::string(kFirst) + "。");
  auto moved = prepare(request(first));
  ASSERT_TRUE(moved);
  // The stored snapshot no longer equals the chapter, so the range 0 to 7 is ignored and all four
  // lines are offered again.
  EXPECT_EQ(moved->jobs[0].paragraphs.size(), 4u);
}

TEST_F(ConversionPrep, CoveringIntoTheLastLineConvertsTheChapter) {
  // Two ranges together cover the chapter, and the furthest end decides: the gap at character 4
  // does not matter. An end of 15 stops at the line break before the last line, so that line is
  // still to do; 16 reaches it and the chapter counts as converted.
  const struct {
    int end;
    bool converted;
  } cases[] = {{14, false}, {15, false}, {16, true}, {19, true}};  // the last line starts at 16
  for (const auto& c : cases) {
    // Each case needs a draft without the episodes of the case before, whose ranges would count
    // along with its own.
    testing::exec_ok(conn, "DELETE FROM chapters WHERE draft_id = " + std::to_string(draft));
    add_episode(first, std::pair{0, 4}, kFirst);
    add_episode(first, std::pair{5, c.end}, kFirst);
    EXPECT_EQ(refusal(request(first)) != "prepared", c.converted) << c.end;
  }
}

using testing::outline_scene;

// Both points are inclusive and number paragraphs within their chapter, while the one scene
// numbers them from 0 within the episode: {first, 2} to {first, 3} holds 2 paragraphs, scene 0 to
// 1. `paragraphs` must be at least 1, as 0 − 1 would wrap round.
script::EpisodePlan episode(script::Point from, script::Point to, std::uint64_t paragraphs) {
  script::EpisodePlan e;
  e.from = from;
  e.to = to;
  e.event = "事";
  e.hook = "钩";
  e.hook_kind = "悬念";
  e.scenes = {outline_scene(0, paragraphs - 1)};
  return e;
}

TEST_F(ConversionPrep, AProposalBecomesOneJobPerPlannedEpisode) {
  screenplay::Proposal proposal;
  proposal.plan.logline = "一句";
  proposal.plan.skeleton = "主线";
  proposal.plan.complete = true;
  proposal.plan.episodes = {episode({first, 0}, {first, 1}, 2), episode({first, 2}, {first, 3}, 2),
                            episode({second, 0}, {second, 1}, 2)};
  // The fingerprints and line counts tie the proposal to the text it was made from: 4 lines in the
  // first chapter, blank one included, and 2 in the second.
  proposal.chapters = {{first, "第一章", text::text_fingerprint(kFirst), 4, 0},
                       {second, "第二章", text::text_fingerprint(kSecond), 2, 0}};
  auto target = request(second);
  // The target gets its own copy of the proposal, so the later change to the plan goes through the
  // target and leaves `proposal` as it was.
  std::get<screenplay::ConversionTarget>(target).input.proposal = proposal;
  auto planned = prepare(target);
  ASSERT_TRUE(planned) << planned.error().debug();
  ASSERT_EQ(planned->jobs.size(), 3u);
  const auto& part = planned->jobs[0];
  EXPECT_EQ(part.kind, JobKind::ChapterPart);
  // The first line and the blank one after it.
  EXPECT_EQ(part.part_range, (std::pair<std::uint64_t, std::uint64_t>{0, 7}));
  EXPECT_FALSE(part.ends_chapter);
  EXPECT_EQ(part.characters, 6u);
  EXPECT_EQ(planned->jobs[1].characters, 5u + 3);
  EXPECT_EQ(planned->jobs[1].kind, JobKind::ChapterPart);
  // Paragraph 3 is the last of the chapter, so this part ends it; the plan still has the second
  // chapter to write.
  EXPECT_TRUE(planned->jobs[1].ends_chapter);
  EXPECT_FALSE(planned->jobs[1].completes_plan);
  const auto& whole = planned->jobs[2];
  // The episode runs from paragraph 0 to 1, all of the second chapter, so it is no longer a
  // chapter part.
  EXPECT_EQ(whole.kind, JobKind::WholeChapters);
  EXPECT_EQ(whole.planned_episode, proposal.plan.episodes[2]);
  // The third chapter is still to convert: the plan is not completed here.
  EXPECT_FALSE(whole.completes_plan);
  // Every signature of a chapter part hashes the whole chapter.
  EXPECT_EQ(source_signatures(planned->jobs)[0].text_hash, text::text_fingerprint(kFirst));

  // A chapter edited since the architecture, or a split that does not fit.
  set_text(second, "夜里起风。\n灯亮了");
  EXPECT_EQ(refusal(target), "架构生成后原文已改，请重新生成剧集架构");
  // The text is put back first; otherwise the edited chapter would be refused again and the split
  // never reached.
  set_text(second, kSecond);
  auto& plan = std::get<screenplay::ConversionTarget>(target).input.proposal->plan;
  // The second chapter has paragraphs 0 and 1, so 2 lies one past its end.
  plan.episodes[2].to.para = 2;
  EXPECT_EQ(refusal(target), "分集段号越界");
}

TEST_F(ConversionPrep, AnOutlineIsCheckedAgainstItsEpisodeAndItsSource) {
  const auto id = add_episode(first);
  // Replaces the whole adaptation row, so the snapshot is stored anew with each status and stays
  // equal to the chapter's text.
  const auto status = [&](const std::string& word) {
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO script_adaptations (chapter_id, status, source_snapshot) VALUES "
        "(?1, ?2, ?3)");
    ASSERT_TRUE(st);
    st->bind(1, id).bind(2, word).bind(3, kFirst);
    ASSERT_TRUE(st->run());
  };
  const auto outline = [&](std::vector<script::OutlineScene> scenes) {
    return screenplay::Target{screenplay::OutlineTarget{id, std::move(scenes)}};
  };
  auto skipped = outline_scene(0, 3);
  skipped.action = script::SceneAction::Skip;
  status("outline");
  // Scene 0 to 0 and scene 1 to 3 meet without a gap and reach the last of the four paragraphs, as
  // an outline must.
  const auto sound = outline({outline_scene(0, 0), outline_scene(1, 3)});
  auto job = prepare(sound);
  ASSERT_TRUE(job) << job.error().debug();
  ASSERT_EQ(job->jobs.size(), 1u);
  EXPECT_EQ(job->jobs[0].kind, JobKind::OutlineJob);
  EXPECT_EQ(job->jobs[0].existing_chapter, id);
  EXPECT_EQ(job->jobs[0].characters, 14u);
  // An outline job writes into the episode that already exists, so it claims no chapters as newly
  // converted. It carries a hash of that episode instead, which chapter jobs lack.
  EXPECT_TRUE(job->jobs[0].source_chapter_ids.empty());
  EXPECT_TRUE(job->jobs[0].episode_hash);
  EXPECT_FALSE(job->resume);
  const struct {
    const char* what;
    screenplay::Target target;
    std::string text;
  } refused[] = {
      {"every scene skipped", outline({skipped}), "请至少保留一个场景"},
      {"a paragraph left out", outline({outline_scene(0, 1)}), "场景大纲未覆盖全部原文"},
      {"no such scene", screenplay::SceneTarget{id, "scene-9", false}, "找不到这一场"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal(c.target), c.text) << c.what;
  status("ready");
  EXPECT_EQ(refusal(sound), "这份大纲已经生成过，请重新选择转换范围");
  // A failed episode is written again only while none of its scenes holds text.
  status("failed");
  // The episode still holds the text it was added with, so a failed status alone does not open it
  // again.
  EXPECT_EQ(refusal(sound), "这份大纲已经生成过，请重新选择转换范围");
  testing::exec_ok(conn, "UPDATE chapters SET content = '' WHERE id = " + std::to_string(id));
  // With the text gone the status check passes and the next requirement shows: a failed episode
  // needs its saved architecture, and none was stored here.
  EXPECT_EQ(refusal(sound), "没有保存本集架构");
  status("outline");
  set_text(first, std::string(kFirst) + "。");
  EXPECT_EQ(refusal(sound), "大纲确认前原文已改，请回到当前章节重新转换");
}

TEST_F(ConversionPrep, JobsCarryThePassageTheirPromptsShow) {
  // The card's name occurs in the first line of the first chapter and nowhere else, so just the
  // jobs that hold that line may list the place.
  testing::exec_ok(conn, "INSERT INTO entities(id,type,name) VALUES (41,'place','山门')");
  screenplay::Proposal proposal;
  proposal.plan.logline = "一句";
  proposal.plan.skeleton = "主线";
  proposal.chapters = {{first, "第一章", text::text_fingerprint(kFirst), 4, 0},
                       {second, "第二章", text::text_fingerprint(kSecond), 2, 0}};
  // Each call swaps the episodes in the shared proposal and builds a new target, so the chapters
  // and their fingerprints stay the same for both plans.
  const auto planned = [&](std::vector<script::EpisodePlan> episodes) {
    proposal.plan.episodes = std::move(episodes);
    auto target = request(second);
    std::get<screenplay::ConversionTarget>(target).input.proposal = proposal;
    return prepare(target);
  };
  const auto texts_of = [](const convert::SceneSource& p) {
    std::vector<std::string> out;
    for (const auto& l : p.lines) out.push_back(l.text);
    return out;
  };

  auto parts = planned({episode({first, 0}, {first, 1}, 2), episode({first, 2}, {first, 3}, 2),
                        episode({second, 0}, {second, 1}, 2)});
  ASSERT_TRUE(parts) << parts.error().debug();
  const auto& part = parts->jobs[0].passage;
  EXPECT_EQ(texts_of(part), (std::vector<std::string>{"甲走进山门。", ""}));
  // The blank line keeps its place as an empty range, so the lines after it hold their numbers and
  // offsets.
  EXPECT_EQ((std::pair{part.lines[1].start, part.lines[1].end}),
            (std::pair<std::uint64_t, std::uint64_t>{7, 7}));
  EXPECT_EQ(part.places, (std::vector<convert::MentionedCard>{{41, "山门", {}}}));
  // The passage carries the whole chapter's text and picks its own part by the lines, whose
  // offsets therefore count from the start of the chapter.
  EXPECT_EQ(part.text, kFirst);
  EXPECT_EQ(texts_of(parts->jobs[1].passage), (std::vector<std::string>{"乙 在 等他。", "丙到了"}));
  EXPECT_EQ(parts->jobs[1].passage.lines[0].index, 0u);
  EXPECT_EQ(parts->jobs[1].passage.lines[0].start, 8u);
  EXPECT_TRUE(parts->jobs[1].passage.places.empty());
  EXPECT_TRUE(parts->jobs[0].source_parts.empty());

  // Two whole chapters joined: their headings are no lines of the passage.
  auto joined = planned({episode({first, 0}, {second, 1}, 6)});
  ASSERT_TRUE(joined) << joined.error().debug();
  const auto& both = joined->jobs[0];
  EXPECT_EQ(texts_of(both.passage), (std::vector<std::string>{"甲走进山门。", "", "乙 在 等他。",
                                                              "丙到了", "夜里起风。", "灯灭了"}));
  ASSERT_EQ(both.source_parts.size(), 2u);
  EXPECT_EQ(both.source_parts[0].id, first);
  EXPECT_EQ(both.source_parts[1].title, "第二章");
  EXPECT_EQ(both.passage.text, both.source.text);
}

TEST_F(ConversionPrep, ASceneJobCarriesItsPassageRangesAndContext) {
  const auto id = add_episode(first, std::pair{0, 19}, kFirst);
  auto st = conn.prepare("UPDATE chapters SET content = ?2, script_lines = ?3 WHERE id = ?1");
  ASSERT_TRUE(st);
  // One entry in script_lines stands for each line of the content: heading, action, narration-like
  // "n", heading, action. The two headings carry the scene's id and the source range it came from;
  // 8 to 19 covers the last two lines of kFirst.
  st->bind(1, id)
      .bind(2, std::string("山门\n甲走进山门。\n门外有风。\n柴房\n乙在等他。"))
      .bind(3, std::string(R"([{"k":"h","sid":"scene-1","src":[0,6]},"a","n",)"
                           R"({"k":"h","sid":"scene-2","src":[8,19]},"a"])"));
  ASSERT_TRUE(st->run());
  const screenplay::Target target = screenplay::SceneTarget{id, "scene-2", false};
  auto job = prepare(target);
  ASSERT_TRUE(job) << job.error().debug();
  ASSERT_EQ(job->jobs.size(), 1u);
  const auto& scene = job->jobs[0];
  EXPECT_EQ(scene.kind, JobKind::SceneJob);
  // The context of a scene is the scene before it, heading included, with its lines joined by
  // spaces.
  EXPECT_EQ(scene.scene_context, "山门 甲走进山门。 门外有风。");
  EXPECT_EQ(scene.scene_ranges.at("scene-1"), (convert::Utf16Span{0, 6}));
  // The spans count UTF-16 units. Each character of kFirst is one unit, so the numbers equal the
  // character offsets.
  EXPECT_EQ(scene.scene_ranges.at("scene-2"), (convert::Utf16Span{8, 19}));
  std::vector<std::string> lines;
  for (const auto& l : scene.passage.lines) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"乙 在 等他。", "丙到了"}));
  EXPECT_EQ(scene.passage.lines[0].start, 8u);

  // With an architecture the context tells the plan, the main line, the
  // surgery and how the next scene opens (none after the last).
  const auto plan_json = *script::episode_plan_to_json(episode({first, 0}, {first, 3}, 4));
  testing::exec_ok(conn, "INSERT INTO script_plans VALUES(" + std::to_string(draft) +
                             ",'一句','少年拜师','[]','{\"cutBranches\":[],\"merged\":[]}',0)");
  // The row is tied to the episode by episode_chapter_id, which is how a scene of that episode
  // finds its architecture.
  testing::exec_ok(conn,
                   "INSERT INTO script_plan_episodes(draft_id,seq,episode_chapter_id,source_json,"
                   "outline_json,status) VALUES(" +
                       std::to_string(draft) + ",1," + std::to_string(id) + ",'[]'," +
                       testing::sql_text(plan_json) + ",'written')");
  job = prepare(target);
  ASSERT_TRUE(job) << job.error().debug();
  EXPECT_EQ(job->jobs[0].scene_context, "山门 甲走进山门。 门外有风。\n本集架构：" + plan_json +
                                            "\n主线：少年拜师\n改编手术："
                                            "{\"cutBranches\":[],\"merged\":[]}\n下一场开头：");
  job = prepare(screenplay::SceneTarget{id, "scene-1", false});
  ASSERT_TRUE(job) << job.error().debug();
  // The first scene has none before it, so the context opens directly with the architecture. What
  // follows is the next scene's first line after its heading, not the heading "柴房" itself.
  EXPECT_TRUE(job->jobs[0].scene_context.starts_with("\n本集架构："));
  EXPECT_TRUE(job->jobs[0].scene_context.ends_with("\n下一场开头：乙在等他。"));

  // The scene's paragraphs deleted from the novel: nothing is left to convert.
  set_text(first, "甲走进山门。");
  EXPECT_EQ(refusal(target), "这段原文没有可以转换的内容");
}

TEST_F(ConversionPrep, AStoredRangeTheSourceNoLongerHoldsIsRefusedNotCut) {
  // The range ends beyond the text it was stored with: once the whole text
  // was sent in its place.
  const auto id = add_episode(first, std::pair{0, 40}, kFirst);
  testing::exec_ok(conn, "UPDATE script_adaptations SET status = 'outline' WHERE chapter_id = " +
                             std::to_string(id));
  const screenplay::Target target =
      screenplay::OutlineTarget{id, {outline_scene(0, 0), outline_scene(1, 3)}};
  EXPECT_EQ(refusal(target), "原文位置已变，请重新读取正文");
}

// The paragraphs as the exact decoder counts them, one character at a time.
std::vector<PassageParagraph> decoded_paragraphs(std::string_view text) {
  std::vector<PassageParagraph> out;
  std::size_t pos = 0;
  std::uint64_t chars = 0;
  while (true) {
    const auto nl = text.find('\n', pos);
    // The line is cut out before it is decoded, so a character broken off at its end cannot take
    // in the line break or bytes after it.
    const auto line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
    PassageParagraph p{pos, pos + line.size(), chars, chars, 0};
    // decode_utf8 moves `at` on past the character it read; the loop itself counts that character
    // in `end`, and in `visible` unless it is white space.
    for (std::size_t at = 0; at < line.size(); ++p.end)
      if (!text::is_white_space(text::decode_utf8(line, at))) ++p.visible;
    out.push_back(p);
    if (nl == text.npos) return out;
    // The line break is a character of the text but of no paragraph, so the next one starts one
    // later.
    chars = p.end + 1;
    pos = nl + 1;
  }
}

TEST(ConversionPrepCounts, ParagraphCountsMatchTheExactDecoder) {
  const std::string long_line = std::string(37, 'a') + "林照 推开\t山门";
  // The broken sequences matter as much as the valid text: both ways must count the same
  // characters for stray, overlong and cut-off bytes, or offsets after them would drift apart.
  const std::vector<std::string> texts = {
      "",
      "\n",
      "plain ascii text, with spaces\tand tabs\n second line ",
      "林照推开山门，雨水顺着檐角落下。\n\n远处的钟声",
      "第12章 mixed 中文 and ASCII，全角\xE3\x80\x80空格\r\nCRLF 行\r\n",
      "\xE3\x80\x80\xE3\x80\x80首行缩进\xE3\x80\x82",              // U+3000 twice, 。
      "零\xE2\x80\x8B宽\xE2\x80\x8C字\xE2\x80\x8D符\xEF\xBB\xBF",  // U+200B..D, BOM
      "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A"
      "\x80",
      "\xC2\x85\xC2\xA0\xC2\xA9\x0B\x0C\x0D\x1C\x7F",  // NEL, NBSP, ©, controls
      "\xE2\x80\x8B\xE2\x80\xAE\xE2\x81\xA0\xE3\x80\x81\xE3\x80\x90\xE1\x9A\x81\xE2\x81"
      "\x9E",  // near-blanks
      "😀 emoji 𠀀 四字节",
      "bad \xFF\xFE bytes \x80\xBF 中",
      "truncated \xE6\x9E",
      "truncated \xE6\x9E\nnext \xF0\x9F\x98",
      "cut lead \xE6\nline",
      "overlong \xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF",
      "surrogate \xED\xA0\x80 \xED\x9F\xBF ok",
      "beyond \xF4\x90\x80\x80 \xF5\x80\x80\x80",
      "stray continuation \xBF\xE3\x80\x80 \xE3\x80",
      "\xE3\x80\n\x80 split blank",
      "\xC2\nA0 split NBSP \xC2",
      long_line + "\n" + long_line + "\xE4\xB8",
  };
  for (const auto& text : texts) {
    const auto got = split_paragraphs(text);
    const auto want = decoded_paragraphs(text);
    // Stops here on a mismatch, because the loop below indexes `got` by the length of `want`.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].byte_start, want[i].byte_start) << text << " #" << i;
      EXPECT_EQ(got[i].byte_end, want[i].byte_end) << text << " #" << i;
      EXPECT_EQ(got[i].start, want[i].start) << text << " #" << i;
      EXPECT_EQ(got[i].end, want[i].end) << text << " #" << i;
      EXPECT_EQ(got[i].visible, want[i].visible) << text << " #" << i;
    }
  }
}

}  // namespace
}  // namespace conversion_prep_test
}  // namespace quillstead::commands
