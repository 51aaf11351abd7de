// The numbered material of the structure and reader-mood prompts.
#include <gtest/gtest.h>

#include "structure/material.h"
#include "structure/stage_builders.h"
#include "text/utf8.h"

namespace quillstead::ai::structure::structure_material_test {
namespace {

using stage_testing::span;
using stage_testing::stage;

// Pairs the built material with its chunk texts joined in order, so a test can compare the whole
// prompt text without caring where one chunk ends and the next begins.
struct Built {
  StructureMaterial material;
  std::string text;  // every chunk's text, in order
};

// The paragraph table is computed from the same text that is passed on, so its UTF-16 offsets fit
// it. The defaults give the plainest call: stages not fixed, no regions, no backfill, no refresh.
// The two trailing bools are easy to swap; backfill comes before refresh.
Built build(std::string_view text, std::optional<std::string_view> earlier,
            const std::vector<ChapterStage>& stages, bool fixed = false,
            std::vector<Utf16Range> regions = {}, bool backfill = false, bool refresh = false) {
  Built b{build_structure_material(text, earlier, paragraph_table(text), stages, fixed, regions,
                                   backfill, refresh),
          {}};
  for (const auto& c : *b.material.chunks) b.text += c.text;
  return b;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> piece_ranges(const StructureMaterial& m) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& p : m.pieces) out.emplace_back(p.start, p.end);
  return out;
}

TEST(StructureMaterial, ParagraphTableKeepsBlankLinesWithThePreviousParagraph) {
  // In UTF-16 units the lines start at 0, 1, 5 and 6, and the emoji takes 7 and 8, which gives a
  // length of 12. Only the lines with index 1 and 3 hold letters. The first paragraph still starts
  // at 0, because the blank line before it has no earlier paragraph to join, and it runs to 6
  // because the blank line at 5 counts as its tail.
  const ParagraphTable t = paragraph_table("\n甲乙。\n\n丙😀丁。\n");
  EXPECT_EQ(t.line_starts, (std::vector<std::uint64_t>{0, 1, 5, 6, 12}));
  EXPECT_EQ(t.paragraph_lines, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(t.length, 12u);
  EXPECT_EQ(t.paragraph_start(0), 0u);
  EXPECT_EQ(t.paragraph_end(0), 6u);
  EXPECT_EQ(t.paragraph_start(1), 6u);
  EXPECT_EQ(t.paragraph_end(1), 12u);
  // Punctuation and spaces alone do not make a paragraph, so a text of two such lines has none.
  EXPECT_EQ(paragraph_table("。，\n  ").paragraph_count(), 0u);
  EXPECT_EQ(paragraph_table("").length, 0u);
}

TEST(StructureMaterial, QuickCharacterFlagsMatchThePlainOnesEverywhere) {
  // The range includes the surrogate values, which no valid text contains, so the quick lookup
  // must agree there too. ASSERT ends the test at the first mismatch and the message names the
  // code point in hex; EXPECT could report over a million failures.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
    ASSERT_EQ(material_char_flags(cp), material_char_flags_plain(cp))
        << std::hex << static_cast<std::uint32_t>(cp);
}

// The walk's own paragraph table and character positions against the
// per-line table and the plain conversions, on texts that take every path.
TEST(StructureMaterial, OneWalkGivesThePlainTableAndPositions) {
  const std::string_view texts[] = {
      "",
      "\n",
      "plain ASCII. Two sentences!\n\nthird; line?",
      "甲乙，丙丁。“戊己”——庚辛……\n\n\n壬癸！",
      "😀😀 emoji 𠀀𠀁 outside the BMP。\n😀",
      "e\u0301 cafe\u0301。 n\u0303o combining marks\n\u0301\n",
      "\u3007〇々 ｱｲ １２ ＡＢ。\n\u00aa\u00ba\u2160。",
      "bad \xE4\n\xE4\xB8 tail \xED\xA0\x80 \xF0\x9F\x98 \xC0\x80 \x80\xBF。\n末",
      "\n\n  \n　\n字\n  ",
      "Mixed 中文 and ASCII 混排. 句末！\n段二 with 😀 and é。\n\n段三",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    const ChapterWalk walk(text);
    EXPECT_EQ(walk.table, paragraph_table(text));
    EXPECT_EQ(walk.table.length, text::utf16_length(text));
    if (walk.table.paragraph_count() == 0) continue;
    const StructureMaterial from_walk =
        build_structure_material(walk, std::nullopt, {}, false, {}, false, false);
    const StructureMaterial plain = build_structure_material(
        text, std::nullopt, paragraph_table(text), {}, false, {}, false, false);
    EXPECT_EQ(from_walk.pieces, plain.pieces);
    EXPECT_EQ(*from_walk.chunks, *plain.chunks);
    for (const MaterialPiece& p : plain.pieces) {
      // Pieces carry byte and UTF-16 offsets side by side. Converting both byte ends independently
      // shows that the walk's counts did not drift, even after characters of two UTF-16 units or
      // malformed bytes.
      EXPECT_EQ(text::utf16_of_byte(text, text::ByteOffset{p.byte_start}),
                text::Utf16Offset{p.start});
      EXPECT_EQ(text::utf16_of_byte(text, text::ByteOffset{p.byte_end}), text::Utf16Offset{p.end});
    }
  }
}

TEST(StructureMaterial, WithoutEarlierTextEveryLetteredPieceIsWrittenAndAnnotatable) {
  const Built b = build("\n甲乙。\n\n丙丁。\n", std::nullopt, {});
  EXPECT_EQ(b.text, "[段0–0，片0–0] 可标注 | 甲乙。\n[段1–1，片1–1] 可标注 | 丙丁。\n");
  ASSERT_EQ(b.material.pieces.size(), 2u);
  // The first four numbers are the byte range and then the UTF-16 range. The first piece takes in
  // the leading line break, three characters of three bytes and two more breaks: 1 + 9 + 2 = 12
  // bytes, but 6 units. The written line still shows only 甲乙。 without the breaks.
  EXPECT_EQ(b.material.pieces[0], (MaterialPiece{0, 12, 0, 6, true, true}));
  EXPECT_EQ(b.material.pieces[1], (MaterialPiece{12, 22, 6, 10, true, true}));
  ASSERT_EQ(b.material.chunks->size(), 1u);
  EXPECT_EQ((*b.material.chunks)[0].first_piece, 0u);
  EXPECT_EQ((*b.material.chunks)[0].last_piece, 1u);
  EXPECT_EQ((*b.material.chunks)[0].last_paragraph, 1u);
  EXPECT_FALSE(b.material.refresh_marked);
  // A span the analysis drew is not known without an earlier reading.
  const Built loose =
      build("甲乙。", std::nullopt, {stage("", 0, 3, {span(0, 3, ReaderMood::Anger, 2)})});
  EXPECT_EQ(loose.text, "[段0–0，片0–0] 可标注 | 甲乙。\n");
  EXPECT_TRUE(loose.material.kept_moods.empty());
}

TEST(StructureMaterial, SentenceCuts) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // These 700 characters of three bytes each hold no sentence end, so the cut comes at 600 units.
  // The last case takes 1800 bytes, which is 600 characters, and adds a full stop: no letter
  // follows position 600, so all 601 units stay one piece.
  const std::string long_run = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) s += "字";
    return s;
  }();
  const struct {
    std::string text;
    Ranges pieces;
  } cases[] = {
      // The closing mark after the first full stop opens the second piece.
      {"\u201c甲。\u201d乙。", Ranges{{0, 3}, {3, 6}}},
      {"甲！乙？丙", Ranges{{0, 2}, {2, 4}, {4, 5}}},
      // Marks after the last letter never make a piece of their own.
      {"甲。。！", Ranges{{0, 4}}},
      // A mark right after a cut is passed over and opens the next piece.
      {"甲。。乙。", Ranges{{0, 2}, {2, 5}}},
      {"Hi. Yo!", Ranges{{0, 3}, {3, 7}}},
      // Every other sentence end, and letters outside the common ideographs.
      {"甲；乙\u2026丙", Ranges{{0, 2}, {2, 4}, {4, 5}}},
      {"a;b?c", Ranges{{0, 2}, {2, 4}, {4, 5}}},
      {"\uFF21。\uFF42", Ranges{{0, 2}, {2, 3}}},
      // Offsets count UTF-16 units: the emoji takes two, and opens no piece.
      {"\U0001F600甲。乙", Ranges{{0, 4}, {4, 5}}},
      {long_run, Ranges{{0, 600}, {600, 700}}},
      // No cut at the end of the last letter, however long the piece.
      {long_run.substr(0, 1800) + "。", Ranges{{0, 601}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(piece_ranges(build(c.text, std::nullopt, {}).material), c.pieces) << c.text;
}

TEST(StructureMaterial, UnchangedParagraphsCollapseIntoSummaryLines) {
  // Paragraphs 0 and 3 were edited, 1 and 2 were not. The stage and mood offsets below count in
  // the new text, where the paragraphs are [0,4), [4,7), [7,10) and [10,13); thus 7 is the start
  // of 丙 and the span 4 to 7 is exactly paragraph 1.
  const std::string earlier = "甲。\n乙。\n丙。\n丁。";
  const std::string now = "甲改。\n乙。\n丙。\n丁改。";
  const struct {
    std::vector<ChapterStage> stages;
    const char* text;
  } cases[] = {
      {{stage("开端", 0, 13)},
       "[段0–0，片0–0] 原阶段《开端》 可标注 | 甲改。\n"
       "[段1–2，片1–2] 原阶段《开端》 无标注，不划心理\n"
       "[段3–3，片3–3] 原阶段《开端》 可标注 | 丁改。\n"},
      // A change of stage starts a new summary line.
      {{stage("开端", 0, 7), stage("转折", 7, 13)},
       "[段0–0，片0–0] 原阶段《开端》 可标注 | 甲改。\n"
       "[段1–1，片1–1] 原阶段《开端》 无标注，不划心理\n"
       "[段2–2，片2–2] 原阶段《转折》 无标注，不划心理\n"
       "[段3–3，片3–3] 原阶段《转折》 可标注 | 丁改。\n"},
      // So does a change of the earlier mood.
      {{stage("开端", 0, 13, {span(4, 7, ReaderMood::Tension, 2)})},
       "[段0–0，片0–0] 原阶段《开端》 可标注 | 甲改。\n"
       "[段1–1，片1–1] 原阶段《开端》 原读者心理 tension/2\n"
       "[段2–2，片2–2] 原阶段《开端》 无标注，不划心理\n"
       "[段3–3，片3–3] 原阶段《开端》 可标注 | 丁改。\n"},
  };
  for (const auto& c : cases) {
    const Built b = build(now, earlier, c.stages);
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.material.titled_stage_ends.size(), c.stages.size());
  }
  const Built moods = build(now, earlier, cases[2].stages);
  EXPECT_EQ(moods.material.kept_moods,
            (std::vector<ChapterMoodSpan>{span(4, 7, ReaderMood::Tension, 2)}));
  std::vector<bool> changed;
  for (const auto& p : moods.material.pieces) changed.push_back(p.changed);
  EXPECT_EQ(changed, (std::vector<bool>{true, false, false, true}));
}

TEST(StructureMaterial, FixedZonesCutPiecesAndUntitledZonesAreNeverMarked) {
  const Built b = build("甲。乙。\n丙。", std::nullopt,
                        {stage("开端", 0, 2), stage("", 2, 5), stage("收束", 5, 7)}, true);
  EXPECT_EQ(b.text,
            "[段0–0，片0–0] 固定主区0《开端》 可标注 | 甲。\n"
            "[段0–0，片1–1] 固定主区1《》 无标注，不划心理 | 乙。\n"
            "[段1–1，片2–2] 固定主区2《收束》 可标注 | 丙。\n");
  // Zone 1 has no title, so its piece is written with its text but stays unmarked, and
  // titled_stage_ends skips it: 2 and 7 are the ends of zones 0 and 2.
  std::vector<bool> marked;
  for (const auto& p : b.material.pieces) marked.push_back(p.marked);
  EXPECT_EQ(marked, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(b.material.titled_stage_ends, (std::vector<TitledStageEnd>{{"开端", 2}, {"收束", 7}}));
  // Not fixed, the same stages cut nothing of their own.
  EXPECT_EQ(piece_ranges(
                build("甲乙\n丙。", std::nullopt, {stage("开端", 0, 1), stage("", 1, 5)}).material),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {3, 5}}));
}

