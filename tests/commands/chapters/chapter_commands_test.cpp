// The chapter and volume commands on the whole application, with real book
// and companion files.
#include <gtest/gtest.h>

#include <fstream>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/rows.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::exec_in;
using testing::RunningApp;
using testing::text_in;

// Runs the chapter and volume commands on a new book for each test, with answers checked through
// ok and failures through refused. Commands create most of the rows, while direct SQL sets up
// states such as deleted drafts, chapters without a volume or stored word counts. Ids are taken
// from earlier answers and passed on, so within a test the steps build on one another. A
// screenplay draft lives in a second file, and the later tests write there to see what the novel's
// catalogue makes of it.
class ChapterCommands : public ::testing::Test {
 protected:
  // Declared ahead of the paths, which are initialised from app.root().
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "长夜.dirad";
  // The draft id sent as activeDraftId when a test does not name one. It says which draft the
  // caller believes is open, whereas draftId names the draft a command should work on.
  std::int64_t shown = 1;

  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  }
  // Fills in just what the test left out, so a test can still send another book's path or a stale
  // draft.
  Answer call(const std::string& cmd, Json args = Json::object()) {
    if (!args.contains("bookPath")) args["bookPath"] = book.string();
    if (!args.contains("activeDraftId")) args["activeDraftId"] = shown;
    return app.call("main", cmd, args);
  }
  // Uses EXPECT so that it can return a value. After a failure the answer is still handed on, and
  // later lookups in it may fail too.
  Json ok(const std::string& cmd, Json args = Json::object()) {
    auto a = call(cmd, std::move(args));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a.value;
  }
  // The command fails with `text` and the book file keeps every byte.
  void refused(const std::string& cmd, Json args, const std::string& text) {
    // The bytes are read before the call, and the text is compared as well as the failure, so a
    // command that refuses for another reason does not pass.
    const std::string before = testing::file_bytes(book);
    auto a = call(cmd, std::move(args));
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_EQ(a.value, text) << cmd;
    // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both files in full
    // when they differ.
    EXPECT_TRUE(testing::file_bytes(book) == before) << cmd << " changed the file";
  }
};

TEST_F(ChapterCommands, EveryCommandChecksTheOpenBook) {
  // The arguments have the keys each command needs, so the refusal comes from the check on the
  // open book and not from a missing argument.
  const std::pair<const char*, Json> calls[] = {
      {"list_volumes", Json::object()},
      {"list_volume_titles", Json::object()},
      {"get_chapter", {{"chapterId", 1}}},
      {"create_chapter", Json::object()},
      {"rename_chapter", {{"chapterId", 1}, {"title", "x"}}},
      {"create_volume", Json::object()},
      {"rename_volume", {{"volumeId", 1}, {"title", "x"}}},
      {"delete_volume", {{"volumeId", 1}}},
      {"move_chapter", {{"chapterId", 1}, {"volumeId", 1}, {"toStart", true}}},
      {"reorder_chapters", {{"volumeId", 1}, {"orderedIds", {1}}}},
      {"word_stats", Json::object()},
  };
  // Each command is tried twice, once with another book's path and once with draft 2 while draft 1
  // is open. Both give the same text.
  for (const auto& [cmd, args] : calls) {
    Json other = args;
    other["bookPath"] = (books / "别的.dirad").string();
    refused(cmd, other, "当前打开的作品或稿件已经切换，这次操作已取消");
    Json stale = args;
    stale["activeDraftId"] = 2;
    refused(cmd, stale, "当前打开的作品或稿件已经切换，这次操作已取消");
  }
  // Once the book is closed the commands answer a different text, so a caller can tell a switched
  // book from no open book.
  ASSERT_TRUE(app.call("main", "close_book", {{"bookPath", book.string()}}).ok);
  for (const auto& [cmd, args] : calls) EXPECT_EQ(call(cmd, args).value, "还没有打开任何书") << cmd;
}

