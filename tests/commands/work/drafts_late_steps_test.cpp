// Drafts commands whose last step fails: the answer and the files agree, so
// the page never shows one current draft while the book holds another.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::exec_in;
using testing::RunningApp;

std::string text_of(const fs::path& file, const std::string& sql) {
  auto c = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  EXPECT_TRUE(c);
  if (!c) return "<unreadable>";
  auto v = db::query_text(*c, sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : "<null>";
}

// A novel book with the screenplay draft 2 in its companion file, shown.
class DraftsLateSteps : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "长夜.dirad";
  std::int64_t shown = 1;

  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    ASSERT_EQ(
        call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}}).value,
        2);
    ASSERT_TRUE(call("draft_set_current", {{"draftId", 2}}).ok);
    shown = 2;
  }
  Answer call(const std::string& cmd, Json args) {
    args["bookPath"] = book.string();
    if (!args.contains("activeDraftId")) args["activeDraftId"] = shown;
    return app.call("main", cmd, args);
  }
  std::int64_t open_draft() { return app.call("main", "current_book").value["draftId"]; }
  std::string stored_current() {
    return text_of(book, "SELECT value FROM settings WHERE key='current_draft_id'");
  }
  std::string novel_volumes() {
    return text_of(book, "SELECT count(*) FROM volumes WHERE draft_id=1");
  }
};

// Without a work id the listing cannot be built. It used to be built after
// the switch had committed, so the command failed with the book and the open
// book already on the novel; now the failure comes first and nothing moves.
TEST_F(DraftsLateSteps, SwitchWhoseListingFailsLeavesTheDraftAsItWas) {
  exec_in(book, "DELETE FROM meta WHERE key='work_id'");
  auto a = call("draft_set_current", {{"draftId", 1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "作品缺少识别信息");
  EXPECT_EQ(stored_current(), "2");
  EXPECT_EQ(open_draft(), 2);
}

// A book whose screenplay drafts all live in companion files and whose novel
// draft is empty gains its novel draft without a move.
TEST_F(DraftsLateSteps, EnablingTheNovelFromACompanionDraftSwitchesToIt) {
  exec_in(book, "DELETE FROM chapters WHERE draft_id=1; DELETE FROM volumes WHERE draft_id=1");
  struct Case {
    const char* name;
    bool without_work_id;
  } cases[] = {{"listing fails", true}, {"succeeds", false}};
  std::string work_id = text_of(book, "SELECT value FROM meta WHERE key='work_id'");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.without_work_id)
      exec_in(book, "DELETE FROM meta WHERE key='work_id'");
    else
      exec_in(book, "INSERT OR REPLACE INTO meta(key,value) VALUES('work_id','" + work_id + "')");
    auto a = call("draft_enable_dirad", Json::object());
    if (c.without_work_id) {
      // Nothing is written and the open book stays on the screenplay.
      EXPECT_EQ(a.value, "作品缺少识别信息");
      EXPECT_EQ(novel_volumes(), "0");
      EXPECT_EQ(stored_current(), "2");
      EXPECT_EQ(open_draft(), 2);
    } else {
      ASSERT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(a.value["currentDraftId"], 1);
      EXPECT_EQ(a.value["drafts"][0]["kind"], "dirad");
      EXPECT_EQ(novel_volumes(), "1");
      EXPECT_EQ(stored_current(), "1");
      EXPECT_EQ(open_draft(), 1);
    }
  }
}

// Deleting the shown draft answers the listing read before its commit; the
// open book, the stored setting and the answer all name the main draft.
TEST_F(DraftsLateSteps, DeletingTheShownDraftAgreesEverywhere) {
  auto a = call("draft_set_deleted", {{"draftId", 2}, {"deleted", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["currentDraftId"], 1);
  EXPECT_EQ(a.value["removedDrafts"][0]["id"], 2);
  EXPECT_EQ(stored_current(), "1");
  EXPECT_EQ(open_draft(), 1);
  EXPECT_NE(
      text_of(books / "长夜.稿件" / "剧本稿-2.dirad", "SELECT deleted_at FROM drafts WHERE id=2"),
      "<null>");
}

}  // namespace
}  // namespace quillstead::commands
