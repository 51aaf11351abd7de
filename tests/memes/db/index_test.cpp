// The search index of a real "memes.db": a search through it answers what a
// search over every row answers, whoever wrote the rows.
#include "memes/db/index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "memes/db/batch.h"
#include "memes/db/live.h"
#include "memes/search/search.h"
#include "support/temp_dir.h"

namespace quillstead::memes {
namespace {

using Ids = std::vector<std::int64_t>;

SiteEntry entry(std::string slug, std::string title, std::vector<std::string> aliases = {},
                std::vector<std::string> keywords = {}, std::vector<std::string> tags = {},
                std::string summary = "") {
  SiteEntry s;
  s.slug = std::move(slug);
  s.title = std::move(title);
  s.aliases = std::move(aliases);
  s.keywords = std::move(keywords);
  s.tags = std::move(tags);
  s.summary = std::move(summary);
  s.updated_at = "2024-05-01T12:00:00Z";
  return s;
}

std::vector<SiteEntry> catalogue() {
  return {
      entry("a", "芜湖起飞", {"芜湖"}, {"起飞咯"}, {"网络流行语"}, "形容兴奋，常用于调侃。"),
      entry("b", "AB CD", {"ａｂｃ"}, {}, {"2016"}, "Two words, ONE name."),
      entry("c", "yyds", {"永远的神"}, {"神"}, {"饭圈"}, "赞美：\"最强\"的意思"),
      entry("d", "100%真实", {"*号", "[括号]"}, {"50%"}, {}, "带 % 与 _ 的 名字"),
      entry("e", "芜", {}, {}, {}, "一个字"),
      entry("f", "“引号”梗", {"OR", "NEAR"}, {"AND"}, {}, "符号 - 与 ^ 都是字"),
      entry("g", "打工人", {"打工魂"}, {"工人"}, {"职场"}, "早安，打工人！"),
  };
}

class MemeIndex : public ::testing::Test {
 protected:
  MemeStore& store() {
    auto s = slot_store(slot, memes_folder(dir.path()));
    EXPECT_TRUE(s) << s.error().debug();
    return **s;
  }
  void land(const std::vector<SiteEntry>& batch) {
    auto counts = apply_sync_batch(store(), batch, true, std::nullopt);
    ASSERT_TRUE(counts) << counts.error().debug();
  }
  std::int64_t count(const std::string& sql) {
    auto n = db::query_int64(store().conn, sql);
    EXPECT_TRUE(n);
    return n && *n ? **n : -1;
  }
  std::int64_t stale() { return count("SELECT count(*) FROM meme_index_stale"); }
  static Ids ids(const SearchPage& page) {
    Ids out;
    for (const auto& item : page.items) out.push_back(item.id);
    return out;
  }
  // The search through the index, and the engine over every live row.
  Ids indexed(const Filters& f) {
    auto page = search_memes(slot, dir.path(), f, 0, false);
    EXPECT_TRUE(page) << page.error().debug();
    return page ? ids(*page) : Ids{-1};
  }
  Ids scanned(const Filters& f) {
    auto rows = load_live_memes(store().conn);
    EXPECT_TRUE(rows);
    auto page = search_entries(*rows, f, 0, false);
    EXPECT_TRUE(page) << page.error().debug();
    return page ? ids(*page) : Ids{-2};
  }
  static Filters query(std::string q) {
    Filters f;
    f.query = std::move(q);
    f.limit = 100;
    return f;
  }
  void expect_same(const std::string& q, bool hits) {
    SCOPED_TRACE(q);
    const auto expected = scanned(query(q));
    EXPECT_EQ(indexed(query(q)), expected);
    EXPECT_EQ(!expected.empty(), hits);
  }

