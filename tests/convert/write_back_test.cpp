/*
 * Checks what finishing an episode writes into the draft book, and that it is written completely
 * or not at all. A test builds a run with syncing_run, creates the episode's chapter with
 * new_episode, joins run and undo record in a slot through running, and hands the slot to
 * complete_conversion. It then compares the draft's tables with the state kept in slot.run, since
 * the two must agree after success and after failure. The last test calls the steps that mark a
 * plan row and keep the undo signature directly.
 */
#include "convert/write_back.h"

#include <gtest/gtest.h>

#include "convert/episode_complete.h"
#include "convert/script_chapter.h"
#include "lore_sync/dirad_copy.h"
#include "script/conversion_undo.h"
#include "support/conversion_books.h"

namespace quillstead::convert {
namespace write_back_test {
namespace {

using testing::int_of;
using testing::text_of;

// The result depends on the two arguments alone, so a test can call this again and compare the
// JSON with what was stored.
script::EpisodePlan plan_entry(std::int64_t chapter, const std::string& event) {
  script::EpisodePlan e;
  e.from = {chapter, 0};
  e.to = {chapter, 0};
  e.event = event;
  e.hook = "钩子";
  e.hook_kind = "悬念";
  e.scenes = {{"内", "客栈", "夜", 0, 0, {"林舟"}, "相遇", script::SceneAction::Keep}};
  return e;
}

// Every test works on two books: the novel, which is the source, and the draft, which receives the
// episodes. A person found in the draft has therefore been copied or made by the write-back.
class WriteBack : public testing::ConversionBooks {
 protected:
  // 林舟 is in the novel's text and among its people before a run takes its snapshot, so the
  // snapshot has someone to copy.
  WriteBack() {
    testing::exec_ok(novel, "UPDATE chapters SET content='林舟走进客栈。' WHERE id=" +
                                std::to_string(first_novel_chapter) +
                                ";INSERT INTO entities(type,name) VALUES('person','林舟')");
  }

  // A run that syncs the novel's settings and carries a one-episode plan
  // whose people are the novel's 林舟 (spaced) and a new 白衣人.
  std::shared_ptr<RunShared> syncing_run() {
    // Each call takes a new snapshot of the novel as it is at that moment. A run made later in a
    // test therefore sees people added to the novel since, which the test of the single copy
    // depends on.
    auto shared = std::make_shared<RunShared>();
    auto snapshot = lore_sync::load_dirad_setting_snapshot(novel);
    EXPECT_TRUE(snapshot.has_value()) << (snapshot ? "" : snapshot.error().debug());
    if (snapshot) shared->dirad_snapshot = std::move(*snapshot);
    screenplay::Proposal proposal;
    proposal.plan.logline = "一夜";
    // The spaces around 林舟 make the plan's name differ from the novel's. Without trimming, the
    // write-back would make a second 林舟 and people() would give 3 instead of 2.
    proposal.plan.people = {{" 林舟 ", {}}, {"白衣人", {}}};
    proposal.plan.episodes = {plan_entry(first_novel_chapter, "相遇")};
    // The proposal covers this one chapter, and the overlap test chooses its old rows against it.
    proposal.chapters = {{first_novel_chapter, "第一章", "h", 1, 0}};
    shared->proposal = std::move(proposal);
    return shared;
  }

  // A null plan stands for an episode outside the plan. On failure the expectation reports the
  // error and 0 is returned, so the caller carries on with an id that fits no episode.
  std::int64_t new_episode(const std::optional<script::EpisodePlan>& plan) {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", "林舟走进客栈。", plan),
                                     draft, draft_id);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().debug());
    return id.value_or(0);
  }

  // Holds no episodes and no new people, so whatever a test finds there was added by the run. Two
  // calls give equal records, which lets a test check that a failed try left the record as it was.
  static script::ConversionUndo fresh_undo() {
    script::ConversionUndo undo;
    undo.path = "/备份.dirad";
    undo.synced = true;
    return undo;
  }

  // The context keeps a pointer to the plan, not a copy, so the plan must be a variable that
  // outlives the context and not a temporary.
  WriteBackContext context_of(std::int64_t episode, const script::EpisodePlan& plan) {
    WriteBackContext context;
    context.draft_id = draft_id;
    context.conn = &draft;
    context.chapter_id = episode;
    context.plan = &plan;
    return context;
  }

