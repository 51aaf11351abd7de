// The lore sync between two real book files: a novel and the file of a
// screenplay draft made from it.
#include "lore_sync/sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "lore_sync/dirad_copy.h"
#include "lore_sync/synced_fields.h"
#include "script/conversion_undo.h"
#include "support/fixture_book.h"
#include "text/hash.h"
#include "weave/store.h"
#include "work/connection.h"
#include "work/draft_split.h"
#include "work/drafts.h"

namespace quillstead::lore_sync {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::make_book;

std::int64_t one(db::Connection& conn, const std::string& sql) {
  auto v = db::query_int64(conn, sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

std::vector<std::string> texts(db::Connection& conn, const std::string& sql) {
  auto rows = db::query_all(conn, sql, [](const db::Statement& r) { return r.text(0); });
  EXPECT_TRUE(rows) << sql << (rows ? "" : rows.error().data());
  return rows ? *rows : std::vector<std::string>{};
}

weave::Fact event(std::string id, std::int64_t start, std::int64_t end) {
  weave::Fact f;
  f.id = std::move(id);
  f.title = "事件" + f.id;
  f.track = "t1";
  f.start = start;
  f.end = end;
  f.start_clock = f.end_clock = true;
  return f;
}

void store_weave(db::Connection& conn, const weave::Document& doc) {
  auto loaded = weave::load_story_weave(conn);
  ASSERT_TRUE(loaded) << loaded.error().data();
  auto tx = db::Transaction::begin(conn);
  ASSERT_TRUE(tx);
  auto saved = weave::save_story_weave(conn, loaded->revision, doc, true);
  ASSERT_TRUE(saved) << saved.error().data();
  ASSERT_TRUE(tx->commit());
}

class LoreSync : public ::testing::Test {
 protected:
  testing::TempDir dir;
  db::Connection novel = make_book(dir.path() / "小说.dirad");
  db::Connection draft = make_book(dir.path() / "剧本.dirad", "剧本", true);
  std::int64_t draft_id = one(draft, "SELECT id FROM drafts WHERE kind='script'");

  void SetUp() override {
    exec_ok(novel,
            "INSERT INTO entities(id,type,name,notes) VALUES(3,'person','林照','主角'),"
            "(5,'person','苏白',''),(7,'place','青云宗',''),(9,'item','玄铁剑','');"
            "INSERT INTO entity_aliases VALUES(3,'小林');"
            "INSERT INTO entity_excludes VALUES(7,'青云');"
            "INSERT INTO entity_fields(entity_id,key,value,sort,timeline_color) VALUES"
            "(3,'身份','弟子',0,'#aa0000'),(3,'年龄','十七',1,NULL),(5,'身份','师父',0,NULL),"
            "(5,'特征','白发',1,NULL),(5,'特征','独臂',2,NULL);"
            "INSERT INTO entity_links(entity_id,field,target_id,label,sort,affinity) VALUES"
            "(3,'关系',5,'师父',0,'close'),(9,'所有者',3,'原主人',0,NULL);"
            "INSERT INTO relation_edits(actors,label,affinity) VALUES"
            "('[{\"name\":\"林照\",\"entityId\":3},{\"name\":\"苏白\",\"entityId\":5}]','师徒',"
            "'friendly');");
    weave::Document doc;
    doc.tracks = {{"t1", "主线", 3, false}};
    doc.facts = {event("e1", 100, 200), event("e2", 3000, 3100)};
    store_weave(novel, doc);
  }

  db::Result<OriginMap> sync() {
    auto snapshot = load_lore_snapshot(novel, 0);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto tx = db::Transaction::begin(draft);
    if (!tx) return std::unexpected(tx.error());
    auto synced = sync_lore(draft, draft_id, *snapshot);
    if (synced)
      if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return synced;
  }

  std::int64_t card(std::string_view name) {
    return one(draft, "SELECT id FROM entities WHERE name='" + std::string(name) + "'");
  }
};

TEST_F(LoreSync, CopiesEveryCardOnceUnderItsOriginWithFieldsLinksEditsAndWeave) {
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error().data();
  EXPECT_EQ(texts(draft,
                  "SELECT origin_entity_id||':'||type||':'||name||':'||notes FROM entities "
                  "ORDER BY origin_entity_id"),
            (std::vector<std::string>{"3:person:林照:主角",
                                      "5:person:苏白:", "7:place:青云宗:", "9:item:玄铁剑:"}));
  for (std::int64_t key : {3, 5, 7, 9}) EXPECT_TRUE(synced->by_key.contains(key)) << key;
  std::int64_t lin = card("林照"), su = card("苏白");
  EXPECT_EQ(texts(draft, "SELECT alias FROM entity_aliases"), std::vector<std::string>{"小林"});
  EXPECT_EQ(texts(draft, "SELECT text FROM entity_excludes"), std::vector<std::string>{"青云"});
  EXPECT_EQ(
      texts(draft,
            "SELECT e.name||':'||f.key||'='||f.value||':'||f.sort||':'||"
            "coalesce(f.timeline_color,'-') FROM entity_fields f JOIN entities e ON "
            "e.id=f.entity_id ORDER BY e.origin_entity_id,f.sort"),
      (std::vector<std::string>{"林照:年龄=十七:0:-", "林照:身份=弟子:1:#aa0000",
                                "苏白:特征=白发:0:-", "苏白:特征=独臂:1:-", "苏白:身份=师父:2:-"}));
  EXPECT_EQ(
      texts(draft,
            "SELECT s.name||'-'||l.field||'->'||t.name||':'||l.label||':'||"
            "coalesce(l.affinity,'-') FROM entity_links l JOIN entities s ON "
            "s.id=l.entity_id JOIN entities t ON t.id=l.target_id ORDER BY s.id"),
      (std::vector<std::string>{"林照-关系->苏白:师父:close", "玄铁剑-所有者->林照:原主人:-"}));
  // The actors name the draft's own cards, in the form the relation pages read.
  EXPECT_EQ(texts(draft, "SELECT actors||'|'||label||'|'||affinity FROM relation_edits"),
            std::vector<std::string>{"[{\"name\":\"林照\",\"entityId\":" + std::to_string(lin) +
                                     "},{\"name\":\"苏白\",\"entityId\":" + std::to_string(su) +
                                     "}]|师徒|friendly"});
  auto woven = load_weave_for_sync(draft);
  ASSERT_TRUE(woven);
  ASSERT_EQ(woven->facts.size(), 2u);
  EXPECT_EQ(woven->facts[1].id, "e2");
  auto stored = weave::load_story_weave(draft);
  ASSERT_TRUE(stored);
  // The axis widens to whole days around every event; it never shrinks.
  ASSERT_TRUE(stored->document.axis_range);
  EXPECT_LE(stored->document.axis_range->start, 0);
  EXPECT_GE(stored->document.axis_range->end, 4320);
}

TEST_F(LoreSync, ASecondSyncWithTheSameNovelChangesNoRow) {
  ASSERT_TRUE(sync());
  auto before = script::setting_tables_signature(draft, false);
  ASSERT_TRUE(before);
  auto changes = sqlite3_total_changes64(draft.raw());
  auto again = sync();
  ASSERT_TRUE(again) << again.error().data();
  EXPECT_EQ(sqlite3_total_changes64(draft.raw()), changes);
  EXPECT_EQ(script::setting_tables_signature(draft, false), before);
}

// What the author did in the draft after the first copy, and what a later
// sync makes of it.
TEST_F(LoreSync, KeepsTheDraftsOwnEditsAndRevivesADeletedCopy) {
  ASSERT_TRUE(sync());
  std::int64_t lin = card("林照"), su = card("苏白");
  exec_ok(draft, "UPDATE entity_fields SET value='掌门' WHERE key='身份' AND entity_id=" +
                     std::to_string(lin));
  exec_ok(draft, "UPDATE entities SET deleted_at='2026-01-01' WHERE id=" + std::to_string(su));
  // A field the author trashed on 林照 stays away.
  exec_ok(draft, "DELETE FROM entity_fields WHERE key='年龄'");
  exec_ok(draft, "INSERT INTO card_field_trash(entity_id,name,records,plans) VALUES(" +
                     std::to_string(lin) + ",'年龄','[]','[]')");
  exec_ok(novel,
          "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(3,'性格','冷静',2);"
          "UPDATE entity_fields SET value='长老' WHERE entity_id=5 AND key='身份';"
          "UPDATE entities SET notes='隐世高人' WHERE id=5;");
  ASSERT_TRUE(sync());
  EXPECT_EQ(texts(draft,
                  "SELECT e.name||':'||f.key||'='||f.value FROM entity_fields f JOIN entities e "
                  "ON e.id=f.entity_id ORDER BY e.origin_entity_id,f.key,f.sort"),
            (std::vector<std::string>{"林照:性格=冷静", "林照:身份=掌门", "苏白:特征=白发",
                                      "苏白:特征=独臂", "苏白:身份=长老"}));
  EXPECT_EQ(texts(draft,
                  "SELECT coalesce(deleted_at,'live')||':'||notes FROM entities WHERE "
                  "id=" +
                      std::to_string(su)),
            std::vector<std::string>{"live:隐世高人"});
  EXPECT_EQ(one(draft, "SELECT COUNT(*) FROM entities"), 4);
}

TEST_F(LoreSync, AdoptsTheAuthorsOwnCardOfTheSameTypeAndName) {
  exec_ok(draft,
          "INSERT INTO entities(id,type,name) VALUES(20,'person','阿照'),(21,'place','苏白'),"
          "(22,'person','无关');"
          "INSERT INTO entity_aliases VALUES(20,'林照');");
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error().data();
  EXPECT_EQ(synced->by_key.at(3), 20);    // matched by alias, letter case aside
  EXPECT_EQ(synced->by_key.at(-21), 21);  // a place never stands for a person
  EXPECT_NE(synced->by_key.at(5), 21);
  EXPECT_EQ(synced->by_key.at(-22), 22);
  EXPECT_EQ(texts(draft, "SELECT name FROM entities WHERE id=20"),
            std::vector<std::string>{"阿照"});
}

TEST_F(LoreSync, AnUnreadableRelationEditFailsTheNovelRead) {
  exec_ok(novel, "INSERT INTO relation_edits(actors,label) VALUES('[{\"name\":\"林照\"}]','友')");
  auto snapshot = load_lore_snapshot(novel, 0);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().text(), "无法读取小说设定");
}

// The novel's state at a chapter written into the draft at an episode.
TEST_F(LoreSync, WritesOnlyWhatChangedAsRowsOfTheEpisode) {
  auto origins = sync();
  ASSERT_TRUE(origins);
  std::int64_t episode =
      one(draft, "SELECT id FROM chapters WHERE draft_id=" + std::to_string(draft_id) +
                     " ORDER BY id LIMIT 1");
  auto later = load_lore_snapshot(novel, 0);
  ASSERT_TRUE(later);
  auto& lin = later->cards.at(3);
  lin.fields["身份"] = {{"掌门", std::nullopt, std::nullopt, std::nullopt}};
  lin.fields.erase("年龄");
  lin.fields["性格"] = {{"冷静", "#00aa00", "渐变", std::nullopt}};
  auto written = [&] {
    return texts(
        draft,
        "SELECT f.key||'='||f.value||':'||coalesce(f.from_chapter=" + std::to_string(episode) +
            ",'-')||':'||coalesce(f.until_chapter=" + std::to_string(episode) +
            ",'-')||':'||coalesce(f.from_dirad,'-') FROM entity_fields f JOIN "
            "entities e ON e.id=f.entity_id WHERE e.origin_entity_id=3 ORDER BY f.id");
  };
  auto tx = db::Transaction::begin(draft);
  ASSERT_TRUE(tx);
  auto r = write_synced_fields(draft, draft_id, episode, 4, *origins, *later, false);
  ASSERT_TRUE(r) << r.error().data();
  ASSERT_TRUE(tx->commit());
  // The old value stays open; the new one starts at the episode; the gone
  // one ends there.
  const std::vector<std::string> want = {"年龄=十七:-:1:-", "身份=弟子:-:-:-", "性格=冷静:1:-:4",
                                         "身份=掌门:1:-:4"};
  EXPECT_EQ(written(), want);
  EXPECT_EQ(texts(draft,
                  "SELECT timeline_color||timeline_note FROM entity_fields WHERE "
                  "key='性格'"),
            std::vector<std::string>{"#00aa00渐变"});
  // Again, in either mode: nothing more to write.
  for (bool conversion : {false, true}) {
    auto before = script::setting_tables_signature(draft, false);
    auto again = db::Transaction::begin(draft);
    ASSERT_TRUE(again);
    ASSERT_TRUE(write_synced_fields(draft, draft_id, episode, 4, *origins, *later, conversion));
    ASSERT_TRUE(again->commit());
    EXPECT_EQ(written(), want) << conversion;
    EXPECT_EQ(script::setting_tables_signature(draft, false), before) << conversion;
  }
  auto gone = write_synced_fields(draft, draft_id, 999999, 4, *origins, *later, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "找不到这一章，它可能已被删除");
}

// The novel's trashed fields go along with the cards they belong to, their
// chapters kept only as the source range when no episode adapts them.
TEST_F(LoreSync, CopiesTheNovelsTrashedFieldsOfCopiedCards) {
  std::int64_t chapter = one(novel, "SELECT id FROM chapters WHERE draft_id=1 LIMIT 1");
  const std::string records =
      "[{\"id\":9,\"value\":\"旧值\",\"sort\":0,\"from\":" + std::to_string(chapter) +
      ",\"until\":null,\"moved\":false,\"color\":null,\"note\":null,"
      "\"source\":null,\"affinity\":null,\"source_from\":null,"
      "\"source_until\":null}]";
  exec_ok(novel,
          "INSERT INTO card_field_trash(id,entity_id,name,records,plans) VALUES(4,3,'旧名','" +
              records + "','[]')");
  auto snapshot = load_dirad_setting_snapshot(novel);
  ASSERT_TRUE(snapshot) << snapshot.error().data();
  auto tx = db::Transaction::begin(draft);
  ASSERT_TRUE(tx);
  auto copied = copy_dirad_settings(*snapshot, draft, draft_id, {[] { return 0; }});
  ASSERT_TRUE(copied) << copied.error().data();
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(texts(draft,
                  "SELECT e.origin_entity_id||':'||t.name||':'||t.origin_id||':'||t.records "
                  "FROM card_field_trash t JOIN entities e ON e.id=t.entity_id"),
            std::vector<std::string>{
                "3:旧名:4:[{\"id\":null,\"value\":\"旧值\",\"sort\":0,\"from\":null,"
                "\"until\":null,\"moved\":false,\"color\":null,\"note\":null,\"source\":null,"
                "\"affinity\":null,\"source_from\":" +
                std::to_string(chapter) + ",\"source_until\":null,\"source_ordinal\":1}]"});
  EXPECT_EQ(texts(draft, "SELECT value FROM meta WHERE key='dirad_copy'"),
            std::vector<std::string>{"{\"at\":\"1970-01-01 00:00:00\",\"sourceWorkId\":\"" +
                                     testing::work_id_of(novel) + "\"}"});
}

TEST(SyncActorsJson, WritesTheStoredActorsForm) {
  auto text = sync_actors_json({7, "林照"}, {std::nullopt, "路人\"甲"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"([{"name":"林照","entityId":7},{"name":"路人\"甲","entityId":null}])");
  EXPECT_EQ(link_key("关系", 12, false), "6:[\"关系\",12]");
  EXPECT_EQ(link_key("所有者", 12, true), "9:[\"所有者\",null]");
  EXPECT_EQ(sqlite_datetime_text(1767225600), "2026-01-01 00:00:00");
}

TEST_F(LoreSync, TheSettingSignatureFollowsRowsNotTheirOrder) {
  std::string empty;
  for (int i = 0; i < 15; ++i) empty += "[]";
  EXPECT_EQ(script::setting_tables_signature(draft, false), text::text_fingerprint(empty));
  // Each change against the signature before it.
  struct Case {
    std::string change;
    bool same;
  } cases[] = {
      {"INSERT INTO entities(id,type,name,created_at) VALUES(1,'person','甲','t'),"
       "(2,'person','乙','t')",
       false},
      {"DELETE FROM entities; INSERT INTO entities(id,type,name,created_at) VALUES"
       "(2,'person','乙','t'),(1,'person','甲','t')",
       true},
      {"UPDATE entities SET notes='改' WHERE id=2", false},
      {"INSERT INTO meta(key,value) VALUES('dirad_copy','{}')", false},
      {"INSERT INTO meta(key,value) VALUES('other','{}')", true},
  };
  auto base = script::setting_tables_signature(draft, false);
  ASSERT_TRUE(base);
  for (const auto& c : cases) {
    exec_ok(draft, c.change);
    auto now = script::setting_tables_signature(draft, false);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now == *base, c.same) << c.change;
    base = now;
  }
}