TEST_F(ChapterCommands, ANewBookListsItsFirstVolumeAndChapter) {
  auto list = ok("list_volumes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "正文");
  ASSERT_EQ(list[0]["chapters"].size(), 1u);
  const auto& first = list[0]["chapters"][0];
  EXPECT_EQ(first["title"], "第一章");
  EXPECT_EQ(first["volumeId"], list[0]["id"]);
  EXPECT_EQ(first["changeStatus"], "new");
  EXPECT_EQ(first["wordCount"], 0);
  // arcId is present with null, while the two members checked next are left out altogether when
  // they do not apply.
  EXPECT_EQ(first["arcId"], nullptr);
  EXPECT_FALSE(first.contains("scriptScenes"));
  EXPECT_FALSE(first.contains("hasAdaptations"));
  EXPECT_EQ(ok("list_volumes", {{"draftId", 1}}), list);  // the same draft through the open file
}

// The titles read holds each volume's chapters in catalogue order, as the whole catalogue does.
TEST_F(ChapterCommands, VolumeTitlesFollowTheCatalogue) {
  const auto second = ok("create_volume", {{"title", "下卷"}})["id"];
  const auto a = ok("create_chapter", {{"volumeId", second}, {"title", "渡口\"夜"}})["id"];
  const auto b = ok("create_chapter", {{"volumeId", second}, {"title", "归来"}})["id"];
  // Created without a volume, then cut loose by SQL, so that the list ends with a group whose id
  // is null.
  const auto loose = ok("create_chapter", {{"title", "散篇"}})["id"].get<std::int64_t>();
  exec_in(book, "UPDATE chapters SET volume_id = NULL WHERE id = " + std::to_string(loose));
  ASSERT_TRUE(
      ok("move_chapter", {{"chapterId", b}, {"volumeId", second}, {"toStart", true}}).is_null());
  const auto whole = ok("list_volumes");
  const auto titles = ok("list_volume_titles");
  ASSERT_EQ(titles.size(), whole.size());
  // Builds the expected titles from list_volumes itself. The two lists in an entry run in step:
  // the title at a position belongs to the chapter id at the same position.
  for (std::size_t v = 0; v < whole.size(); ++v) {
    Json ids = Json::array(), names = Json::array();
    for (const auto& c : whole[v]["chapters"]) {
      ids.push_back(c["id"]);
      names.push_back(c["title"]);
    }
    EXPECT_EQ(titles[v], (Json{{"id", whole[v]["id"]},
                               {"title", whole[v]["title"]},
                               {"chapterIds", ids},
                               {"titles", names}}));
  }
  // The move put 归来 in front of the chapter created before it, so the order follows the catalogue
  // and not the ids.
  EXPECT_EQ(titles[1]["titles"], (Json{"归来", "渡口\"夜"}));
  EXPECT_EQ(titles.back()["id"], nullptr);
  EXPECT_EQ(titles.back()["titles"], Json{"散篇"});
  EXPECT_EQ(ok("list_volume_titles", {{"draftId", 1}}), titles);
  // The expected text is taken from list_volumes, so both commands have to refuse an unknown draft
  // in the same words.
  refused("list_volume_titles", {{"draftId", 99}}, call("list_volumes", {{"draftId", 99}}).value);
}

TEST_F(ChapterCommands, CreateReadAndRenameChapters) {
  // A null volumeId is accepted like a missing one. The title counts the chapters: the book
  // already has one, so this is 第二章.
  auto made = ok("create_chapter", {{"volumeId", nullptr}});
  EXPECT_EQ(made["title"], "第二章");
  auto blank = ok("create_chapter", {{"title", " \u3000 "}});
  EXPECT_EQ(blank["title"], "无题");
  // Trimming works on the ends only: the line break inside the title stays.
  auto titled = ok("create_chapter", {{"title", "  归来\n之夜 "}});
  EXPECT_EQ(titled["title"], "归来\n之夜");

  // Text and count are written together by SQL, so the 4 read back is the stored count for the
  // four characters 天地玄黄.
  exec_in(book, "UPDATE chapters SET content = '天地 玄黄', word_count = 4 WHERE id = " +
                    std::to_string(made["id"].get<std::int64_t>()));
  auto view = ok("get_chapter", {{"chapterId", made["id"]}});
  EXPECT_EQ(view["id"], made["id"]);
  EXPECT_EQ(view["draftId"], 1);
  EXPECT_EQ(view["title"], "第二章");
  EXPECT_EQ(view["content"], "天地 玄黄");
  EXPECT_EQ(view["wordCount"], 4);
  EXPECT_EQ(view["changeStatus"], "new");
  EXPECT_FALSE(view.contains("scriptLines"));
  // Without a structure row the chapter still answers defaults, false and 0, while stages and
  // stageAnchor are absent.
  EXPECT_EQ(view["stagesManual"], false);
  EXPECT_EQ(view["stagesRevision"], 0);
  EXPECT_FALSE(view.contains("stages"));
  EXPECT_FALSE(view.contains("stageAnchor"));
  // The row has manual 1 and edit_version 3, which must come back as true and 3 even though its
  // stages hold the JSON null.
  exec_in(
      book,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version) "
      "VALUES (" +
          std::to_string(made["id"].get<std::int64_t>()) + ", '天地 玄黄', 'null', 1, 3)");
  view = ok("get_chapter", {{"chapterId", made["id"]}});
  EXPECT_EQ(view["stagesManual"], true);
  EXPECT_EQ(view["stagesRevision"], 3);

  EXPECT_EQ(ok("rename_chapter", {{"chapterId", made["id"]}, {"title", "  风起 "}}), "风起");
  // expectedTitle makes the rename conditional on the title still being the one the caller last
  // saw.
  EXPECT_EQ(ok("rename_chapter",
               {{"chapterId", made["id"]}, {"title", "云涌"}, {"expectedTitle", "风起"}}),
            "云涌");
  // The expected title is compared as it stands: 云涌 with a trailing space does not match, although
  // a new title would have been trimmed.
  refused("rename_chapter", {{"chapterId", made["id"]}, {"title", "x"}, {"expectedTitle", "云涌 "}},
          "章名已变化，请刷新后再试");
  exec_in(book, "UPDATE chapters SET deleted_at = 'x' WHERE id = " +
                    std::to_string(made["id"].get<std::int64_t>()));
  // A deleted chapter and an id that never existed give the same text. The conditional rename
  // names the right old title, so being deleted has to decide the answer and not the title check.
  for (const auto& [cmd, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"get_chapter", {{"chapterId", made["id"]}}},
           {"rename_chapter", {{"chapterId", made["id"]}, {"title", "x"}}},
           {"rename_chapter",
            {{"chapterId", made["id"]}, {"title", "x"}, {"expectedTitle", "云涌"}}},
           {"get_chapter", {{"chapterId", 999}}}})
    refused(cmd, args, "找不到这一章，它可能已被删除");
  // Three live chapters: numbering starts at four, whatever the titles.
  EXPECT_EQ(ok("create_chapter")["title"], "第四章");
}