TEST(StructureMaterial, ManualMoodsRefreshRegionsAndBackfill) {
  const std::string text = "甲。\n乙。\n丙。\n丁。\n戊。";
  // Paragraphs 0 to 3 take three units each and the last takes two. They cover the cases in turn:
  // a manual mood, an automatic one without the last argument, an automatic one with 1 there, a
  // paragraph inside the region and one with no mood at all. Refresh renews only the second;
  // backfill marks the last and leaves the region alone.
  const std::vector<ChapterStage> stages{
      stage("全章", 0, 14,
            {span(0, 3, ReaderMood::Curiosity, 4, true), span(3, 6, ReaderMood::Tension, 2),
             span(6, 9, ReaderMood::Anger, 3, std::nullopt, 1)})};
  const std::vector<Utf16Range> regions{{9, 12}};

  const Built renew = build(text, text, stages, false, regions, true, true);
  EXPECT_EQ(renew.text,
            "[段0–0，片0–0] 原阶段《全章》 手工已固定 curiosity/4\n"
            "[段1–1，片1–1] 原阶段《全章》 可标注 | 乙。\n"
            "[段2–2，片2–2] 原阶段《全章》 原读者心理 anger/3\n"
            "[段3–3，片3–3] 原阶段《全章》 无标注，不划心理\n"
            "[段4–4，片4–4] 原阶段《全章》 可标注 | 戊。\n");
  EXPECT_TRUE(renew.material.refresh_marked);
  EXPECT_EQ(renew.material.kept_moods,
            (std::vector<ChapterMoodSpan>{span(0, 3, ReaderMood::Curiosity, 4, true),
                                          span(6, 9, ReaderMood::Anger, 3, std::nullopt, 1)}));

  // Without refresh or backfill the old mood is shown and kept, and the
  // region and the uncovered paragraph share one summary line.
  const Built keep = build(text, text, stages, false, regions, false, false);
  EXPECT_EQ(keep.text,
            "[段0–0，片0–0] 原阶段《全章》 手工已固定 curiosity/4\n"
            "[段1–1，片1–1] 原阶段《全章》 原读者心理 tension/2\n"
            "[段2–2，片2–2] 原阶段《全章》 原读者心理 anger/3\n"
            "[段3–4，片3–4] 原阶段《全章》 无标注，不划心理\n");
  EXPECT_FALSE(keep.material.refresh_marked);
  EXPECT_EQ(keep.material.kept_moods.size(), 3u);
  for (const auto& p : keep.material.pieces) EXPECT_FALSE(p.marked || p.changed);

  // A region never stops the renewal of an old automatic mood.
  const Built region_renew = build(text, text, stages, false, {{3, 6}}, false, true);
  EXPECT_TRUE(region_renew.material.pieces[1].marked);
  // A manual span is never marked, even in a changed paragraph.
  const Built changed = build(text, std::nullopt, stages);
  EXPECT_FALSE(changed.material.pieces[0].marked);
  EXPECT_TRUE(changed.material.pieces[0].changed);
}

