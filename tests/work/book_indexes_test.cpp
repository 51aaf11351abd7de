// The program's own indexes on a real book file: the key reads use them, and
// a file keeps them true whoever writes it and gets them back when they go.
#include "work/book_indexes.h"

#include <gtest/gtest.h>

#include <string>

#include "chapters/catalogue.h"
#include "chapters/word_stats.h"
#include "support/rows.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/book_state.h"
#include "work/migrate.h"
#include "writing/write_path.h"

namespace quillstead::work {
namespace {

using testing::exec_ok;

std::string plan_of(db::Connection& conn, std::string_view sql) {
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  EXPECT_TRUE(st) << (st ? "" : st.error().data());
  if (!st) return {};
  std::string out;
  while (st->step().value_or(false)) out += st->text(3) + "\n";
  return out;
}

using testing::int_of;
using testing::text_of;

bool has_index(db::Connection& conn, std::string_view name) {
  return int_of(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" +
                          std::string(name) + "'") == 1;
}

class BookIndexes : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path path = dir.path() / "书.dirad";
  db::Connection conn = testing::make_book(path);
};

// Read from the index alone, these never touch a chapter's text; the
// catalogue and a volume's chapters also come in their order without a sort.
TEST_F(BookIndexes, TheKeyReadsUseThem) {
  struct Case {
    const char* what;
    std::string sql;
    const char* index;
  };
  const Case cases[] = {
      {"novel catalogue", std::string(chapters::catalogue_query(false)),
       "USING COVERING INDEX quillstead_chapters_catalogue (draft_id=? AND deleted_at=?)"},
      {"a volume's chapters", std::string(chapters::volume_chapters_query()),
       "USING COVERING INDEX quillstead_chapters_volume (draft_id=? AND deleted_at=? AND "
       "volume_id=?)"},
      // Sums in no order: either chapter index serves.
      {"word stats", std::string(chapters::word_stats_query()),
       "USING COVERING INDEX quillstead_chapters_"},
      {"book summary", std::string(kDraftTotalsQuery), "USING COVERING INDEX quillstead_chapters_"},
      {"recent snapshot", std::string(writing::kRecentAutoSnapshotQuery),
       "USING COVERING INDEX quillstead_snapshots_chapter (chapter_id=? AND reason=? AND "
       "created_at>?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = plan_of(conn, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

// What a program that knows nothing of the index writes, SQLite keeps in it:
// the reads through it agree with the table read past it.
TEST_F(BookIndexes, WritesOfAnotherProgramKeepThemTrue) {
  conn.close();
  {
    auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(other);
    exec_ok(*other,
            "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n "
            "WHERE value < 40) "
            "INSERT INTO chapters (volume_id, title, sort, content, word_count) "
            "SELECT 1, '章' || value, value, '正文', value * 10 FROM n;"
            "UPDATE chapters SET word_count = word_count + 1, title = '改' WHERE sort % 3 = 0;"
            "UPDATE chapters SET deleted_at = '2024-01-01T00:00:00Z' WHERE sort % 7 = 0;"
            "DELETE FROM chapters WHERE sort % 11 = 0;"
            "INSERT INTO snapshots (chapter_id, content, reason) SELECT id, content, 'auto' "
            "FROM chapters WHERE sort % 2 = 0;");
  }
  auto reopened = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(text_of(*reopened, "PRAGMA integrity_check"), "ok");
  auto stats = chapters::read_word_stats(*reopened, 1);
  ASSERT_TRUE(stats) << stats.error().debug();
  EXPECT_EQ(stats->book_words, int_of(*reopened,
                                      "SELECT SUM(word_count) FROM chapters NOT INDEXED "
                                      "WHERE draft_id = 1 AND deleted_at IS NULL"));
  auto volumes = chapters::load_draft_catalogue(*reopened, 1);
  ASSERT_TRUE(volumes) << volumes.error().debug();
  std::string listed;
  for (const auto& v : *volumes)
    for (const auto& c : v.chapters) listed += c.title + ":" + std::to_string(c.word_count) + ",";
  EXPECT_EQ(listed, text_of(*reopened,
                            "SELECT group_concat(title || ':' || word_count || ',', '') FROM "
                            "(SELECT title, word_count FROM chapters NOT INDEXED "
                            "WHERE draft_id = 1 AND deleted_at IS NULL ORDER BY sort, id)"));
}

// A file of the same version written without them (or a table rebuilt
// elsewhere, which drops them) gets them on its next open, and stays at
// its version.
TEST_F(BookIndexes, AFileWithoutThemGetsThemAndKeepsItsVersion) {
  exec_ok(conn,
          "DROP INDEX quillstead_chapters_catalogue; DROP INDEX quillstead_snapshots_chapter;");
  const auto version = int_of(conn, "PRAGMA user_version");
  ASSERT_TRUE(migrate_work_db(conn));
  for (const auto& index : kBookIndexes) EXPECT_TRUE(has_index(conn, index.name)) << index.name;
  EXPECT_EQ(int_of(conn, "PRAGMA user_version"), version);
  EXPECT_EQ(text_of(conn, "PRAGMA integrity_check"), "ok");
}

TEST_F(BookIndexes, ARebuiltChaptersTableGetsThemBackOnTheNextOpen) {
  exec_ok(conn, "INSERT INTO chapters (volume_id, title, sort, content) VALUES (1, '二', 1, '字')");
  // The usual rebuild of a table by a program that does not know the index:
  // its own indexes are made again from their statements, ours is gone.
  const auto create = text_of(conn, "SELECT sql FROM sqlite_master WHERE name = 'chapters'");
  const auto own = text_of(conn,
                           "SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'index' "
                           "AND tbl_name = 'chapters' AND name LIKE 'idx\\_%' ESCAPE '\\'");
  // Legacy renaming, so that the views and references naming chapters are
  // left as they are while the table is briefly missing.
  exec_ok(conn, "PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON;");
  exec_ok(conn, "BEGIN; " + std::string("CREATE TABLE chapters_rebuilt") +
                    create.substr(std::string("CREATE TABLE chapters").size()) +
                    "; INSERT INTO chapters_rebuilt SELECT * FROM chapters; DROP TABLE chapters;"
                    " ALTER TABLE chapters_rebuilt RENAME TO chapters; " +
                    own + "; COMMIT;");
  exec_ok(conn, "PRAGMA foreign_keys = ON; PRAGMA legacy_alter_table = OFF;");
  ASSERT_FALSE(has_index(conn, "quillstead_chapters_catalogue"));
  ASSERT_TRUE(migrate_work_db(conn));
  EXPECT_TRUE(has_index(conn, "quillstead_chapters_catalogue"));
  EXPECT_EQ(int_of(conn, "SELECT count(*) + 1 FROM pragma_foreign_key_check"), 1);
  EXPECT_EQ(text_of(conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM chapters"), 2);
}

// Only speed rests on them: a file whose lock another writer holds still
// opens without them, and the next open makes them.
TEST_F(BookIndexes, AFileThatCannotTakeThemNowStillOpens) {
  exec_ok(conn, "DROP INDEX quillstead_chapters_catalogue");
  auto writer = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(writer);
  exec_ok(*writer, "BEGIN IMMEDIATE");
  conn.set_busy_timeout(0);
  ::testing::internal::CaptureStderr();
  auto opened = migrate_work_db(conn);
  const auto said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_NE(said.find("索引会在下次打开时补建"), std::string::npos) << said;
  EXPECT_FALSE(has_index(conn, "quillstead_chapters_catalogue"));
  exec_ok(*writer, "ROLLBACK");
  ASSERT_TRUE(migrate_work_db(conn));
  EXPECT_TRUE(has_index(conn, "quillstead_chapters_catalogue"));
}

}  // namespace
}  // namespace quillstead::work
