/*
 * Checks what the catalogue's search, its lookup of names in a text and its statistics return, and
 * in which order. Each test seeds rows straight into memes.db or through the commands, then
 * compares lists of ids, so both membership and ranking are tested. The fixture first calls a
 * command that creates the store, because the seeding connections need an existing table. Flags
 * that no command here sets, such as gone or the sync times, are written by SQL. The same queries
 * are repeated for the author and for the assistant, who sees less.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "memes/db/live.h"
#include "memes/db/records.h"
#include "runtime/wall_clock.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A small catalogue in a real "memes.db": wiki rows put in as a sync lands
// them, self-made ones through the command.
class MemeSearch : public testing::BookCommandsTest {
 protected:
  fs::path config() { return app.shell().folders().config; }
  fs::path db_file() { return config() / "梗词库" / "memes.db"; }
  testing::Answer meme(const std::string& cmd, Json args = Json::object()) {
    return app.call("main", cmd, std::move(args));
  }
  // The base class has to set up the application before a command can be called. A failure here
  // stops the test before it seeds anything.
  void SetUp() override {
    BookCommandsTest::SetUp();
    ASSERT_TRUE(meme("meme_stats").ok);  // creates the catalogue
  }
  // Inserts past the commands, so the tests also show that a search sees rows which no command
  // wrote. updated comes before keywords and summary, so callers that need those must spell out
  // the date.
  std::int64_t wiki(std::string slug, std::string title, std::vector<std::string> aliases = {},
                    std::vector<std::string> tags = {},
                    std::string updated = "2024-01-01T00:00:00Z",
                    std::vector<std::string> keywords = {}, std::string summary = "") {
    memes::SiteEntry s;
    s.slug = std::move(slug);
    s.title = std::move(title);
    s.aliases = std::move(aliases);
    s.tags = std::move(tags);
    s.keywords = std::move(keywords);
    s.summary = std::move(summary);
    s.updated_at = std::move(updated);
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(db::execute(*c, "INSERT INTO memes(site_slug, fields, site) VALUES (?1, ?2, ?3)",
                            s.slug, memes::fields_to_json(memes::fields_from_site(s)),
                            memes::write_site_json(s)));
    return c->last_insert_rowid();
  }
  void sql(const std::string& text) {
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c->exec(text)) << text;
  }
  // Keeps the order of the answer, so comparing the result checks the ranking as well as the hits.
  std::vector<std::int64_t> ids(const Json& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i["id"].get<std::int64_t>());
    return out;
  }
  // A refusal is recorded as a failure and gives an empty list. Tests that expect a refusal call
  // meme() themselves.
  std::vector<std::int64_t> search(Json filters, bool for_ai = false) {
    auto a = meme("meme_search", {{"filters", filters}, {"forAi", for_ai}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? ids(a.value["items"]) : std::vector<std::int64_t>{};
  }
  // This command answers with a bare array, whereas the search wraps its hits in "items" beside
  // the total.
  std::vector<std::int64_t> find(const std::string& text, bool for_ai = false) {
    auto a = meme("meme_find_in_text", {{"text", text}, {"forAi", for_ai}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? ids(a.value) : std::vector<std::int64_t>{};
  }
  // Overwrites the preferences with this one setting, which the next command already follows.
  void block_high(bool on) {
    testing::write_prefs_file(config(), Json{{"memeBlockHigh", on}}.dump());
  }
};

using Ids = std::vector<std::int64_t>;

// Each row can match in one way, so the order of the ids shows how the kinds of match rank against
// each other.
TEST_F(MemeSearch, RanksNamesThenContainmentThenKeywordsTagsAndSummary) {
  const auto exact = wiki("a", "AB CD");
  const auto inside = wiki("b", "芜湖", {"芜"});  // "芜" alone never scores 1
  const auto longer = wiki("c", "芜湖起飞啦");
  const auto by_tag = wiki("d", "别的", {}, {"芜湖起飞"});
  const auto by_summary = wiki("e", "再别的", {}, {}, "2024-01-01T00:00:00Z", {}, "说芜湖起飞的人");
  // Matches none of the queries and would show up if a search returned everything.
  wiki("f", "无关");
  // For "芜湖起飞", the name "芜湖" lies inside the query and comes first, "芜湖起飞啦" holds the query and
  // comes second, then the tag, then the summary. The two-character "起飞" is also inside "芜湖起飞啦",
  // but a query that short is not matched against longer names; tags and summaries still are.
  const struct {
    const char* name;
    std::string query;
    Ids expected;
  } cases[] = {
      {"full-width and doubled spaces fold", "ａｂ  ｃｄ", {exact}},
      {"space-free equality is exact", "abcd", {exact}},
      {"query holds the name, then name holds the query, then tags, then summary",
       "芜湖起飞",
       {inside, longer, by_tag, by_summary}},
      {"two characters never match a longer name by containment", "起飞", {by_tag, by_summary}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search({{"query", c.query}}), c.expected);
  }
}

// Gives each sort key a pair of rows that it alone decides, then cuts the same list into pages.
TEST_F(MemeSearch, EmptyQueryOrdersByStarDetailUpdateAndIdAndPages) {
  const auto old_one = wiki("a", "甲", {}, {}, "2020-01-01T00:00:00Z");
  const auto new_one = wiki("b", "乙", {}, {}, "2024-01-01T00:00:00+08:00");
  // A time that cannot be read sorts after a real one. The two rows with this text tie, which
  // leaves the smaller id to decide.
  const auto bad_time = wiki("c", "丙", {}, {}, "not a time");
  const auto twin = wiki("d", "丁", {}, {}, "not a time");
  // This row has the oldest date, so its first place below can come only from the star.
  ASSERT_TRUE(meme("meme_update", {{"id", old_one}, {"patch", {{"starred", true}}}}).ok);
  auto own = meme("meme_create", {{"fields", {{"title", "自建"}}}});
  const auto mine = own.value["id"].get<std::int64_t>();
  // starred, then the self-made (its detail is ready), then later update,
  // then smaller id.
  EXPECT_EQ(search({{"query", "   "}}), (Ids{old_one, mine, new_one, bad_time, twin}));

  // There are five rows. A limit of 0 is raised to 1, so one item comes back and the next offset
  // is 1. Offset 4 reaches the last row and leaves no next page; offset 9 gives no items but still
  // the full total. Filters may also come as an array by position, and a scope as an object with a
  // null value. The scope "edited" includes self-made entries. Risk 200 is a valid argument that
  // matches nothing.
  const struct {
    Json filters;
    Ids items;
    Json total, next;
  } pages[] = {
      {{{"limit", 2}}, {old_one, mine}, 5, 2},
      {{{"limit", 2}, {"offset", 4}}, {twin}, 5, nullptr},
      {{{"limit", 1}, {"offset", 4}}, {twin}, 5, nullptr},
      {{{"limit", 0}}, {old_one}, 5, 1},
      {{{"offset", 9}}, {}, 5, nullptr},
      {Json::array({"", "starred"}), {old_one}, 1, nullptr},
      {{{"scope", {{"created", nullptr}}}}, {mine}, 1, nullptr},
      {{{"scope", "edited"}}, {mine}, 1, nullptr},
      {{{"risk", 200}}, {}, 0, nullptr},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.filters.dump());
    auto a = meme("meme_search", {{"filters", p.filters}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(ids(a.value["items"]), p.items);
    EXPECT_EQ(a.value["total"], p.total);
    EXPECT_EQ(a.value["nextOffset"], p.next);
  }
  // These do not fit the argument's type, so they are refused instead of being replaced by
  // defaults: a null offset, for instance, is not the same as a missing one.
  for (Json bad : {Json{{"offset", nullptr}}, Json{{"limit", -1}}, Json{{"risk", 256}},
                   Json{{"scope", "mine"}}, Json::array({"", "all", "", "", nullptr, 0, 1, 2}),
                   Json("text")}) {
    auto a = meme("meme_search", {{"filters", bad}});
    EXPECT_FALSE(a.ok) << bad.dump();
    // The message has to name the argument at fault.
    EXPECT_NE(a.value.get<std::string>().find("filters"), std::string::npos);
  }
}

// Each change has to reach the index within the command that makes it, so the next search neither
// misses the new text nor finds the old.
TEST_F(MemeSearch, EditsDeletionsAndCreationsAreFoundAtOnce) {
  const auto wiki_one = wiki("a", "芜湖起飞", {"芜湖"});
  auto made = meme("meme_create", {{"fields", {{"title", "打工人"}, {"summary", "早安"}}}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto own = made.value["id"].get<std::int64_t>();
  // Gives -1 when the count cannot be read, so that a failed query does not pass for an index that
  // is up to date.
  auto stale = [&] {
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadOnly);
    auto n = db::query_int64(*c, "SELECT count(*) FROM meme_index_stale");
    return n && *n ? **n : -1;
  };
  // The creation indexed the row seeded beside it too: no search below
  // reads a row the index does not name.
  EXPECT_EQ(stale(), 0);
  // Two characters are too few to match the longer name "打工人", so this finds nothing although the
  // row is indexed.
  EXPECT_EQ(search({{"query", "打工"}}), Ids{});
  EXPECT_EQ(search({{"query", "打工人"}}), Ids{own});
  EXPECT_EQ(search({{"query", "早安"}}), Ids{own});

  // Both the title and the alias have to go; if the alias stayed, "芜湖" would still find the row
  // below.
  ASSERT_TRUE(meme("meme_update",
                   {{"id", wiki_one},
                    {"patch", {{"edits", {{"title", "大聪明"}, {"aliases", Json::array()}}}}}})
                  .ok);
  ASSERT_TRUE(meme("meme_update", {{"id", own}, {"patch", {{"edits", {{"summary", "晚安"}}}}}}).ok);
  EXPECT_EQ(stale(), 0);
  // The old title, alias and summary no longer match. "聪明" is too short to match inside "大聪明",
  // while "大聪明呀" holds the whole name and finds it.
  const struct {
    std::string query;
    Ids expected;
  } cases[] = {
      {"芜湖", {}}, {"大聪明", {wiki_one}}, {"聪明", {}}, {"大聪明呀", {wiki_one}},
      {"早安", {}}, {"晚安", {own}},
  };
  for (const auto& c : cases) EXPECT_EQ(search({{"query", c.query}}), c.expected) << c.query;

  // Deletion takes the entry out of the search results, and restoring brings it back with its
  // edited summary.
  ASSERT_TRUE(meme("meme_delete", {{"id", own}, {"deleted", true}}).ok);
  EXPECT_EQ(stale(), 0);
  EXPECT_EQ(search({{"query", "晚安"}}), Ids{});
  ASSERT_TRUE(meme("meme_delete", {{"id", own}, {"deleted", false}}).ok);
  EXPECT_EQ(search({{"query", "晚安"}}), Ids{own});
}

// Three separate things keep an entry out of sight: the hidden flag, the gone flag and the block
// on high risk. Who is asking decides how the gone flag counts.
TEST_F(MemeSearch, HiddenGoneAndHighRiskFollowTheCallersVisibility) {
  const auto plain = wiki("a", "普通");
  const auto hidden = wiki("b", "藏起");
  const auto gone = wiki("c", "下线");
  // No risk is set by hand; the tag alone puts this entry in the high class that the block
  // removes.
  const auto high = wiki("d", "危险", {}, {"政治梗"});
  ASSERT_TRUE(meme("meme_set_hidden", {{"id", hidden}, {"hidden", true}}).ok);
  sql("UPDATE memes SET gone=1 WHERE id=" + std::to_string(gone));

  // The author still sees gone entries in the plain list, but hidden ones only when asking for
  // that scope.
  EXPECT_EQ(search(Json::object()), (Ids{plain, gone, high}));
  EXPECT_EQ(search({{"scope", "hidden"}}), (Ids{hidden}));
  EXPECT_EQ(search({{"scope", "gone"}}), (Ids{gone}));
  // The assistant sees neither gone nor hidden entries, and naming the hidden scope does not open
  // it.
  EXPECT_EQ(search(Json::object(), true), (Ids{plain, high}));
  EXPECT_EQ(search({{"scope", "hidden"}}, true), Ids{});
  // The block also holds for the author and wins over an explicit request for that risk.
  block_high(true);
  EXPECT_EQ(search({{"risk", 3}}), Ids{});
  EXPECT_EQ(search(Json::object()), (Ids{plain, gone}));
}

// Names are first looked up in the text in order of mention; when that leaves room, the search
// adds further hits.
TEST_F(MemeSearch, FindsNamesInATextOnceInOrderAndTopsUpFromTheSearch) {
  const auto yyds = wiki("yyds", "YYDS", {"永远的神"});
  const auto ok = wiki("ok", "OK");
  const auto chinese = wiki("wh", "芜湖");
  const auto gone = wiki("gone", "退坑");
  const auto hidden = wiki("hid", "藏梗");
  const auto single = wiki("one", "绝");
  ASSERT_TRUE(meme("meme_set_hidden", {{"id", hidden}, {"hidden", true}}).ok);
  sql("UPDATE memes SET gone=1 WHERE id=" + std::to_string(gone));

  // In the first case the full-width letters fold to "yyds", and its alias later in the text
  // belongs to the same entry, so two ids come back for four mentions. In "BOOKS" the letters
  // around "OK" rule out a mention, but the search accepts a name inside the query. Punctuation
  // and Chinese characters do count as borders. In the last case three visible names are mentioned
  // and the assistant gets the first two.
  const struct {
    const char* name;
    std::string text;
    bool for_ai;
    Ids expected;
  } cases[] = {
      {"order of first mention, once each",
       "芜湖！ｙｙｄｓ，永远的神，芜湖",
       false,
       {chinese, yyds}},
      {"ASCII name inside a longer word is no mention; the search tops it up",
       "BOOKS",
       false,
       {ok}},
      {"ASCII name between punctuation and Chinese", "好,ok了", false, {ok}},
      {"gone for the author, not for the assistant", "退坑了", false, {gone}},
      {"gone for the author, not for the assistant", "退坑了", true, {}},
      {"hidden never, one character never a pattern", "藏梗 绝", false, {}},
      {"white space only", " \n\t", false, {}},
      {"at most 2 for the assistant", "芜湖 OK YYDS 退坑", true, {chinese, ok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find(c.text, c.for_ai), c.expected);
  }
  // Names past the first 12000 characters are only found by the search.
  EXPECT_EQ(find(std::string(12000, '-') + "芜湖"), Ids{});
  (void)single;
  auto item = meme("meme_find_in_text", {{"text", "芜湖"}});
  // The whole item is compared, so a key added to or missing from the answer fails here. The
  // detail state is "none" for this wiki row, where a self-made entry reports "ready".
  EXPECT_EQ(item.value[0], Json::parse(R"({"id":)" + std::to_string(chinese) +
                                       R"(,"title":"芜湖","summary":"","aliases":[],"era":"",)"
                                       R"("risk":0,"starred":false,"edited":false,"gone":false,)"
                                       R"("detailState":"none"})"));
}

// Starts from an empty store, then builds six entries whose tags, flags and dates each bear on a
// different figure.
TEST_F(MemeSearch, StatisticsCountTheVisibleCatalogue) {
  auto empty = meme("meme_stats");
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  // An empty catalogue gives zeros, empty lists and nulls, not an error. A sync that never ran is
  // null, not 0.
  EXPECT_EQ(
      empty.value,
      Json::parse(R"({"total":0,"visible":0,"starred":0,"created":0,"edited":0,"wiki":0,"tags":[],)"
                  R"("eras":[],"lastSyncAt":null,"lastFullScanAt":null,"staleDays":null,)"
                  R"("hasBackup":false,"recovered":false,"level":"moderate"})"));

  const auto a = wiki("a", "甲", {}, {"x", "B", "a"});
  wiki("b", "乙", {}, {"x", "2021年"});
  wiki("c", "丙", {}, {"x", "政治梗", "2019"});
  const auto noted = wiki("d", "丁", {}, {"2021"});
  ASSERT_TRUE(meme("meme_update", {{"id", a}, {"patch", {{"starred", true}}}}).ok);
  ASSERT_TRUE(meme("meme_update", {{"id", noted}, {"patch", {{"note", "记"}}}}).ok);
  auto own = meme("meme_create", {{"fields", {{"title", "自"}}}});
  // Counted in the total but in nothing else: its hidden flag keeps it out of the visible and
  // created figures and its tag "z" out of the tag list.
  auto own_hidden = meme("meme_create", {{"fields", {{"title", "藏"}, {"tags", {"z"}}}}});
  ASSERT_TRUE(meme("meme_set_hidden", {{"id", own_hidden.value["id"]}, {"hidden", true}}).ok);
  const auto now = runtime::wall_clock_seconds();
  // One day and five seconds ago counts as one whole day. The leading plus sign of "+12" is
  // accepted and read as 12.
  sql("INSERT INTO meta(key,value) VALUES('last_sync_at','" + std::to_string(now - 86400 - 5) +
      "'),('last_full_scan_at','+12')");

  auto s = meme("meme_stats", {{"bookPath", book.string()}});
  ASSERT_TRUE(s.ok) << s.value.dump();
  EXPECT_EQ(s.value["total"], 6);
  EXPECT_EQ(s.value["visible"], 5);
  EXPECT_EQ(s.value["starred"], 1);
  EXPECT_EQ(s.value["created"], 1);
  // The entry with a note and the visible self-made one. A star alone does not make an entry
  // edited, so the first row is not counted.
  EXPECT_EQ(s.value["edited"], 2);
  EXPECT_EQ(s.value["wiki"], 4);
  // "x" is used three times and leads; the others occur once each and follow in character order,
  // with capitals before small letters.
  EXPECT_EQ(s.value["tags"], Json({"x", "2019", "2021", "2021年", "B", "a", "政治梗"}));
  // "2021" and "2021年" give the same era, so it is listed once.
  EXPECT_EQ(s.value["eras"], Json({"2019", "2021"}));
  EXPECT_EQ(s.value["staleDays"], 1);
  EXPECT_EQ(s.value["lastFullScanAt"], 12);
  EXPECT_EQ(s.value["level"], "moderate");

  // Blocking removes the entry tagged "政治梗", and with it the one source of the era 2019. The total
  // still counts it.
  block_high(true);
  auto blocked = meme("meme_stats");
  EXPECT_EQ(blocked.value["total"], 6);
  EXPECT_EQ(blocked.value["visible"], 4);
  EXPECT_EQ(blocked.value["eras"], Json({"2021"}));

  // A stored time that is not wholly a number reads as never synced, and the statistics still
  // succeed.
  for (const char* bad : {"12a", "", "-", " 5"}) {
    sql(std::string("UPDATE meta SET value='") + bad + "' WHERE key='last_sync_at'");
    auto v = meme("meme_stats");
    EXPECT_EQ(v.value["lastSyncAt"], nullptr) << bad;
    EXPECT_EQ(v.value["staleDays"], nullptr) << bad;
  }
  // A sync time ahead of the clock gives 0 days, not a negative number.
  sql("UPDATE meta SET value='" + std::to_string(now + 1000) + "' WHERE key='last_sync_at'");
  EXPECT_EQ(meme("meme_stats").value["staleDays"], 0);
  (void)own;
}

}  // namespace
}  // namespace quillstead::commands
