// The relation scan's fixed texts, its pieces and the user object of its
// requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "relation_scan/request.h"
#include "relation_scan/system_text.h"
#include "text/utf8.h"

namespace quillstead::ai::relations::scan_request_test {
namespace {

// The count is of whole units, not bytes: repeat("字", 12000) gives 12000 characters but 36000
// bytes, a difference the byte offsets below depend on.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The default id 7 is what the split test expects on each piece, and the title built from the id
// comes back as "第7章" and "第6章" in the request JSON. Leaving out the previous id makes a chapter
// with no predecessor.
PlannedChapter chapter_of(std::string content, std::int64_t id = 7,
                          std::optional<std::int64_t> previous = std::nullopt) {
  PlannedChapter c;
  c.chapter_id = id;
  c.title = "第" + std::to_string(id) + "章";
  c.content = std::move(content);
  c.previous_chapter = previous;
  return c;
}

TEST(RelationScanSystemText, TwentyFiveParagraphsAndARetryOf421Bytes) {
  const std::string_view system = relation_scan_system_text();
  // With no line feed at the end, 24 separators mean 25 paragraphs.
  EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 24);
  EXPECT_FALSE(system.ends_with('\n'));
  EXPECT_TRUE(text::is_valid_utf8(system));
  // Each sample must occur byte for byte, so even a changed space or quotation mark inside one of
  // the JSON examples fails here.
  for (
      const std::string_view quoted :
      {R"({"observations":[{"from":"甲的正文称呼","to":"乙的正文称呼","kind":"interaction","direction":"opposed","relationKey":"rivalry","label":"互不服气","overview":"state","timeKind":"current","affinity":"strained","stateBasis":"stated","quote":"逐字复制的一句或连续几句当段原文。","support":"explicit"}]})",
       R"({"from":{"label":"师父","basis":"stated"},"to":{"label":"徒弟","basis":"inferred"}})",
       R"({"kind":"counterplay","action":"quote 中逐字复制的自主行动或真实的心中决定","basis":"同一事件中另一处逐字原文，写清实际对象、对方的行动或计划受阻","link":null})",
       R"({"source":"text","quote":"另一处逐字原文","occurrence":1})",
       R"({"kind":"distanced","decision":"quote 中选定的原话","consequence":"supportingQuote 中的实际后果原话"})",
       R"({"kind":"staged","reference":"祠堂门口","assertion":"那出戏是我们演给守卫看的。","chapterOrdinal":null})",
       "「渡口被困那晚，我喊她是因为看到她划船过来。我和她当时素不相识。」", "最多 24 条",
       "「未有依据」", "“十年前”", "“初拜入青云宗时”", "hostile 敌对", "close 亲近"})
    EXPECT_NE(system.find(quoted), std::string_view::npos) << quoted;