TEST_F(ChapterCommands, BadCreationsLeaveNoRow) {
  // Draft 5 is a live screenplay kept in the main file with its own volume 50, and draft 6 is a
  // deleted one.
  exec_in(
      book,
      "INSERT INTO drafts (id, kind, title, sort) VALUES (5, 'script', '剧', 5);"
      "INSERT INTO volumes (id, title, sort, draft_id) VALUES (50, '剧本', 0, 5);"
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (6, 'script', '旧', 6, 'x');");
  // Volume 50 exists but belongs to draft 5, and the request names no draft, so it is refused like
  // the unknown 12345.
  refused("create_chapter", {{"volumeId", 50}}, "章节顺序已经变了，请重试");
  refused("create_chapter", {{"volumeId", 12345}}, "章节顺序已经变了，请重试");
  refused("create_chapter", {{"draftId", 6}}, "找不到这份稿，它可能已被删除");
  refused("create_chapter", {{"volumeId", "一"}},
          "invalid args `volumeId` for command `create_chapter`: invalid type: string \"一\", "
          "expected i64");
  // An episode of the inline screenplay draft, at the end of its volume.
  auto episode = ok("create_chapter", {{"draftId", 5}});
  // Episodes are numbered as 第1集 and start with one scene heading, unlike the novel's chapters.
  EXPECT_EQ(episode["title"], "第1集");
  EXPECT_EQ(episode["volumeId"], 50);
  EXPECT_EQ(episode["scriptScenes"], Json::parse(R"([{"id":"scene-1","title":"日/内"}])"));
}

TEST_F(ChapterCommands, VolumeCommandsAndChapterOrder) {
  auto second = ok("create_volume");
  EXPECT_EQ(second["title"], "第二卷");  // counted from the one volume 正文
  EXPECT_EQ(second["chapters"], Json::array());
  const auto v2 = second["id"].get<std::int64_t>();
  EXPECT_EQ(ok("rename_volume", {{"volumeId", v2}, {"title", "\u3000下卷 "}}), "下卷");
  refused("rename_volume", {{"volumeId", 999}, {"title", "x"}}, "找不到这一卷，它可能已被删除");

  auto list = ok("list_volumes");
  const auto v1 = list[0]["id"].get<std::int64_t>();
  const auto c1 = list[0]["chapters"][0]["id"].get<std::int64_t>();
  // The id is kept because the new chapter lands in v2 without being told to. The reorder below
  // relies on both c2 and c3 being there.
  const auto c2 = ok("create_chapter")["id"].get<std::int64_t>();  // into the last volume, v2
  const auto c3 = ok("create_chapter", {{"volumeId", v2}})["id"].get<std::int64_t>();
  EXPECT_TRUE(
      ok("move_chapter", {{"chapterId", c1}, {"volumeId", v2}, {"toStart", true}}).is_null());
  // A valid order names each chapter of the volume exactly once. c1 has just been moved in, so it
  // has to be part of the list.
  EXPECT_TRUE(ok("reorder_chapters", {{"volumeId", v2}, {"orderedIds", {c3, c1, c2}}}).is_null());
  list = ok("list_volumes");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["chapters"], Json::array());
  std::vector<std::int64_t> order;
  for (auto& c : list[1]["chapters"]) order.push_back(c["id"]);
  EXPECT_EQ(order, (std::vector<std::int64_t>{c3, c1, c2}));

  // v2 now holds all three chapters and cannot be deleted, while v1 was emptied by the move and is
  // deleted at the end of the test.
  refused("delete_volume", {{"volumeId", v2}}, "这一卷里还有章节，先把章节移走或删掉再删卷");
  refused("delete_volume", {{"volumeId", 999}}, "找不到这一卷，它可能已被删除");
  refused("move_chapter", {{"chapterId", c1}, {"volumeId", 999}, {"toStart", false}},
          "找不到这一卷，它可能已被删除");
  refused("move_chapter", {{"chapterId", 999}, {"volumeId", v1}, {"toStart", false}},
          "找不到这一章，它可能已被删除");
  // The four lists leave out c2, repeat c2, add the unknown 999, and repeat c1 in place of c3. The
  // last has the right length, so counting the ids is not enough to reject it.
  for (const Json& ids :
       {Json{c3, c1}, Json{c3, c1, c2, c2}, Json{c3, c1, c2, 999}, Json{c1, c1, c2}})
    refused("reorder_chapters", {{"volumeId", v2}, {"orderedIds", ids}},
            "章节顺序已经变了，请重试");
  // A missing volumeId is an error, although an explicit null is allowed and names the chapters in
  // no volume.
  refused("reorder_chapters", {{"orderedIds", {c1}}},
          "command reorder_chapters missing required key volumeId");
  // One wrong element refuses the whole list, and the message names the argument and the type
  // found. A number in place of the list gets its own wording below.
  refused("reorder_chapters", {{"volumeId", v2}, {"orderedIds", {c1, "2"}}},
          "invalid args `orderedIds` for command `reorder_chapters`: invalid type: string \"2\", "
          "expected i64");
  refused("reorder_chapters", {{"volumeId", v2}, {"orderedIds", 3}},
          "invalid args `orderedIds` for command `reorder_chapters`: invalid type: integer `3`, "
          "expected a sequence");
  refused("move_chapter", {{"chapterId", c1}, {"volumeId", v1}},
          "command move_chapter missing required key toStart");
  // Null names the chapters of draft 1 in no volume: none here.
  EXPECT_TRUE(
      ok("reorder_chapters", {{"volumeId", nullptr}, {"orderedIds", Json::array()}}).is_null());
  EXPECT_TRUE(ok("delete_volume", {{"volumeId", v1}}).is_null());
  EXPECT_EQ(ok("list_volumes").size(), 1u);
}

