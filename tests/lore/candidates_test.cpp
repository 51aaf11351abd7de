// AI card candidates re-derived from their live sources, on a real book file:
// the payload forms, the merge rules, and the chapter deletion that drives
// the re-derivation.
#include "lore/candidates.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "chapters/deletion.h"
#include "facts/setting_fixture.h"

namespace quillstead::lore::candidates_test {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::kSqlLiterals;
using testing::rows_of;

std::string s(std::int64_t v) { return std::to_string(v); }

// EXPECT_TRUE records a failed write without stopping the test, so the caller goes on with an
// empty string.
std::string payload(const Found& f) {
  auto t = write_candidate_payload(f);
  EXPECT_TRUE(t.has_value());
  return t.value_or("");
}

// A source row: the index of its chapter in the fixture (none: chapter-less),
// its span start and its payload text.
struct Source {
  // An index into the fixture's ch array, not a database id; add_source translates it. Without a
  // value the row is stored with a NULL chapter_id, so deleting a chapter does not touch it.
  std::optional<int> chapter;
  int start = 0;
  std::string payload;
};

// Fixture that pairs a candidate full of stale values with source rows of known payloads. A test
// calls rebuild directly or deletes and restores chapters through remove and restore, then
// compares the row that stored returns with the expected text.
class Candidates : public testing::SettingBook {
 protected:
  void SetUp() override {
    SettingBook::SetUp();
    // The flag separates links from plain fields: 关系 and 所有者 carry true and hold card names, the
    // others hold text. The merge cases depend on this, since 关系 given as a field and 身份 given as
    // a link are both dropped. Types other than person and item have no catalogue, and the
    // category cases end with empty fields and links.
    set_field_catalogue([](std::string_view type) -> std::optional<std::vector<CatalogueItem>> {
      if (type == "person")
        return std::vector<CatalogueItem>{
            {"性别", false}, {"身份", false}, {"角色定位", false}, {"关系", true}};
      if (type == "item") return std::vector<CatalogueItem>{{"材质", false}, {"所有者", true}};
      return std::nullopt;
    });
  }
  // The catalogue is set through a free function and not through the fixture object, so it is
  // cleared here to keep it from reaching tests that run later in the same process.
  void TearDown() override { set_field_catalogue({}); }

  // A candidate as the analysis files it: with its empty chapter-less row.
  std::int64_t candidate(const std::string& type, const std::string& name,
                         const std::vector<Source>& sources, const std::string& status = "pending",
                         bool filed = true) {
    // Each derived column starts with a recognisable old value (旧…) and same_group with 7. A
    // column that the rebuild forgets to overwrite therefore shows up in the comparison, and so
    // does a group that is wrongly cleared or kept.
    auto r = db::execute(conn,
                         "INSERT INTO ai_candidates(type,name,status,aliases,brief,fields,links,"
                         "parent_name,same_group) VALUES (?1,?2,?3,'[\"旧\"]','旧简介',"
                         "'[[\"身份\",\"旧\"]]','[[\"关系\",\"旧人\",\"\"]]','旧父',7)",
                         type, name, status);
    EXPECT_TRUE(r.has_value());
    // Read before any source row is added, because each further insert on the connection changes
    // last_insert_rowid.
    auto id = conn.last_insert_rowid();
    // The chapter-less row marks the candidate as open to re-derivation; with filed set to false
    // the rebuild passes it over. Its empty payload contributes nothing and is no error, unlike a
    // broken one such as "{".
    if (filed) add_source(id, {std::nullopt, 0, ""});
    for (const auto& src : sources) add_source(id, src);
    return id;
  }
  void add_source(std::int64_t id, const Source& src) {
    std::optional<std::int64_t> chapter;
    if (src.chapter) chapter = ch[*src.chapter];
    auto r = db::execute(conn,
                         "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,source_start,"
                         "source_end,payload) VALUES (?1,?2,?3,?3+2,?4)",
                         id, chapter, src.start, src.payload);
    EXPECT_TRUE(r.has_value());
  }
  // Gives one string per row, the columns as SQL literals joined by '|', so NULL and '' stay
  // distinct. The result is an empty vector once the candidate has been deleted.
  std::vector<std::string> stored(std::int64_t id) {
    return rows_of(conn,
                   "SELECT type,name,aliases,brief,fields,links,parent_name,same_group FROM "
                   "ai_candidates WHERE id=" +
                       s(id),
                   kSqlLiterals);
  }
  // Runs on the bare connection, outside in_tx, so nothing here would take back a partial write.
  // Tests about rollback go through remove instead.
  std::expected<void, AppError> rebuild(std::unordered_set<std::int64_t> ids) {
    return rebuild_candidates_from_sources(conn, ids);
  }
  // Each call is one transaction, committed only on success, as the commands do.
  std::expected<void, AppError> in_tx(const std::function<std::expected<void, AppError>()>& body) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx.has_value());
    auto r = body();
    // On an error the transaction goes out of scope uncommitted and its writes are rolled back.
    // AnUnreadablePayloadFailsAndWritesNothing relies on this to find the book unchanged.
    if (r) {
      EXPECT_TRUE(tx->commit().has_value());
    }
    return r;
  }
  std::expected<void, AppError> remove(std::vector<std::int64_t> ids) {
    return in_tx([&] { return chapters::delete_chapters(conn, ids, std::nullopt); });
  }
  std::expected<void, AppError> restore(std::vector<std::int64_t> ids) {
    return in_tx([&] { return chapters::restore_chapters(conn, ids); });
  }
};

