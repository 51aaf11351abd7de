#include "foreshadow_scan/source/picked_chapters.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::ai::foreshadow {
namespace {

using quillstead::foreshadow::load_chapter_positions;

// Book order of draft 1: the new book's chapter 1, volume 5's chapters 11
// and 13, chapter 12 in no volume; then draft 2's chapter 21. Chapter 14 (at
// the end of volume 5) is deleted.
class PickedBook : public testing::FixtureBook {
 protected:
  void SetUp() override {
    testing::exec_ok(conn,
                     "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1);"
                     "INSERT INTO volumes (id, title, sort, draft_id) VALUES (5, '卷一', 0, 1);"
                     "INSERT INTO chapters (id, draft_id, volume_id, title, sort, content) VALUES "
                     "(12, 1, NULL, '二', 0, '钥匙打开了地窖。'),"
                     "(11, 1, 5, '一', 0, '林照推门。'),"
                     "(13, 1, 5, '三', 1, '她点头。'),"
                     "(21, 2, NULL, '别稿', 0, '另一稿。');"
                     "INSERT INTO chapters (id, draft_id, volume_id, title, sort, content, "
                     "deleted_at) VALUES (14, 1, 5, '删', 2, '删掉的', '2026-01-01T00:00:00Z');");
  }
  std::optional<PickedChapters> load(std::vector<std::int64_t> ids, bool main_only = true) {
    auto positions = load_chapter_positions(conn, main_only);
    EXPECT_TRUE(positions);
    auto picked = load_picked_chapters(*positions, conn, ids);
    EXPECT_TRUE(picked) << picked.error().debug();
    return picked ? std::move(*picked) : std::nullopt;
  }
};

TEST_F(PickedBook, AContiguousRunLoadsInOrderWithItsFingerprint) {
  auto run = load({11, 13, 12});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->chapters.size(), 3u);
  EXPECT_EQ(run->chapters[0], (PickedChapter{11, "一", "林照推门。"}));
  EXPECT_EQ(run->chapters[2].id, 12);
  EXPECT_EQ(run->fingerprint, scan_fingerprint(run->chapters));
  auto again = load({11, 13, 12});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fingerprint, run->fingerprint);
}

TEST_F(PickedBook, RunsThatAreNotOneStretchOfOneDraftGiveNone) {
  const std::vector<std::pair<std::vector<std::int64_t>, bool>> cases = {
      {{}, true},         // nothing chosen
      {{11, 12}, true},   // a gap
      {{13, 11}, true},   // reversed
      {{13, 14}, true},   // the next one is deleted
      {{12, 99}, true},   // past the last live chapter
      {{14}, true},       // deleted first
      {{21}, true},       // not in the main draft's positions
      {{12, 21}, false},  // adjacent in the combined order, two drafts
      {{1, 11, 13, 12, 12}, true},
  };
  for (const auto& [ids, main_only] : cases) {
    EXPECT_FALSE(load(ids, main_only)) << ::testing::PrintToString(ids);
  }
  EXPECT_TRUE(load({21}, false));
}

TEST_F(PickedBook, AChapterDeletedBetweenTheTwoReadsGivesNone) {
  auto positions = load_chapter_positions(conn, true);
  ASSERT_TRUE(positions);
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-02-01T00:00:00Z' WHERE id = 13");
  const std::vector<std::int64_t> ids = {11, 13};
  auto picked = load_picked_chapters(*positions, conn, ids);
  ASSERT_TRUE(picked);
  EXPECT_FALSE(*picked);
}

TEST(ScanFingerprint, FixedBytesOfIdsTitlesAndContents) {
  EXPECT_EQ(scan_fingerprint({}), "cbf29ce484222325");
  const std::vector<PickedChapter> one = {{7, "一", "林照推门。"}};
  EXPECT_EQ(scan_fingerprint(one), "7e2a825179ae19b1");
  const std::vector<PickedChapter> two = {{7, "一", "林照推门。"}, {-2, "", ""}};
  EXPECT_EQ(scan_fingerprint(two), "b75d5e5e1e3ce250");

  const std::vector<PickedChapter> base = {{1, "甲", "一二三"}, {2, "乙", "四五"}};
  const std::string fp = scan_fingerprint(base);
  const std::vector<std::vector<PickedChapter>> changed = {
      {{1, "甲", "一二四"}, {2, "乙", "四五"}},  // one character of content
      {{1, "丙", "一二三"}, {2, "乙", "四五"}},  // a title
      {{1, "甲一", "二三"}, {2, "乙", "四五"}},  // text moved from content to title
      {{2, "乙", "四五"}, {1, "甲", "一二三"}},  // another order
      {{3, "甲", "一二三"}, {2, "乙", "四五"}},  // another id
  };
  for (const auto& run : changed) EXPECT_NE(scan_fingerprint(run), fp) << run[0].title;
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