TEST_F(ChapterCommands, TheFirstChapterIsTheCataloguesFirst) {
  // Two chapters go into the second volume and the book's own chapter stays in the first, so at
  // the start the first chapter is c1.
  const auto v2 = ok("create_volume")["id"].get<std::int64_t>();
  const auto c1 = ok("list_volumes")[0]["chapters"][0]["id"].get<std::int64_t>();
  const auto c2 = ok("create_chapter", {{"volumeId", v2}})["id"].get<std::int64_t>();
  const auto c3 = ok("create_chapter", {{"volumeId", v2}})["id"].get<std::int64_t>();
  EXPECT_EQ(ok("get_chapter", {{"first", true}})["id"], c1);
  // The first volume left empty and the second reordered: neither the lowest id nor the oldest.
  ASSERT_TRUE(
      ok("move_chapter", {{"chapterId", c1}, {"volumeId", v2}, {"toStart", false}}).is_null());
  ASSERT_TRUE(ok("reorder_chapters", {{"volumeId", v2}, {"orderedIds", {c3, c2, c1}}}).is_null());
  // With the first volume empty, the search has to go on to the second, where the reorder put c3
  // in front. c3 was created last, so neither the lowest id nor the creation order would find it.
  auto view = ok("get_chapter", {{"first", true}});
  EXPECT_EQ(view["id"], c3);
  // Asking for the first chapter answers the same full view as asking for it by id.
  EXPECT_EQ(view, ok("get_chapter", {{"chapterId", c3}}));
  // No live chapter: nothing to open.
  exec_in(book, "UPDATE chapters SET deleted_at = 'x'");
  EXPECT_TRUE(ok("get_chapter", {{"first", true}}).is_null());
  // first set to false counts as not asking for the first chapter, so chapterId is required again.
  refused("get_chapter", {{"first", false}}, "command get_chapter missing required key chapterId");
}