// --- payload forms ---

TEST(CandidatePayload, WritesTheKeysInRecordOrderAndReadsItBack) {
  Found f{.name = "林远",
          .kind = "person",
          .aliases = {"阿远"},
          .brief = "剑客",
          .fields = {{"身份", "弟子"}},
          .story_role_quote = "他拔剑",
          .links = {{"关系", "苏晚", "师妹"}},
          .parent = "青云门"};
  auto text = write_candidate_payload(f);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"name":"林远","kind":"person","aliases":["阿远"],"brief":"剑客",)"
                   R"("fields":[["身份","弟子"]],"story_role_quote":"他拔剑",)"
                   R"("links":[{"field":"关系","name":"苏晚","label":"师妹"}],"parent":"青云门"})");
  EXPECT_EQ(read_candidate_payload(*text), f);
  // An absent quote leaves its key out of the text instead of writing null, and the shorter text
  // still reads back as an equal record. The reader accepts null as well, as the next test shows.
  f.story_role_quote.reset();
  text = write_candidate_payload(f);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("story_role_quote"), std::string::npos);
  EXPECT_EQ(read_candidate_payload(*text), f);
}

TEST(CandidatePayload, ReadsEveryAcceptedForm) {
  // The third link has an empty label on purpose: the forms below leave the label out of an array,
  // or give it as an empty string in an object, and both must read the same. 乙 covers an object
  // with no label key.
  Found want{.name = "甲",
             .kind = "item",
             .aliases = {},
             .brief = "",
             .fields = {},
             .story_role_quote = std::nullopt,
             .links = {{"所有者", "乙", ""}, {"所有者", "丙", "旧主"}, {"所有者", "丁", ""}},
             .parent = ""};
  const char* forms[] = {
      // any key order, an unknown key, a null quote, links as objects and arrays
      R"( {"parent":"","extra":1,"links":[{"name":"乙","field":"所有者"},["所有者","丙","旧主"],)"
      R"(["所有者","丁"]],"fields":[],"brief":"","story_role_quote":null,"aliases":[],)"
      R"("kind":"item","name":"甲"} )",
      R"(["甲","item",[],"",[],null,[{"field":"所有者","name":"乙"},)"
      R"(["所有者","丙","旧主"],{"field":"所有者","name":"丁","label":""}],""])",
  };
  for (const char* form : forms) {
    auto got = read_candidate_payload(form);
    ASSERT_TRUE(got.has_value()) << form << ": " << got.error();
    EXPECT_EQ(*got, want) << form;
  }
}

