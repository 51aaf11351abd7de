/*
 * Builds small books in SQL and checks how chapters are grouped under volumes, which details each
 * one carries, and in what order they come. The catalogue's order is the yardstick: the reading
 * order and the foreshadow module's two orders must give the same sequence. Much of the data is
 * deliberately awkward, with deleted arcs, volumes of another draft and volumes that do not exist,
 * because those cases decide where a chapter ends up.
 */
#include "chapters/catalogue.h"

#include <gtest/gtest.h>

#include "foreshadow/due.h"
#include "foreshadow/passages.h"
#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace {

using work::steps_testing::StepBook;

// Writes the grouping as one string: volume id, then its chapter ids in brackets, each followed by
// a space. "-" stands for the group without a volume, as in "-[4 5 ]".
std::string ids_of(const std::vector<CatalogueVolume>& volumes) {
  std::string out;
  for (const auto& v : volumes) {
    out += v.id ? std::to_string(*v.id) : "-";
    out += "[";
    for (const auto& c : v.chapters) out += std::to_string(c.id) + " ";
    out += "]";
  }
  return out;
}

// Draft 1 with volumes 10 (sort 1) and 11 (sort 0) and an empty volume 12;
// draft 2 a screenplay draft with volume 20.
class Catalogue : public ::testing::Test {
 protected:
  StepBook book{51};
  void SetUp() override {
    // Chapter 4 has no volume, chapter 5 names a volume of draft 2 and chapter 6 is deleted. Arc 3
    // is deleted while its child, arc 4, is not.
    book.exec(R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
      INSERT INTO volumes (id, title, sort, draft_id) VALUES (10, '上卷', 1, 1), (11, '序', 0, 1),
        (12, '空卷', 5, 1), (20, '剧本', 0, 2);
      INSERT INTO arcs (id, parent_id, title) VALUES (1, NULL, '主线'), (2, 1, '支线'),
        (3, NULL, '旧线'), (4, 3, '旧支');
      UPDATE arcs SET deleted_at = 'x' WHERE id = 3;
      INSERT INTO chapters (id, volume_id, title, sort, content, word_count, arc_id, draft_id) VALUES
        (1, 10, '甲', 2, '正文甲', 3, 2, 1),
        (2, 10, '乙', 1, '', 0, 4, 1),
        (3, 11, '丙', 0, '', 0, 3, 1),
        (4, NULL, '丁', 0, '', 0, NULL, 1),
        (5, 20, '戊', 0, '', 0, NULL, 1),
        (6, 10, '己', 0, '', 0, NULL, 1);
      UPDATE chapters SET deleted_at = 'x' WHERE id = 6;
    )sql");
  }
};

TEST_F(Catalogue, GroupsLiveChaptersByVolumeAndPutsTheRestLast) {
  auto got = load_draft_catalogue(book.conn, 1);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  // Chapter 5 names a volume of another draft, so it counts as in none.
  EXPECT_EQ(ids_of(*got), "11[3 ]10[2 1 ]12[]-[4 5 ]");
  // The group without a volume has no row in the book, so its title is supplied by the loader.
  EXPECT_EQ(got->back().title, "未分卷");
  const auto& first = (*got)[1].chapters[1];
  // The whole text is compared, which fixes the key order and shows that scriptScenes and
  // hasAdaptations are absent here.
  EXPECT_EQ(catalogue_chapter_json(first).dump(),
            R"({"id":1,"volumeId":10,"title":"甲","wordCount":3,"changeStatus":"new","arcId":2})");
  // Arc 4 is live but its parent is deleted; arc 3 is deleted itself.
  EXPECT_EQ((*got)[1].chapters[0].arc_id, std::nullopt);
  EXPECT_EQ((*got)[0].chapters[0].arc_id, std::nullopt);
  EXPECT_EQ(catalogue_volume_json((*got)[2]).dump(), R"({"id":12,"title":"空卷","chapters":[]})");
  // The first 30 bytes end exactly after the title, whose three characters take nine bytes; the
  // chapters that follow are not compared.
  EXPECT_EQ(catalogue_volume_json(got->back()).dump().substr(0, 30),
            R"({"id":null,"title":"未分卷")");
}

TEST_F(Catalogue, TheGroupWithoutVolumeIsAbsentWhenEveryChapterHasOne) {
  // Volume 12 belongs to draft 1, so chapters 4 and 5 now both have a volume the catalogue shows.
  book.exec("UPDATE chapters SET volume_id = 12 WHERE id IN (4, 5)");
  auto got = load_draft_catalogue(book.conn, 1);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(ids_of(*got), "11[3 ]10[2 1 ]12[4 5 ]");
}