class WeaveReplacement : public ::testing::Test {
 protected:
  testing::TempDir dir;
  db::Connection conn = make_book(dir.path() / "剧本.dirad", "剧本", true);
};

TEST_F(WeaveReplacement, WidensTheAxisToWholeDays) {
  struct Case {
    std::optional<weave::AxisRange> axis;
    std::vector<weave::Fact> facts;
    std::optional<weave::AxisRange> want;
  } cases[] = {
      {std::nullopt, {event("a", 100, 200)}, weave::AxisRange{0, 1440}},
      {std::nullopt, {event("a", -30, 10)}, weave::AxisRange{-1440, 1440}},
      {weave::AxisRange{0, 2880}, {event("a", 100, 200)}, weave::AxisRange{0, 2880}},
      {weave::AxisRange{0, 1440}, {}, weave::AxisRange{0, 1440}},
  };
  for (const auto& c : cases) {
    weave::Document doc;
    doc.tracks = {{"t1", "主线", 3, false}};
    doc.axis_range = c.axis;
    store_weave(conn, doc);
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    WeaveSyncPart part{doc.tracks, c.facts, {}};
    auto r = replace_synced_weave(conn, part);
    ASSERT_TRUE(r) << r.error().data();
    ASSERT_TRUE(tx->commit());
    auto stored = weave::load_story_weave(conn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->document.axis_range, c.want);
  }
}