TEST(StructureMaterial, AnEarlierMoodIsNotShownInAChangedParagraph) {
  // The span holds only the closing mark; its paragraph was edited.
  const Built b = build("甲改。\u201d\n乙。", "甲。\u201d\n乙。",
                        {stage("", 0, 7, {span(3, 4, ReaderMood::Tension, 2)})});
  // The span's edges at 3 and 4 cut the text as well, so the pieces are 甲改。, the closing mark, the
  // line break and 乙。 Only the first holds letters of the edited paragraph; the others, across
  // both paragraphs, share one summary line.
  EXPECT_EQ(b.text,
            "[段0–0，片0–0] 可标注 | 甲改。\n"
            "[段0–1，片1–3] 无标注，不划心理\n");
  EXPECT_TRUE(b.material.kept_moods.empty());
}

TEST(StructureMaterial, KeptMoodsJoinTheContiguousPiecesOfOneSpan) {
  const std::string text = "甲。乙。丙。";
  const Built b =
      build(text, text, {stage("", 0, 6, {span(0, 4, ReaderMood::Amusement, 1, std::nullopt, 1)})});
  EXPECT_EQ(b.text,
            "[段0–0，片0–1] 原读者心理 amusement/1\n"
            "[段0–0，片2–2] 无标注，不划心理\n");
  // Pieces [0,2) and [2,4) both come from the one span, so it is returned whole as 0 to 4, not
  // once per piece.
  EXPECT_EQ(b.material.kept_moods,
            (std::vector<ChapterMoodSpan>{span(0, 4, ReaderMood::Amusement, 1, std::nullopt, 1)}));
}