TEST(CandidatePayload, RefusesMalformedPayloads) {
  // In order: text that is no JSON, links missing, parent missing, name given twice, text after
  // the object, a field of three parts, a link without a name, an alias that is a number, and an
  // array of seven values where eight are needed. Only the quote may be left out, as the round
  // trip above shows.
  const char* bad[] = {
      "not json",
      R"({"name":"甲","kind":"item","aliases":[],"brief":"","fields":[],"parent":""})",
      R"({"name":"甲","kind":"item","aliases":[],"brief":"","fields":[],"links":[]})",
      R"({"name":"甲","name":"乙","kind":"item","aliases":[],"brief":"","fields":[],"links":[],"parent":""})",
      R"({"name":"甲","kind":"item","aliases":[],"brief":"","fields":[],"links":[],"parent":""} x)",
      R"({"name":"甲","kind":"item","aliases":[],"brief":"","fields":[["a","b","c"]],"links":[],"parent":""})",
      R"({"name":"甲","kind":"item","aliases":[],"brief":"","fields":[],"links":[{"field":"x"}],"parent":""})",
      R"({"name":"甲","kind":"item","aliases":[1],"brief":"","fields":[],"links":[],"parent":""})",
      R"(["甲","item",[],"",[],null,[]])",
  };
  for (const char* text : bad) EXPECT_FALSE(read_candidate_payload(text).has_value()) << text;
  EXPECT_EQ(candidate_source_error("坏了").text(), "读写候选设定出处时出错：坏了");
}

TEST(CandidateTypes, AuthorCategoryIgnoresAsciiCase) {
  // The prefix must stand at the very start and include the colon. Case is ignored in the prefix,
  // but a leading space or a bare "custom" makes the type an ordinary one.
  EXPECT_TRUE(is_custom_type("custom:门派"));
  EXPECT_TRUE(is_custom_type("CuStOm:门派"));
  EXPECT_FALSE(is_custom_type("custom"));
  EXPECT_FALSE(is_custom_type("person"));
  EXPECT_FALSE(is_custom_type(" custom:门派"));
}

// --- merge rules ---

struct MergeCase {
  const char* what;
  std::string type;
  std::string name;
  std::vector<Source> sources;
  // One row in the format of stored(). In these cases same_group stays 7 while the type is
  // unchanged and becomes NULL as soon as the merge gives the candidate another type, for example
  // item to custom:神兵.
  std::string want;  // type|name|aliases|brief|fields|links|parent_name|same_group
};

