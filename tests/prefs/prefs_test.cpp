#include <gtest/gtest.h>

#include "prefs/prefs.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::prefs {
namespace {

namespace fs = std::filesystem;

TEST(Prefs, MissingOrBrokenFileGivesDefaultsAndKeepsTheBrokenOne) {
  testing::TempDir dir;
  auto fresh = read_prefs_file(dir.path());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->backup_enabled);
  EXPECT_EQ(fresh->backup_minutes, 10);
  testing::write_bytes(dir.path() / "prefs.json", "{not json");
  auto broken = read_prefs_file(dir.path());
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->recent.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "prefs.json"));
  EXPECT_EQ(testing::file_bytes(dir.path() / "prefs.json.broken"), "{not json");
  testing::write_bytes(dir.path() / "prefs.json", "[broken again");
  ASSERT_TRUE(read_prefs_file(dir.path()).has_value());
  EXPECT_EQ(testing::file_bytes(dir.path() / "prefs.json.broken"), "{not json");
  EXPECT_EQ(testing::file_bytes(dir.path() / "prefs.json.1.broken"), "[broken again");
}

TEST(Prefs, SaveKeepsMembersItDoesNotKnow) {
  testing::TempDir dir;
  testing::write_bytes(dir.path() / "prefs.json",
                       R"({"theme":"dark","backupEnabled":false,"backupMinutes":5000,"backupDir":"/b","modules":{"memes":false}})");
  auto p = read_prefs_file(dir.path());
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->backup_enabled);
  EXPECT_EQ(p->backup_minutes, 10);  // out of range
  EXPECT_EQ(p->backup_dir, "/b");
  EXPECT_FALSE(p->module_on("memes"));
  EXPECT_TRUE(p->module_on("inspiration"));
  ASSERT_TRUE(save_prefs(dir.path() / "new", *p).has_value());
  auto again = load_prefs(dir.path() / "new");
  EXPECT_EQ(prefs_to_json(again), prefs_to_json(*p));
  EXPECT_EQ(again.other["theme"], "dark");
  for (auto& e : fs::directory_iterator(dir.path() / "new")) EXPECT_EQ(e.path().filename(), "prefs.json");
}

TEST(Prefs, RecentBooksNewestFirstAtMostSix) {
  Prefs p;
  for (int i = 1; i <= 7; ++i) put_recent_first(p, {"/书/" + std::to_string(i) + ".dirad", std::to_string(i)});
  ASSERT_EQ(p.recent.size(), 6u);
  EXPECT_EQ(p.recent.front().title, "7");
  EXPECT_EQ(p.recent.back().title, "2");
  put_recent_first(p, {"\\书\\4.DIRAD", "四"});
  ASSERT_EQ(p.recent.size(), 6u);
  EXPECT_EQ(p.recent.front().path, "\\书\\4.DIRAD");
  int fours = 0;
  for (auto& r : p.recent) fours += same_book_path(r.path, "/书/4.dirad");
  EXPECT_EQ(fours, 1);
}

}  // namespace
}  // namespace quillstead::prefs
