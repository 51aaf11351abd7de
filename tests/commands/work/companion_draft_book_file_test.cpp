// The commands on what a book keeps in its main file (the title, the arcs, the
// novel's volumes, chapter order, figures and AI results) while a screenplay
// draft kept in a file of its own is current: they read and write the main
// file and leave the draft's file as it was. The cards and their mentions, and
// the draft's own episodes, stay the current file's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "session/app_state.h"
#include "session/book_install.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::commands::companion_draft_book_file_test {
namespace {

namespace fs = std::filesystem;
using json::Json;

class CompanionDraftBookFile : public testing::BookCommandsTest {
 protected:
  fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";
  std::int64_t lin = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    lin = create("person", "林默");
    std::string sql =
        "DELETE FROM chapters;"
        "INSERT INTO arcs (id, parent_id, title, color) VALUES"
        " (1, NULL, '宁南', 0), (2, 1, '接单', -1), (3, NULL, '出城', 1);";
    const char* arcs[] = {"2", "2", "3", "NULL"};
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(31 + i);
      sql += "INSERT INTO chapters (id, title, sort, content, arc_id) VALUES (" + n + ", '第" + n +
             "章', " + n + ", '第" + n + "章的正文。', " + arcs[i] + ");";
    }
    sql +=
        "INSERT INTO arc_proposals (id, chapter_id, from_arc, top_title, status, source_text)"
        " VALUES (1, 34, NULL, '出城', 'pending', '第34章的正文。'),"
        " (2, 33, 3, '宁南', 'rejected', '第33章的正文。');"
        "INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id,"
        " new_quote, verdict, reason) VALUES (" +
        std::to_string(lin) +
        ", '林默', 'person', '年龄', '十七岁', '十八岁', 31, '他十八岁了', 'changed', '长大了');";
    side(sql);

    auto id = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(id.ok) << id.value.dump();
    ASSERT_EQ(id.value, 2);
    ASSERT_TRUE(fs::exists(companion));
    auto current = call("draft_set_current", {{"draftId", 2}});
    ASSERT_TRUE(current.ok) << current.value.dump();
  }
};

enum class File { Main, Draft };

struct Case {
  std::string cmd;
  Json args;
  std::optional<Json> answer;  // the whole answer, when it is checked
  File file;                   // where the query below looks
  std::string query;
  std::vector<std::string> rows;
  std::string prepare = {};  // run on the main file first
};

Json arc(std::int64_t id, Json parent, const std::string& title, std::int64_t color) {
  return {{"id", id},           {"parentId", parent}, {"title", title},       {"color", color},
          {"source", "manual"}, {"chapters", 0},      {"firstIndex", nullptr}};
}

// "$prev" stands for the previous case's answer, "$prev.undo" for its undo record.
Json with_previous(Json args, const Json& prev) {
  for (auto& [key, value] : args.items()) {
    if (value == "$prev") value = prev;
    if (value == "$prev.undo") value = prev.value("undo", Json());
  }
  return args;
}