TEST(StructureMaterial, ChunksStayBelow12001Bytes) {
  // The requested size includes the line break, so the sums in the calls below are exact.
  const auto line = [](std::size_t bytes) { return std::string(bytes - 1, 'x') + "\n"; };
  std::vector<MaterialChunk> chunks;
  push_chunk_line(chunks, line(6000), {0, 0, 0, 0});
  push_chunk_line(chunks, line(6000), {1, 1, 1, 1});   // 12000: appended
  push_chunk_line(chunks, line(1), {2, 2, 1, 1});      // 12001: a new chunk
  push_chunk_line(chunks, line(12001), {3, 5, 2, 4});  // too long for any chunk
  push_chunk_line(chunks, line(1), {6, 6, 5, 5});
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].text.size(), 12000u);
  // Appending a line keeps the chunk's first piece and paragraph and moves its last ones on. In
  // the ranges passed above, pieces come first, then paragraphs.
  EXPECT_EQ((std::vector<std::size_t>{chunks[0].first_piece, chunks[0].last_piece,
                                      chunks[0].first_paragraph, chunks[0].last_paragraph}),
            (std::vector<std::size_t>{0, 1, 0, 1}));
  EXPECT_EQ(chunks[1].text.size(), 1u);
  EXPECT_EQ(chunks[2].text.size(), 12001u);
  EXPECT_EQ(chunks[2].first_piece, 3u);
  EXPECT_EQ(chunks[2].last_paragraph, 4u);
  EXPECT_EQ(chunks[3].first_piece, 6u);

  // Built material spills over into a second chunk the same way.
  std::string text;
  // Each paragraph gives 303 bytes of text and a line break. Forty of them make 12160 bytes before
  // any line header, so one chunk cannot hold them. At 101 units plus a break each stays a single
  // piece, so the last index is 39.
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 100; ++j) text += "字";
    text += "。\n";
  }
  const Built b = build(text, std::nullopt, {});
  ASSERT_GE(b.material.chunks->size(), 2u);
  for (const auto& c : *b.material.chunks) EXPECT_LT(c.text.size(), 12001u);
  EXPECT_EQ((*b.material.chunks)[1].first_piece, (*b.material.chunks)[0].last_piece + 1);
  EXPECT_EQ(b.material.chunks->back().last_piece, 39u);
}

}  // namespace
}  // namespace quillstead::ai::structure::structure_material_test