TEST_F(WeaveReplacement, TellingsOfEventsGoneLeaveWithTheirAnchors) {
  weave::Document doc;
  doc.tracks = {{"t1", "主线", 3, false}};
  doc.facts = {event("keep", 0, 10), event("gone", 20, 30)};
  weave::Part part;
  part.id = "p1";
  part.title = "第一部";
  part.chapters = 2;
  part.occurrences = {{"o1", "gone", std::nullopt, 0, 1, "", {}},
                      {"o2", "keep", std::nullopt, 0, 1, "", {}},
                      {"o3", "gone", std::nullopt, 1, 1, "", {}}};
  doc.parts = {part};
  store_weave(conn, doc);
  std::int64_t chapter = one(conn, "SELECT id FROM chapters LIMIT 1");
  exec_ok(conn, "INSERT INTO chapter_weave_anchors(chapter_id,occurrence_id) VALUES(" +
                    std::to_string(chapter) + ",'o3')");
  auto tx = db::Transaction::begin(conn);
  ASSERT_TRUE(tx);
  auto r = replace_synced_weave(conn, WeaveSyncPart{doc.tracks, {doc.facts[0]}, {}});
  ASSERT_TRUE(r) << r.error().data();
  ASSERT_TRUE(tx->commit());
  auto stored = weave::load_story_weave(conn);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->document.parts.size(), 1u);
  ASSERT_EQ(stored->document.parts[0].occurrences.size(), 1u);
  EXPECT_EQ(stored->document.parts[0].occurrences[0].id, "o2");
  EXPECT_EQ(one(conn, "SELECT COUNT(*) FROM chapter_weave_anchors"), 0);
}