  // Counts copied and newly made people alike, leaving out deleted ones; the source column tells
  // the two kinds apart.
  std::int64_t people() {
    return int_of(draft,
                  "SELECT count(*) FROM entities WHERE type='person' AND deleted_at IS NULL");
  }
};

TEST_F(WriteBack, TheFirstEpisodeBringsPlanCardsCopyAndUndoInOneCommit) {
  const auto plan = plan_entry(first_novel_chapter, "相遇");
  const std::int64_t episode = new_episode(plan);
  auto slot = running(syncing_run(), fresh_undo());
  ASSERT_TRUE(complete_conversion(slot, episode, nullptr).has_value());

  EXPECT_EQ(
      text_of(draft, "SELECT logline FROM script_plans WHERE draft_id=" + std::to_string(draft_id)),
      "一夜");
  // The new row is still 'planned' here although its episode is finished; 'written' is the state
  // mark_plan_episode_written gives.
  EXPECT_EQ(text_of(draft, "SELECT outline_json FROM script_plan_episodes WHERE status='planned'"),
            *script::episode_plan_to_json(plan));
  // The novel's 林舟 is copied once and the plan's spaced name finds the
  // copy; only 白衣人 is made.
  EXPECT_EQ(people(), 2);
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM entities WHERE source='ai'"), 1);
  // The copy is noted under the novel's work id, and this note is what later runs are checked
  // against.
  EXPECT_EQ(text_of(draft,
                    "SELECT json_extract(value,'$.sourceWorkId') FROM meta WHERE "
                    "key='dirad_copy'"),
            testing::work_id_of(novel));
  EXPECT_EQ(text_of(draft, "SELECT status FROM script_adaptations WHERE chapter_id=" +
                               std::to_string(episode)),
            "ready");
  auto stored = script::load_conversion_undo(draft);
  // Two things are checked: that the load succeeded, and that a record was there to load.
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->episodes.size(), 1u);
  EXPECT_EQ((*stored)->episodes[0].id, episode);
  // Two, not one: the copied 林舟 counts as new to the draft just as the made 白衣人 does.
  EXPECT_EQ((*stored)->new_people, 2u);
  // The record in the book and the one in memory must be the same, or the next episode would build
  // on a different state from the one saved.
  EXPECT_EQ(**stored, *slot.run->undo);
  EXPECT_TRUE(slot.run->written_back);
  EXPECT_EQ(slot.run->batch.done, 1u);
}

// A planned episode's own commit makes it 'ready' and notes it in the undo
// record; finishing it afterwards only counts it, so a stop or a crash
// between the two finds what it would after both, and the record keeps the
// text the run wrote: a change made in between is not taken for the run's.
TEST_F(WriteBack, AnEpisodeFinishedByItsOwnCommitIsOnlyCounted) {
  const auto plan = plan_entry(first_novel_chapter, "相遇");
  const std::int64_t episode = new_episode(plan);
  auto slot = running(syncing_run(), fresh_undo());
  script::Scene scene;
  scene.id = "scene-1";
  scene.heading = "客栈";
  scene.slug = script::HeadingSlug{"夜", "内"};
  scene.cast = {std::string("林舟")};
  scene.blocks = {{script::BlockType::Action, "林舟推门", std::nullopt, std::nullopt}};
  ASSERT_TRUE(complete_episode(slot, episode, {scene}, plan, nullptr, 0, novel_path.string()));
  EXPECT_EQ(text_of(draft, "SELECT status FROM script_adaptations WHERE chapter_id=" +
                               std::to_string(episode)),
            "ready");
  auto stored = script::load_conversion_undo(draft);
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->episodes.size(), 1u);
  // Changes the text after the record was taken. If complete_conversion noted the episode again,
  // the stored record would take in this edit and the comparison with the earlier one would fail.
  testing::exec_ok(
      draft, "UPDATE chapters SET content = content || '又' WHERE id=" + std::to_string(episode));
  ASSERT_TRUE(complete_conversion(slot, episode, nullptr).has_value());
  EXPECT_EQ(slot.run->batch.done, 1u);
  auto after = script::load_conversion_undo(draft);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, **stored);
  EXPECT_EQ(**after, *slot.run->undo);
}

