// The snapshot history on a real book file: the listing with its excerpts and
// order, and restores of novel and screenplay chapters with the snapshot of
// the replaced text.
#include "writing/snapshots.h"

#include <gtest/gtest.h>

#include <string>

#include "writing/chapter_fixtures.h"

namespace quillstead::writing::snapshots_test {
namespace {

// Checks how a chapter's snapshots are listed and restored, by inserting rows with raw SQL and
// reading the tables back afterwards. Since the setup does not go through the write path, a test
// picks the reason, lines and date of its rows freely, and no time window or pruning acts on them.
// Restores run through a helper that opens a transaction and commits only on success. A restore
// that changes the chapter also adds an 'auto' snapshot of the replaced text, which is why so many
// checks count rows.
class Snapshots : public testing::ChapterBook {
 protected:
  // `lines_sql` is pasted in as SQL, not as a value: the default gives a real NULL, and JSON text
  // must go through testing::quoted first.
  std::int64_t add_snapshot(std::int64_t chapter, const std::string& content,
                            const std::string& reason = "auto",
                            const std::string& lines_sql = "NULL") {
    testing::exec_ok(conn,
                     "INSERT INTO snapshots (chapter_id, content, reason, script_lines) VALUES (" +
                         std::to_string(chapter) + ", " + testing::quoted(content) + ", " +
                         testing::quoted(reason) + ", " + lines_sql + ")");
    return conn.last_insert_rowid();
  }
  std::expected<void, AppError> restore(std::int64_t chapter, std::int64_t snapshot) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    auto r = restore_chapter_snapshot(conn, chapter, snapshot);
    if (r) {
      EXPECT_TRUE(tx->commit());
    }
    return r;
  }
  std::string content(std::int64_t chapter) {
    return testing::text_of(conn,
                            "SELECT content FROM chapters WHERE id = " + std::to_string(chapter));
  }
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Snapshots, ListsNewestFirstWithExcerpts) {
  std::int64_t ch = add_chapter("今", 1);
  // Exactly 160 characters fit the excerpt whole; the 161 of the next row are cut to 160, with no
  // ellipsis added.
  std::int64_t a = add_snapshot(ch, repeat("字", 160));
  std::int64_t b = add_snapshot(ch, repeat("字", 161), "rename");
  // This character takes four bytes in UTF-8 and two units in UTF-16, so an excerpt of 160 of them
  // shows that the limit counts code points.
  std::int64_t c = add_snapshot(ch, repeat("\U0001D11E", 161), "manual-import");
  std::int64_t older = add_snapshot(ch, "早");
  // Puts the rows on one second so that ids break the tie. The next statement moves only `older`
  // back a month: it has the highest id yet must come last, so time sorts before id.
  testing::exec_ok(conn, "UPDATE snapshots SET created_at = '2026-03-01T08:00:00Z'");
  testing::exec_ok(conn, "UPDATE snapshots SET created_at = '2026-02-01T08:00:00Z' WHERE id = " +
                             std::to_string(older));
  auto list = list_chapter_snapshots(conn, ch);
  ASSERT_TRUE(list) << list.error().debug();
  ASSERT_EQ(list->size(), 4u);
  // The same second: the higher id first.
  EXPECT_EQ((*list)[0],
            (SnapshotEntry{c, "2026-03-01T08:00:00Z", "manual-import", repeat("\U0001D11E", 160)}));
  EXPECT_EQ((*list)[1], (SnapshotEntry{b, "2026-03-01T08:00:00Z", "rename", repeat("字", 160)}));
  EXPECT_EQ((*list)[2].excerpt, repeat("字", 160));
  EXPECT_EQ((*list)[2].id, a);
  EXPECT_EQ((*list)[3].id, older);
  EXPECT_EQ(snapshot_entry_json((*list)[3]).dump(),
            R"({"id":)" + std::to_string(older) +
                R"(,"createdAt":"2026-02-01T08:00:00Z","reason":"auto","excerpt":"早"})");
}

TEST_F(Snapshots, ListsNothingForChaptersThatAreNotLive) {
  std::int64_t none = add_chapter("空", 1);
  std::int64_t deleted = add_chapter("删", 1);
  add_snapshot(deleted, "旧");
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
                             std::to_string(deleted));
  // A live chapter without snapshots, a deleted one that has a snapshot and an id that was never
  // used give the same answer: success with an empty list. A restore, by contrast, fails for a
  // deleted chapter.
  for (std::int64_t id : {none, deleted, std::int64_t{424242}}) {
    auto list = list_chapter_snapshots(conn, id);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty()) << id;
  }
  EXPECT_EQ(count("snapshots"), 1);  // hidden, not removed
}