TEST_F(Catalogue, EmptyDraftsAndMissingOrDeletedDrafts) {
  book.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (3, 'script', '空', 2)");
  auto empty = load_draft_catalogue(book.conn, 3);
  ASSERT_TRUE(empty.has_value());
  // A draft that exists but holds nothing is a success with an empty list; only a missing draft is
  // an error.
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(catalogue_json(*empty).dump(), "[]");
  book.exec("UPDATE drafts SET deleted_at = 'x' WHERE id = 2");
  // Draft 2 has just been deleted and draft 9 never existed; both get the same message.
  for (std::int64_t draft : {2, 9})
    EXPECT_EQ(load_draft_catalogue(book.conn, draft).error(),
              AppError::script("找不到这份稿，它可能已被删除"));
}

TEST_F(Catalogue, EpisodesListTheirScenesAndNovelChaptersDoNot) {
  // script_lines runs parallel to the lines of content: entry 0 is a heading for "城门", entry 1
  // plain text, and entry 2 a heading for the empty last line.
  book.exec(R"sql(
    INSERT INTO chapters (id, volume_id, title, sort, content, draft_id, script_lines) VALUES
      (30, 20, '第1集', 0, '城门' || char(10) || '他走了' || char(10) || '',
       2, '[{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"a",{"k":"h","sid":"s2"}]'),
      (31, 20, '第2集', 1, '一行', 2, 'not json'),
      (32, 20, '第3集', 2, '', 2, NULL);
  )sql");
  auto got = load_draft_catalogue(book.conn, 2);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  ASSERT_EQ(got->size(), 1u);
  const auto& eps = (*got)[0].chapters;
  ASSERT_EQ(eps.size(), 3u);
  // A title is time and place joined by a slash, then the line's text: "夜/外 城门". The second
  // heading has none of these, so its title is empty but the scene is still listed.
  EXPECT_EQ(catalogue_chapter_json(eps[0])["scriptScenes"].dump(),
            R"([{"id":"s1","title":"夜/外 城门"},{"id":"s2","title":""}])");
  // Unreadable or missing line data gives an empty list and does not fail the catalogue.
  EXPECT_EQ(catalogue_chapter_json(eps[1])["scriptScenes"].dump(), "[]");
  EXPECT_EQ(catalogue_chapter_json(eps[2])["scriptScenes"].dump(), "[]");
  auto novel = load_draft_catalogue(book.conn, 1);
  ASSERT_TRUE(novel.has_value());
  // Novel chapters lack the key altogether, which lets a reader tell them from an episode with no
  // scenes.
  for (const auto& v : *novel)
    for (const auto& c : v.chapters)
      EXPECT_FALSE(catalogue_chapter_json(c).contains("scriptScenes"));
}

TEST_F(Catalogue, NovelChaptersAreFlaggedWhenALiveEpisodeWasMadeFromThem) {
  // Episode 40 was made from chapter 1 and stays live; episode 41, made from chapter 2, is
  // deleted, so its row no longer counts.
  book.exec(R"sql(
    INSERT INTO chapters (id, volume_id, title, sort, draft_id) VALUES (40, 20, '第1集', 0, 2),
      (41, 20, '第2集', 1, 2);
    INSERT INTO script_adaptations (chapter_id, source_chapter_id) VALUES (40, 1), (41, 2);
    UPDATE chapters SET deleted_at = 'x' WHERE id = 41;
  )sql");
  auto got = load_draft_catalogue(book.conn, 1);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(catalogue_chapter_json((*got)[1].chapters[1])["hasAdaptations"], true);  // chapter 1
  // The flag is left out when it does not apply; it is not written as false.
  EXPECT_FALSE(catalogue_chapter_json((*got)[1].chapters[0]).contains("hasAdaptations"));
}

TEST_F(Catalogue, AnUnknownChangeStatusFailsTheWholeRead) {
  // The table's own check would refuse this value, so checking is switched off to get it stored.
  book.exec(
      "PRAGMA ignore_check_constraints = ON; UPDATE chapters SET change_status = 'odd' WHERE id = "
      "3;");
  auto got = load_draft_catalogue(book.conn, 1);
  ASSERT_FALSE(got.has_value());
  // One bad row turns the whole read into a database error; the chapter is not skipped or given a
  // default.
  EXPECT_EQ(got.error().kind(), AppError::Kind::Database);
}

