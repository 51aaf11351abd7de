// The structure material of a table of chapters, every field, against the
// output recorded in material_golden.txt, and the three ways of building it
// (from a paragraph table, from a walk, without chunks) against each other.
// The table holds the edges of the walk and the cuts: empty text, CR line
// ends, pieces and chunks on both sides of their size limits, full-width
// punctuation, emoji and combining marks, invalid bytes, and seeded random
// chapters with stages, moods and regions.
//
// To record the file again after a deliberate change of the material:
//   QS_MATERIAL_GOLDEN_OUT=tests/structure/material_golden.txt
//   build/tests/quillstead_tests --gtest_filter='StructureMaterialGolden.*'
// (the variable set for the second line).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "structure/material.h"
#include "structure/stage_builders.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::ai::structure::material_golden_test {
namespace {

using stage_testing::span;
using stage_testing::stage;

struct Case {
  std::string name;
  std::string text;
  std::optional<std::string> earlier;
  std::vector<ChapterStage> stages;
  bool fixed = false;
  std::vector<Utf16Range> regions;
  bool backfill = false;
  bool refresh = false;
};

Case make_case(std::string name, std::string text, std::optional<std::string> earlier = {},
               std::vector<ChapterStage> stages = {}, bool fixed = false,
               std::vector<Utf16Range> regions = {}, bool backfill = false, bool refresh = false) {
  return {std::move(name), std::move(text),    std::move(earlier), std::move(stages),
          fixed,           std::move(regions), backfill,           refresh};
}

// Byte and UTF-16 offset of every character boundary, the text's end last.
struct Boundaries {
  std::vector<std::size_t> bytes;
  std::vector<std::uint64_t> units;
};

Boundaries boundaries(std::string_view text) {
  Boundaries b;
  std::size_t pos = 0;
  std::uint64_t units = 0;
  b.bytes.push_back(0);
  b.units.push_back(0);
  while (pos < text.size()) {
    units += text::utf16_units(text::decode_utf8(text, pos));
    b.bytes.push_back(pos);
    b.units.push_back(units);
  }
  return b;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// The same text under earlier readings, stages, moods and regions: every
// way a piece gets its label and its marks.
void add_variants(std::vector<Case>& cases, const std::string& name, const std::string& text) {
  const Boundaries b = boundaries(text);
  const std::size_t n = b.units.size() - 1;
  const auto at = [&](std::size_t num, std::size_t den) { return b.units[n * num / den]; };
  const std::uint64_t end = b.units[n];
  std::string edited = text;
  edited.insert(b.bytes[n / 2], "旧");

  cases.push_back(make_case(name + "/plain", text));
  // No stage, span or region: only the sentences cut, and nothing but the
  // earlier text, the backfill and fixed zones decide the marks.
  cases.push_back(make_case(name + "/bare-earlier", text, edited, {}, false, {}, true, false));
  cases.push_back(make_case(name + "/bare-unchanged", text, text));
  cases.push_back(make_case(name + "/bare-fixed", text, std::nullopt, {}, true, {}, true, true));
  cases.push_back(make_case(
      name + "/earlier", text, edited,
      {stage("开端", 0, at(1, 3), {span(at(1, 6), at(1, 3), ReaderMood::Tension, 2)}),
       stage("", at(1, 3), at(2, 3), {span(at(1, 2), at(2, 3), ReaderMood::Anger, 3, true)}),
       stage("收束", at(2, 3), end,
             {span(at(5, 6), end, ReaderMood::Curiosity, 1, std::nullopt, 1)})}));
  cases.push_back(make_case(
      name + "/fixed-refresh", text, text,
      {stage("开端", 0, at(1, 4),
             {span(0, at(1, 8), ReaderMood::Amusement, 4, false),
              span(at(1, 8), at(1, 4), ReaderMood::Excitement, 5)}),
       stage("", at(1, 4), at(1, 2)),
       stage("收束", at(1, 2), end, {span(at(1, 2), at(3, 4), ReaderMood::Compassion, 2, true)})},
      true, {{at(1, 5), at(2, 5)}, {at(3, 5), at(4, 5)}}, true, true));
  cases.push_back(make_case(name + "/backfill", text, std::nullopt,
                            {stage("全章", 0, end,
                                   {span(at(1, 3), at(2, 3), ReaderMood::Tension, 1, false),
                                    span(at(2, 3), end, ReaderMood::Anger, 2, std::nullopt, 2)})},
                            false, {{0, at(1, 6)}}, true, false));
}

// A chapter from fragments that take every path of the walk and the cuts.
std::string random_text(std::mt19937_64& rng) {
  static const char* const kFragments[] = {
      "甲", "乙丙", "丁戊己", "。", "，",      "！",    "？",       "；",     "……", "“",
      "”",  "‘",    "’",      "——", "（",      "）",    "《",       "》",     "：", "、",
      "　", " ",    "\t",     "\n", "\n\n",    "\n \n", "a",        "Bc",     "7",  ".",
      "!",  "?",    ";",      ",",  "😀",       "𠀀",    "e\u0301",  "ａ",     "１", "\u3007",
      "ｱ",  "é",    "\u2160", "# ", "## 章\n", "\xE4",  "\xF0\x9F", "\u00a0",
  };
  constexpr std::size_t kCount = sizeof(kFragments) / sizeof(kFragments[0]);
  const std::size_t length = rng() % 400;
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    // Long runs of one ideograph now and then, past the piece size limit.
    if (rng() % 97 == 0)
      s += repeat("字", 550 + rng() % 100);
    else
      s += kFragments[rng() % kCount];
  }
  return s;
}

// Stages, spans and regions at random boundaries, each list in order.
Case random_case(std::mt19937_64& rng, std::size_t number) {
  Case c;
  c.name = "random-" + std::to_string(number);
  c.text = random_text(rng);
  const Boundaries b = boundaries(c.text);
  const std::size_t n = b.units.size() - 1;
  std::vector<std::uint64_t> cuts{0, b.units[n]};
  for (std::size_t i = rng() % 8; i > 0; --i) cuts.push_back(b.units[rng() % (n + 1)]);
  std::ranges::sort(cuts);
  const ReaderMood moods[] = {ReaderMood::Amusement, ReaderMood::Curiosity,
                              ReaderMood::Tension,   ReaderMood::Excitement,
                              ReaderMood::Anger,     ReaderMood::Compassion};
  const char* const titles[] = {"", "开端", "转折", "收束"};
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    ChapterStage s = stage(titles[rng() % 4], cuts[i], cuts[i + 1]);
    if (rng() % 2) {
      std::optional<bool> manual;
      if (const auto m = rng() % 3; m < 2) manual = m == 0;
      std::optional<std::uint8_t> reaction;
      if (rng() % 2) reaction = static_cast<std::uint8_t>(rng() % 3);
      s.moods.push_back(span(cuts[i], cuts[i + 1], moods[rng() % 6],
                             static_cast<std::uint8_t>(1 + rng() % 5), manual, reaction));
    }
    c.stages.push_back(std::move(s));
  }
  if (rng() % 3 == 0) {
    for (std::size_t i = 1; i + 1 < cuts.size(); i += 2)
      c.regions.push_back({cuts[i], cuts[i + 1]});
  }
  switch (rng() % 3) {
    case 0:
      break;
    case 1:
      c.earlier = c.text;
      break;
    default: {
      std::string e = c.text;
      e.insert(b.bytes[rng() % (n + 1)], "旧句。\n");
      c.earlier = std::move(e);
    }
  }
  c.fixed = rng() % 3 == 0;
  c.backfill = rng() % 2;
  c.refresh = rng() % 2;
  return c;
}