// Inline screenplay drafts moved into companion files take the novel's
// setting afresh when the sync is installed, as the application does.
std::vector<std::string> column(const fs::path& file, const std::string& sql) {
  auto conn = work::open_work_readonly(file);
  EXPECT_TRUE(conn);
  if (!conn) return {};
  auto rows = db::query_all(*conn, sql, [](const db::Statement& r) { return r.text(0); });
  EXPECT_TRUE(rows) << sql;
  return rows ? *rows : std::vector<std::string>{};
}

class CompanionMove : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path book = dir.path() / "长夜.dirad";
  fs::path folder = dir.path() / "长夜.稿件";

  void SetUp() override {
    work::install_companion_setting_sync(
        [](db::Connection& novel, db::Connection& companion, std::int64_t draft_id) {
          return sync_dirad_into_companion(novel, companion, draft_id, true, {});
        });
    auto conn = testing::make_book(book);
    auto id = work::insert_script_draft_row(conn, "短剧", 1);
    ASSERT_TRUE(id);
    ASSERT_EQ(*id, 2);
    exec_ok(conn,
            "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, 2);"
            "INSERT INTO chapters (volume_id, draft_id, title, sort, content) VALUES "
            "(last_insert_rowid(), 2, '第1集', 0, '');"
            "INSERT INTO entities(id,type,name) VALUES(3,'person','林照'),(5,'person','苏白');"
            "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES(40,3,'身份','弟子',0),"
            "(41,3,'关系','苏白是师父',1);"
            "INSERT INTO relation_note_affinities VALUES(41,2,'close');");
  }
  void TearDown() override { work::install_companion_setting_sync({}); }
};