TEST_F(Snapshots, RestoreOfANovelChapterKeepsTheReplacedText) {
  std::int64_t ch = add_chapter("现在的正文", 5);
  std::int64_t snap = add_snapshot(ch, "从前 的文");
  add_snapshot(ch, "刚才");  // a fresh 'auto' row: the window would refuse an unforced one
  ASSERT_TRUE(restore(ch, snap));
  EXPECT_EQ(content(ch), "从前 的文");
  // Four, not five: the space in the restored text is not counted.
  EXPECT_EQ(
      testing::int_of(conn, "SELECT word_count FROM chapters WHERE id = " + std::to_string(ch)), 4);
  EXPECT_EQ(count("chapters WHERE script_lines IS NULL AND id = " + std::to_string(ch)), 1);
  EXPECT_EQ(testing::text_of(conn, "SELECT content FROM snapshots ORDER BY id DESC LIMIT 1"),
            "现在的正文");
  // The two rows added above plus the one the restore made.
  EXPECT_EQ(count("snapshots WHERE reason = 'auto'"), 3);
}

TEST_F(Snapshots, RestoreOfTheSameTextWritesNothing) {
  std::int64_t ch = add_chapter("同一段", 9);  // stale count
  std::int64_t snap = add_snapshot(ch, "同一段");
  testing::exec_ok(conn, "UPDATE chapters SET updated_at = '2001-01-01T00:00:00Z'");
  ASSERT_TRUE(restore(ch, snap));
  EXPECT_EQ(count("snapshots"), 1);
  // The count is corrected from 9 to 3, but updated_at keeps its old date: fixing a stale count is
  // not an edit of the chapter.
  EXPECT_EQ(
      count("chapters WHERE word_count = 3 AND updated_at = '2001-01-01T00:00:00Z' AND id = " +
            std::to_string(ch)),
      1);
}

TEST_F(Snapshots, RestoreOverABlankTextStillKeepsIt) {
  // An ordinary unforced write drops a blank old text without a snapshot; a restore has to keep
  // even this one.
  std::int64_t ch = add_chapter("  ", 0);
  std::int64_t snap = add_snapshot(ch, "有字");
  ASSERT_TRUE(restore(ch, snap));
  EXPECT_EQ(content(ch), "有字");
  EXPECT_EQ(count("snapshots WHERE content = '  ' AND reason = 'auto'"), 1);
}

TEST_F(Snapshots, RestoringTheOldestOfThirtyPrunesIt) {
  std::int64_t ch = add_chapter("当前", 2);
  std::int64_t oldest = add_snapshot(ch, "最旧");
  // Starts at 1, so these 29 and `oldest` make thirty 'auto' rows, the full allowance. The restore
  // adds '当前' as the thirty-first, and pruning then removes the very snapshot being restored. Its
  // text must therefore be read before the pruning.
  for (int i = 1; i < 30; ++i) add_snapshot(ch, "版" + std::to_string(i));
  add_snapshot(ch, "改名前", "rename");
  add_snapshot(ch, "续写前", "ai_continue");
  ASSERT_TRUE(restore(ch, oldest));
  EXPECT_EQ(content(ch), "最旧");
  EXPECT_EQ(count("snapshots WHERE reason = 'auto'"), 30);
  EXPECT_EQ(count("snapshots WHERE id = " + std::to_string(oldest)), 0);
  EXPECT_EQ(count("snapshots WHERE content = '当前'"), 1);
  // The limit applies per reason, so the 'rename' and 'ai_continue' rows neither use up the thirty
  // nor get pruned.
  EXPECT_EQ(count("snapshots WHERE reason != 'auto'"), 2);
}