TEST_F(WriteBack, AFailedEpisodeLeavesNothingAndTheCopyIsMadeOnce) {
  const std::int64_t episode = new_episode(plan_entry(first_novel_chapter, "相遇"));
  // Saving a record first gives the rollback something to restore; its raw text is compared
  // afterwards, so even a rewrite with other content would show.
  ASSERT_TRUE(script::save_conversion_undo(fresh_undo(), draft).has_value());
  const std::string undo_before = text_of(draft,
                                          "SELECT value FROM meta WHERE "
                                          "key='script_conversion_undo'");
  auto slot = running(syncing_run(), fresh_undo());
  // The episode is gone when the finish step notes it: everything the
  // write-back did before goes with the transaction.
  testing::exec_ok(
      draft, "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(episode));
  auto failed = complete_conversion(slot, episode, nullptr);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "找不到这一集，它可能已被删除");
  EXPECT_EQ(people(), 0);
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM meta WHERE key='dirad_copy'"), 0);
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM script_plans"), 0);
  EXPECT_EQ(text_of(draft, "SELECT value FROM meta WHERE key='script_conversion_undo'"),
            undo_before);
  // The state in memory has to go back with the transaction. Were written_back left true, the next
  // try would take the plan and the people as already stored.
  EXPECT_FALSE(slot.run->written_back);
  EXPECT_EQ(slot.run->undo, fresh_undo());
  EXPECT_EQ(slot.run->batch.done, 0u);

  // Back again, the next try does the whole write-back; a second episode of
  // the run and a later run with the copy already made copy nothing more.
  testing::exec_ok(draft, "UPDATE chapters SET deleted_at=NULL");
  ASSERT_TRUE(complete_conversion(slot, episode, nullptr).has_value());
  const std::string copied = text_of(draft, "SELECT value FROM meta WHERE key='dirad_copy'");
  // 掌柜 joins the novel only after the copy. The later run's snapshot includes him, so copying
  // again would raise people() from 2 to 3.
  testing::exec_ok(novel, "INSERT INTO entities(type,name) VALUES('person','掌柜')");
  const std::int64_t second = new_episode(std::nullopt);
  ASSERT_TRUE(complete_conversion(slot, second, nullptr).has_value());
  auto later = running(syncing_run(), slot.run->undo);
  const std::int64_t third = new_episode(std::nullopt);
  ASSERT_TRUE(complete_conversion(later, third, nullptr).has_value());
  EXPECT_EQ(people(), 2);
  EXPECT_EQ(text_of(draft, "SELECT value FROM meta WHERE key='dirad_copy'"), copied);
  // Still one row, though the later run carried the same plan again.
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM script_plan_episodes"), 1);
}

TEST_F(WriteBack, ASingleSceneRunOnlyCountsItsBatch) {
  const std::int64_t episode = new_episode(plan_entry(first_novel_chapter, "相遇"));
  auto shared = syncing_run();
  // Marks the run as one that redoes a single scene: its batch is counted, but plan, people and
  // the episode's status stay untouched.
  shared->single_scene = true;
  auto slot = running(shared, fresh_undo());
  ASSERT_TRUE(complete_conversion(slot, episode, nullptr).has_value());
  EXPECT_EQ(slot.run->batch.done, 1u);
  EXPECT_FALSE(slot.run->written_back);
  EXPECT_EQ(people(), 0);
  EXPECT_EQ(testing::text_of(draft, "SELECT status FROM script_adaptations WHERE chapter_id=" +
                                        std::to_string(episode)),
            "generating");
  // Without the run's connection the book has changed.
  slot.run->connection.reset();
  // The missing connection is an error even for a single-scene run, which writes nothing else.
  auto changed = complete_conversion(slot, episode, nullptr);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), AppError::book_changed());
}