// Sources merge in a fixed order and the first value found wins. In the first case the
// chapter-less row supplies 性别 but no brief or parent, so chapter 1 supplies 一 and 一门 although
// chapter 3 was inserted before it; chapter 3 then finds everything taken.
TEST_F(Candidates, MergeRules) {
  auto F = [](Found f) { return payload(f); };
  // The stored name survives if a payload has it as a name or alias: A stays when B lists A, and B
  // becomes an alias. If no payload mentions A, the first payload in merge order names the
  // candidate B. 角色定位 is the exception to first value wins: 男主 overrides an earlier 重要角色, while
  // 双主角 does not.
  std::vector<MergeCase> cases = {
      {"chapter-less first, then the chapter with the smaller id, whatever the insert order",
       "person",
       "林远",
       {{3, 0,
         F({.name = "林远",
            .kind = "person",
            .brief = "三",
            .fields = {{"身份", "三"}},
            .parent = "三门"})},
        {1, 50,
         F({.name = "林远",
            .kind = "person",
            .brief = "一",
            .fields = {{"身份", "一"}},
            .parent = "一门"})},
        {std::nullopt, 9, F({.name = "林远", .kind = "person", .fields = {{"性别", "男"}}})}},
       "'person'|'林远'|'[]'|'一'|'[[\"性别\",\"男\"],[\"身份\",\"一\"]]'|'[]'|'一门'|7"},
      {"name kept when a payload lists it as an alias",
       "person",
       "A",
       {{1, 0, F({.name = "B", .kind = "person", .aliases = {"A", "C"}})},
        {2, 0, F({.name = "B", .kind = "person", .aliases = {"D"}})}},
       "'person'|'A'|'[\"B\",\"C\",\"D\"]'|''|'[]'|'[]'|''|7"},
      {"name taken from the first payload when none mentions it",
       "person",
       "A",
       {{2, 0, F({.name = "C", .kind = "person"})},
        {1, 0, F({.name = "B", .kind = "person", .aliases = {"C"}})}},
       "'person'|'B'|'[\"C\"]'|''|'[]'|'[]'|''|7"},
      {"a lead role replaces 重要角色",
       "person",
       "甲",
       {{1, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "重要角色"}}})},
        {2, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "男主"}}})}},
       "'person'|'甲'|'[]'|''|'[[\"角色定位\",\"男主\"]]'|'[]'|''|7"},
      {"a lead role is kept against 重要角色",
       "person",
       "甲",
       {{1, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "女主"}}})},
        {2, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "重要角色"}}})}},
       "'person'|'甲'|'[]'|''|'[[\"角色定位\",\"女主\"]]'|'[]'|''|7"},
      {"重要角色 is not replaced by 双主角",
       "person",
       "甲",
       {{1, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "重要角色"}}})},
        {2, 0, F({.name = "甲", .kind = "person", .fields = {{"角色定位", "双主角"}}})}},
       "'person'|'甲'|'[]'|''|'[[\"角色定位\",\"重要角色\"]]'|'[]'|''|7"},
      {"fields and links only of their own catalogue items, no self links, first label wins",
       "person",
       "甲",
       {{1, 0,
         F({.name = "甲",
            .kind = "person",
            .aliases = {"小甲"},
            .fields = {{"关系", "乙"}, {"未知", "x"}, {"身份", "弟子"}},
            .links = {{"身份", "乙", ""},
                      {"关系", "甲", ""},
                      {"关系", "小甲", ""},
                      {"关系", "乙", "师兄"}}})},
        {2, 0,
         F({.name = "甲",
            .kind = "person",
            .links = {{"关系", "乙", "仇人"}, {"关系", "丙", ""}}})}},
       "'person'|'甲'|'[\"小甲\"]'|''|'[[\"身份\",\"弟子\"]]'|"
       "'[[\"关系\",\"乙\",\"师兄\"],[\"关系\",\"丙\",\"\"]]'|''|7"},
      {"an author category is kept, has no fields or links, parent and brief from its own kind",
       "custom:门派",
       "青云门",
       {{1, 0,
         F({.name = "青云门",
            .kind = "person",
            .brief = "人",
            .fields = {{"身份", "x"}},
            .links = {{"关系", "乙", ""}},
            .parent = "人父"})},
        {2, 0, F({.name = "青云门", .kind = "custom:门派", .brief = "门派", .parent = "正道"})}},
       "'custom:门派'|'青云门'|'[]'|'门派'|'[]'|'[]'|'正道'|7"},
      {"an author category without its own payload takes the first category kind; group lost",
       "custom:门派",
       "青云门",
       {{1, 0, F({.name = "青云门", .kind = "place", .brief = "地"})},
        {2, 0, F({.name = "青云门", .kind = "custom:宗门"})}},
       "'custom:宗门'|'青云门'|'[]'|'地'|'[]'|'[]'|''|NULL"},
      {"an author category with only built-in kinds takes the first kind",
       "custom:门派",
       "青云门",
       {{2, 0, F({.name = "青云门", .kind = "faction"})},
        {1, 0, F({.name = "青云门", .kind = "place"})}},
       "'place'|'青云门'|'[]'|''|'[]'|'[]'|''|NULL"},
      {"a built-in type stays whatever the kinds",
       "item",
       "青锋剑",
       {{1, 0,
         F({.name = "青锋剑",
            .kind = "person",
            .fields = {{"材质", "玄铁"}},
            .links = {{"所有者", "林远", ""}}})}},
       "'item'|'青锋剑'|'[]'|''|'[[\"材质\",\"玄铁\"]]'|'[[\"所有者\",\"林远\",\"\"]]'|''|7"},
      {"a built-in type takes a category kind",
       "item",
       "青锋剑",
       {{1, 0, F({.name = "青锋剑", .kind = "custom:神兵", .fields = {{"材质", "玄铁"}}})}},
       "'custom:神兵'|'青锋剑'|'[]'|''|'[]'|'[]'|''|NULL"},
      {"nothing live left: type and name only",
       "person",
       "甲",
       {},
       "'person'|'甲'|'[]'|''|'[]'|'[]'|''|7"},
  };
  for (const auto& c : cases) {
    // The cases share one book, so candidates pile up; passing a single id to rebuild keeps each
    // case to its own row.
    auto id = candidate(c.type, c.name, c.sources);
    auto r = rebuild({id});
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().debug();
    EXPECT_EQ(stored(id), std::vector<std::string>{c.want}) << c.what;
  }
}