std::vector<Case> golden_cases() {
  std::vector<Case> cases;
  const std::pair<const char*, std::string> texts[] = {
      {"empty", ""},
      {"one-char", "甲"},
      {"one-line", "只有一行，没有换行。"},
      {"one-line-newline", "一行。\n"},
      {"blank-lines", "\n\n  \n　\n字\n  \n\n"},
      {"crlf", "甲。\r\n乙！\r\n\r\n丙？\r\n"},
      {"lone-cr", "甲。\r乙。\r\r丙\r"},
      {"crlf-normalised", normalize_newlines("甲。\r\n乙！\r\n\r\n丙？\r\n")},
      {"lone-cr-normalised", normalize_newlines("甲。\r乙。\r\r丙\r")},
      {"ascii", "Plain ASCII. Two sentences! Third; fourth? yes\n\nnext para..."},
      {"full-width",
       "　　甲，乙：“丙”！（丁）《戊》——己……庚？\n　\n　ＡＢ１２。ｶﾀｶﾅ！\n　　结尾　"},
      {"emoji-combining",
       "😀😀 e\u0301。👨\u200d👩\u200d👧 "
       "家\u0301！\n🏳\ufe0f\u200d🌈\n𠀀𠀁。"},
      {"dialogue", "“你来了。”他说。“嗯！”\n‘好’。“……”\n“走吧？”她问，“现在。”"},
      {"headings", "# 第一章\n\n## 小节\n正文。\n### 标题。\n正文二"},
      {"invalid-bytes",
       "bad \xE4\n\xE4\xB8 tail \xED\xA0\x80 \xF0\x9F\x98 \xC0\x80 \x80\xBF。\n末"},
      {"marks-only", "。。！？\n，，\n"},
      {"ending-without-letter", "甲。。！”\n乙……"},
  };
  for (const auto& [name, text] : texts) add_variants(cases, name, text);

  // A piece is cut once it passes 1799 bytes: runs of three-byte and
  // one-byte characters on both sides of that, alone and before a sentence.
  for (std::size_t chars : {598, 599, 600, 601, 1199, 1200, 1201, 2000})
    add_variants(cases, "ideographs-" + std::to_string(chars), repeat("字", chars));
  for (std::size_t chars : {1798, 1799, 1800, 1801, 3600})
    add_variants(cases, "ascii-" + std::to_string(chars), repeat("a", chars));
  for (std::size_t chars : {599, 600, 601})
    add_variants(cases, "ideographs-then-sentence-" + std::to_string(chars),
                 repeat("字", chars) + "。后句。");
  add_variants(cases, "long-paragraphs",
               repeat(repeat("字", 900) + "，" + repeat("文", 900) + "。\n", 4));

  // Chunks stay below 12001 bytes: seven lines of about 1,700 bytes, the
  // first one a byte longer in each case, carry the edge through the limit.
  for (std::size_t pad = 0; pad < 48; ++pad) {
    const std::string text =
        repeat("x", pad) + repeat(repeat("字", 560) + "。\n", 7) + repeat("尾", 100) + "。";
    cases.push_back(make_case("chunk-edge-" + std::to_string(pad), text));
  }
  add_variants(cases, "many-paragraphs", repeat("甲乙丙丁。\n戊己庚辛！\n\n", 800));

  // The walk's tables are kept for the next chapter up to 1 MiB of text:
  // a chapter on each side of it, then a small one after them.
  for (std::size_t bytes : {(std::size_t{1} << 20) - 1, (std::size_t{1} << 20) + 2}) {
    std::string text = repeat("甲乙丙丁戊。\n", bytes / 19);
    text += repeat("x", bytes - text.size());
    cases.push_back(make_case("table-limit-" + std::to_string(bytes), text));
  }
  add_variants(cases, "after-long", "小章。\n末句！");

  std::mt19937_64 rng(20261229);
  for (std::size_t i = 0; i < 300; ++i) cases.push_back(random_case(rng, i));
  return cases;
}

