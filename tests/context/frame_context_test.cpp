// The frame checks, the plot-slot progress and the section texts of a
// chapter, on contexts built by hand.
#include "context/frame_context.h"

#include <gtest/gtest.h>

#include <variant>

namespace quillstead::context::frame_context_test {
namespace {

using ai::structure::ChapterMoodSpan;
using ai::structure::ReaderMood;
using weave::Fact;
using weave::Occurrence;
using weave::PlotSlot;

// Start and end are offsets into the chapter text with the end excluded. Leaving out the last two
// arguments gives a stage that is tied to no slot and has no collapsed flag, which differs from a
// flag set to false.
ChapterStage stage(std::string title, std::uint64_t start, std::uint64_t end,
                   std::optional<std::string> key = {}, std::optional<bool> collapsed = {}) {
  ChapterStage s;
  s.title = std::move(title);
  s.start = start;
  s.end = end;
  s.slot_key = std::move(key);
  s.collapsed = collapsed;
  return s;
}

Occurrence telling(std::string id, std::string fact, std::string note = "") {
  Occurrence t;
  t.id = std::move(id);
  t.fact_id = std::move(fact);
  t.note = std::move(note);
  return t;
}

// Each refusal checked through here must also be of the Ai kind. The expectation does not stop the
// test, so the message is still compared after a wrong kind.
std::string failure_text(const AppError& e) {
  EXPECT_EQ(e.kind(), AppError::Kind::Ai) << e.debug();
  return e.text();
}

// The emoji takes two UTF-16 units but four UTF-8 bytes, so offset 3 means byte 5. Offset 4 is the
// end of the text and gives an empty second half, while 5 lies beyond it and is refused like the
// cut inside the pair.
TEST(SplitAtUtf16, CutsOnlyAtCharacterBoundaries) {
  const std::string text = "a😀b";  // 4 UTF-16 units
  const struct {
    std::size_t offset;
    std::optional<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {0, std::pair{"", "a😀b"}}, {1, std::pair{"a", "😀b"}},
      {2, std::nullopt},  // between the halves of the pair
      {3, std::pair{"a😀", "b"}}, {4, std::pair{"a😀b", ""}},
      {5, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto split = split_at_utf16(text, text::Utf16Offset{c.offset});
    if (!c.parts) {
      ASSERT_FALSE(split) << c.offset;
      EXPECT_EQ(failure_text(split.error()), kFrameEndChanged);
      continue;
    }
    ASSERT_TRUE(split) << c.offset;
    EXPECT_EQ(std::pair(std::string(split->first), std::string(split->second)), *c.parts);
  }
}

TEST(PlanFrameLength, PlansOrRefuses) {
  // In the accepted rows the numbers are 70%, 100% and 125% of the length to write, then one and a
  // half times the third plus 120, rounded up. For 1200 with 300 written, 900 remain, giving 630,
  // 900, 1125 and 1687.5 + 120, so 1808. The length is capped at 2000, a rewrite ignores the
  // existing text, and targets run from 1 to 20000.
  const struct {
    std::int64_t target, existing;
    std::optional<std::int64_t> append;
    bool rewrite;
    std::variant<LengthPlan, std::string> result;
  } cases[] = {
      {1200, 300, {}, false, LengthPlan{630, 900, 1125, 1808}},
      {5000, 0, {}, true, LengthPlan{1400, 2000, 2500, 3870}},
      {800, 800, {}, true, LengthPlan{560, 800, 1000, 1620}},
      {1000, 900, 300, false, LengthPlan{210, 300, 375, 683}},  // the reserve, not what is left
      {20000, 0, {}, false, LengthPlan{1400, 2000, 2500, 3870}},
      {1, 0, {}, false, LengthPlan{1, 1, 1, 122}},
      {1000, 0, 1200, false, std::string(kReserveTooLong)},
      {800, 800, {}, false, std::string("已有 800 字，已达目标总长，请确认是否重写。")},
      {800, 950, {}, false, std::string("已有 950 字，已达目标总长，请确认是否重写。")},
      {0, 0, {}, true, std::string(kInvalidTarget)},
      {20001, 0, {}, false, std::string(kInvalidTarget)},
  };
  for (const auto& c : cases) {
    const auto plan = plan_frame_length(c.target, c.existing, c.append, c.rewrite);
    // Plan and refusal go into one variant, so a plan where a message is expected, or the reverse,
    // fails as a plain mismatch.
    const auto got = plan ? std::variant<LengthPlan, std::string>(*plan)
                          : std::variant<LengthPlan, std::string>(failure_text(plan.error()));
    EXPECT_EQ(got, c.result) << c.target << " " << c.existing;
  }
}

TEST(FrameChecks, FrameIdAndNotePosition) {
  // The lookup hands back the very stage it was given, hence the pointer comparison. A different
  // id, a stage without an id and a null stage all give null.
  auto framed = stage("夜探", 0, 2);
  framed.frame_id = "f1";
  EXPECT_EQ(stage_with_frame_id(&framed, "f1"), &framed);
  EXPECT_EQ(stage_with_frame_id(&framed, "f2"), nullptr);
  const auto bare = stage("夜探", 0, 2);
  EXPECT_EQ(stage_with_frame_id(&bare, "f1"), nullptr);
  EXPECT_EQ(stage_with_frame_id(nullptr, "f1"), nullptr);
  EXPECT_EQ(failure_text(frame_changed_failure()), kFrameChanged);

  frame_notes::FrameNote note;
  EXPECT_EQ(frame_note_position(note), std::nullopt);
  note.position = 2;
  EXPECT_EQ(frame_note_position(note), 2u);
}

// The key is JSON text, so a quote inside an id is escaped and two ids cannot run together.
// Stages, anchors and the completed list all refer to a slot by this string, which means its form
// must stay the same wherever it is built.
TEST(SlotKey, IsCompactJson) {
  EXPECT_EQ(slot_key("t1", "s1"), R"(["t1","s1"])");
  EXPECT_EQ(slot_key("讲\"述", "槽"), R"(["讲\"述","槽"])");
}

TEST(SlotsOfTelling, EmptyPlotSlotsFallBackToBeats) {
  Fact event;
  // The list is present but empty, which must count the same as no list, or the event would show
  // no slots at all.
  event.plot_slots = std::vector<PlotSlot>{};
  event.beats = {{"eb", "事件拍"}};
  auto own = telling("t", "e");
  // The telling's own beats win over the event's. The beat with empty text is kept as a slot, so
  // blank ones are not filtered out here.
  own.beats = {{"tb", "讲述拍"}, {"blank", ""}};
  EXPECT_EQ(slots_of_telling(event, own),
            (std::vector<PlotSlot>{{"tb", "讲述拍", {}}, {"blank", "", {}}}));
  EXPECT_EQ(slots_of_telling(event, telling("t", "e")),
            (std::vector<PlotSlot>{{"eb", "事件拍", {}}}));
}

// Slot b takes the third stage by its key. Slots a and c take the first and fifth, the only stages
// without a key: one keyed to another slot is never free, even when its own slot is not in this
// telling. Slot d finds nothing left and gets null, so the result keeps one entry for each slot.
TEST(MatchSlotsToStages, KeyedStageElseNextFreeOne) {
  const std::vector<ChapterStage> stages = {
      stage("一", 0, 1),
      stage("二", 1, 2, slot_key("t", "b")),
      stage("三", 2, 3, slot_key("t", "b")),  // the last of a key wins
      stage("四", 3, 4, slot_key("other", "x")),
      stage("五", 4, 5),
  };
  const std::vector<PlotSlot> slots = {
      {"a", "甲", {}}, {"b", "乙", {}}, {"c", "丙", {}}, {"d", "丁", {}}};
  const auto matched = match_slots_to_stages("t", slots, stages);
  // The pointers refer into the vector passed in, so stages must outlive the result and must not
  // be resized while it is used.
  EXPECT_EQ(matched,
            (std::vector<const ChapterStage*>{&stages[0], &stages[2], &stages[4], nullptr}));
}

TEST(SlotWritten, CollapsedStagesNeedVisibleText) {
  // Offsets count characters here, not bytes: 2 to 4 covers just the space and the line break, 2
  // to 5 adds the last character, and 9 lies beyond the end. Without the collapsed flag a range
  // that is not empty is enough.
  const std::string text = "甲乙 \n丙";
  const struct {
    const char* what;
    std::optional<ChapterStage> stage;
    bool written;
  } cases[] = {
      {"text between the offsets", stage("一", 0, 2), true},
      {"only white space, not collapsed", stage("一", 2, 4), true},
      {"only white space, collapsed", stage("一", 2, 4, {}, true), false},
      {"collapsed with text", stage("一", 2, 5, {}, true), true},
      {"collapsed flag false", stage("一", 2, 4, {}, false), true},
      {"empty range", stage("一", 3, 3), false},
      {"collapsed past the text", stage("一", 2, 9, {}, true), false},
      {"no stage", std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slot_written(c.stage ? &*c.stage : nullptr, text), c.written) << c.what;
}

// The sources are asked in order of strength. A key completed by the request wins, then the
// anchor's done and undone marks, and only when both are silent does the text in the stage decide.
TEST(SlotDone, CompletedThenAnchorThenWritten) {
  const auto key = slot_key("t", "s");
  // The fourth member lists the slot keys marked done and the fifth those marked undone. A key in
  // neither list leaves the question to the text.
  const Anchor undone{"t", {}, false, {}, {key}};
  const Anchor done{"t", {}, true, {key}, {}};
  const Anchor silent{"t", {}, false, {}, {}};
  const struct {
    const char* what;
    std::optional<Anchor> anchor;
    std::vector<std::string> completed;
    bool written, done;
  } cases[] = {
      {"no anchor, written", std::nullopt, {}, true, true},
      {"no anchor, not written", std::nullopt, {}, false, false},
      {"undone although written", undone, {}, true, false},
      {"undone but completed by the request", undone, {key}, true, true},
      {"marked done, not written", done, {}, false, true},
      {"anchor silent on it, written", silent, {}, true, true},
      {"anchor silent on it, not written", silent, {}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slot_done(c.anchor, c.completed, key, c.written), c.done) << c.what;
}

// Chapter 第五章 narrates 夜访 (slots 叩门, 对峙) with 离城 as a parallel
// line whose one beat 出门 has no text yet.
class SlotSections : public ::testing::Test {
 protected:
  // The parallel telling stands before the current one, so the entries must follow the order of
  // the list and not put the current telling first. The blanks around its note are there to be
  // trimmed.
  SlotSections() {
    Fact visit;
    visit.id = "f1";
    visit.title = "夜访";
    visit.note = "雨夜";
    visit.plot_slots = std::vector<PlotSlot>{{"s1", "叩门", "轻敲三下"}, {"s2", "对峙", {}}};
    Fact leave;
    leave.id = "f2";
    leave.title = "离城";
    leave.beats = {{"b1", "出门"}};
    context.chapter.title = "第五章";
    context.weave.facts = {visit, leave};
    placement.here = {telling("t2", "f2", " 苏迟 "), telling("t1", "f1", "灯下")};
    placement.current = placement.here[1];
    placement.status = PlacementStatus::RunningPosition;
  }

  // The call reads the fixture as it stands, so a test sets the anchor, the placement or the
  // completed list first and then asks again.
  std::expected<std::optional<CurrentTelling>, AppError> current(
      const ChapterStage* frame = nullptr, std::optional<std::string> slot = {}) {
    return current_telling(context, placement, stages, text, completed, frame, slot);
  }

  ChapterContext context;
  ChapterPlacement placement;
  // The two trailing blanks fill the second, collapsed stage, which therefore does not count as
  // written and leaves 对峙 as the slot to write.
  const std::string text = "甲乙  ";
  // The first stage is keyed to 叩门. The second has no key, so the next unmatched slot of a telling
  // falls to it.
  const std::vector<ChapterStage> stages = {stage("一", 0, 2, slot_key("t1", "s1")),
                                            stage("二", 2, 4, {}, true)};
  std::vector<std::string> completed;
};

// A telling gives one entry with its title and notes, the telling's note before the event's,
// followed by one entry for each slot with its state. An unwritten slot of a parallel line is
// marked as waiting, since only the current telling can have a current slot.
TEST_F(SlotSections, EntriesMarkTheCurrentSlotAndTheParallelLines) {
  const auto now = current();
  ASSERT_TRUE(now && *now);
  EXPECT_EQ((*now)->slot, 1u);
  EXPECT_EQ(progress_entries(context, placement, *now, stages, text, completed),
            (std::vector<ContextEntry>{{"第五章", ""},
                                       {"离城", "苏迟"},
                                       {"并行线待写 出门", ""},
                                       {"夜访", "灯下 雨夜"},
                                       {"已写 叩门", ""},
                                       {"当前 对峙", ""}}));
  EXPECT_EQ(goal_entry(*now), (ContextEntry{"对峙", ""}));

  // Keeping just t1 removes the parallel line's title and its one slot, so six entries become
  // four.
  keep_telling(placement, "t1");
  EXPECT_EQ(progress_entries(context, placement, *now, stages, text, completed).size(), 4u);
}

// Slot 0 is already written, so the search for the first open slot gives 1. An anchor naming s1
// does not change that unless it also marks the slot undone. A frame on the slot's stage or a
// direct request picks slot 0 although it has text.
TEST_F(SlotSections, TheCurrentSlotFollowsFrameAnchorAndRequest) {
  const struct {
    const char* what;
    const ChapterStage* frame;
    std::optional<Anchor> anchor;
    std::optional<std::string> slot;
    std::optional<std::size_t> current;
  } cases[] = {
      {"the first slot not done", nullptr, std::nullopt, {}, 1},
      {"the slot the frame's stage writes", &stages[0], std::nullopt, {}, 0},
      {"a drawn anchor's slot, done", nullptr, Anchor{"t1", "s1", false, {}, {}}, {}, 1},
      {"a drawn anchor's slot, undone",
       nullptr,
       Anchor{"t1", "s1", false, {}, {slot_key("t1", "s1")}},
       {},
       0},
      {"the requested slot", nullptr, std::nullopt, "s1", 0},
  };
  for (const auto& c : cases) {
    context.anchor = c.anchor;
    const auto now = current(c.frame, c.slot);
    ASSERT_TRUE(now && *now) << c.what;
    EXPECT_EQ((*now)->slot, c.current) << c.what;
  }
  context.anchor.reset();
  EXPECT_EQ(goal_entry(*current(nullptr, "s1")), (ContextEntry{"叩门", "轻敲三下"}));
  // A requested slot that the telling does not have is an error and not a reason to take another
  // slot, so the caller learns that the slots have changed.
  const auto gone = current(nullptr, "s9");
  ASSERT_FALSE(gone);
  EXPECT_EQ(failure_text(gone.error()), kSlotChanged);
  EXPECT_EQ(failure_text(slot_changed_failure()), kSlotChanged);

  // The first slot is written and the second now completed by the request, so no slot is current.
  // The goal then falls back to the event's title with the telling's note alone, without the
  // event's own note.
  completed = {slot_key("t1", "s2")};
  const auto all_done = current();
  ASSERT_TRUE(all_done && *all_done);
  EXPECT_EQ((*all_done)->slot, std::nullopt);
  EXPECT_EQ(goal_entry(*all_done), (ContextEntry{"夜访", "灯下"}));
}

// Having no telling is a success that holds an empty value, distinct from the error above, which
// is why the outer and the inner result are checked separately.
TEST_F(SlotSections, WithoutATellingTheGoalIsToCarryOn) {
  placement = ChapterPlacement{};
  placement.status = PlacementStatus::AnchorMissing;
  const auto now = current();
  ASSERT_TRUE(now);
  EXPECT_FALSE(*now);
  EXPECT_EQ(goal_entry(*now), (ContextEntry{"根据前文与设定衔接", ""}));
  EXPECT_EQ(progress_entries(context, placement, *now, stages, text, completed),
            (std::vector<ContextEntry>{{"第五章", ""}}));
}

TEST(NeighbourStageText, TheStagesAroundTheFrame) {
  const std::string long_title(30, 'T');  // cut to 22
  // Each stage is one repeated letter, so the expected strings show which stage an excerpt came
  // from and how long it is.
  std::string text = std::string(300, 'a') + std::string(300, 'b') + std::string(300, 'c');
  const std::vector<ChapterStage> stages = {stage("甲", 0, 300), stage("乙", 300, 600),
                                            stage(long_title, 600, 900)};
  const auto title = std::string(22, 'T');
  // A lone following stage gives 120 characters and a lone preceding one 200. A frame that is no
  // stage is treated as coming after the last. With both lines, labels and titles count towards
  // the 124: 前段：甲 and its blank use 5, leaving 119, while the 22-letter title with its label and
  // blank uses 26, leaving 98.
  const struct {
    const char* what;
    const ChapterStage* frame;
    std::string text;
  } cases[] = {
      {"the first stage", &stages[0], "后段：乙 " + std::string(120, 'b')},
      {"a frame that is no stage", nullptr, "前段：" + title + " " + std::string(200, 'c')},
      // Two lines keep 124 characters each.
      {"the middle stage", &stages[1],
       "前段：甲 " + std::string(119, 'a') + "\n后段：" + title + " " + std::string(98, 'c')},
  };
  for (const auto& c : cases) {
    const auto got = neighbour_stage_text(c.frame, stages, text);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.text) << c.what;
  }
  // A chapter without stages has no neighbours, which gives an empty text and no error.
  EXPECT_EQ(*neighbour_stage_text(nullptr, {}, text), "");
  // The last stage ends at 900 while the text now has 500 characters, so its offsets no longer
  // describe this text and the call refuses to quote from it.
  text.resize(500);  // the last stage no longer fits the text
  const auto broken = neighbour_stage_text(nullptr, stages, text);
  ASSERT_FALSE(broken);
  EXPECT_EQ(failure_text(broken.error()), kFrameEndChanged);
}

// The title is followed by a blank even when there are no moods, so 静 keeps a trailing one. Spans
// are listed in their given order with their intensity, and are not merged when they cover the
// same range.
TEST(MoodItems, TitleThenMoodsWithIntensity) {
  auto night = stage("夜探", 0, 2);
  night.moods = {ChapterMoodSpan{0, 1, ReaderMood::Tension, 3, {}, {}},
                 ChapterMoodSpan{1, 2, ReaderMood::Curiosity, 2, {}, {}}};
  auto each = stage("全", 2, 3);
  for (auto mood :
       {ReaderMood::Amusement, ReaderMood::Excitement, ReaderMood::Anger, ReaderMood::Compassion})
    each.moods.push_back(ChapterMoodSpan{2, 3, mood, 1, {}, {}});
  EXPECT_EQ(
      mood_items({night, stage("静", 2, 3), each}),
      (std::vector<std::string>{"夜探 紧张 3 好奇 2", "静 ", "全 搞笑 1 兴奋 1 气愤 1 哀怜 1"}));
}

}  // namespace
}  // namespace quillstead::context::frame_context_test