// --- re-derivation driven by chapter deletion ---

TEST_F(Candidates, FollowsTheDeletionAndRestorationOfItsChapters) {
  // The two payloads overlap in brief and differ in the other details, so each stage below shows
  // which chapters are still live.
  auto one = payload({.name = "林远",
                      .kind = "person",
                      .aliases = {"阿远"},
                      .brief = "一",
                      .fields = {{"身份", "弟子"}},
                      .links = {{"关系", "苏晚", ""}},
                      .parent = "青云门"});
  auto two = payload({.name = "林远", .kind = "person", .brief = "二", .fields = {{"性别", "男"}}});
  auto id = candidate("person", "林远", {{1, 0, one}, {2, 0, two}});

  // With chapter 1 gone, what only it supplied (alias, 身份, link and parent) disappears, and the
  // brief falls through to 二 from chapter 2.
  ASSERT_TRUE(remove({ch[1]}).has_value());
  EXPECT_EQ(stored(id),
            std::vector<std::string>{"'person'|'林远'|'[]'|'二'|'[[\"性别\",\"男\"]]'|'[]'|''|7"});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM meta WHERE key='ai_changes_dirty'"), 1);

  // The last live payload is gone, yet the candidate row remains with its type, name and group,
  // which gives the restoration something to fill again.
  ASSERT_TRUE(remove({ch[2]}).has_value());
  EXPECT_EQ(stored(id), std::vector<std::string>{"'person'|'林远'|'[]'|''|'[]'|'[]'|''|7"});

  ASSERT_TRUE(restore({ch[1], ch[2]}).has_value());
  // 身份 comes from chapter 1 and 性别 from chapter 2, but 性别 is listed first: fields follow the
  // catalogue order, not the order of the sources. The brief is 一 again because chapter 1 is
  // merged first.
  EXPECT_EQ(stored(id),
            std::vector<std::string>{
                "'person'|'林远'|'[\"阿远\"]'|'一'|'[[\"性别\",\"男\"],[\"身份\",\"弟子\"]]'|"
                "'[[\"关系\",\"苏晚\",\"\"]]'|'青云门'|7"});
}

TEST_F(Candidates, LeavesCandidatesThatAreNotOpenForRederivation) {
  auto p = payload({.name = "甲", .kind = "person", .brief = "新"});
  auto rejected = candidate("person", "甲", {{1, 0, p}}, "rejected");
  auto accepted = candidate("person", "乙", {{1, 0, p}}, "accepted");
  // Still pending, but without the chapter-less row, which alone is enough to keep it out.
  auto unfiled = candidate("person", "丙", {{1, 0, p}}, "pending", false);
  auto before = rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals);
  ASSERT_TRUE(remove({ch[1]}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals), before);
  // The deletion above might simply not have picked these candidates. Naming their ids shows that
  // the rebuild itself skips them; otherwise 旧简介 would have become 新.
  ASSERT_TRUE(rebuild({rejected, accepted, unfiled}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals), before);
}

