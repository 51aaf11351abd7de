/*
 * Checks how AI spending is added up per local day and how the materials database behind it is
 * opened. The ai_spend_today command turns the present time into a day number and sums that day's
 * cost from two tables. The first call opens the database and keeps it in AppState for later ones.
 * Tests write rows over a second connection to the same file, and tests of opening put damaged or
 * newer files in its place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "materials/materials_db.h"
#include "session/app_state.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using materials::kMaterialsAppId;
using materials::local_day_number;
using materials::MaterialsDb;
using materials::open_materials_db;
using session::AppState;

// Whole seconds since 1970, the unit local_day_number takes.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The file as a current version writes it, holding only the two spend tables.
void make_materials(const fs::path& folder) {
  fs::create_directories(folder);
  auto conn = db::Connection::open(folder / "materials.db", db::Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(conn.has_value());
  testing::exec_ok(*conn,
                   "CREATE TABLE web_days(day INTEGER PRIMARY KEY, used INTEGER NOT NULL DEFAULT "
                   "0, cost INTEGER NOT NULL DEFAULT 0);"
                   "CREATE TABLE ai_costs(day INTEGER PRIMARY KEY, cost INTEGER NOT NULL);"
                   "PRAGMA application_id=1313685844; PRAGMA user_version=4;");
}

// Sets the time zone for one scope and puts the old one back. TZ belongs to the whole process, so
// a zone left behind would shift the day numbers of later tests.
struct ZoneGuard {
  explicit ZoneGuard(const char* tz) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A variable that was not set is removed again, not set to empty, since the two can mean
  // different zones. tzset makes the C library take up the restored value.
  ~ZoneGuard() {
    if (saved)
      ::setenv("TZ", saved->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> saved;
};

TEST(AiSpend, DayNumbersBeginAtLocalMidnight) {
  {
    ZoneGuard utc("UTC0");
    EXPECT_EQ(local_day_number(0), 0);
    // 86399 is the last second of day 0 and 86400 the first of day 1.
    EXPECT_EQ(local_day_number(86399), 0);
    EXPECT_EQ(local_day_number(86400), 1);
    EXPECT_EQ(local_day_number(-5), 0);  // a clock before 1970
  }
  ZoneGuard east("CST-8");  // UTC+8
  // Midnight at UTC+8 comes eight hours before midnight UTC, hence the subtraction. POSIX zone
  // strings count westward, so the -8 above lies east.
  const std::int64_t local_midnight = 20000LL * 86400 - 8 * 3600;
  EXPECT_EQ(local_day_number(local_midnight - 60), 19999);  // 23:59
  EXPECT_EQ(local_day_number(local_midnight + 60), 20000);  // 00:01
}

TEST(AiSpend, TodayAddsBothTablesOfTodayOnly) {
  testing::RunningApp app;
  const fs::path folder = app.shell().folders().config / "现实素材";
  make_materials(folder);
  const std::int64_t today = local_day_number(now_seconds());
  EXPECT_EQ(app.call("main", "ai_spend_today").value, 0);

  auto conn = db::Connection::open(folder / "materials.db", db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(conn.has_value());
  const auto day = std::to_string(today), yesterday = std::to_string(today - 1),
             tomorrow = std::to_string(today + 1);
  // Only today's rows count: 1234567890 + 10 = 1234567900. The 5, 7 and 100 of the neighbouring
  // days must stay out.
  testing::exec_ok(*conn, "INSERT INTO ai_costs VALUES(" + day + ",1234567890),(" + yesterday +
                              ",5),(" + tomorrow +
                              ",7);"
                              "INSERT INTO web_days VALUES(" +
                              day + ",3,10),(" + yesterday + ",1,100);");
  auto a = app.call("main", "ai_spend_today");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, 1234567900);

  // -9000000000 + 10 is below zero, and the answer stops at 0.
  testing::exec_ok(*conn, "UPDATE ai_costs SET cost=-9000000000 WHERE day=" + day);
  EXPECT_EQ(app.call("main", "ai_spend_today").value, 0);
  // The largest 64-bit value plus the 10 in web_days would overflow; the sum is held at the
  // maximum instead.
  testing::exec_ok(*conn, "UPDATE ai_costs SET cost=9223372036854775807 WHERE day=" + day);
  EXPECT_EQ(app.call("main", "ai_spend_today").value, std::numeric_limits<std::int64_t>::max());
}

TEST(AiSpend, FirstCallCreatesTheDatabaseAndKeepsTheConnection) {
  testing::RunningApp app;
  const fs::path file = app.shell().folders().config / "现实素材" / "materials.db";
  ASSERT_FALSE(fs::exists(file));
  auto a = app.call("main", "ai_spend_today");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, 0);
  ASSERT_TRUE(fs::exists(file));
  auto& slot = app.shell().state<AppState>().ai_state.materials;
  std::shared_ptr<MaterialsDb> first;
  {
    std::lock_guard lock(slot.mutex);
    first = slot.value;
  }
  ASSERT_TRUE(first);
  EXPECT_TRUE(app.call("main", "ai_spend_today").ok);
  std::lock_guard lock(slot.mutex);
  // The same pointer shows that the second call reused the open database rather than opening it
  // again.
  EXPECT_EQ(slot.value, first);
}

TEST(AiSpend, AFailedOpenIsReportedAndTriedAgainNextTime) {
  testing::RunningApp app;
  const fs::path folder = app.shell().folders().config / "现实素材";
  // Only the parent is made, because each case decides for itself what stands at `folder`.
  fs::create_directories(folder.parent_path());
  struct Case {
    const char* name;
    std::function<void()> harm;
    std::string text;
  };
  const Case cases[] = {
      {"a file where the folder should be",
       [&] { testing::write_bytes(folder, "a file where the folder should be"); },
       "读写现实素材库时出错：路径中有一级不是文件夹"},
      {"a folder where the store's file should be",
       [&] { fs::create_directories(folder / "materials.db"); },
       "读写现实素材库时出错：打不开文件。请检查它所在的文件夹是否存在、能否读写"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.harm();
    auto a = app.call("main", "ai_spend_today");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text);
    fs::remove_all(folder);
    // With the obstacle gone the next call succeeds, so a failed open is not remembered.
    EXPECT_EQ(app.call("main", "ai_spend_today").value, 0);
    auto& slot = app.shell().state<AppState>().ai_state.materials;
    {
      std::lock_guard lock(slot.mutex);
      // The call above left an open database in the slot. Unless it is dropped, the next case
      // would be answered from it and never meet its obstacle.
      slot.value.reset();
    }
    fs::remove_all(folder);
  }
}

TEST(AiSpend, MaterialsFileChecks) {
  testing::TempDir dir;
  auto fresh = open_materials_db(dir.path() / "m");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(db::query_int64(fresh->conn, "PRAGMA user_version")->value_or(-1), 4);
  EXPECT_EQ(db::query_int64(fresh->conn, "PRAGMA application_id")->value_or(-1), kMaterialsAppId);
  EXPECT_FALSE(fresh->set_aside);

  fs::create_directories(dir.path() / "t");
  // 4096 bytes of x are no SQLite file. The open still succeeds, with the old file renamed to
  // materials-….broken and `set_aside` telling the caller.
  testing::write_bytes(dir.path() / "t" / "materials.db", std::string(4096, 'x'));
  auto text = open_materials_db(dir.path() / "t");
  ASSERT_TRUE(text.has_value()) << text.error().text();
  EXPECT_TRUE(text->set_aside);
  int broken = 0;
  // Each comparison adds 0 or 1, so this counts the files set aside.
  for (auto& e : fs::directory_iterator(dir.path() / "t"))
    broken +=
        e.path().filename().string().starts_with("materials-") && e.path().extension() == ".broken";
  EXPECT_EQ(broken, 1);

  fs::create_directories(dir.path() / "n");
  {
    auto c = db::Connection::open(dir.path() / "n" / "materials.db",
                                  db::Connection::Mode::ReadWriteCreate);
    // One above the version 4 that a fresh store gets. Such a file is refused with a message, not
    // set aside as a damaged one is.
    testing::exec_ok(*c, "PRAGMA user_version=5");
  }
  auto newer = open_materials_db(dir.path() / "n");
  ASSERT_FALSE(newer.has_value());
  EXPECT_EQ(newer.error().text(), "素材库由较新的版本创建，请先升级软件");
}

}  // namespace
}  // namespace quillstead::commands