TEST_F(ChapterCommands, WordStatsOfDraftOneUnlessNamed) {
  // The book's one chapter gets 120 words and today's log for draft 1 gets 20, which are the two
  // numbers expected. The day is written in local time, so today means the local day.
  exec_in(
      book,
      "UPDATE chapters SET word_count = 120;"
      "INSERT INTO writing_log_drafts (day, draft_id, words) VALUES (date('now', 'localtime'), 1, "
      "20);"
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (6, 'script', '旧', 6, 'x');");
  EXPECT_EQ(ok("word_stats"), Json::parse(R"({"bookWords":120,"todayWords":20})"));
  // Naming draft 1 gives the same as naming none, while the deleted draft 6 is refused and not
  // counted as zero words.
  EXPECT_EQ(ok("word_stats", {{"draftId", 1}}), ok("word_stats"));
  refused("word_stats", {{"draftId", 6}}, "找不到这份稿，它可能已被删除");
}

// A screenplay draft in its own file: read without switching to it, and its
// episodes mark the novel chapters they came from.
TEST_F(ChapterCommands, OtherDraftsAreReadFromTheirOwnFiles) {
  ASSERT_TRUE(
      call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}}).ok);
  const fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";
  ASSERT_TRUE(fs::is_regular_file(companion));
  const auto episode = *text_in(companion, "SELECT id FROM chapters WHERE draft_id = 2");
  // Two lines of text are stored with no script_lines, so the reader has to supply the records
  // itself: one per line, hence the two entries expected below.
  exec_in(companion,
          "UPDATE chapters SET content = '城门' || char(10) || '他来了', script_lines = NULL "
          "WHERE id = " +
              episode);

  // The request names draft 2 while activeDraftId stays 1, so another draft can be read without
  // opening it.
  auto list = ok("list_volumes", {{"draftId", 2}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "剧本");
  EXPECT_EQ(list[0]["chapters"][0]["title"], "第1集");
  EXPECT_EQ(list[0]["chapters"][0]["scriptScenes"], Json::array());  // no heading record any more
  auto view = ok("get_chapter", {{"chapterId", std::stoll(episode)}, {"draftId", 2}});
  EXPECT_EQ(view["draftId"], 2);
  EXPECT_EQ(view["scriptLines"], Json::parse(R"(["a","a"])"));  // one record per line
  EXPECT_EQ(view["stagesManual"], false);
  EXPECT_EQ(view["stagesRevision"], 0);
  EXPECT_EQ(ok("word_stats", {{"draftId", 1}})["bookWords"], 0);

  // Its episodes are created in its own file, never in the main one.
  refused("create_chapter", {{"draftId", 2}}, "找不到这份稿件");
  // Counts the main file's rows for draft 2, since the refused creation must not have put an
  // episode there.
  EXPECT_EQ(text_in(book, "SELECT COUNT(*) FROM chapters WHERE draft_id = 2"), "0");

  const auto novel = ok("list_volumes")[0]["chapters"][0]["id"].get<std::int64_t>();
  // Ties the episode to the novel's chapter in draft 1. The row is in the companion, and the mark
  // appears in the catalogue of the main book.
  exec_in(companion,
          "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id) VALUES (" +
              episode + ", 1, " + std::to_string(novel) + ")");
  EXPECT_EQ(ok("list_volumes")[0]["chapters"][0]["hasAdaptations"], true);
  EXPECT_EQ(ok("list_volumes", {{"draftId", 1}})[0]["chapters"][0]["hasAdaptations"], true);
  // A deleted episode no longer counts, nor does a file that cannot be read.
  exec_in(companion, "UPDATE chapters SET deleted_at = 'x' WHERE id = " + episode);
  EXPECT_FALSE(ok("list_volumes")[0]["chapters"][0].contains("hasAdaptations"));
  // The episode is made live again before its file is overwritten. Otherwise the missing mark
  // below could be due to the deletion and would say nothing about an unreadable file.
  exec_in(companion, "UPDATE chapters SET deleted_at = NULL WHERE id = " + episode);
  { std::ofstream(companion, std::ios::binary | std::ios::trunc) << "not a book"; }
  // A companion that is not a database costs the chapter its mark, but the novel's catalogue must
  // still be listed without an error.
  EXPECT_FALSE(ok("list_volumes")[0]["chapters"][0].contains("hasAdaptations"));

  // Draft 7 is live and draft 8 is deleted, which separates two refusals: a live draft that cannot
  // be read this way, and one that is deleted or, like 99, unknown.
  exec_in(
      book,
      "INSERT INTO drafts (id, kind, title, sort) VALUES (7, 'script', '内联', 7);"
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (8, 'script', '旧', 8, 'x');");
  refused("list_volumes", {{"draftId", 7}}, "找不到这份稿件");
  refused("get_chapter", {{"chapterId", 1}, {"draftId", 8}}, "找不到这份稿，它可能已被删除");
  refused("list_volumes", {{"draftId", 99}}, "找不到这份稿，它可能已被删除");
}

// In a screenplay-only book the novel draft gets its first volume and chapter
// from create_chapter without a draft, whatever draft is shown.
TEST(ChapterCommandsScriptBook, CreateWithoutDraftGoesToTheNovelDraft) {
  // Stands outside the fixture because that one creates a novel book, and this test needs one
  // created with the kind script.
  RunningApp app;
  fs::create_directories(app.root() / "books");
  const fs::path book = app.root() / "books" / "剧.dirad";
  ASSERT_TRUE(app.call("main", "create_book",
                       {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}})
                  .ok);
  // The shown draft is looked up and not assumed, because the screenplay is what this book opens
  // with.
  const auto current = std::stoll(*text_in(book, "SELECT id FROM drafts WHERE kind = 'script'"));
  Json args = {{"bookPath", book.string()}, {"activeDraftId", current}};
  // The request names no draft while the screenplay is shown. The title 第一章, and not an episode's
  // title, is the sign that it went to the novel.
  auto made = app.call("main", "create_chapter", args);
  ASSERT_TRUE(made.ok) << made.value.dump();
  EXPECT_EQ(made.value["title"], "第一章");
  // Draft 1 had no volume to put the chapter in, so 正文 is made with it, at sort 0.
  EXPECT_EQ(
      text_in(book, "SELECT title || '/' || sort || '/' || draft_id FROM volumes WHERE id = " +
                        std::to_string(made.value["volumeId"].get<std::int64_t>())),
      "正文/0/1");
  // Without a draftId, reading lists the shown screenplay, whereas creating went to the novel. The
  // same arguments thus reach different drafts in the two commands.
  auto episodes = app.call("main", "list_volumes", args);
  ASSERT_TRUE(episodes.ok);
  ASSERT_EQ(episodes.value.size(), 1u);
  for (auto& e : episodes.value[0]["chapters"]) EXPECT_TRUE(e.contains("scriptScenes"));
  // The screenplay is named outright, because word_stats counts draft 1 when no draft is given.
  args["draftId"] = current;
  auto stats = app.call("main", "word_stats", args);
  EXPECT_EQ(stats.value, Json::parse(R"({"bookWords":0,"todayWords":0})"));
}

}  // namespace
}  // namespace quillstead::commands
