// A whole rebuild read on connections of its own beside the caller's writes
// the rows, rowids included, that the caller's connection alone writes, and
// reads alone whenever the file on disk is not what the caller sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mentions/mentions.h"
#include "support/fixture_book.h"

namespace quillstead::mentions {
namespace {

namespace fs = std::filesystem;

// Cards whose names, aliases and exclude phrases overlap, and chapters of
// two drafts (some deleted) that name them in many ways, indexed once.
constexpr char kBook[] =
    "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1);"
    "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), (2, 'place', '长江'),"
    " (3, 'person', '张三'), (4, 'person', '张三丰'), (5, 'place', '江大'), (6, 'person', '张三');"
    "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '阿照'), (1, '照过'), (3, '三丰');"
    "INSERT INTO entity_excludes (entity_id, text) VALUES (2, '长江大桥'), (3, '张三丰');"
    "INSERT INTO chapters (id, title, sort, content, draft_id) WITH RECURSIVE n(i) AS "
    "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) SELECT 10 + 3 * i, 't', i, "
    "CASE i % 5 WHEN 0 THEN '林照过长江大桥到长江' WHEN 1 THEN '张三丰与张三，阿照' "
    "WHEN 2 THEN '' WHEN 3 THEN '😀江大长江' ELSE '风月无边' END || "
    "replace(hex(zeroblob(i % 40)), '00', '张三照过') || '长江大', 1 + i % 2 FROM n;"
    "UPDATE chapters SET deleted_at = 'x' WHERE id % 7 = 0;";

// Each a way the stored rows or the cards differ from what the text now
// says, made after the first index.
struct Case {
  const char* name;
  const char* change;
};
const Case kCases[] = {
    {"nothing changed", ""},
    {"a card renamed into another's span", "UPDATE entities SET name = '照过长' WHERE id = 1"},
    {"a card deleted and its equal takes its spans",
     "UPDATE entities SET deleted_at = 'x' WHERE id = 3"},
    {"an exclude phrase dropped", "DELETE FROM entity_excludes WHERE entity_id = 2"},
    {"rows of gone chapters at both ends and between, rows shifted and rows missing",
     "PRAGMA foreign_keys = OFF;"
     "INSERT INTO mentions VALUES (1, 5, 0, 2), (2, 99999, 1, 3), (3, 14, 0, 2), (3, 14, 2, 4),"
     " (1, 9223372036854775807, 0, 2), (1, -3, 0, 2);"
     "PRAGMA foreign_keys = ON;"
     "UPDATE mentions SET start_offset = start_offset + 1 WHERE chapter_id % 11 = 1;"
     "DELETE FROM mentions WHERE chapter_id % 13 = 2 AND rowid % 2 = 0;"},
    {"rows of one chapter out of table order",
     "UPDATE mentions SET chapter_id = 13 WHERE rowid IN (SELECT max(rowid) FROM mentions)"},
    {"every row names another card", "UPDATE mentions SET entity_id = entity_id % 6 + 1"},
    {"an empty table", "DELETE FROM mentions"},
};

class MentionRebuild : public testing::FixtureBook {
 protected:
  void SetUp() override {
    testing::exec_ok(conn, "PRAGMA synchronous = OFF");
    testing::exec_ok(conn, kBook);
    ASSERT_TRUE(rebuild_mention_index(conn).has_value());
  }
  // Every row with its rowid, in rowid order.
  static std::string rows_of(db::Connection& c) {
    auto v = db::query_text(
        c,
        "SELECT COALESCE(group_concat(rowid || ':' || entity_id || '@' || chapter_id || ':' || "
        "start_offset || '..' || end_offset), '') FROM (SELECT rowid, * FROM mentions "
        "ORDER BY rowid)");
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : "<none>";
  }
  // A copy of the book's file as it stands, opened.
  db::Connection copy(const std::string& name) {
    const auto to = dir.path() / name;
    fs::copy_file(path, to, fs::copy_options::overwrite_existing);
    auto c = db::Connection::open(to, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c.has_value());
    // Durability is not what these compare.
    testing::exec_ok(*c, "PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF");
    return c ? std::move(*c) : db::Connection{};
  }
  // Rebuilds in a transaction of its own begun just before; answers how
  // many connections read.
  static std::size_t rebuild_fresh(db::Connection& c, const RebuildReaders& how) {
    auto tx = db::Transaction::begin(c);
    EXPECT_TRUE(tx.has_value());
    auto read = rebuild_mention_index(c, c.change_mark(), how);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().debug());
    EXPECT_TRUE(tx && tx->commit().has_value());
    return read.value_or(0);
  }
};

constexpr RebuildReaders kThreeReaders{.readers = 3, .least_chapters = 0};

TEST_F(MentionRebuild, ReadersBesideTheCallerWriteWhatTheCallerAloneWrites) {
  for (const auto& c : kCases) {
    testing::exec_ok(conn, c.change);
    auto alone = copy("alone.dirad");
    auto beside = copy("beside.dirad");
    {
      auto tx = db::Transaction::begin(alone);
      ASSERT_TRUE(tx && rebuild_mention_index(alone) && tx->commit()) << c.name;
    }
    EXPECT_EQ(rebuild_fresh(beside, kThreeReaders), 4u) << c.name;
    const auto want = rows_of(alone);
    EXPECT_NE(want, "") << c.name;
    EXPECT_EQ(rows_of(beside), want) << c.name;
    const auto current =
        db::query_text(beside, "SELECT value FROM meta WHERE key = ?1", "mention_index_version");
    EXPECT_TRUE(current && *current && **current == "1") << c.name;
    // The next case starts from this one's index.
    ASSERT_TRUE(rebuild_mention_index(conn).has_value());
    EXPECT_EQ(rows_of(conn), want) << c.name;
  }
}

// Readers would see the file as committed, not what the caller sees: after
// a row written in the transaction, outside a write transaction, or with a
// mark of no connection, the caller reads alone, and the rows are the same.
TEST_F(MentionRebuild, ReadsAloneWhenTheFileIsNotWhatTheCallerSees) {
  const auto before = rows_of(conn);
  const struct {
    const char* name;
    const char* first;
  } writes[] = {
      {"a chapter rewritten", "UPDATE chapters SET content = '张三丰林照' WHERE id = 13"},
      {"a card added", "INSERT INTO entities (id, type, name) VALUES (7, 'item', '长江大')"},
      {"a row of the index dropped", "DELETE FROM mentions WHERE rowid = 5"},
  };
  for (const auto& w : writes) {
    std::string got[2];
    for (int readers = 0; readers < 2; ++readers) {
      auto tx = db::Transaction::begin(conn);
      ASSERT_TRUE(tx.has_value());
      const auto mark = conn.change_mark();
      testing::exec_ok(conn, w.first);
      if (readers) {
        auto read = rebuild_mention_index(conn, mark, kThreeReaders);
        ASSERT_TRUE(read.has_value()) << w.name;
        EXPECT_EQ(*read, 0u) << w.name;
      } else {
        ASSERT_TRUE(rebuild_mention_index(conn).has_value()) << w.name;
      }
      got[readers] = rows_of(conn);
      EXPECT_NE(got[readers], before) << w.name;
      tx->rollback();
      EXPECT_EQ(rows_of(conn), before) << w.name;
    }
    EXPECT_EQ(got[1], got[0]) << w.name;
  }

  auto outside = rebuild_mention_index(conn, conn.change_mark(), kThreeReaders);
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(*outside, 0u) << "no write transaction";
  {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx.has_value());
    auto unmarked = rebuild_mention_index(conn, db::ChangeMark{}, kThreeReaders);
    ASSERT_TRUE(unmarked.has_value());
    EXPECT_EQ(*unmarked, 0u) << "a mark of no connection";
    ASSERT_TRUE(tx->commit().has_value());
  }
  EXPECT_EQ(rows_of(conn), before);
}

