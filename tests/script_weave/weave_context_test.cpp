// The novel's weave context on real book files: which tellings each novel
// chapter narrates, by anchor, by story arc and by reading position.
#include "script_weave/weave_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "support/fixture_book.h"
#include "weave/messages.h"
#include "weave/store.h"
#include "weave/weave_docs.h"

namespace quillstead::ai::script_weave {
namespace {

using quillstead::testing::exec_ok;
using weave::Occurrence;
using weave::Part;
using weave::TellingAt;
using weave::docs_testing::kDay;

using Refs = std::vector<std::pair<std::size_t, std::size_t>>;

Part part(std::string id, std::optional<std::uint32_t> chapters, std::vector<Occurrence> tellings) {
  Part p;
  p.id = std::move(id);
  p.title = p.id;
  p.chapters = chapters;
  p.occurrences = std::move(tellings);
  return p;
}

Occurrence telling(std::string id, std::uint32_t from, std::uint32_t span) {
  return {std::move(id), "e1", std::nullopt, from, span, "", {}};
}

class WeaveContext : public quillstead::testing::FixtureBook {
 protected:
  std::vector<std::int64_t> chapters;

  // The novel with `count` live chapters, in catalogue order.
  void novel(std::size_t count) {
    auto volume =
        **db::query_value<std::int64_t>(conn, "SELECT id FROM volumes WHERE draft_id=1 LIMIT 1");
    auto ids = chapters::draft_chapter_ids(conn, 1);
    ASSERT_TRUE(ids);
    for (std::size_t i = ids->size(); i < count; ++i)
      exec_ok(conn, "INSERT INTO chapters (volume_id, draft_id, title, sort) VALUES (" +
                        std::to_string(volume) + ",1,'章'," + std::to_string(100 + i) + ")");
    chapters = *chapters::draft_chapter_ids(conn, 1);
    ASSERT_EQ(chapters.size(), count);
  }
  void store(std::vector<Part> parts) {
    weave::Document d;
    d.axis_range = weave::AxisRange{0, kDay};
    d.tracks = {{"t1", "主线", 0, false}};
    d.facts = {weave::docs_testing::event("e1", "t1", 0, kDay)};
    d.parts = std::move(parts);
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    auto rev = db::query_value<std::int64_t>(conn, "SELECT revision FROM story_weave WHERE id=1");
    auto saved = weave::save_story_weave(conn, rev && *rev ? **rev : 0, d, false);
    ASSERT_TRUE(saved) << saved.error().debug();
    ASSERT_TRUE(tx->commit());
  }
  Refs refs(const DiradWeaveContext& c, std::size_t index) {
    Refs out;
    if (auto it = c.tellings.find(chapters[index]); it != c.tellings.end())
      for (const auto& t : it->second) out.emplace_back(t.part, t.telling);
    return out;
  }
  void arc(std::size_t index, std::int64_t arc_id) {
    exec_ok(conn, "UPDATE chapters SET arc_id=" + std::to_string(arc_id) +
                      " WHERE id=" + std::to_string(chapters[index]));
  }
};

TEST_F(WeaveContext, ChaptersTakeTheTellingsAtTheirReadingPosition) {
  novel(9);
  store({part("a", 3, {telling("a0", 0, 3)}),
         part("b", 5, {telling("b0", 0, 1), telling("b1", 1, 1), telling("b2", 1, 2)})});
  auto c = load_weave_context(conn);
  ASSERT_TRUE(c) << c.error().debug();
  EXPECT_EQ(c->chapter_ids, chapters);
  EXPECT_EQ(c->document.parts.size(), 2u);
  const std::vector<Refs> want = {{{0, 0}}, {{0, 0}}, {{0, 0}}, {{1, 0}}, {{1, 1}, {1, 2}},
                                  {{1, 2}}, {},       {},       {}};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(refs(*c, i), want[i]) << "chapter " << i;
  EXPECT_EQ(c->tellings.size(), 6u);  // chapters narrating nothing have no entry

  // A first part without a planned count places no chapter by position.
  store({part("open", std::nullopt, {telling("o0", 0, 1)}), part("b", 5, {telling("b0", 0, 5)})});
  c = load_weave_context(conn);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->tellings.empty());
}

TEST_F(WeaveContext, AnchorsAndArcsComeBeforeThePosition) {
  novel(6);
  exec_ok(
      conn,
      "INSERT INTO arcs (id, parent_id, title) VALUES (12,NULL,'甲'),(13,12,'乙'),(20,NULL,'丙')");
  arc(0, 13);
  arc(1, 12);
  arc(2, 13);
  arc(3, 20);  // arc 20 has no part of its own
  arc(5, 13);
  store({part("manuscript-part-12", 2, {telling("m0", 0, 2)}),
         part("manuscript-part-12-", 3, {telling("x0", 0, 3)}),
         part("manuscript-part-12-a", 3, {telling("x1", 0, 3)}),
         part("manuscript-part-123", 3, {telling("x2", 0, 3)}),
         part("manuscript-part-12-2", 3, {telling("k", 0, 3), telling("k2", 2, 1)})});
  // Chapter 1 is pinned to k2: it lists k2 and k, which also covers k2's
  // first position, and still takes arc position 1 of arc 12.
  exec_ok(conn, "INSERT INTO chapter_weave_anchors (chapter_id, occurrence_id, author) VALUES (" +
                    std::to_string(chapters[1]) + ",'k2',1),(" + std::to_string(chapters[4]) +
                    ",'gone',1),(" + std::to_string(chapters[3]) + ",'m0',0)");
  auto c = load_weave_context(conn);
  ASSERT_TRUE(c) << c.error().debug();
  EXPECT_EQ(refs(*c, 0), (Refs{{0, 0}}));          // arc 12, position 0
  EXPECT_EQ(refs(*c, 1), (Refs{{4, 0}, {4, 1}}));  // the anchor
  // Arc position 2: not covered in "manuscript-part-12", and the parts that
  // only look like arc 12's are passed over.
  EXPECT_EQ(refs(*c, 2), (Refs{{4, 0}, {4, 1}}));
  // No part for arc 20, an author-0 anchor: the reading position (3 = 2 + 1).
  EXPECT_EQ(refs(*c, 3), (Refs{{1, 0}}));
  // An anchor whose telling is gone counts for nothing.
  EXPECT_EQ(refs(*c, 4), (Refs{{1, 0}}));
  // Arc position 3 is covered nowhere in arc 12's parts: position 5.
  EXPECT_EQ(refs(*c, 5), (Refs{{2, 0}}));
}

TEST(ArcPartOwner, OnlyTheImportsOwnNamesBelongToAnArc) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"manuscript-part-12", 12},  {"manuscript-part-12-2", 12}, {"manuscript-part-12-31", 12},
      {"manuscript-part-12-", {}}, {"manuscript-part-12-a", {}}, {"manuscript-part-12-2-3", {}},
      {"manuscript-part-", {}},    {"manuscript-part-012", {}},  {"dirad-part-12", {}},
      {"manuscript-part-123", 123}};
  for (const auto& [id, owner] : cases) EXPECT_EQ(arc_part_owner(id), owner) << id;
}

TEST_F(WeaveContext, AnUnreadableWeaveFailsWithItsOwnMessage) {
  novel(2);
  exec_ok(conn,
          "INSERT INTO story_weave (id, revision, document) VALUES (1, 3, '{\"version\":1}')");
  auto c = load_weave_context(conn);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), weave::msg::error(weave::msg::kUnreadable));
}

}  // namespace
}  // namespace quillstead::ai::script_weave