TEST_F(Candidates, AnEmptySetReadsNothing) {
  // A broken payload would fail any read of it.
  candidate("person", "甲", {{1, 0, "{"}});
  // Without the table, any read fails too.
  exec_ok(conn, "ALTER TABLE ai_candidates RENAME TO ai_candidates_gone");
  EXPECT_TRUE(rebuild({}).has_value());
  // The counterpart that gives the check above its meaning: one id is enough to reach the missing
  // table and fail.
  EXPECT_FALSE(rebuild({1}).has_value());
}

TEST_F(Candidates, AnUnreadablePayloadFailsAndWritesNothing) {
  auto good = payload({.name = "甲", .kind = "person", .brief = "新"});
  // The first candidate is rewritten before the second one's broken payload,
  // which rests on a chapter that stays, is read.
  candidate("person", "甲", {{2, 0, good}, {3, 0, good}});
  candidate("person", "乙",
            {{2, 0, good},
             {3, 0,
              R"({"name":"乙","kind":"person","aliases":[],)"
              R"("brief":"","fields":[],"links":[]})"}});
  auto before = rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals);
  // Both candidates have a source in this chapter, so deleting it re-derives both. The second
  // one's payload in chapter 3 lacks the parent key and makes the whole deletion fail.
  auto r = remove({ch[2]});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("读写候选设定出处时出错：")) << r.error().text();
  // Something must follow the fixed prefix, so that the message also carries the cause.
  EXPECT_GT(r.error().text().size(), std::string("读写候选设定出处时出错：").size());
  EXPECT_EQ(rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals), before);
  // The deletion mark belongs to the same transaction as the re-derivation, so the chapter must
  // still be live, and the dirty flag checked below must be absent too.
  EXPECT_EQ(rows_of(conn, "SELECT deleted_at FROM chapters WHERE id=" + s(ch[2]), kSqlLiterals),
            std::vector<std::string>{"NULL"});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM meta WHERE key='ai_changes_dirty'"), 0);
}

// --- storing and loading ---

TEST_F(Candidates, StoresOnlyWhatItsFlagsAsk) {
  auto id = candidate("person", "甲", {});
  auto before = stored(id);
  // Differs from the stored row in type and name but has neither dirty nor remove set, so the
  // store must leave the row alone.
  Candidate unchanged{.id = id, .type = "place", .name = "变"};
  // Has no id and is marked for removal: there is no row to delete, and none may be inserted
  // first. The count of 1 below checks this.
  Candidate fresh_removed{.type = "place", .name = "无", .remove = true};
  ASSERT_TRUE(store_candidate(conn, {unchanged, fresh_removed}).has_value());
  EXPECT_EQ(stored(id), before);
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM ai_candidates"), 1);

  // A missing id is enough for an insert; dirty is not needed as it is for an existing row.
  Candidate fresh{.type = "custom:门派",
                  .name = "新",
                  .aliases = {"別"},
                  .fields = {{"k", "v"}},
                  .links = {{"f", "n", "l"}},
                  .parent_name = "父",
                  .status = CandidateStatus::Rejected};
  ASSERT_TRUE(store_candidate(conn, {fresh}).has_value());
  auto fresh_id = conn.last_insert_rowid();
  EXPECT_EQ(rows_of(conn,
                    "SELECT type,name,aliases,fields,links,parent_name,status FROM "
                    "ai_candidates WHERE id=" +
                        s(fresh_id),
                    kSqlLiterals),
            std::vector<std::string>{"'custom:门派'|'新'|'[\"別\"]'|'[[\"k\",\"v\"]]'|"
                                     "'[[\"f\",\"n\",\"l\"]]'|'父'|'rejected'"});

  // The id and the remove flag suffice to delete; type and name are left empty and play no part.
  Candidate gone{.id = id, .remove = true};
  ASSERT_TRUE(store_candidate(conn, {gone}).has_value());
  EXPECT_TRUE(stored(id).empty());
}