  const std::string_view retry = relation_scan_retry_text();
  // The size is in bytes, and most characters of this text take three, so any edit to the wording
  // is likely to change the number.
  EXPECT_EQ(retry.size(), 421u);
  // The leading line feed matters because the system text ends without one: joined directly, as in
  // the last check, the retry still starts on its own line.
  EXPECT_TRUE(retry.starts_with("\n重答一次。"));
  EXPECT_TRUE(retry.ends_with(R"(返回 {"observations":[]}。)"));
  EXPECT_FALSE(is_repeat_system_text(system));
  EXPECT_TRUE(is_repeat_system_text(std::string(system) + std::string(retry)));
}

TEST(SplitScanChapter, PiecesOfFiveThousandCharactersWithoutTheCutLineFeed) {
  struct Case {
    std::string name;
    std::string text;
    // Lengths are in characters while starts are in bytes; the two agree only for the ASCII cases.
    // Both lists are empty when no piece is expected.
    std::vector<std::size_t> chars;   // of each piece
    std::vector<std::size_t> starts;  // bytes
  };
  // A remainder somewhat above 5000 is not cut again: 12000 gives 5000 and then 7000 whole, and
  // 7400 stays in one piece. The third text has 3999 + 1 + 3600 = 7600 characters and is cut at
  // its line feed, byte 3999, which belongs to neither piece, so the second starts at 4000. For
  // three-byte characters the second start is 5000 * 3 = 15000.
  const std::vector<Case> cases = {
      {"12000 without line feeds", repeat("a", 12000), {5000, 7000}, {0, 5000}},
      {"7400 is one piece", repeat("a", 7400), {7400}, {0}},
      {"a line feed at character 4000 is dropped",
       repeat("a", 3999) + "\n" + repeat("b", 3600),
       {3999, 3600},
       {0, 4000}},
      {"byte offsets of three-byte characters", repeat("字", 12000), {5000, 7000}, {0, 15000}},
      {"white space alone yields nothing", " \n\n\u3000\n ", {}, {}},
  };
  for (const auto& c : cases) {
    const auto pieces = split_scan_chapter(chapter_of(c.text));
    std::vector<std::size_t> chars, starts;
    for (const auto& p : pieces) {
      chars.push_back(text::char_count(p.text));
      starts.push_back(p.start);
      EXPECT_EQ(p.chapter_id, 7);
      // A piece has to be an unbroken slice of the chapter, so that its start can be used to get
      // back to the original text.
      EXPECT_EQ(std::string_view(c.text).substr(p.start, p.text.size()), p.text);
    }
    EXPECT_EQ(chars, c.chars) << c.name;
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST(RelationScanRequest, TheUserObjectInKeyOrder) {
  // 800 characters and two spaces make 802. The last 720 of them are 718 characters plus the two
  // spaces, and trimming leaves 718.
  const PlannedChapter previous = chapter_of(repeat("前", 800) + "  ", 6);
  const PlannedChapter chapter = chapter_of("林远见到阿青。", 7, 6);
  // Each entry tests one way of matching "林远见到阿青。": 苏青 is found only through the alias 阿青, and the
  // unused 青儿 is not listed; 林远 is found by name; the entry with an empty name and the absent 王五
  // are left out. The result keeps roster order, although 林远 comes first in the text.
  const ScanRoster roster = {
      {"苏青", {"青儿", "阿青"}}, {"林远", {}}, {"", {"老周"}}, {"王五", {}}};
  const auto pieces = split_scan_chapter(chapter);
  ASSERT_EQ(pieces.size(), 1u);
  const auto prior = piece_prior_text(pieces[0], chapter, &previous);
  ASSERT_TRUE(prior.has_value());
  EXPECT_FALSE(prior->same_chapter);
  EXPECT_EQ(prior->text, repeat("前", 718));  // the last 720, then trimmed
  const auto request = build_relation_scan_request(pieces[0], roster, prior, {});
  // Comparing the whole string, not parsed JSON, is what pins the key order and the compact form.
  EXPECT_EQ(
      request.user,
      R"({"chapter":"第7章","knownPeople":[{"name":"苏青","references":["阿青"]},{"name":"林远","references":["林远"]}],"knownRelations":[],"priorText":{"chapter":"第6章","sameChapter":false,"text":")" +
          repeat("前", 718) + R"("},"text":"林远见到阿青。"})");
  EXPECT_EQ(request.system, relation_scan_system_text());
  EXPECT_EQ(request.max_tokens, 4096u);
  EXPECT_FALSE(request.temperature);

  // Without a previous chapter of its own the first piece has no background.
  EXPECT_FALSE(piece_prior_text(pieces[0], chapter_of("林远", 7), &previous));
  const auto alone = build_relation_scan_request(pieces[0], {}, std::nullopt, {});
  // The key is missing altogether, not written as null.
  EXPECT_EQ(alone.user.find("priorText"), std::string::npos);
}

TEST(RelationScanRequest, BudgetsLeaveOutWhatDoesNotFit) {
  // People: items are cut off once the running total passes 1800 bytes.
  ScanRoster roster;
  std::string text;
  // Counting from 100 keeps each name at 39 bytes, so all items are equally long and the size of
  // the first can stand for the one that was cut off.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "人物" + std::to_string(100 + i) + repeat("名", 10);
    roster.push_back({name, {}});
    text += name + "。";
  }
  const auto people = piece_people(text, roster);
  std::size_t total = 0;
  // The extra byte per item stands for its separator. An item takes 107 bytes, 108 with it, so 16
  // items make 1728 and a seventeenth would make 1836, past 1800.
  for (const auto& p : people) total += json::compact_text(p).size() + 1;
  EXPECT_LE(total, 1800u);
  EXPECT_GT(total + json::compact_text(people.front()).size() + 1, 1800u);
  EXPECT_LT(people.size(), roster.size());

  // Relations: an item that does not fit is skipped and a later one still tried.
  const ScanRoster pair = {{"甲", {}}, {"乙", {}}, {"丙", {"小丙"}}};
  // The 700-character label is the one that does not fit, and the short item after it still gets
  // in. 小丙 is accepted as an alias of 丙 and stays as written in the output, while 丁 is in neither
  // the roster nor the text.
  const std::vector<KnownRelation> known = {
      {"甲", "乙", repeat("x", 150), 1, std::nullopt},
      {"甲", "乙", repeat("y", 700), 2, quillstead::relations::Affinity::Close},
      {"甲", "小丙", "友", 3, std::nullopt},
      {"甲", "丁", "友", 4, std::nullopt},
  };
  const auto items = write_known_relations(known, "甲乙丙", pair);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["sinceChapter"], 1);
  EXPECT_EQ(json::compact_text(items[1]),
            R"({"a":"甲","b":"小丙","label":"友","level":null,"sinceChapter":3})");
}

}  // namespace
}  // namespace quillstead::ai::relations::scan_request_test
