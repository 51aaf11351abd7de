// Where a chapter falls among the story weave's tellings, and the text its
// tellings give the card search. Pure: the context is built by hand.
#include "context/chapter_context.h"

#include <gtest/gtest.h>

namespace quillstead::context::chapter_context_test {
namespace {

using weave::Occurrence;
using weave::Part;

// from counts from 0 inside the part, so telling("a", 0, 2) covers its first two chapters. The
// fact id is "e-" and the telling's id, which lets mention_text pair the two.
Occurrence telling(const std::string& id, std::uint32_t from, std::uint32_t span) {
  Occurrence t;
  t.id = id;
  t.fact_id = "e-" + id;
  t.from = from;
  t.span = span;
  return t;
}

// chapters may be empty: such a part has no known length, so running positions cannot be counted
// through it.
Part part(const std::string& id, std::optional<std::uint32_t> chapters,
          std::vector<Occurrence> tellings) {
  Part p;
  p.id = id;
  p.chapters = chapters;
  p.occurrences = std::move(tellings);
  return p;
}

std::vector<std::string> ids(const std::vector<Occurrence>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.id);
  return out;
}

// Six chapters; chapters 5 and 6 (indexes 4 and 5) belong to arc 7.
ChapterContext six_chapters(std::vector<Part> parts) {
  // The index is left for the test to set, since one weave is tried at several chapters.
  ChapterContext c;
  c.chapter_ids = {1, 2, 3, 4, 5, 6};
  c.top_arcs = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7, 7};
  c.weave.parts = std::move(parts);
  return c;
}

TEST(PlaceChapter, ByArcPartElseByRunningPosition) {
  // Indexes count from 0: p1 holds chapters 0 to 2 and p2 holds 3 to 5. Index 2 is place 2 of p1,
  // where b stands. Index 5 is the second chapter of arc 7, so place 1 of the arc's part, where x
  // stands. b is written before a on purpose: the results follow the place, not the order in the
  // list.
  const std::vector<Part> parts = {
      part("p1", 3, {telling("b", 2, 1), telling("a", 0, 2)}),
      part("p2", 3, {telling("c", 0, 3), telling("d", 1, 1)}),
      part("manuscript-part-7-2", std::nullopt, {telling("x", 1, 1)}),
  };
  const struct {
    std::size_t index;
    PlacementStatus status;
    std::vector<std::string> here, earlier;
    std::optional<std::string> next;
  } cases[] = {
      {1, PlacementStatus::RunningPosition, {"a"}, {}, "b"},
      {2, PlacementStatus::RunningPosition, {"b"}, {"a"}, "c"},  // next from the following part
      {3, PlacementStatus::RunningPosition, {"c"}, {"a", "b"}, "d"},
      {5, PlacementStatus::ArcPart, {"x"}, {"a", "b", "c", "d"}, std::nullopt},
      // Arc 7's part has no telling at its first place: the running position, 4 in p2.
      {4, PlacementStatus::RunningPosition, {"c", "d"}, {"a", "b"}, "x"},
  };
  for (const auto& c : cases) {
    auto context = six_chapters(parts);
    context.index = c.index;
    const auto placed = place_chapter(context, std::nullopt);
    EXPECT_EQ(placed.status, c.status) << c.index;
    EXPECT_EQ(ids(placed.here), c.here) << c.index;
    EXPECT_EQ(ids(placed.earlier), c.earlier) << c.index;
    EXPECT_EQ(placed.next ? std::optional(placed.next->id) : std::nullopt, c.next) << c.index;
    ASSERT_TRUE(placed.current) << c.index;
    // With no telling asked for, the first one covering the chapter is the current one.
    EXPECT_EQ(placed.current->id, c.here.front()) << c.index;
  }
}

