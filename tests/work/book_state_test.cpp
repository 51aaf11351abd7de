// Draft state and summaries read from real books.
#include "work/book_state.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;

class BookState : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path path = dir.path() / "甲.dirad";
  db::Connection conn;
  void SetUp() override {
    // The callback adds nothing, so each test starts from just what create_new_book_file puts in a
    // book.
    auto made = create_new_book_file(
        path, "甲", [](db::Connection&) -> std::expected<void, AppError> { return {}; });
    ASSERT_TRUE(made.has_value()) << made.error().debug();
    conn = std::move(made->conn);
  }
  // Without deleted_at the row is live (SQL NULL). The sort equals the id, and the title goes into
  // the statement as it is, so it must hold no single quote.
  void add_script(int id, const std::string& title, const char* deleted_at = nullptr) {
    exec_ok(conn, "INSERT INTO drafts(id,kind,title,format,fidelity,sort,deleted_at) VALUES(" +
                      std::to_string(id) + ",'script','" + title + "','short_drama',NULL," +
                      std::to_string(id) + "," +
                      (deleted_at ? "'" + std::string(deleted_at) + "'" : "NULL") + ")");
  }
};

TEST_F(BookState, EmptyNovelDraftIsListedOnlyWithoutScreenplays) {
  auto state = load_draft_state(conn);
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->drafts.size(), 1u);
  EXPECT_EQ(state->drafts[0].kind, DraftKind::Novel);
  EXPECT_EQ(state->current_draft_id, 1);
  EXPECT_FALSE(state->recent_script_draft_id);

  add_script(3, "剧本");
  // Both settings name draft 1, which drops out of the list once a screenplay exists beside the
  // empty novel; both have to fall to draft 3.
  exec_ok(conn,
          "INSERT INTO settings(key,value) "
          "VALUES('current_draft_id','1'),('recent_script_draft_id','1')");
  state = load_draft_state(conn);
  ASSERT_EQ(state->drafts.size(), 1u);
  EXPECT_EQ(state->drafts[0].id, 3);
  EXPECT_EQ(state->current_draft_id, 3);        // draft 1 is no longer listed
  EXPECT_EQ(state->recent_script_draft_id, 3);  // a novel draft is never the recent screenplay
  // The whole string is compared, so key order counts, and absent values have to appear as null
  // rather than be left out.
  EXPECT_EQ(
      draft_state_json(*state).dump(),
      R"({"drafts":[{"id":3,"kind":"script","title":"剧本","fidelity":null}],"currentDraftId":3,)"
      R"("recentScriptDraftId":3,"primaryDraftId":null,"companionFolder":null,"renameFolderTo":null})");
}

TEST_F(BookState, NoLiveDraftFallsBackToDraftOne) {
  // Without a WHERE this removes every draft, yet the summary still reports draft 1 while the list
  // is empty.
  exec_ok(conn, "UPDATE drafts SET deleted_at='2024-01-01T00:00:00Z'");
  auto info = book_summary(conn, path);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->draft_id, 1);
  EXPECT_EQ(info->chapter_count, 0);
  EXPECT_TRUE(load_draft_state(conn)->drafts.empty());
}

TEST_F(BookState, RemovedDraftsKeepTheirMarkWhenReadable) {
  // Draft 8's mark points at this regular file and keeps its path; draft 7's points at a folder
  // and keeps only its title.
  fs::path moved_book = dir.path() / "新书.dirad";
  testing::write_bytes(moved_book, "x");
  auto mark = [&](int id, const std::string& json) {
    exec_ok(conn, "INSERT INTO settings(key,value) VALUES('moved_out:" + std::to_string(id) +
                      "','" + json + "')");
  };
  // Removal times fall as ids rise, and the result comes newest first; 5 and 6 share a time, as do
  // 8 and 9, and are expected in id order.
  add_script(4, "无标记", "2024-01-01T00:00:03Z");
  add_script(5, "坏标记", "2024-01-01T00:00:02Z");
  mark(5, "not json");
  add_script(6, "缺at", "2024-01-01T00:00:02Z");
  // One missing key voids the whole mark: the title t is not shown either.
  mark(6, R"({"path":"/x","title":"t"})");
  add_script(7, "文件夹", "2024-01-01T00:00:01Z");
  mark(7, R"({"path":")" + dir.path().string() + R"(","title":"去处","at":"x"})");
  add_script(8, "好标记", "2024-01-01T00:00:00Z");
  // The array form, path first and title second, is read like the object form.
  mark(8, R"([")" + moved_book.string() + R"(","新书","x"])");
  add_script(9, "重复键", "2024-01-01T00:00:00Z");
  // A repeated key makes the mark unreadable, so neither title is taken.
  mark(9, R"({"path":"/a","title":"t","at":"x","title":"u"})");
  auto state = load_draft_state(conn);
  ASSERT_TRUE(state.has_value());
  std::vector<std::string> got;
  for (auto& r : state->removed_drafts)
    got.push_back(std::to_string(r.id) + ":" + r.moved_to.value_or("-") + ":" +
                  (r.moved_path ? "path" : "-"));
  EXPECT_EQ(got, (std::vector<std::string>{"4:-:-", "5:-:-", "6:-:-", "7:去处:-", "8:新书:path",
                                           "9:-:-"}));
}

TEST_F(BookState, SummaryCountsLiveChaptersOfTheCurrentDraft) {
  exec_ok(conn, "INSERT INTO volumes(title,sort) VALUES('正文',0)");
  exec_ok(conn,
          "INSERT INTO chapters(volume_id,title,sort,content,word_count) "
          "VALUES(1,'一',0,'',5),(1,'二',1,'',7)");
  // The third chapter has a deleted_at, so its 100 words stay out: 2 chapters, 5 + 7 = 12 words.
  exec_ok(conn,
          "INSERT INTO chapters(volume_id,title,sort,content,word_count,deleted_at) "
          "VALUES(1,'三',2,'',100,'2024')");
  auto info = book_summary(conn, path);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(book_info_json(*info).dump(),
            R"({"path":")" + path.string() +
                R"(","title":"甲","draftId":1,"chapterCount":2,"wordCount":12})");
  // A missing title row is reported as a database error, not as a book with an empty title.
  exec_ok(conn, "DELETE FROM meta WHERE key='title'");
  EXPECT_EQ(book_summary(conn, path).error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace quillstead::work
