// The screenplay export on the whole application: a screenplay book with two
// episodes, a person card and a plan, written to real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/path_refusal.h"
#include "json/value.h"
#include "support/fixture_book.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace script_export_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Books and exports live in separate folders, so a listing of `out` shows exactly what an export
// left behind. The path members are initialised from app.root() and from each other, so `app` has
// to stay the first member and the paths have to keep their order.
class ScriptExport : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "剧.dirad";
  fs::path out = app.root() / "out";
  std::int64_t draft = 0;

  void SetUp() override {
    fs::create_directories(books);
    fs::create_directories(out);
    auto made = app.call("main", "create_book",
                         {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto id = db::query_int64(*c, "SELECT id FROM drafts WHERE kind='script'");
    ASSERT_TRUE(id && *id);
    // create_book does not hand the draft id to this fixture, so it is read back from the file;
    // the SQL below and every export request depend on it.
    draft = **id;
    const std::string d = std::to_string(draft);
    for (const auto& sql : {
             "UPDATE chapters SET content='城门\n张三：走吧', "
             "script_lines='[{\"k\":\"h\",\"sid\":\"s1\"},\"s\"]' WHERE draft_id=" +
                 d,
             "INSERT INTO chapters (volume_id, draft_id, title, sort, content, script_lines) "
             "SELECT volume_id, draft_id, '第2集', 1, '客栈\n张三推门。', "
             "'[{\"k\":\"h\",\"sid\":\"s1\"},\"a\"]' FROM chapters WHERE draft_id=" +
                 d,
             std::string("INSERT INTO entities(type,name,biography_json) VALUES('person','张三',"
                         "'{\"identity\":\"书生\"}')"),
             "INSERT INTO script_plans VALUES(" + d + ",'一句话 */ 完','骨架','[]','{}',0)",
         })
      ASSERT_TRUE(c->exec(sql)) << sql;
  }
  std::int64_t episode(int sort) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    // `sort` counts from zero: 0 is the first episode and 1 the second. The result is 0 when there
    // is no such row.
    auto id =
        db::query_int64(*c, "SELECT id FROM chapters WHERE draft_id=?1 AND sort=?2", draft, sort);
    return id && *id ? **id : 0;
  }
  testing::Answer export_to(const fs::path& path, const std::string& format, Json target) {
    Json args = {{"bookPath", book.string()},
                 {"activeDraftId", draft},
                 {"path", path.string()},
                 {"format", format}};
    // The target's keys are merged over the common ones, so a caller can name a draft, an episode,
    // both or neither.
    args.update(target);
    return app.call("main", "script_export", args);
  }
  // Only the exports themselves: no temporary file stays beside them.
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order. The sort is by bytes, which puts "MD" before
    // "fountain" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ScriptExport, AnEpisodeInEachFormat) {
  const struct {
    std::string format, file, want;
  } cases[] = {
      {"fountain", "第2集.fountain", "Title: 第2集\n\n.客栈 #2-1#\n\n!张三推门。\n\n"},
      {"txt", "第2集.txt", "第2集\n\n2-1\n地点：客栈\n人物：\n\n▲张三推门。\n\n"},
      {"markdown", "第2集.MD", "# 第2集\n\n## 2-1\n地点：客栈\n人物：\n\n▲张三推门。\n\n"},
  };
  // Exported alone, the second episode keeps its place in the draft: its scene is numbered 2-1,
  // not 1-1. The title is the episode's own, and the upper-case .MD ending is accepted for
  // Markdown.
  for (const auto& c : cases) {
    auto a = export_to(out / c.file, c.format, {{"episodeId", episode(1)}});
    ASSERT_TRUE(a.ok) << c.format << ": " << a.value.dump();
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(testing::file_bytes(out / c.file), c.want) << c.format;
  }
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"第2集.MD", "第2集.fountain", "第2集.txt"}));
}