// The catalogue is the draft lookup plus four queries (volumes, live arcs,
// adapted chapters, chapters), however many volumes and chapters there are.
TEST_F(Catalogue, ReadsWithAFixedNumberOfQueriesWhateverTheSize) {
  // i % 3 spreads the 50 chapters over volumes 10, 11 and 12, so a query made per volume or per
  // chapter would raise the count.
  for (int i = 0; i < 50; ++i)
    book.exec("INSERT INTO chapters (volume_id, title, sort) VALUES (" +
              std::to_string(10 + i % 3) + ", 'x', " + std::to_string(i) + ")");
  int statements = 0;
  // SQLite calls the function as each statement starts running, with the counter's address as its
  // second argument.
  sqlite3_trace_v2(
      book.conn.raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* count, void*, void*) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &statements);
  auto got = load_draft_catalogue(book.conn, 1);
  // Tracing ends here because the connection belongs to the fixture and outlives the local
  // counter.
  sqlite3_trace_v2(book.conn.raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(statements, 5);
}

TEST_F(Catalogue, BookOrderAndCatalogueOrder) {
  book.exec(R"sql(
    INSERT INTO chapters (id, volume_id, title, sort, draft_id) VALUES (50, 20, 'e1', 1, 2),
      (51, NULL, 'e0', 0, 2), (52, 99, 'lost', -5, 1);
  )sql");
  // No draft given means the chapters of all drafts, one draft after another.
  auto all = find_live_chapters(book.conn, std::nullopt);
  ASSERT_TRUE(all.has_value());
  // Book order joins the volume whatever its draft: chapter 5 sorts with
  // draft 2's volume 20 (sort 0, after volume 11); 52's volume is gone.
  std::vector<LiveChapter> want = {{3, 1},  {5, 1}, {2, 1},  {1, 1},
                                   {52, 1}, {4, 1}, {50, 2}, {51, 2}};
  EXPECT_EQ(*all, want);
  // Chapter 5 is missing although its volume belongs to draft 2: the chapter's own draft decides.
  auto two = find_live_chapters(book.conn, 2);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, (std::vector<LiveChapter>{{50, 2}, {51, 2}}));
  // The catalogue puts chapter 5, whose volume is draft 2's, with the ones in
  // no volume; the reading order follows the catalogue.
  auto ids = draft_chapter_ids(book.conn, 1);
  ASSERT_TRUE(ids.has_value());
  // 52 leads the group without a volume because its sort is -5; 4 and 5 both have sort 0.
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{3, 2, 1, 52, 4, 5}));
}

// The registry places passages, and the due dates count chapters, in the
// order the catalogue shows: a volume of another draft counts as none.
TEST_F(Catalogue, RegistryAndDueOrdersAreTheCataloguesOrder) {
  book.exec(R"sql(
    INSERT INTO chapters (id, volume_id, title, sort, draft_id) VALUES (50, 20, 'e1', 1, 2),
      (51, NULL, 'e0', 0, 2), (52, 99, 'lost', -5, 1);
  )sql");
  auto shown = load_draft_catalogue(book.conn, 1);
  ASSERT_TRUE(shown.has_value());
  std::vector<std::int64_t> catalogue;
  for (const auto& volume : *shown)
    for (const auto& chapter : volume.chapters) catalogue.push_back(chapter.id);
  // Pinned to a written-out list first, so the comparisons below cannot agree with a catalogue
  // that is itself wrong.
  ASSERT_EQ(catalogue, (std::vector<std::int64_t>{3, 2, 1, 52, 4, 5}));

  auto due = foreshadow::due_draft_chapters(book.conn, 1);
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due, catalogue);
  // true limits the positions to the main draft, draft 1 here.
  auto main_only = foreshadow::load_chapter_positions(book.conn, true);
  ASSERT_TRUE(main_only.has_value());
  EXPECT_EQ(main_only->order, catalogue);

  // Drafts by sort: draft 2 first once it sorts first; a deleted draft's
  // chapters are in no order.
  book.exec("UPDATE drafts SET sort = -1 WHERE id = 2");
  auto all = foreshadow::load_chapter_positions(book.conn, false);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->order, (std::vector<std::int64_t>{50, 51, 3, 2, 1, 52, 4, 5}));
  EXPECT_EQ(all->index.at(50).draft_id, 2);
  // Positions start at 0 and run on across drafts: two chapters of draft 2 and six of draft 1 put
  // chapter 5 last, at 7.
  EXPECT_EQ(all->index.at(5).position, 7u);
  book.exec("UPDATE drafts SET deleted_at = 'x' WHERE id = 2");
  all = foreshadow::load_chapter_positions(book.conn, false);
  ASSERT_TRUE(all.has_value());
  // With draft 2 deleted, only draft 1's chapters are left, again in catalogue order.
  EXPECT_EQ(all->order, catalogue);
}

}  // namespace
}  // namespace quillstead::chapters