TEST(PlaceChapter, UnplacedAndMissingAnchorGiveNothing) {
  const struct {
    const char* name;
    std::vector<Part> parts;
    std::optional<Anchor> anchor;
    PlacementStatus status;
  } cases[] = {
      {"past every part",
       {part("p1", 2, {telling("a", 0, 2)})},
       std::nullopt,
       PlacementStatus::Unplaced},
      {"a part without a count",
       {part("p1", std::nullopt, {telling("a", 0, 9)})},
       std::nullopt,
       PlacementStatus::Unplaced},
      {"no telling at the place",
       {part("p1", 9, {telling("a", 0, 1)})},
       std::nullopt,
       PlacementStatus::Unplaced},
      {"a drawn anchor whose telling is gone",
       {part("p1", 9, {telling("a", 0, 9)})},
       Anchor{"gone", std::nullopt, false, {}, {}},
       PlacementStatus::AnchorMissing},
  };
  for (const auto& c : cases) {
    auto context = six_chapters(c.parts);
    context.index = 3;
    context.anchor = c.anchor;
    const auto placed = place_chapter(context, std::nullopt);
    EXPECT_EQ(placed.status, c.status) << c.name;
    EXPECT_TRUE(placed.here.empty() && placed.earlier.empty()) << c.name;
    EXPECT_FALSE(placed.current || placed.next) << c.name;
  }
  // The author's own anchor is not checked against the weave.
  auto context = six_chapters({part("p1", 9, {telling("a", 0, 9)})});
  // Only the third field differs from the anchor above. With true the missing telling is no
  // obstacle, and the chapter is placed by its running position.
  context.anchor = Anchor{"gone", std::nullopt, true, {}, {}};
  EXPECT_EQ(place_chapter(context, std::nullopt).status, PlacementStatus::RunningPosition);
}

TEST(PlaceChapter, TheWantedTellingIsCurrentWhenItCovers) {
  auto context = six_chapters({part("p1", 6, {telling("a", 0, 6), telling("b", 0, 6)})});
  // Both tellings cover the chapter, so b is current only because it was asked for. An id that is
  // not among them falls back to the first telling.
  EXPECT_EQ(place_chapter(context, "b").current->id, "b");
  EXPECT_EQ(place_chapter(context, "elsewhere").current->id, "a");
}

TEST(MentionText, OneLinePerTellingWithItsSlots) {
  weave::Fact slotted;
  slotted.id = "e-a";
  slotted.title = "夜访";
  slotted.note = "雨夜";
  // The second slot has no third value, which leaves the trailing space after 对峙 in the expected
  // text.
  slotted.plot_slots = std::vector<weave::PlotSlot>{{"s1", "叩门", "林照"}, {"s2", "对峙", {}}};
  weave::Fact beaten;
  beaten.id = "e-b";
  beaten.title = "离城";
  beaten.beats = {{"b1", "出门"}};
  auto a = telling("a", 0, 1);
  a.note = "苏迟";
  auto b = telling("b", 0, 1);
  b.beats = {{"b9", "回望"}};  // the telling's own beats stand before the event's
  // Title, event note, telling note and then the slots or beats are joined by single spaces, and
  // an empty field keeps its space. 离城 has neither note, so three spaces stand before 回望. Lines
  // are parted by a break, with none after the last.
  EXPECT_EQ(mention_text({slotted, beaten}, {a, b}),
            "夜访 雨夜 苏迟 叩门 林照 对峙 \n离城   回望 ");
  // The lines come from the tellings, so a fact that none of them tells adds nothing.
  EXPECT_EQ(mention_text({slotted}, {}), "");
}

TEST(TailChars, CountsCharactersNotBytes) {
  // Cutting by bytes could split a character. The emoji counts as one here, although it takes four
  // bytes and two UTF-16 units. A count beyond the length gives the whole text.
  EXPECT_EQ(tail_chars("甲乙丙丁", 2), "丙丁");
  EXPECT_EQ(tail_chars("a😀b", 2), "😀b");
  EXPECT_EQ(tail_chars("甲", 5), "甲");
  EXPECT_EQ(tail_chars("", 3), "");
}

}  // namespace
}  // namespace quillstead::context::chapter_context_test
