/*
 * Seeds a small book and checks which paragraphs of its chapters remain to be converted into a
 * screenplay draft. SetUp writes two chapters into novel draft 1 through the fixture's connection,
 * then opens a second, read-only connection to the same work. The chapters are analysed through
 * that second connection, and collect_source_ranges gets both connections, so rows added between
 * two calls of ranges() count in the later one.
 */
#include "commands/script/source_ranges.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture_book.h"
#include "text/hash.h"
#include "work/connection.h"
#include "work/drafts.h"

namespace quillstead::commands {
namespace source_ranges_test {
namespace {

// Splitting at each of the three line feeds gives four paragraphs: the first sentence, an empty
// one, the second sentence and an empty one after the final line feed.
constexpr const char* kFirst = "甲走进山门。\n\n乙在等他。\n";
constexpr const char* kSecond = "夜里起风。";

// The novel's first chapter, partly converted into screenplay draft 2, and
// a second one untouched.
class SourceRanges : public testing::FixtureBook {
 protected:
  void SetUp() override {
    auto script = work::insert_script_draft_row(conn, "剧", 1);
    ASSERT_TRUE(script) << script.error().debug();
    draft = *script;
    first = db::query_int64(conn, "SELECT id FROM live_chapters WHERE draft_id = 1")->value_or(0);
    testing::exec_ok(conn, std::string("UPDATE chapters SET content = '") + kFirst +
                               "', word_count = 10 WHERE id = " + std::to_string(first));
    testing::exec_ok(conn, std::string("INSERT INTO chapters (volume_id, title, sort, content, "
                                       "word_count, draft_id) SELECT volume_id, '第二章', 2, '") +
                               kSecond +
                               "', 5, 1 FROM chapters WHERE id = " + std::to_string(first));
    // Read straight after the insert, since the next insert on this connection replaces the value.
    second = conn.last_insert_rowid();
    auto ro = work::open_work_readonly(path);
    ASSERT_TRUE(ro) << ro.error().debug();
    novel = std::move(*ro);
  }
  // An episode of the draft over the UTF-16 units [0, end) of the first chapter.
  void convert_first(int end) {
    testing::exec_ok(conn,
                     "INSERT INTO chapters (title, sort, content, draft_id) VALUES ('第一集', 9, "
                     "'场一', " +
                         std::to_string(draft) + ")");
    // Kept in a variable because the script_sources insert below changes last_insert_rowid, and
    // both following rows must point at the episode.
    const auto episode = conn.last_insert_rowid();
    testing::exec_ok(conn,
                     "INSERT INTO script_sources (chapter_id, source_draft_id, "
                     "source_chapter_id) VALUES (" +
                         std::to_string(episode) + ", 1, " + std::to_string(first) + ")");
    testing::exec_ok(conn,
                     "INSERT INTO script_adaptations (chapter_id, source_start_offset, "
                     "source_end_offset, source_snapshot) VALUES (" +
                         std::to_string(episode) + ", 0, " + std::to_string(end) + ", '" + kFirst +
                         "')");
  }
  std::string first_title() {
    auto title = db::query_text(conn, "SELECT title FROM chapters WHERE id = ?1", first);
    return title && *title ? **title : "";
  }
  std::vector<script::ChapterInfo> ranges() {
    std::vector<ai::structure::ChapterAnalysis> chapters;
    for (auto id : {first, second}) {
      auto c = ai::structure::load_chapter_analysis(novel, id);
      EXPECT_TRUE(c) << c.error().debug();
      if (c) chapters.push_back(std::move(*c));
    }
    auto out = collect_source_ranges(conn, novel, draft, chapters);
    EXPECT_TRUE(out) << out.error().debug();
    return out.value_or(std::vector<script::ChapterInfo>{});
  }

  std::int64_t draft = 0, first = 0, second = 0;
  db::Connection novel;
};

TEST_F(SourceRanges, EveryLineFeedSplitsAndConvertedLinesAreSkipped) {
  // The last two numbers are the paragraph count and the first paragraph still to convert, counted
  // from 0.
  const std::vector<script::ChapterInfo> fresh = {
      {first, first_title(), text::text_fingerprint(kFirst), 4, 0},
      {second, "第二章", text::text_fingerprint(kSecond), 1, 0}};
  EXPECT_EQ(ranges(), fresh);

  // "甲走进山门。" is converted: the selection goes on at paragraph 1, the
  // empty one, which keeps its number.
  convert_first(6);
  auto partly = fresh;
  // Only the start moves: the count stays 4 and the fingerprint still covers the whole chapter.
  partly[0].start_para = 1;
  EXPECT_EQ(ranges(), partly);
}

}  // namespace
}  // namespace source_ranges_test
}  // namespace quillstead::commands
