// What the screenplay page reads on the whole application: the conversion
// progress, a novel chapter's adaptations across drafts, and one episode.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "convert/run_state.h"
#include "session/app_state.h"
#include "support/screenplay_draft.h"

namespace quillstead::commands {
namespace screenplay_reads_test {
namespace {

using nlohmann::json;
using testing::action_line;
using testing::headed_scene;

// Fixture with a three-chapter novel in draft 1, read from a separate screenplay draft that the
// base class sets up. The chapters cover the cases progress must tell apart: one with text that
// tests may convert, a second with text, and a third with blank text only.
class ScreenplayReads : public testing::ScreenplayDraftTest {
 protected:
  void SetUp() override {
    ScreenplayDraftTest::SetUp();
    side("UPDATE chapters SET title='第一章', content='山门\n拜师', word_count=4 WHERE id=" +
         std::to_string(novel_chapter));
    // The order of these two calls fixes the ordinals: novel() appends after the highest sort, so
    // the second chapter becomes 2 and the blank one 3.
    second = novel("第二章", "下山", 2);
    third = novel("第三章", "  ", 0);
  }
  // Copies the volume from the last chapter of draft 1 and takes its sort plus one, so that draft
  // needs a chapter already or the SELECT yields no row to insert. The new id is read from the
  // same connection, because SQLite keeps the last rowid per connection.
  std::int64_t novel(const std::string& title, const std::string& text, int words) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    EXPECT_TRUE(db::execute(*c,
                            "INSERT INTO chapters (volume_id, draft_id, title, content, "
                            "word_count, sort) SELECT volume_id, 1, ?1, ?2, ?3, sort + 1 FROM "
                            "chapters WHERE draft_id=1 ORDER BY sort DESC LIMIT 1",
                            title, text, words));
    return c->last_insert_rowid();
  }
  // An episode adapted from the novel: its sources row names `chapter` (or
  // the merged list) in `source_draft`.
  std::int64_t adapted(std::int64_t chapter, const std::string& merged = "NULL",
                       int source_draft = 1, const std::string& status = "ready") {
    // The episode's own id keys both rows below. `merged` is spliced in as raw SQL, so a caller
    // passes either NULL or a JSON list with its single quotes, such as '[1,2]'.
    const auto id = add_episode({headed_scene("s1", {action_line("李明推门。")})}, "集");
    const auto n = std::to_string(id);
    draft_sql("INSERT INTO script_adaptations(chapter_id, fidelity, status) VALUES(" + n +
              ", 'cinematic', '" + status + "')");
    draft_sql(
        "INSERT INTO script_sources(chapter_id, source_draft_id, source_chapter_id, "
        "source_chapters_json) VALUES(" +
        n + ", " + std::to_string(source_draft) + ", " + std::to_string(chapter) + ", " + merged +
        ")");
    return id;
  }
  json progress() {
    // The helper returns a value, so it can only use EXPECT: after a refusal the test goes on and
    // compares the refusal's value.
    auto a = on_draft("script_progress");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  json adaptations(std::int64_t chapter) {
    auto a = on_draft("script_adaptations", {{"chapterId", chapter}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  json item(std::int64_t id, int ordinal, const char* title, int words) {
    return {{"id", id}, {"ordinal", ordinal}, {"title", title}, {"wordCount", words}};
  }

  std::int64_t second = 0;
  std::int64_t third = 0;
};

TEST_F(ScreenplayReads, ProgressBeforeAndAfterAConversion) {
  // totalRemaining counts the blocked chapter too: two in `remaining` plus the blank third make 3.
  // With no settings stored, fidelity is null while grouping and reviewOutline already have their
  // defaults.
  const json fresh = {
      {"converted", nullptr},
      {"remaining", {item(novel_chapter, 1, "第一章", 4), item(second, 2, "第二章", 2)}},
      {"blocked", item(third, 3, "第三章", 0)},
      {"totalRemaining", 3},
      {"nextEpisode", 1},
      {"fidelity", nullptr},
      {"grouping", "story"},
      {"reviewOutline", true},
      {"outcome", nullptr}};
  EXPECT_EQ(progress(), fresh);
  // One conversion moves chapter one from `remaining` to `converted`. The total falls from 3 to 2,
  // the second chapter and the blocked third, and the next episode number rises from 1 to 2.
  adapted(novel_chapter);
  const auto after = progress();
  EXPECT_EQ(after["converted"], item(novel_chapter, 1, "第一章", 4));
  EXPECT_EQ(after["remaining"], json::array({item(second, 2, "第二章", 2)}));
  EXPECT_EQ(after["totalRemaining"], 2);
  EXPECT_EQ(after["nextEpisode"], 2);
}

TEST_F(ScreenplayReads, ProgressReadsTheStoredSettings) {
  // Fidelity is stored as bare text, grouping as JSON: perChapter counts only with its double
  // quotes and otherwise falls back to story. An unknown fidelity gives balanced, not the null of
  // an absent one, and "False" is not the literal false, so the review stays on.
  const struct {
    const char* key;
    const char* value;
    const char* member;
    json want;
  } cases[] = {
      {"script_conversion_fidelity", "cinematic", "fidelity", "cinematic"},
      {"script_conversion_fidelity", "vivid", "fidelity", "balanced"},
      {"script_grouping", "\"perChapter\"", "grouping", "perChapter"},
      {"script_grouping", "perChapter", "grouping", "story"},
      {"script_review_architecture", "false", "reviewOutline", false},
      {"script_review_architecture", "False", "reviewOutline", true},
  };
  for (const auto& c : cases) {
    // The replace lets a later row of the table override an earlier one with the same key, so each
    // pair runs in one draft file.
    draft_sql(std::string("INSERT OR REPLACE INTO settings VALUES('") + c.key + "', '" + c.value +
              "')");
    EXPECT_EQ(progress()[c.member], c.want) << c.key << "=" << c.value;
  }
}

TEST_F(ScreenplayReads, ProgressTellsHowTheDraftsLastRunEnded) {
  const std::string message = "第二集生成失败：模型没有回应。本次已记费用 ¥0.0025。";
  // The outcome carries the id of the draft it belongs to, and progress shows it only to that
  // draft. The second row differs in nothing but this id and must read as null.
  const struct {
    const char* name;
    std::int64_t draft_id;
    json want;
  } cases[] = {
      {"this draft's run", draft, {{"message", message}, {"episodeId", 9}, {"episodeOnly", false}}},
      {"another draft's run", draft + 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The outcome is put straight into the open book's run slot, so no conversion has to run.
      // The inner block drops the book lock before progress() sends its command, since holding it
      // across that call could deadlock.
      auto& state = app.shell().state<session::AppState>();
      std::lock_guard lock(state.book_slot.mutex);
      convert::script_run_slot(*state.book_slot.value).outcome =
          convert::RunOutcome{false, 9, message, c.draft_id};
    }
    EXPECT_EQ(progress()["outcome"], c.want);
  }
}

TEST_F(ScreenplayReads, ProgressWantsAScreenplayDraft) {
  // Draft 1 is the novel itself, so making it current leaves the command without a screenplay to
  // report on.
  ASSERT_TRUE(on_draft("draft_set_current", {{"draftId", 1}}).ok);
  auto a = call("script_progress");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "请选择一份剧本稿");
}

TEST_F(ScreenplayReads, AdaptationsOfAChapter) {
  const auto whole = adapted(novel_chapter);
  // The merged episode names the second chapter as its source and lists both in the JSON, so it
  // must turn up for either chapter.
  const auto merged =
      adapted(second, "'[" + std::to_string(novel_chapter) + "," + std::to_string(second) + "]'", 1,
              "generating");
  adapted(novel_chapter, "NULL", 5);  // made from another draft's chapter
  const auto entry = [&](std::int64_t id, const char* status) {
    return json{{"id", id},
                {"draftId", draft},
                {"title", "集"},
                {"fidelity", "cinematic"},
                {"status", status}};
  };
  // Chapter one finds its own episode and the merged one, in order of creation. The episode with
  // source draft 5 stays out although its chapter id matches, and a chapter without adaptations
  // gives an empty array, not null.
  EXPECT_EQ(adaptations(novel_chapter),
            json::array({entry(whole, "ready"), entry(merged, "generating")}));
  EXPECT_EQ(adaptations(second), json::array({entry(merged, "generating")}));
  EXPECT_EQ(adaptations(third), json::array());
}

TEST_F(ScreenplayReads, ADraftWhoseFileIsGoneIsFlagged) {
  adapted(novel_chapter);
  // The file must go after adapted(), which writes to it. The draft is still listed, but with a
  // null id and fidelity balanced, although the row in the moved file says cinematic.
  std::filesystem::rename(draft_path, draft_path.string() + ".away");
  const json want = {{{"id", nullptr},
                      {"draftId", draft},
                      {"title", "剧"},
                      {"fidelity", "balanced"},
                      {"status", "missing"},
                      {"missing", true}}};
  EXPECT_EQ(adaptations(novel_chapter), want);
}

TEST_F(ScreenplayReads, AnEpisodeAndWhatIsNotOne) {
  const auto id = add_episode({headed_scene("s1", {action_line("李明推门。")})}, "第1集");
  auto a = on_draft("script_episode_get", {{"episodeId", id}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["id"], id);
  EXPECT_EQ(a.value["draftId"], draft);
  EXPECT_EQ(a.value["title"], "第1集");
  // A fatal check, because the next line indexes the first scene.
  ASSERT_EQ(a.value["scenes"].size(), 1u);
  EXPECT_EQ(a.value["scenes"][0]["blocks"][0]["text"], "李明推门。");
  EXPECT_EQ(a.value["progress"], nullptr);

  const auto deleted = add_episode({}, "第2集");
  draft_sql("UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" +
            std::to_string(deleted));
  // Three ways to miss: a chapter of the novel, an episode whose row remains but carries
  // deleted_at, and an id that was not handed out. The page gets the same message for each.
  for (const auto missing : {novel_chapter, deleted, std::int64_t{999}}) {
    auto refused = on_draft("script_episode_get", {{"episodeId", missing}});
    EXPECT_FALSE(refused.ok) << missing;
    EXPECT_EQ(refused.value, "找不到这一集，它可能已被删除") << missing;
  }
}

}  // namespace
}  // namespace screenplay_reads_test
}  // namespace quillstead::commands
