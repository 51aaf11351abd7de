/*
 * Loads the arc tree of a draft from a test book and compares it, node by node and in order, with
 * hand-counted rows. Chapter positions are counted over the draft's live chapters, and they decide
 * both the first index of an arc and the order of the top arcs. Further tests map chapters to
 * their top arc, which joins two lookups: chapter to arc, then arc to top arc. An arc hidden from
 * the tree has no entry in the second.
 */
#include "arcs/arc_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "arcs/arc_book.h"

namespace quillstead::arcs::arc_tree_test {
namespace {

using testing::ArcBook;
using testing::exec_ok;

// The part of a node these tests compare. Titles and sources are left out, so they are checked
// through the JSON instead.
struct Row {
  std::int64_t id;
  std::optional<std::int64_t> parent;
  // The colour after inheritance: a sub-arc stored with -1 shows its parent's.
  std::int64_t color;
  // Chapters assigned to this arc itself, without those of its sub-arcs.
  std::uint64_t chapters;
  // Position of the earliest chapter, counting sub-arcs for a top arc; empty when there is none.
  std::optional<std::uint64_t> first;
};

std::vector<Row> rows_of(const std::vector<ArcNode>& nodes) {
  std::vector<Row> out;
  for (const auto& n : nodes)
    out.push_back({n.id, n.parent_id, n.color, n.chapters, n.first_index});
  return out;
}

// Must stay in the namespace of Row, as must PrintTo, because the test macros find both through
// argument-dependent lookup.
bool operator==(const Row& a, const Row& b) {
  return a.id == b.id && a.parent == b.parent && a.color == b.color && a.chapters == b.chapters &&
         a.first == b.first;
}

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << ", parent " << (r.parent ? std::to_string(*r.parent) : "-") << ", color "
      << r.color << ", " << r.chapters << " chapters, first "
      << (r.first ? std::to_string(*r.first) : "-") << "}";
}

class ArcTreeTest : public ArcBook {};

TEST_F(ArcTreeTest, EmptyBookHasEmptyTree) {
  auto tree = load_arc_tree(conn);
  ASSERT_TRUE(tree) << tree.error().debug();
  EXPECT_TRUE(tree->empty());
}

// Positions run over every live chapter: volume one, volume two, then the
// chapters in no volume; top arcs sit where their earliest chapter sits,
// through a sub-arc too; arcs without chapters come last by id.
TEST_F(ArcTreeTest, CountsPositionsAndOrder) {
  arc(1, "甲", std::nullopt, 2);
  arc(2, "甲上", 1, -1);
  arc(3, "甲下", 1, 4);  // its own colour stays
  arc(4, "乙", std::nullopt, 5);
  arc(5, "空二", std::nullopt, 6);
  arc(6, "空一", std::nullopt, 7);
  arc(7, "只有分篇", std::nullopt, 8);
  arc(8, "只有分篇·子", 7, -1);
  chapter(10, 100, 0);                 // 0, no arc
  chapter(11, 100, 1, 4);              // 1
  chapter(12, 100, 2, 2);              // 2
  chapter(13, 101, 0, 1);              // 3
  chapter(14, 101, 1, 1);              // 4
  chapter(15, 101, 2, 3);              // 5
  chapter(16, std::nullopt, 0, 8);     // 6: in no volume, numbered last
  chapter(17, std::nullopt, 3, 1, 2);  // another draft: not counted
  auto tree = load_arc_tree(conn);
  ASSERT_TRUE(tree) << tree.error().debug();
  // Arc 1 holds two chapters of its own, at 3 and 4, but its first index is 2 through sub-arc 2,
  // which puts it after arc 4 at 1. Arc 7 has no chapter of its own and still gets 6 from its
  // sub-arc. Each top arc is followed directly by its sub-arcs.
  const std::vector<Row> want = {
      {4, std::nullopt, 5, 1, 1},
      {1, std::nullopt, 2, 2, 2},
      {2, 1, 2, 1, 2},
      {3, 1, 4, 1, 5},
      {7, std::nullopt, 8, 0, 6},
      {8, 7, 8, 1, 6},
      {5, std::nullopt, 6, 0, std::nullopt},
      {6, std::nullopt, 7, 0, std::nullopt},
  };
  EXPECT_EQ(rows_of(*tree), want);
  EXPECT_EQ(arc_list_json(*tree)[2].dump(),
            R"({"id":2,"parentId":1,"title":"甲上","color":2,"source":"manual","chapters":1,)"
            R"("firstIndex":2})");
}

TEST_F(ArcTreeTest, DeletedTopArcHidesItsSubArcsAndTheirChapters) {
  arc(1, "甲", std::nullopt, 0, true);
  arc(2, "甲上", 1, -1);
  arc(3, "乙", std::nullopt, 1);
  arc(4, "乙上", 3, -1, true);
  chapter(10, 100, 0, 2);
  chapter(11, 100, 1, 4);
  chapter(12, 100, 2, 3);
  auto tree = load_draft_arc_tree(conn, kMainDraft);
  ASSERT_TRUE(tree) << tree.error().debug();
  // Chapters 10 and 11 lose their arcs from view but keep positions 0 and 1, so arc 3 starts at 2.
  EXPECT_EQ(rows_of(tree->nodes()), (std::vector<Row>{{3, std::nullopt, 1, 1, 2}}));
  EXPECT_EQ(tree->find(2), nullptr);
  ASSERT_FALSE(tree->require(1));
  EXPECT_EQ(tree->require(1).error(), AppError::lore(std::string(kArcNotFound)));

  auto rows = conn.prepare("SELECT id, arc_id FROM chapters WHERE draft_id = 1 ORDER BY id");
  ASSERT_TRUE(rows);
  auto chapter_arcs = collect_chapter_arcs(*rows);
  ASSERT_TRUE(chapter_arcs) << chapter_arcs.error().debug();
  const std::vector<std::int64_t> ids = {12, 10, 11, 99};
  // Answers follow the order of the ids asked for. Chapter 11 belongs to deleted sub-arc 4 and
  // gets nothing, rather than falling back to the live parent 3; the unknown chapter 99 gets
  // nothing either.
  EXPECT_EQ(
      top_arcs_of_chapters(ids, *chapter_arcs, tree->top_arc_map()),
      (std::vector<std::optional<std::int64_t>>{3, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ChapterArcs, LaterRowReplacesEarlierAndSubArcsMapToTheirTop) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  // The columns have no meaningful names here, so they are read by position: chapter, then arc. A
  // NULL arc is kept as an entry without a value.
  auto rows = conn->prepare("SELECT * FROM (VALUES (1, 5), (2, NULL), (1, 6), (3, 7), (4, 9))");
  ASSERT_TRUE(rows);
  auto map = collect_chapter_arcs(*rows);
  ASSERT_TRUE(map) << map.error().debug();
  EXPECT_EQ(map->at(1), 6);
  EXPECT_EQ(map->at(2), std::nullopt);
  const std::unordered_map<std::int64_t, std::int64_t> top_of = {{5, 5}, {6, 5}, {7, 7}};
  const std::vector<std::int64_t> ids = {1, 2, 3, 4, 8};
  // Chapter 1 goes through 6 to top arc 5. Chapter 4 points to arc 9, which has no top arc in the
  // map, and chapter 8 has no row; both give an empty answer, not an error.
  EXPECT_EQ(
      top_arcs_of_chapters(ids, *map, top_of),
      (std::vector<std::optional<std::int64_t>>{5, std::nullopt, 7, std::nullopt, std::nullopt}));
}

TEST_F(ArcTreeTest, TopArcWithoutColourFailsTheWholeTree) {
  arc(1, "好", std::nullopt, 3);
  // -1 means "take the parent's colour", and a top arc has no parent to take it from. The good arc
  // beside it does not save the load.
  arc(2, "坏", std::nullopt, -1);
  auto tree = load_arc_tree(conn);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind(), AppError::Kind::Database);
}

TEST_F(ArcTreeTest, DeletedMainDraftFailsWithTheDraftCheck) {
  arc(1, "甲", std::nullopt, 0);
  exec_ok(conn, "UPDATE drafts SET deleted_at = '2022-01-01T00:00:00Z' WHERE id = 1");
  auto tree = load_arc_tree(conn);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().text(), "找不到这份稿，它可能已被删除");
}

TEST_F(ArcTreeTest, OtherDraftCountsItsOwnChapters) {
  exec_ok(conn, "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1)");
  exec_ok(conn, "INSERT INTO volumes (id, title, sort, draft_id) VALUES (200, '二卷', 0, 2)");
  arc(1, "甲", std::nullopt, 0);
  chapter(10, 100, 0, 1);
  chapter(20, 200, 0, std::nullopt, 2);
  chapter(21, 200, 1, 1, 2);
  auto tree = load_draft_arc_tree(conn, 2);
  ASSERT_TRUE(tree) << tree.error().debug();
  // Chapter 20 has no arc but takes position 0 in draft 2, so the arc starts at 1. Chapter 10
  // belongs to the main draft and adds nothing.
  EXPECT_EQ(rows_of(tree->nodes()), (std::vector<Row>{{1, std::nullopt, 0, 1, 1}}));
}

}  // namespace
}  // namespace quillstead::arcs::arc_tree_test