// How many of this process's open files are `file`.
std::size_t open_descriptors_of(const fs::path& file) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::equivalent(fs::read_symlink(fd.path(), link_ec), file, link_ec) && !link_ec) ++n;
  }
  return n;
}

// Opens `n` readers beside `conn` at once and keeps them idle. A rebuild's
// share that starts late takes a reader another share already gave back, so
// how many readers one rebuild opens depends on the scheduling; with `n`
// idle beforehand it opens none and gives all `n` back.
void hold_idle_readers(db::Connection& conn, std::size_t n) {
  std::vector<db::Connection> taken;
  for (std::size_t i = 0; i < n; ++i) {
    auto reader = conn.take_reader();
    ASSERT_TRUE(reader.has_value());
    taken.push_back(std::move(*reader));
  }
  for (auto& reader : taken) conn.give_back_reader(std::move(reader));
}

// The readers stay open between rebuilds and are used again; each sees
// whatever was committed since, by the caller or by another connection,
// schema changes included, and they close with the caller's connection.
TEST_F(MentionRebuild, ReadersKeptOpenSeeEveryCommitSinceTheirLastRebuild) {
  EXPECT_EQ(conn.readers_kept(), 0u);
  EXPECT_EQ(rebuild_fresh(conn, kThreeReaders), 4u);
  const auto kept_by_one = conn.readers_kept();
  EXPECT_GE(kept_by_one, 1u);
  EXPECT_LE(kept_by_one, 3u);
  hold_idle_readers(conn, 3);
  ASSERT_EQ(conn.readers_kept(), 3u);
  EXPECT_EQ(open_descriptors_of(path), 4u);
  const struct {
    const char* name;
    bool on_another;
    const char* change;
  } commits[] = {
      {"a chapter rewritten and a card renamed", false,
       "UPDATE chapters SET content = '林照过长江' || content WHERE id % 4 = 1;"
       "UPDATE entities SET name = '长江大' WHERE id = 2"},
      {"chapters added at the end by another connection", true,
       "INSERT INTO chapters (id, title, sort, content) VALUES (5000, 't', 900, '张三丰'),"
       " (5001, 't', 901, '阿照阿照')"},
      {"a column, a table and an index added by another connection", true,
       "ALTER TABLE chapters ADD COLUMN extra TEXT; CREATE TABLE side (x);"
       " CREATE INDEX side_x ON side(x); INSERT INTO entities (id, type, name) VALUES "
       "(8, 'item', '照过长江')"},
      {"rows of the index dropped and shifted", false,
       "DELETE FROM mentions WHERE rowid % 3 = 0;"
       "UPDATE mentions SET start_offset = start_offset + 1 WHERE rowid % 5 = 1"},
  };
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  for (const auto& c : commits) {
    testing::exec_ok(c.on_another ? *other : conn, c.change);
    auto alone = copy("alone.dirad");
    {
      auto tx = db::Transaction::begin(alone);
      ASSERT_TRUE(tx && rebuild_mention_index(alone) && tx->commit()) << c.name;
    }
    EXPECT_EQ(rebuild_fresh(conn, kThreeReaders), 4u) << c.name;
    EXPECT_EQ(rows_of(conn), rows_of(alone)) << c.name;
    // The same three readers, none opened beside them; the caller and
    // `other` hold the other two.
    EXPECT_EQ(conn.readers_kept(), 3u) << c.name;
    EXPECT_EQ(open_descriptors_of(path), 5u) << c.name;
  }
  other->close();
  // More readers than are kept: the extra ones close after use.
  hold_idle_readers(conn, 9);
  EXPECT_EQ(conn.readers_kept(), db::Connection::kMostKeptReaders);
  EXPECT_EQ(open_descriptors_of(path), 1 + db::Connection::kMostKeptReaders);
  EXPECT_EQ(rebuild_fresh(conn, {.readers = 9, .least_chapters = 0}), 10u);
  EXPECT_EQ(conn.readers_kept(), db::Connection::kMostKeptReaders);

  EXPECT_EQ(open_descriptors_of(path), 1 + db::Connection::kMostKeptReaders);
  conn.close();
  EXPECT_EQ(open_descriptors_of(path), 0u);
}

TEST_F(MentionRebuild, ASmallBookIsReadOnTheCallersConnectionAlone) {
  auto chapters = db::query_int64(conn, "SELECT count(*) FROM chapters");
  ASSERT_TRUE(chapters && *chapters);
  EXPECT_EQ(rebuild_fresh(conn, {.readers = 3, .least_chapters = **chapters + 1}), 0u);
  EXPECT_EQ(rebuild_fresh(conn, {.readers = 3, .least_chapters = **chapters}), 4u);
}

}  // namespace
}  // namespace quillstead::mentions
