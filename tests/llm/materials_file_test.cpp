/*
 * Opens the materials database over files prepared on disk and checks what becomes of each. Raw
 * SQL or plain bytes plant the starting state, open_materials_db runs on the folder, and the tests
 * then read versions, rows and file names. An older file is upgraded in place, a foreign one is
 * refused under its own name, and a damaged one is renamed to a ".broken" copy with a new database
 * in its place. The spend record beside the database carries the day's cost across such a loss.
 * The last test follows the same path through the running application, up to the notice for the
 * author.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "db/sqlite.h"
#include "materials/materials_db.h"
#include "materials/spend_record.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace quillstead::materials {
namespace {

namespace fs = std::filesystem;

std::int64_t pragma(db::Connection& conn, const char* name) {
  return db::query_int64(conn, std::string("PRAGMA ") + name)->value_or(-1);
}

// The live "materials.db" has no hyphen after the name and is not matched. Directory order is
// unspecified, so callers use the count or a sole entry.
std::vector<fs::path> broken_copies(const fs::path& folder) {
  std::vector<fs::path> found;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("materials-") && e.path().extension() == ".broken")
      found.push_back(e.path());
  return found;
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A "materials.db" in `folder` made by `sql`.
void make_file(const fs::path& folder, const std::string& sql) {
  // The connection closes when the function returns, so the file is free when the code under test
  // opens it.
  auto conn = db::Connection::open(folder / "materials.db", db::Connection::Mode::ReadWriteCreate);
  testing::exec_ok(*conn, sql);
}

TEST(MaterialsFile, AnOlderFileRunsOnlyTheStepsAfterItsVersion) {
  testing::TempDir dir;
  // Version 2 as an older release left it, with a row that must survive.
  make_file(dir.path(),
            "CREATE TABLE packs(id TEXT PRIMARY KEY, title TEXT NOT NULL, etag TEXT, "
            "sha256 TEXT, bytes INTEGER NOT NULL, installed_at INTEGER NOT NULL, "
            "checked_at INTEGER NOT NULL);"
            "CREATE TABLE works(id INTEGER PRIMARY KEY, pack_id TEXT NOT NULL, "
            "title TEXT NOT NULL, source TEXT NOT NULL, url TEXT);"
            "CREATE TABLE sections(id INTEGER PRIMARY KEY, work_id INTEGER NOT NULL, "
            "key TEXT NOT NULL, title TEXT NOT NULL, UNIQUE(work_id,key));"
            "CREATE TABLE ai_costs(day INTEGER PRIMARY KEY, cost INTEGER NOT NULL);"
            "INSERT INTO ai_costs VALUES(20000, 42);"
            "PRAGMA application_id=1313685844; PRAGMA user_version=2;");
  auto opened = open_materials_db(dir.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  // From version 2, steps 3 and 4 run and leave 4. The planted row with cost 42 shows that the
  // file was upgraded and not made anew.
  EXPECT_EQ(pragma(opened->conn, "user_version"), 4);
  EXPECT_EQ(testing::int_of(opened->conn, "SELECT cost FROM ai_costs WHERE day=20000"), 42);
  // Step 3 and 4 objects exist; step 1's full-text table was never made again.
  EXPECT_EQ(testing::int_of(opened->conn,
                            "SELECT count(*) FROM sqlite_master WHERE name IN "
                            "('chronicle_events_year','framework_nodes_order','sections_topics')"),
            3);
  EXPECT_EQ(
      testing::int_of(opened->conn, "SELECT count(*) FROM sqlite_master WHERE name='passages_fts'"),
      0);
  EXPECT_FALSE(opened->set_aside);
}

TEST(MaterialsFile, AFailingStepKeepsTheVersionBeforeIt) {
  testing::TempDir dir;
  // Step 3 makes chronicle_calendar; a table of that name already there fails it.
  make_file(dir.path(),
            "CREATE TABLE sections(id INTEGER PRIMARY KEY, work_id INTEGER, key TEXT, "
            "title TEXT); CREATE TABLE chronicle_calendar(x);"
            "PRAGMA application_id=1313685844; PRAGMA user_version=2;");
  auto opened = open_materials_db(dir.path());
  ASSERT_FALSE(opened.has_value());
  // A failed step does not count as damage: the file keeps its name, and with version 2 still on
  // it the next opening starts again at step 3.
  EXPECT_TRUE(broken_copies(dir.path()).empty());
  // Opened without the create mode, so a missing file would fail here and not turn up as a new,
  // empty database.
  auto conn = db::Connection::open(dir.path() / "materials.db", db::Connection::Mode::ReadWrite);
  EXPECT_EQ(pragma(*conn, "user_version"), 2);
}

TEST(MaterialsFile, AForeignDatabaseKeepsItsName) {
  // The first file has a table but SQLite's default application_id of 0; the second has an id of 7
  // and no table. Either is enough to be refused, and both are sound databases, so neither is set
  // aside.
  for (const char* setup : {"CREATE TABLE mine(x)", "PRAGMA application_id=7"}) {
    testing::TempDir dir;
    make_file(dir.path(), setup);
    auto opened = open_materials_db(dir.path());
    ASSERT_FALSE(opened.has_value()) << setup;
    EXPECT_EQ(opened.error().text(), "这个文件不是现实素材库") << setup;
    EXPECT_TRUE(broken_copies(dir.path()).empty()) << setup;
  }
}

TEST(MaterialsFile, TheSpendRecordRaisesItsDayButNeverLowersIt) {
  struct Case {
    const char* name;
    std::string setup;  // after the file exists at version 4
    bool damaged;
    std::int64_t expected;
  };
  // The record says 700 for day 20000 and the larger figure wins: a row of 300 becomes 700, a row
  // of 900 stays.
  const std::vector<Case> cases = {
      {"a new file starts from the record", "", false, 700},
      {"a lower row is raised", "INSERT INTO ai_costs VALUES(20000, 300)", false, 700},
      {"a higher row stays", "INSERT INTO ai_costs VALUES(20000, 900)", false, 900},
      {"a damaged file set aside starts from the record", "", true, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(write_spend_record(dir.path(), {20000, 700}));
    if (!c.setup.empty()) {
      ASSERT_TRUE(open_materials_db(dir.path()));
      // The first opening has already put the record's 700 in the table. Without the DELETE, the
      // INSERT would clash with that row, as day is the primary key.
      testing::exec_in(dir.path() / "materials.db", "DELETE FROM ai_costs; " + c.setup);
    }
    if (c.damaged) std::ofstream(dir.path() / "materials.db", std::ios::binary) << "garbage";
    auto opened = open_materials_db(dir.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_EQ(testing::int_of(opened->conn, "SELECT cost FROM ai_costs WHERE day=20000"),
              c.expected);
    // The day's row is changed in place, never joined by a second one.
    EXPECT_EQ(testing::int_of(opened->conn, "SELECT count(*) FROM ai_costs"), 1);
    if (c.damaged) {
      EXPECT_EQ(set_aside_notice(*opened), "素材库文件已损坏，已另存为 " +
                                               opened->set_aside_as.filename().string() +
                                               "，并新建了素材库（AI 花费已按费用记录保留）");
    }
  }
}

TEST(MaterialsFile, ADamagedFileIsKeptAsideAndTheAuthorIsTold) {
  testing::RunningApp app;
  // Listening starts before any command touches the database, because the notice is sent when the
  // damaged file is found.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "materials-notice"}}).ok);
  const fs::path folder = app.shell().folders().config / "现实素材";
  fs::create_directories(folder);
  const std::string damaged = "not a database, only text the author may still want";
  { std::ofstream(folder / "materials.db", std::ios::binary) << damaged; }

  // Asking for the spend is what opens the file. The command still succeeds, with 0, because the
  // damaged file is replaced on the way.
  auto spent = app.call("main", "ai_spend_today");
  ASSERT_TRUE(spent.ok) << spent.value;
  EXPECT_EQ(spent.value, 0);
  auto copies = broken_copies(folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(bytes_of(copies[0]), damaged);

  ASSERT_TRUE(app.wait_event("main", "materials-notice"));
  std::string told;
  for (auto& e : app.events())
    if (e.event == "materials-notice") told = e.payload.at("text").get<std::string>();
  // No spend record was written here, so the notice says that today's spend starts from zero; with
  // a record it says that the spend was kept.
  EXPECT_EQ(told, "素材库文件已损坏，已另存为 " + copies[0].filename().string() +
                      "，并新建了素材库（今日 AI 花费从零记起）");

  // A sound file is opened without a word.
  testing::RunningApp again(std::vector<std::string>{"quillstead"}, app.root());
  ASSERT_TRUE(again.call("main", "plugin:event|listen", {{"event", "materials-notice"}}).ok);
  EXPECT_TRUE(again.call("main", "ai_spend_today").ok);
  EXPECT_FALSE(again.wait_event("main", "materials-notice", std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace quillstead::materials