TEST_F(CompanionDraftBookFile, BookWideRecordsAreReadAndWrittenInTheMainFile) {
  const Json arcs =
      Json::array({arc(1, nullptr, "宁南", 0), arc(2, 1, "接单", 0), arc(3, nullptr, "出城", 1)});
  const Json proposals =
      Json::parse(R"([{"ids":[1],"chapterIds":[34],"firstTitle":"第34章","lastTitle":"第34章",)"
                  R"("fromLabel":"","toTop":"出城","toSub":""}])");
  const std::string deleted_arcs = "SELECT id FROM arcs WHERE deleted_at IS NOT NULL ORDER BY id";
  const Json changes = Json::array({{{"id", 1},
                                     {"entityId", lin},
                                     {"candidateId", nullptr},
                                     {"name", "林默"},
                                     {"type", "person"},
                                     {"field", "年龄"},
                                     {"target", ""},
                                     {"old", "十七岁"},
                                     {"new", "十八岁"},
                                     {"chapterId", 31},
                                     {"chapterTitle", "第31章"},
                                     {"oldQuote", ""},
                                     {"newQuote", "他十八岁了"},
                                     {"verdict", "changed"},
                                     {"reason", "长大了"}}});
  Json top = arc(1, nullptr, "宁南城", 0);
  top["firstIndex"] = 0;  // over the novel's chapters, through its sub-arc
  const std::string chapter_arcs = "SELECT id, arc_id, arc_by_author FROM chapters ORDER BY id";
  const std::string volumes = "SELECT id, title, sort, draft_id FROM volumes ORDER BY id";
  const std::string chapter_order = "SELECT id, volume_id, sort FROM chapters ORDER BY id";
  const Json summary = {{"path", book.string()},
                        {"title", "长夜新"},
                        {"draftId", 2},
                        {"chapterCount", 2},
                        {"wordCount", 0}};
  const Case cases[] = {
      // Counted over the screenplay draft's own episodes, which have no arcs.
      {"list_arcs", Json::object(), arcs, File::Main, "SELECT COUNT(*) FROM arcs", {"3"}},
      {"arc_proposals",
       Json::object(),
       proposals,
       File::Main,
       "SELECT id, status FROM arc_proposals ORDER BY id",
       {"1|pending", "2|rejected"}},
      {"decide_arc_proposals",
       {{"accept", {1}}, {"reject", Json::array()}},
       Json::parse(R"([{"chapterId":34,"arcId":null,"author":false}])"),
       File::Main,
       "SELECT p.status, c.arc_id FROM arc_proposals p JOIN chapters c ON c.id = p.chapter_id"
       " WHERE p.id = 1",
       {"accepted|3"}},
      {"reopen_arc_proposals",
       {{"ids", {2}}},
       nullptr,
       File::Main,
       "SELECT status FROM arc_proposals WHERE id = 2",
       {"pending"}},
      {"create_arc",
       {{"title", "夜行"}, {"parentId", 3}},
       Json{{"id", 4},
            {"parentId", 3},
            {"title", "夜行"},
            {"color", 1},
            {"source", "manual"},
            {"chapters", 0},
            {"firstIndex", nullptr}},
       File::Main,
       "SELECT id, parent_id, title, color FROM arcs WHERE id = 4",
       {"4|3|夜行|-1"}},
      {"update_arc",
       {{"arcId", 1}, {"title", "宁南城"}, {"color", nullptr}},
       top,
       File::Main,
       "SELECT title FROM arcs WHERE id = 1",
       {"宁南城"}},
      {"set_chapter_arcs",
       {{"changes", Json::array({Json::array({32, 1})})}},
       Json::parse(R"([{"chapterId":32,"arcId":2,"author":false}])"),
       File::Main,
       chapter_arcs,
       {"31|2|0", "32|1|1", "33|3|0", "34|3|0"}},
      {"merge_arcs",
       {{"targetId", 1}, {"sourceIds", {3}}},
       std::nullopt,
       File::Main,
       chapter_arcs,
       {"31|2|0", "32|1|1", "33|1|1", "34|1|1"}},
      {"undo_arc_merge",
       {{"undo", "$prev"}},
       nullptr,
       File::Main,
       chapter_arcs,
       {"31|2|0", "32|1|1", "33|3|0", "34|3|0"}},
      {"set_arcs_deleted",
       {{"arcIds", {3}}, {"deleted", true}},
       nullptr,
       File::Main,
       deleted_arcs,
       {"3"}},
      {"delete_arc", {{"arcId", 2}}, nullptr, File::Main, deleted_arcs, {"2", "3"}},
      {"restore_arc",
       {{"arcId", 1}},
       nullptr,
       File::Main,
       deleted_arcs,
       {"2", "3"},
       "UPDATE arcs SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 1"},
      {"ai_changes",
       Json::object(),
       changes,
       File::Main,
       "SELECT id, chapter_id, status FROM ai_changes",
       {"1|31|pending"}},
      {"ai_confirm",
       {{"input", {{"accept", Json::array()}, {"rejectChanges", {1}}}}},
       std::nullopt,
       File::Main,
       "SELECT status FROM ai_changes WHERE id = 1",
       {"rejected"}},
      // The record the confirmation just answered.
      {"ai_undo_confirm",
       {{"undo", "$prev.undo"}},
       nullptr,
       File::Main,
       "SELECT status FROM ai_changes WHERE id = 1",
       {"pending"}},
      // The cards are the current file's own: the draft has its own copy.
      {"create_entity",
       {{"kind", "person"}, {"name", "苏青"}},
       std::nullopt,
       File::Draft,
       "SELECT name FROM entities WHERE deleted_at IS NULL ORDER BY id",
       {"苏青"}},
      // The novel's volumes, chapter order and figures, whatever draft is current.
      {"word_stats",
       Json::object(),
       Json{{"bookWords", 7}, {"todayWords", 5}},
       File::Main,
       "SELECT SUM(word_count) FROM live_chapters WHERE draft_id = 1",
       {"7"},
       "UPDATE chapters SET word_count = 7 WHERE id = 31;"
       "INSERT INTO writing_log_drafts (day, draft_id, words)"
       " VALUES (date('now', 'localtime'), 1, 5)"},
      {"create_volume",
       Json::object(),
       Json{{"id", 2}, {"title", "第二卷"}, {"chapters", Json::array()}},
       File::Main,
       volumes,
       {"1|正文|0|1", "2|第二卷|1|1"}},
      {"rename_volume",
       {{"volumeId", 2}, {"title", " 第二部 "}},
       "第二部",
       File::Main,
       volumes,
       {"1|正文|0|1", "2|第二部|1|1"}},
      {"move_chapter",
       {{"chapterId", 31}, {"volumeId", 2}, {"toStart", true}},
       nullptr,
       File::Main,
       chapter_order,
       {"31|2|0", "32|NULL|32", "33|NULL|33", "34|NULL|34"}},
      {"reorder_chapters",
       {{"volumeId", nullptr}, {"orderedIds", {34, 32, 33}}},
       nullptr,
       File::Main,
       chapter_order,
       {"31|2|0", "32|NULL|1", "33|NULL|2", "34|NULL|0"}},
      {"delete_volume", {{"volumeId", 1}}, nullptr, File::Main, volumes, {"2|第二部|1|1"}},
      {"create_chapter",
       {{"volumeId", 2}, {"title", "夜路"}},
       std::nullopt,
       File::Main,
       "SELECT id, volume_id, draft_id, title FROM chapters WHERE id > 34",
       {"35|2|1|夜路"}},
      // A chapter of the current draft stays in its own file.
      {"create_chapter",
       {{"volumeId", nullptr}, {"draftId", 2}},
       std::nullopt,
       File::Draft,
       "SELECT draft_id, title FROM live_chapters ORDER BY id",
       {"2|第1集", "2|第2集"}},
      // So are its episodes ordered, by a volume of its own.
      {"reorder_chapters",
       {{"volumeId", 1}, {"orderedIds", {2, 1}}},
       nullptr,
       File::Draft,
       "SELECT id, title, sort FROM live_chapters ORDER BY sort, id",
       {"2|第2集|0", "1|第1集|1"}},
      // The title is the book's; the totals are the current draft's.
      {"current_book",
       Json::object(),
       summary,
       File::Main,
       "SELECT value FROM meta WHERE key = 'title'",
       {"长夜新"},
       "UPDATE meta SET value = '长夜新' WHERE key = 'title'"},
      {"open_book",
       {{"path", book.string()}},
       summary,
       File::Main,
       "SELECT value FROM meta WHERE key = 'title'",
       {"长夜新"}},
  };
  Json prev;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    if (!c.prepare.empty()) side(c.prepare);
    const auto draft_before = testing::file_bytes(companion);
    auto a = call(c.cmd, with_previous(c.args, prev), 2);
    EXPECT_TRUE(a.ok) << a.value.dump();
    prev = a.value;
    if (c.answer) {
      EXPECT_EQ(a.value, *c.answer);
    }
    EXPECT_EQ(testing::rows_of(c.file == File::Main ? book : companion, c.query), c.rows);
    if (c.file == File::Main) {
      // Compared whole, but not printed: the bytes say nothing to a reader.
      EXPECT_TRUE(testing::file_bytes(companion) == draft_before) << "the draft's file changed";
    }
  }
  // The restored arc is back in the list; the merged and deleted ones are not.
  auto listed = call("list_arcs", Json::object(), 2);
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["title"], "宁南城");
  EXPECT_EQ(testing::rows_of(book, "SELECT name FROM entities ORDER BY id"),
            std::vector<std::string>{"林默"});

  // The inspiration library knows the book by the main file's identity.
  auto identity = session::current_book_identity(app.shell().state<session::AppState>());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->title, "长夜新");
  EXPECT_EQ(identity->work_id,
            testing::rows_of(book, "SELECT value FROM meta WHERE key = 'work_id'").at(0));

  // Back on the novel, the arcs count its own chapters: 32 comes fourth, after
  // the volume's 31 and 35 and the volumeless 34.
  auto back = call("draft_set_current", {{"draftId", 1}}, 2);
  ASSERT_TRUE(back.ok) << back.value.dump();
  auto novel = call("list_arcs");
  ASSERT_TRUE(novel.ok) << novel.value.dump();
  ASSERT_EQ(novel.value.size(), 1u) << novel.value.dump();
  EXPECT_EQ(novel.value[0]["chapters"], 1);
  EXPECT_EQ(novel.value[0]["firstIndex"], 3);
}

}  // namespace
}  // namespace quillstead::commands::companion_draft_book_file_test