TEST_F(Candidates, AColumnThatCannotBeWrittenFailsTheStore) {
  auto id = candidate("person", "甲", {});
  auto before = rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals);
  // Text that is not UTF-8 cannot be written as JSON; the stored content
  // must not be swapped for an empty list.
  Candidate aliases{.id = id, .type = "person", .name = "甲", .aliases = {"\xff"}, .dirty = true};
  // These two have no id and take the insert path, while the one above updates an existing row.
  // The bytes 0xFF, 0xFE and 0xFD cannot occur in valid UTF-8.
  Candidate links{.type = "person", .name = "乙", .links = {{"关系", "\xfe", ""}}};
  Candidate fields{.type = "person", .name = "丙", .fields = {{"身份", "\xfd"}}};
  // Stored one at a time, so that each column has to fail by itself and is not hidden behind an
  // earlier failure.
  for (const auto& c : {aliases, links, fields}) {
    auto r = store_candidate(conn, {c});
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().text().starts_with("读写候选设定出处时出错：")) << r.error().text();
  }
  EXPECT_EQ(rows_of(conn, "SELECT * FROM ai_candidates ORDER BY id", kSqlLiterals), before);
}

TEST_F(Candidates, LoadsOpenCandidatesWithUnreadableColumnsAsEmpty) {
  // Candidate 5 has one defect per column: text after the array, a field pair with one part, and a
  // link with two parts. The ids are inserted out of order to show that loading sorts them.
  exec_ok(conn,
          "INSERT INTO ai_candidates(id,type,name,status,aliases,fields,links) VALUES "
          "(5,'person','甲','pending','[\"a\"] x','[[\"k\"]]','[[\"f\",\"n\"]]'),"
          "(3,'place','乙','rejected','[\"b\"]','[[\"k\",\"v\"]]','[[\"f\",\"n\",\"l\"]]'),"
          "(4,'item','丙','accepted','[]','[]','[]')");
  auto got = load_open_candidates(conn);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  // The accepted candidate 4 is left out. Rejected ones do load, although the rebuild does not
  // touch them.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].id, 3);
  EXPECT_EQ((*got)[0].status, CandidateStatus::Rejected);
  EXPECT_EQ((*got)[0].aliases, std::vector<std::string>{"b"});
  EXPECT_EQ((*got)[0].fields, (std::vector<FieldPair>{{"k", "v"}}));
  EXPECT_EQ((*got)[0].links, (std::vector<CandLink>{{"f", "n", "l"}}));
  EXPECT_EQ((*got)[1].id, 5);
  EXPECT_TRUE((*got)[1].aliases.empty());
  EXPECT_TRUE((*got)[1].fields.empty());
  // A stored link needs all three parts, unlike a payload link, where the label may be missing.
  EXPECT_TRUE((*got)[1].links.empty());
  // Reading a bad column as empty does not mark the candidate dirty, so storing it back unchanged
  // does not overwrite the original text with an empty list.
  EXPECT_FALSE((*got)[1].dirty);
  // The match is exact in case, and a status that is not recognised counts as pending.
  EXPECT_EQ(candidate_status_from("Accepted"), CandidateStatus::Pending);

  // A text column holding something else fails the whole load.
  exec_ok(conn, "UPDATE ai_candidates SET brief = x'61' WHERE id = 5");
  // x'61' is a blob in SQLite even though its byte spells the letter a, and a TEXT column keeps it
  // as a blob. Bad JSON costs one column, but a wrong storage type is reported as a database
  // error, hence the different prefix below.
  got = load_open_candidates(conn);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().text().starts_with("读写书籍文件时出错：")) << got.error().text();
}

}  // namespace
}  // namespace quillstead::lore::candidates_test
