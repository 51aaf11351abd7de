// A screenplay draft made with the novel's setting copied, through the
// whole application and real book files.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "session/app_state.h"
#include "support/running_app.h"
#include "weave/store.h"
#include "work/connection.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// SetUp gives each test a novel that holds every kind of setting checked here: entities with a
// field and links, a relation edit, and a story weave with one fact. A test then only has to
// choose whether the new draft copies it.
class DraftSettingCopy : public ::testing::Test {
 protected:
  // app has to stay above book and folder, because their initialisers call app.root() and members
  // are initialised in declaration order.
  RunningApp app;
  fs::path book = app.root() / "books" / "长夜.dirad";
  fs::path folder = app.root() / "books" / "长夜.稿件";

  void SetUp() override {
    fs::create_directories(book.parent_path());
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
    // 2026-03-04 05:06:07 UTC
    app.shell().state<session::AppState>().wall_clock.micros_source = [] {
      return std::int64_t{1772600767} * 1000000;
    };
    // Ids 3, 5 and 7 have gaps, so a test can tell an id remembered from the novel from one that a
    // fresh table would number 1, 2, 3.
    write_novel(
        "INSERT INTO entities(id,type,name) VALUES(3,'person','林照'),(5,'person','苏白'),"
        "(7,'faction','青云宗');"
        "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(3,'身份','弟子',0);"
        "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES"
        "(3,'关系',5,'师父',0),(3,'势力',7,'外门弟子',1);"
        "INSERT INTO relation_edits(actors,label) VALUES"
        "('[{\"name\":\"林照\",\"entityId\":3},{\"name\":\"苏白\",\"entityId\":5}]','师徒');");
    auto conn = work::open_work_connection(book);
    ASSERT_TRUE(conn);
    weave::Document doc;
    doc.tracks = {{"t1", "主线", 0, false}};
    weave::Fact fact;
    fact.id = "e1";
    fact.title = "下山";
    fact.track = "t1";
    fact.end = 60;
    fact.start_clock = fact.end_clock = true;
    doc.facts = {fact};
    // The fact has to be committed here, because each test reads and copies the book through other
    // connections.
    auto tx = db::Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    auto saved = weave::save_story_weave(*conn, 0, doc, true);
    ASSERT_TRUE(saved) << saved.error().data();
    ASSERT_TRUE(tx->commit());
  }

  // A failed ASSERT returns from this helper only, so the calling test runs on and fails later as
  // well.
  void write_novel(const std::string& sql) {
    auto conn = work::open_work_connection(book);
    ASSERT_TRUE(conn);
    auto r = conn->exec(sql);
    ASSERT_TRUE(r) << r.error().data();
  }

  // Creating a draft does not switch to it, so draft 1 is still the right activeDraftId on a
  // second call.
  testing::Answer create(bool copy) {
    return app.call("main", "draft_create",
                    {{"bookPath", book.string()},
                     {"activeDraftId", 1},
                     {"title", "第一季"},
                     {"blank", true},
                     {"copyDirad", copy}});
  }

  // Returns the first column of each row as text. These are EXPECTs because ASSERT needs a void
  // function; a failed open or query yields an empty list, which matches none of the expected
  // values.
  std::vector<std::string> rows(const fs::path& file, const std::string& sql) {
    auto conn = db::Connection::open(file, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(conn);
    if (!conn) return {};
    auto got = db::query_all(*conn, sql, [](const db::Statement& r) { return r.text(0); });
    EXPECT_TRUE(got) << (got ? "" : got.error().data());
    return got ? *got : std::vector<std::string>{};
  }
};

TEST_F(DraftSettingCopy, TheNewDraftHoldsEachNovelCardOnceWithItsLinksEditAndEvents) {
  auto made = create(true);
  ASSERT_TRUE(made.ok) << made.value.dump();
  fs::path file = folder / ("剧本稿-" + std::to_string(made.value.get<int>()) + ".dirad");
  // Cards are compared through origin_entity_id, the novel's id, whatever ids they have in the
  // draft. A card copied twice would add a second "3:林照" row.
  EXPECT_EQ(rows(file, "SELECT origin_entity_id||':'||name FROM entities ORDER BY 1"),
            (std::vector<std::string>{"3:林照", "5:苏白", "7:青云宗"}));
  // Both ends of a link are joined to copied entities. A target_id that still held a novel id
  // without a matching row would drop out of the inner join and shorten the list.
  EXPECT_EQ(rows(file,
                 "SELECT s.origin_entity_id||'-'||l.field||'->'||t.origin_entity_id FROM "
                 "entity_links l JOIN entities s ON s.id=l.entity_id JOIN entities t ON "
                 "t.id=l.target_id ORDER BY l.field"),
            (std::vector<std::string>{"3-关系->5", "3-势力->7"}));
  EXPECT_EQ(rows(file, "SELECT label FROM relation_edits"), std::vector<std::string>{"师徒"});
  EXPECT_EQ(rows(file, "SELECT json_extract(document,'$.facts[0].id') FROM story_weave"),
            std::vector<std::string>{"e1"});
  auto work_id = rows(book, "SELECT value FROM meta WHERE key='work_id'");
  ASSERT_EQ(work_id.size(), 1u);
  EXPECT_EQ(rows(file, "SELECT value FROM meta WHERE key='dirad_copy'"),
            std::vector<std::string>{R"({"at":"2026-03-04 05:06:07","sourceWorkId":")" +
                                     work_id[0] + "\"}"});
  // The book file gained the draft row and no card.
  EXPECT_EQ(rows(book, "SELECT COUNT(*) FROM entities"), std::vector<std::string>{"3"});
}

TEST_F(DraftSettingCopy, AnUnreadableRelationEditLeavesNoDraftAndNoFile) {
  // This edit has one actor and no entityId, unlike the valid one from SetUp. One such row is
  // enough to refuse the whole copy.
  write_novel("INSERT INTO relation_edits(actors,label) VALUES('[{\"name\":\"林照\"}]','友')");
  auto made = create(true);
  ASSERT_FALSE(made.ok);
  EXPECT_EQ(made.value, "无法读取小说设定");
  EXPECT_EQ(rows(book, "SELECT group_concat(kind) FROM drafts"), std::vector<std::string>{"novel"});
  // The folder may have been created before the refusal or not; either is accepted as long as no
  // file is left in it.
  if (fs::exists(folder)) {
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // Unticked, the same novel gives a draft without its setting.
  auto plain = create(false);
  ASSERT_TRUE(plain.ok) << plain.value.dump();
  fs::path file = folder / ("剧本稿-" + std::to_string(plain.value.get<int>()) + ".dirad");
  EXPECT_EQ(rows(file, "SELECT COUNT(*) FROM entities"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows(file, "SELECT COUNT(*) FROM meta WHERE key='dirad_copy'"),
            std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace quillstead::commands