// Every field of a material, chunk texts in full.
std::string dump(const StructureMaterial& m) {
  std::ostringstream out;
  out << "refresh " << m.refresh_marked << '\n';
  for (const MaterialPiece& p : m.pieces)
    out << "piece " << p.byte_start << ' ' << p.byte_end << ' ' << p.start << ' ' << p.end << ' '
        << p.marked << p.changed << '\n';
  if (!m.chunks) out << "no chunks\n";
  if (m.chunks)
    for (const MaterialChunk& c : *m.chunks)
      out << "chunk " << c.first_piece << ' ' << c.last_piece << ' ' << c.first_paragraph << ' '
          << c.last_paragraph << ' ' << c.text.size() << '\n'
          << c.text << "\nend chunk\n";
  for (const ChapterMoodSpan& s : m.kept_moods)
    out << "kept " << s.start << ' ' << s.end << ' ' << mood_name(s.mood) << ' ' << int{s.intensity}
        << ' ' << (s.manual ? (*s.manual ? "manual" : "auto") : "-") << ' '
        << (s.reaction_version ? int{*s.reaction_version} : -1) << '\n';
  for (const TitledStageEnd& t : m.titled_stage_ends)
    out << "titled " << t.title << ' ' << t.end << '\n';
  return out.str();
}

// One line of the golden file: the case, its counts and a hash of its dump.
std::string golden_line(const Case& c, const StructureMaterial& m) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(text::fnv1a64(dump(m))));
  return c.name + ' ' + std::to_string(m.pieces.size()) + ' ' +
         std::to_string(m.chunks ? m.chunks->size() : 0) + ' ' + hash;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StructureMaterialGolden, EveryFieldMatchesTheRecordedOutputAndEveryWayAgrees) {
  const std::vector<Case> cases = golden_cases();
  std::vector<std::string> lines;
  bool chunk_at_limit = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> earlier =
        c.earlier ? std::optional<std::string_view>(*c.earlier) : std::nullopt;
    const StructureMaterial plain =
        build_structure_material(c.text, earlier, paragraph_table(c.text), c.stages, c.fixed,
                                 c.regions, c.backfill, c.refresh);
    ASSERT_TRUE(plain.chunks);
    for (const MaterialChunk& chunk : *plain.chunks)
      chunk_at_limit = chunk_at_limit || chunk.text.size() == 12000;
    const ChapterWalk walk(c.text);
    EXPECT_EQ(walk.table, paragraph_table(c.text));
    const StructureMaterial walked = build_structure_material(walk, earlier, c.stages, c.fixed,
                                                              c.regions, c.backfill, c.refresh);
    StructureMaterial bare = build_structure_material(walk, earlier, c.stages, c.fixed, c.regions,
                                                      c.backfill, c.refresh, false);
    EXPECT_FALSE(bare.chunks);
    EXPECT_EQ(dump(walked), dump(plain));
    bare.chunks = plain.chunks;
    EXPECT_EQ(dump(bare), dump(plain));
    lines.push_back(golden_line(c, plain));
  }
  // The chunk edge cases reach the limit itself.
  EXPECT_TRUE(chunk_at_limit);

  const std::string path = std::string(QS_SOURCE_DIR) + "/tests/structure/material_golden.txt";
  if (const char* out = std::getenv("QS_MATERIAL_GOLDEN_OUT")) {
    std::ofstream file(out);
    for (const auto& line : lines) file << line << '\n';
    GTEST_SKIP() << "recorded " << lines.size() << " cases in " << out;
  }
  const std::vector<std::string> expected = read_lines(path);
  ASSERT_EQ(expected.size(), lines.size()) << path;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
}

}  // namespace
}  // namespace quillstead::ai::structure::material_golden_test
