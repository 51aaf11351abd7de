// The drafts listing on the whole application, with real book files.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Both tests start without an open book, because each needs a different kind.
class DraftsList : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path books = app.root() / "books";
  void SetUp() override { fs::create_directories(books); }
  testing::Answer list(const fs::path& book) {
    return app.call("main", "drafts_list", {{"bookPath", book.string()}, {"activeDraftId", 1}});
  }
};

TEST_F(DraftsList, ListsTheNovelDraftOfANewBook) {
  fs::path book = books / "长夜.dirad";
  // Nothing is open yet. create_book also opens what it makes, so the same call succeeds right
  // after it without open_book.
  EXPECT_EQ(list(book).value, "还没有打开任何书");
  ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  auto a = list(book);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(a.value.contains("removedDrafts"));  // left out when empty
  ASSERT_EQ(a.value["drafts"].size(), 1u);
  EXPECT_EQ(a.value["drafts"][0]["id"], 1);
  EXPECT_FALSE(a.value["drafts"][0].contains("missing"));  // present only when true
  EXPECT_EQ(a.value["currentDraftId"], 1);
  EXPECT_EQ(a.value["primaryDraftId"], 1);
  EXPECT_EQ(a.value["companionFolder"], nullptr);
  EXPECT_EQ(a.value["renameFolderTo"], nullptr);
  // A bookPath other than the open book's is refused, which protects against a page that still
  // shows another book.
  EXPECT_EQ(list(books / "别的.dirad").value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(app.call("main", "drafts_list", Json::object()).value,
            "command drafts_list missing required key bookPath");
}

TEST_F(DraftsList, MarksACompanionFileThatCannotBeFound) {
  fs::path book = books / "剧.dirad";
  ASSERT_TRUE(app.call("main", "create_book",
                       {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}})
                  .ok);
  // Point the screenplay draft at a companion file that is not there.
  {
    // Only the row changes; the folder 剧.稿件 is never made on disk.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("UPDATE drafts SET file = '剧.稿件/剧本稿-2.dirad' WHERE kind = 'script'"));
  }
  auto a = list(book);
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Without this flag, a listing that had lost its screenplay draft would skip every check in the
  // loop and pass.
  bool saw_script = false;
  for (auto& d : a.value["drafts"]) {
    if (d["kind"] != "script") continue;
    saw_script = true;
    EXPECT_EQ(d["missing"], true);
  }
  EXPECT_TRUE(saw_script);
  // The folder name comes from the stored path 剧.稿件/剧本稿-2.dirad, so it is reported even though the
  // folder does not exist.
  EXPECT_EQ(a.value["companionFolder"], "剧.稿件");
  EXPECT_EQ(a.value["renameFolderTo"], nullptr);       // not every file was found
  EXPECT_EQ(a.value["recentScriptDraftId"], nullptr);  // the only one is missing
}

}  // namespace
}  // namespace quillstead::commands