  testing::TempDir dir;
  MemeStoreSlot slot;
};

TEST_F(MemeIndex, AnswersAsAScanOfEveryRowForEveryKindOfQuery) {
  land(catalogue());
  ASSERT_EQ(stale(), 0);  // the searches below go through the index alone
  const struct {
    std::string query;
    bool hits;
  } cases[] = {
      {"芜", true},          // one character: a name equal to it
      {"芜湖", true},        // two: an alias equal to it
      {"芜湖起飞咯", true},  // the query holds names
      {"湖起", false},       // inside a name, too short to score there
      {"起飞咯", true},      // a keyword
      {"兴奋，常用", true},  // inside a summary, across punctuation
      {"网络流行", true},    // inside a tag
      {"ab cd", true},       // spaces kept
      {"ABCD", true},        // spaces dropped, case folded
      {"ａｂ　ｃｄ", true},  // full-width forms and space
      {"\"最强\"", true},    // quotes of the index's own syntax
      {"100%", true},        // the wildcards of LIKE and GLOB
      {"*号", true},
      {"[括号]", true},
      {"_ 的", true},
      {"or", true},  // the index's operators as words
      {"near", true},
      {"and", true},
      {"- 与 ^", true},
      {"“引号”", true},
      {"早安，打工人！今天也要加油", true},  // a long query holding a name
      {"工人", true},
      {"神", true},
      {"名字 名字", false},
      {"起飞啦", false},
      {"z", false},
      {"说\n芜湖", true},  // white space folds; the query holds a name
  };
  for (const auto& c : cases) expect_same(c.query, c.hits);
  // Cut to the query's length first: the alias past the cut does not count.
  expect_same(std::string(1990, 'x') + "打工人" + std::string(20, 'x') + "芜湖", true);
}

TEST_F(MemeIndex, FollowsResyncsEditsRemovalsAndRowsOfOtherWriters) {
  land(catalogue());
  ASSERT_EQ(indexed(query("芜湖")).size(), 1u);

  // A sync that retitles one entry and drops another from the wiki.
  auto batch = catalogue();
  batch[0].title = "大聪明";
  batch[0].aliases = {};
  batch[0].summary = "全新的释义";
  batch.erase(batch.begin() + 4);
  land(batch);
  EXPECT_EQ(stale(), 0);
  expect_same("芜", true);  // the gone entry is still listed at visibility 0
  expect_same("芜湖", false);
  expect_same("大聪明", true);
  expect_same("全新", true);
  expect_same("兴奋", false);

  // Another program's writes: marked by the file's own triggers, read by
  // every search until a writer here indexes them.
  auto other =
      db::Connection::open(memes_folder(dir.path()) / kMemesFile, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec(
      "UPDATE memes SET author='{\"edits\":{\"title\":\"改过的名\"}}' WHERE site_slug='g';"
      "UPDATE memes SET deleted=1 WHERE site_slug='c';"
      "INSERT INTO memes(fields) VALUES('{\"title\":\"自建的梗\"}');"));
  EXPECT_EQ(stale(), 3);
  const struct {
    std::string query;
    bool hits;
  } written[] = {
      {"改过的名", true}, {"打工人", true}, {"yyds", false}, {"自建的梗", true}, {"神", false}};
  for (const auto& c : written) expect_same(c.query, c.hits);
  {
    auto tx = db::Transaction::begin(store().conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(refresh_meme_index(store().conn));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(stale(), 0);
  for (const auto& c : written) expect_same(c.query, c.hits);
  EXPECT_EQ(count("SELECT count(*) FROM meme_index_text WHERE id NOT IN "
                  "(SELECT id FROM memes WHERE deleted=0)"),
            0);
}

TEST_F(MemeIndex, ASyncThatMovesOnlyRevisionsRewritesNoIndexRow) {
  land(catalogue());
  auto rows = [&] { return count("SELECT sum(rowid) + count(*) * 1000003 FROM meme_index_names"); };
  const auto before = rows();
  auto batch = catalogue();
  for (auto& e : batch) e.updated_at = "2025-01-01T00:00:00Z";
  land(batch);
  EXPECT_EQ(stale(), 0);
  EXPECT_EQ(rows(), before);
  batch[0].aliases = {"芜湖芜湖"};
  land(batch);
  EXPECT_NE(rows(), before);  // its names are written anew, after the others
  expect_same("芜湖芜湖", true);
}

TEST_F(MemeIndex, AnUnreadableRowFailsEverySearchAsAScanDoes) {
  land(catalogue());
  auto other =
      db::Connection::open(memes_folder(dir.path()) / kMemesFile, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other->exec("UPDATE memes SET fields='not json' WHERE site_slug='a'"));
  {
    auto tx = db::Transaction::begin(store().conn);
    ASSERT_TRUE(refresh_meme_index(store().conn));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(stale(), 1);  // it stays where every search meets it
  EXPECT_FALSE(load_live_memes(store().conn));
  EXPECT_FALSE(search_memes(slot, dir.path(), query("打工人"), 0, false));
}

// One refresh meets every kind of stale row at once: its writes to the
// full-text index are gathered, so each kind must still land as it would alone.
TEST_F(MemeIndex, OneRefreshOfManyKindsOfStaleRowsLeavesTheIndexAsAFreshBuild) {
  land(catalogue());
  auto other =
      db::Connection::open(memes_folder(dir.path()) / kMemesFile, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec(
      "UPDATE memes SET author='{\"edits\":{\"title\":\"新名字\"}}' WHERE site_slug='g';"
      "DELETE FROM memes WHERE site_slug='c';"
      "UPDATE memes SET fields='not json' WHERE site_slug='a';"
      "UPDATE memes SET detail_error='x' WHERE site_slug='b';"
      "UPDATE memes SET author=author WHERE site_slug='d';"
      "INSERT INTO memes(fields) VALUES('{\"title\":\"自建\",\"summary\":\"自己写的释义\"}');"));
  auto refresh = [&] {
    auto tx = db::Transaction::begin(store().conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(refresh_meme_index(store().conn));
    ASSERT_TRUE(tx->commit());
  };
  refresh();
  EXPECT_EQ(stale(), 1);  // the unreadable row alone
  EXPECT_EQ(count("SELECT count(*) FROM meme_index_text WHERE id IN "
                  "(SELECT id FROM memes WHERE site_slug='a')"),
            0);
  ASSERT_TRUE(other->exec("UPDATE memes SET fields='{\"title\":\"修好了\"}' WHERE site_slug='a'"));
  refresh();
  EXPECT_EQ(stale(), 0);
  const struct {
    std::string query;
    bool hits;
  } cases[] = {{"新名字", true}, {"打工人", true},   {"yyds", false}, {"修好了", true},
               {"起飞咯", true}, {"自己写的", true}, {"ab cd", true}, {"100%", true},
               {"自建", true},   {"兴奋", false},    {"神", false}};
  for (const auto& c : cases) expect_same(c.query, c.hits);
  // The index holds exactly the live rows, and the full-text index agrees
  // with the rows it was built from.
  EXPECT_EQ(count("SELECT count(*) FROM meme_index_text"),
            count("SELECT count(*) FROM memes WHERE deleted=0"));
  EXPECT_TRUE(store().conn.exec(
      "INSERT INTO meme_index_grams(meme_index_grams) VALUES('integrity-check')"));
}

// A sync that changes a few entries takes their trigrams out one by one; one
// that changes most indexes the whole table afresh. Either way, and with
// entries added and dropped in the same batch, the index is as a fresh build.
TEST_F(MemeIndex, ASyncOfFewOrOfMostEntriesLeavesTheIndexAsAFreshBuild) {
  const struct {
    std::size_t changed;
    const char* retitled;
    const char* kept;
  } cases[] = {{1, "大聪明0", "打工人"}, {6, "大聪明5", "打工人"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    slot.value.reset();
    std::filesystem::remove_all(memes_folder(dir.path()));
    land(catalogue());
    auto batch = catalogue();
    for (std::size_t i = 0; i < c.changed; ++i) {
      batch[i].title = "大聪明" + std::to_string(i);
      batch[i].summary = "第" + std::to_string(i) + "次的新释义";
      batch[i].updated_at = "2025-01-01T00:00:00Z";
    }
    batch.pop_back();  // 打工人 leaves the wiki: still listed, its names kept
    batch.push_back(entry("h", "新来的梗", {"新梗"}, {}, {}, "刚刚加入"));
    land(batch);
    EXPECT_EQ(stale(), 0);
    const struct {
      std::string query;
      bool hits;
    } queries[] = {{c.retitled, true},       {"大聪明", true},   {"次的新释义", true},
                   {c.kept, true},           {"新来的梗", true}, {"刚刚加入", true},
                   {"yyds", c.changed == 1}, {"形容兴奋", false}};
    for (const auto& q : queries) expect_same(q.query, q.hits);
    EXPECT_EQ(count("SELECT count(*) FROM meme_index_text"),
              count("SELECT count(*) FROM memes WHERE deleted=0"));
    EXPECT_TRUE(store().conn.exec(
        "INSERT INTO meme_index_grams(meme_index_grams) VALUES('integrity-check')"));
  }
}

TEST_F(MemeIndex, ACatalogueWithoutAnIndexGetsOneWhenOpened) {
  land(catalogue());
  ASSERT_TRUE(store().conn.exec(
      "DROP TRIGGER memes_index_ai; DROP TRIGGER memes_index_au; DROP TRIGGER memes_index_ad;"
      "DROP TABLE meme_index_grams; DROP TABLE meme_index_text; DROP TABLE meme_index_names;"
      "DROP TABLE meme_index_stale;"
      "UPDATE memes SET author='{\"edits\":{\"title\":\"无索引时改的\"}}' WHERE site_slug='b'"));
  slot.value.reset();

  EXPECT_EQ(stale(), 0);  // reopened: built, nothing left stale
  EXPECT_EQ(count("SELECT count(*) FROM meme_index_text"), 7);
  expect_same("无索引", true);
  expect_same("b cd", false);
  expect_same("芜湖", true);
}

}  // namespace
}  // namespace quillstead::memes