TEST_F(WriteBack, PlannedRowsAfterTheLastOverlapOutliveTheNewPlan) {
  // Old planned rows 1–5 over novel chapters 11–15; rows 2 and 4 share a
  // chapter with the new proposal, so only row 5 stays, after the new one.
  testing::exec_ok(draft, "INSERT INTO script_plans VALUES(" + std::to_string(draft_id) +
                              ",'旧','','[]','{}',0)");
  // The rows get chapters 11, the shared one, 13, the shared one and 15. Rows 1 and 3 overlap
  // nothing, yet they go too, because what counts is lying after the last overlap, which is row 4.
  for (int i = 1; i <= 5; ++i) {
    const std::int64_t chapter = (i == 2 || i == 4) ? first_novel_chapter : 10 + i;
    testing::exec_ok(draft,
                     "INSERT INTO script_plan_episodes(draft_id,seq,source_json,outline_json) "
                     "VALUES(" +
                         std::to_string(draft_id) + "," + std::to_string(i) +
                         ",'[{\"id\":" + std::to_string(chapter) +
                         ",\"title\":\"t\",\"hash\":\"h\",\"paragraphs\":1,\"startPara\":0}]',"
                         "'旧" +
                         std::to_string(i) + "')");
  }
  const std::int64_t episode = new_episode(plan_entry(first_novel_chapter, "相遇"));
  auto slot = running(syncing_run(), fresh_undo());
  ASSERT_TRUE(complete_conversion(slot, episode, nullptr).has_value());
  std::vector<std::pair<std::int64_t, std::string>> rows;
  ASSERT_TRUE(
      db::for_each_row(draft, "SELECT seq,outline_json FROM script_plan_episodes ORDER BY seq",
                       [&](const db::Statement& r) { rows.emplace_back(r.int64(0), r.text(1)); }));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, 1);
  EXPECT_EQ(rows[0].second, *script::episode_plan_to_json(plan_entry(first_novel_chapter, "相遇")));
  // The surviving row is renumbered from 5 to 2, so the sequence runs on from the new plan without
  // a gap.
  EXPECT_EQ(rows[1], (std::pair<std::int64_t, std::string>{2, "旧5"}));
}

TEST_F(WriteBack, APlanRowIsMarkedOnlyWhereItsTextAndChapterAgree) {
  const auto plan = plan_entry(first_novel_chapter, "相遇");
  const std::string json = *script::episode_plan_to_json(plan);
  const std::int64_t episode = new_episode(plan);
  const std::int64_t another = new_episode(std::nullopt);
  testing::exec_ok(
      draft, "INSERT INTO script_plans VALUES(" + std::to_string(draft_id) + ",'','','[]','{}',0)");
  struct Case {
    const char* name;
    std::string status;
    std::optional<std::int64_t> chapter;
    std::string outline;
    // The edited plan differs by one trailing space, which leaves the JSON's meaning alone: the
    // stored text itself is compared. A failed row must also name this same episode, so the one
    // tied to another keeps its status.
    bool marked;
  } cases[] = {
      {"planned, same text", "planned", std::nullopt, json, true},
      {"planned, edited plan", "planned", std::nullopt, json + " ", false},
      {"failed at this episode", "failed", episode, json, true},
      {"failed at another episode", "failed", another, json, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::exec_ok(draft, "DELETE FROM script_plan_episodes");
    auto st = draft.prepare(
        "INSERT INTO script_plan_episodes(draft_id,seq,source_json,outline_json,status,"
        "episode_chapter_id) VALUES(?1,1,'[]',?2,?3,?4)");
    ASSERT_TRUE(st);
    st->bind(1, draft_id).bind(2, c.outline).bind(3, c.status).bind(4, c.chapter);
    ASSERT_TRUE(st->run());
    const WriteBackContext context = context_of(episode, plan);
    // Finding no row to mark is a success, not an error; the status below tells whether one was
    // marked.
    ASSERT_TRUE(mark_plan_episode_written(context).has_value());
    EXPECT_EQ(text_of(draft, "SELECT status FROM script_plan_episodes"),
              c.marked ? "written" : c.status);
  }

  // The undo record's signature: none stays none, a stale one is cleared, a
  // current one is taken again after the write.
  const WriteBackContext context = context_of(episode, plan);
  // A function and not a value, because the signature must be computed afresh before and after the
  // write.
  const auto current = [&] { return *script::setting_tables_signature(draft, false); };
  std::optional<std::string> none;
  ASSERT_TRUE(keep_signature_across_write_back(none, context));
  EXPECT_FALSE(none);
  std::optional<std::string> stale = "不是这本书的";
  ASSERT_TRUE(keep_signature_across_write_back(stale, context));
  EXPECT_FALSE(stale);
  // The last case left the row failed at another episode, which cannot be marked. This makes it
  // planned again, so that the next call has a row to write.
  testing::exec_ok(draft,
                   "UPDATE script_plan_episodes SET status='planned', "
                   "episode_chapter_id=NULL");
  std::optional<std::string> matching = current();
  ASSERT_TRUE(keep_signature_across_write_back(matching, context));
  // The call marks the row itself; the signature is handled around that write.
  EXPECT_EQ(text_of(draft, "SELECT status FROM script_plan_episodes"), "written");
  EXPECT_EQ(matching, current());
}

}  // namespace
}  // namespace write_back_test
}  // namespace quillstead::convert