TEST_F(CompanionMove, TheMovedDraftHoldsTheNovelsCardsUnderTheirOrigin) {
  auto opened = work::open_book_with_drafts(book, dir.path() / "备份");
  ASSERT_TRUE(opened) << opened.error().debug();
  opened->conn.close();
  fs::path file = folder / "剧本稿-2.dirad";
  EXPECT_EQ(column(file, "SELECT id||':'||origin_entity_id||':'||name FROM entities ORDER BY id"),
            (std::vector<std::string>{"3:3:林照", "5:5:苏白"}));
  EXPECT_EQ(column(file, "SELECT key||'='||value FROM entity_fields ORDER BY key"),
            (std::vector<std::string>{"关系=苏白是师父", "身份=弟子"}));
  // The note found its field again after the whole-story rows came back.
  EXPECT_EQ(column(file,
                   "SELECT f.value||':'||a.affinity FROM relation_note_affinities a JOIN "
                   "entity_fields f ON f.id=a.field_id WHERE a.draft_id=2"),
            std::vector<std::string>{"苏白是师父:close"});
  EXPECT_EQ(column(file, "SELECT json_type(value,'$.at') FROM meta WHERE key='dirad_copy'"),
            std::vector<std::string>{"text"});
}

}  // namespace
}  // namespace quillstead::lore_sync