TEST_F(ScriptExport, TheWholeDraftOverAnExistingFile) {
  const fs::path target = out / "剧本.fountain";
  {
    std::ofstream old(target);
    // The old content is far longer than the export, so any part of it not replaced would show up
    // as a tail of x in the comparison.
    old << std::string(4096, 'x');
  }
  auto a = export_to(target, "fountain", {{"draftId", draft}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(testing::file_bytes(target),
            "Title: 剧本\n\n"
            "/* 简介：一句话 * / 完\n\n人物小传：\n张三\n外在：身份 书生\n\n */\n\n"
            "# 第1集\n\n.城门 #1-1#\n\n@张三\n走吧\n\n"
            "# 第2集\n\n.客栈 #2-1#\n\n!张三推门。\n\n");
  EXPECT_EQ(names_in(out), std::vector<std::string>{"剧本.fountain"});

  // Both given: the episode is what is written.
  auto md = export_to(out / "一集.md", "markdown", {{"draftId", draft}, {"episodeId", episode(0)}});
  ASSERT_TRUE(md.ok) << md.value.dump();
  // An episode on its own carries neither the synopsis nor the character notes.
  EXPECT_EQ(testing::file_bytes(out / "一集.md"),
            "# 第1集\n\n## 1-1\n地点：城门\n人物：\n\n**张三**：走吧\n\n");
}

TEST_F(ScriptExport, RefusalsWriteNothing) {
  // The folder and the link both end in .md, so they match the format and are turned down for what
  // they are, not for their extension.
  fs::create_directories(out / "夹.md");
  fs::create_symlink(out / "夹.md", out / "链.md");
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    // Only the row is added; this test creates no file at that path. The refusal therefore has to
    // come from the drafts the book lists, not from finding a file there.
    ASSERT_TRUE(
        c->exec("INSERT INTO drafts(kind,title,sort,file) "
                "VALUES('script','外稿',9,'剧.稿件/外稿.dirad')"));
  }
  const auto novel_draft = [&] {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    // Folds a failed query into "no row", so that the extra case further down is added only if a
    // novel draft was found.
    return db::query_int64(*c, "SELECT id FROM drafts WHERE kind='novel'").value_or(std::nullopt);
  }();
  // Read after the extra draft row is in, otherwise that insert would itself count as a change to
  // the book.
  const std::string before = testing::file_bytes(book);
  struct Case {
    std::string what;
    fs::path path;
    std::string format;
    Json target;
    std::string want;
  };
  // The first two paths end in .dirad, which fits no export format either, yet the answer expected
  // is the one about choosing a separate file: protecting the book's own files comes ahead of the
  // extension check.
  std::vector<Case> cases = {
      {"the book itself", book, "fountain", {{"draftId", draft}}, "请为剧本选择单独的导出文件"},
      {"a draft file",
       books / "剧.稿件" / "外稿.dirad",
       "txt",
       {{"draftId", draft}},
       "请为剧本选择单独的导出文件"},
      {"no target", out / "a.txt", "txt", Json::object(), "请选择要导出的剧本稿"},
      {"txt for Fountain",
       out / "a.txt",
       "fountain",
       {{"draftId", draft}},
       "请选择与导出格式对应的文件位置"},
      {".markdown",
       out / "a.markdown",
       "markdown",
       {{"draftId", draft}},
       "请选择与导出格式对应的文件位置"},
      {"relative", fs::path("a.md"), "markdown", {{"draftId", draft}}, std::string(kBadPathText)},
      {"a folder", out / "夹.md", "markdown", {{"draftId", draft}}, "请选择普通文件作为导出目标"},
      {"a link to a folder",
       out / "链.md",
       "markdown",
       {{"draftId", draft}},
       "请选择普通文件作为导出目标"},
      {"an episode elsewhere",
       out / "a.md",
       "markdown",
       {{"episodeId", 9999}},
       "找不到这一集，它可能已被删除"},
      {"another draft without its file",
       out / "a.md",
       "markdown",
       {{"draftId", draft + 100}},
       "找不到这份稿，它可能已被删除"},
      {"a format the shell does not know",
       out / "a.md",
       "pdf",
       {{"draftId", draft}},
       "invalid args `format` for command `script_export`: unknown variant `pdf`, expected one "
       "of `fountain`, `txt`, `markdown`"},
  };
  // The novel stub of a screenplay book has no file of its own.
  if (novel_draft)
    cases.push_back({"a draft without a file",
                     out / "a.md",
                     "markdown",
                     {{"draftId", *novel_draft}},
                     "找不到这份稿件"});
  for (const auto& c : cases) {
    auto a = export_to(c.path, c.format, c.target);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.value, c.want) << c.what;
  }
  // Just the folder and the link made above remain, so no refused request left an a.md or a.txt,
  // nor a temporary file.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"夹.md", "链.md"}));
  EXPECT_TRUE(testing::file_bytes(book) == before);
  // Every other argument here is acceptable; bookPath alone names a book other than the open one,
  // and that is enough to refuse.
  Json wrong = {{"bookPath", (books / "别的.dirad").string()},
                {"activeDraftId", draft},
                {"path", (out / "a.md").string()},
                {"format", "markdown"},
                {"draftId", draft}};
  EXPECT_EQ(app.call("main", "script_export", wrong).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
}

TEST_F(ScriptExport, ANovelDraftIsNoScreenplay) {
  const fs::path novel = books / "长夜.dirad";
  // Creating a book also opens it, so from here on requests must carry the novel's path. Without a
  // "kind" the book is a novel, and its draft 1 is not a script.
  ASSERT_TRUE(app.call("main", "create_book", {{"path", novel.string()}, {"title", "长夜"}}).ok);
  auto a = app.call("main", "script_export",
                    {{"bookPath", novel.string()},
                     {"activeDraftId", 1},
                     {"path", (out / "a.txt").string()},
                     {"format", "txt"},
                     {"draftId", 1}});
  EXPECT_EQ(a.value, "请选择一份剧本稿");
  EXPECT_TRUE(names_in(out).empty());
}

TEST_F(ScriptExport, ADraftInItsOwnFileIsReadFromThatFile) {
  // The one scene a new draft's first episode starts with.
  constexpr std::string_view kStarterScene = "1-1\n地点：场景 日 内\n人物：\n\n";
  const fs::path novel = books / "长夜.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", novel.string()}, {"title", "长夜"}}).ok);
  // activeDraftId stays 1 throughout: the new draft is never made current, which shows that a
  // draft can be exported while another one is open.
  const Json base = {{"bookPath", novel.string()}, {"activeDraftId", 1}};
  Json create = base;
  create.update({{"title", "外传"}, {"blank", true}, {"copyDirad", false}});
  auto made = app.call("main", "draft_create", create);
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto other = made.value.get<std::int64_t>();
  fs::path companion;
  // The new draft's file is found by elimination: the only .dirad under `books` that is neither
  // the novel nor the screenplay book made in SetUp.
  for (const auto& e : fs::recursive_directory_iterator(books))
    if (e.path().extension() == ".dirad" && e.path() != novel && e.path() != book)
      companion = e.path();
  ASSERT_FALSE(companion.empty());
  std::int64_t episode_id = 0;
  {
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadOnly);
    ASSERT_TRUE(c);
    // The draft has the same id in its own file as in the novel's. The first value_or turns a
    // failed query into "no row", the second turns "no row" into 0, which the check below rejects.
    episode_id = db::query_int64(*c, "SELECT id FROM chapters WHERE draft_id=?1", other)
                     .value_or(std::nullopt)
                     .value_or(0);
  }
  ASSERT_NE(episode_id, 0);
  auto run = [&](const fs::path& path, Json target) {
    Json args = base;
    args.update({{"path", path.string()}, {"format", "txt"}});
    args.update(target);
    return app.call("main", "script_export", args);
  };
  auto whole = run(out / "外传.txt", {{"draftId", other}});
  ASSERT_TRUE(whole.ok) << whole.value.dump();
  EXPECT_EQ(testing::file_bytes(out / "外传.txt"),
            "外传\n\n第1集\n\n" + std::string(kStarterScene));
  // The episode id belongs to the companion file, so draftId is needed to say which file to look
  // in. Only the episode is written: the draft's title 外传 is missing from the text.
  auto one = run(out / "一.txt", {{"episodeId", episode_id}, {"draftId", other}});
  ASSERT_TRUE(one.ok) << one.value.dump();
  EXPECT_EQ(testing::file_bytes(out / "一.txt"), "第1集\n\n" + std::string(kStarterScene));
  // Without the draft the episode is looked for in the novel's file.
  EXPECT_EQ(run(out / "二.txt", {{"episodeId", episode_id}}).value, "找不到这一集，它可能已被删除");
  // A draft's own file is refused as a target just as the book is, even when it is the very draft
  // being exported.
  EXPECT_EQ(run(companion, {{"draftId", other}}).value, "请为剧本选择单独的导出文件");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"一.txt", "外传.txt"}));
}

}  // namespace
}  // namespace script_export_test
}  // namespace quillstead::commands