TEST_F(Snapshots, BadInputAnswersItsTextAndKeepsTheChapter) {
  std::int64_t ch = add_chapter("本章", 2);
  std::int64_t other = add_chapter("别章", 2);
  std::int64_t others_snapshot = add_snapshot(other, "别章旧文");
  std::int64_t deleted = add_chapter("已删", 2);
  std::int64_t deleted_snapshot = add_snapshot(deleted, "已删旧文");
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
                             std::to_string(deleted));
  std::int64_t draft = add_script_draft();
  std::int64_t gone_draft_chapter = add_chapter("稿中", 2, draft);
  std::int64_t gone_draft_snapshot = add_snapshot(gone_draft_chapter, "稿中旧文");
  // Only the draft is marked deleted; the chapter row itself stays unmarked and must still be
  // refused.
  testing::exec_ok(conn, "UPDATE drafts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
                             std::to_string(draft));
  struct Case {
    std::int64_t chapter, snapshot;
    std::string text;
  };
  // A snapshot of another chapter gets the same answer as an id that does not exist. In the last
  // two cases the snapshot does belong to the chapter, so the error comes from the chapter or its
  // draft being deleted.
  for (const Case& c :
       {Case{ch, others_snapshot, "这份历史版本已不存在"}, Case{ch, 777777, "这份历史版本已不存在"},
        Case{deleted, deleted_snapshot, "找不到这一章，它可能已被删除"},
        Case{gone_draft_chapter, gone_draft_snapshot, "找不到这一章，它可能已被删除"}}) {
    auto r = restore(c.chapter, c.snapshot);
    ASSERT_FALSE(r) << c.chapter << "/" << c.snapshot;
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_EQ(content(ch), "本章");
  EXPECT_EQ(content(deleted), "已删");
  EXPECT_EQ(content(gone_draft_chapter), "稿中");
  EXPECT_EQ(count("snapshots"), 3);
}

TEST_F(Snapshots, RestoreOfAScreenplayChapterRebuildsItsLines) {
  std::int64_t draft = add_script_draft();
  std::int64_t ep = add_chapter("现在\n台词", 4, draft, "[\"a\",\"a\"]");
  // Lines NULL: they come from the text alone, one per line.
  std::int64_t snap = add_snapshot(ep, "第一行\n第二行\n第三行");
  ASSERT_TRUE(restore(ep, snap));
  EXPECT_EQ(content(ep), "第一行\n第二行\n第三行");
  auto lines = script::parse_script_lines(
      testing::text_of(conn, "SELECT script_lines FROM chapters WHERE id = " + std::to_string(ep)));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 3u);
  // The replaced text is kept together with its own two line entries, so that the pair still
  // matches if it is restored later.
  EXPECT_EQ(count("snapshots WHERE content = '现在\n台词' AND script_lines = '[\"a\",\"a\"]'"), 1);
  // Restoring the same again: text and lines are equal, nothing is kept.
  std::int64_t again = add_snapshot(
      ep, "第一行\n第二行\n第三行", "auto",
      testing::quoted(testing::text_of(
          conn, "SELECT script_lines FROM chapters WHERE id = " + std::to_string(ep))));
  // Counted after `again` was added, so any difference could only come from the restore.
  const auto before = count("snapshots");
  ASSERT_TRUE(restore(ep, again));
  EXPECT_EQ(count("snapshots"), before);
}

}  // namespace
}  // namespace quillstead::writing::snapshots_test
