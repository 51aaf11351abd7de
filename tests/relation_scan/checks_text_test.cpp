// The plain text tests of the relation checks and the phrase tests built on
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relation_scan/checks/phrases.h"
#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations::checks_text_test {
namespace {

// Covers the plain text tests first, then the phrase tests, and last the search for a frame around
// a quote. Lengths are meant in characters while positions are byte offsets into UTF-8, where each
// Chinese character used here takes three bytes; repeat builds texts of an exact character count
// to test those limits. Many rows come in pairs that differ by a word or a mark, so the difference
// between neighbours is the rule being tested.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ValidShortText, Cases) {
  // The spaces, including the ideographic one, are trimmed before counting, and 26 characters pass
  // although they take 78 bytes. One more character is refused.
  EXPECT_EQ(valid_short_text("  " + repeat("字", 26) + "\u3000", 26), repeat("字", 26));
  EXPECT_FALSE(valid_short_text(repeat("字", 27), 26));
  // U+0085 is a control character that is easy to miss in print; inside the text it is refused
  // like the tab below, not trimmed away.
  EXPECT_FALSE(valid_short_text("朋\u0085友", 26));
  EXPECT_FALSE(valid_short_text("朋\t友", 26));
  EXPECT_FALSE(valid_short_text(" \u3000 ", 26));
}

TEST(TextTests, TruthTables) {
  struct Case {
    std::string name;
    // A plain function pointer lets one table drive many tests, so a function added here must take
    // a string_view and return bool.
    bool (*test)(std::string_view);
    std::string text;
    bool expected;
  };
  // Where a signal has two parts, both are needed: 吓得 without an embrace is not a fear embrace. A
  // divider line may have space around it but not between its marks, and a blank line is no
  // divider. Hearsay counts at the start of a text, after spaces or an opening corner mark, but
  // not in the middle.
  const std::vector<Case> cases = {
      {"hearsay after a corner mark", starts_with_hearsay, "「据说他们早就认识", true},
      {"hearsay after spaces", starts_with_hearsay, "  听说他走了", true},
      {"hearsay inside", starts_with_hearsay, "他听说了", false},
      {"full-width asterisks", is_divider_line, "＊＊＊", true},
      {"hyphens with space around", is_divider_line, "  ---  ", true},
      {"hyphens with spaces between", is_divider_line, "- - -", false},
      {"another character", is_divider_line, "***a", false},
      {"blank line", is_divider_line, "   ", false},
      {"divider inside a text", has_divider_line, "他走了。\n※※※\n她来了。", true},
      {"no divider", has_divider_line, "他走了。\n她来了。", false},
      {"pretended intimacy", pretended_intimacy, "她假装亲热地挽住他", true},
      {"fear embrace", fear_embrace, "她吓得抱住了他", true},
      {"fear alone", fear_embrace, "她吓得后退", false},
      {"hedged agency", hedged_agency_text, "他打算推开门", true},
      {"control by possession of the body", control_signs, "那东西占据了他的身体", true},
      {"control through her voice", control_signs, "它借她的声音说话", true},
      {"no control", control_signs, "他推开了门", false},
      {"mark put back", mark_replaced, "他把封条重新贴回原处", true},
      {"mark stuck on again", mark_replaced, "她将标签又贴在箱上", true},
      {"mark only", mark_replaced, "他看着封条", false},
      {"guess", speculation_or_claim, "他大概走了", true},
      {"claim", speculation_or_claim, "他自称是她兄长", true},
      {"missed call", missed_call_phrase, "电话那头无人接听", true},
      {"memory is framed", framed_statement, "他想起那天的事", true},
      {"a negation makes it framed", framed_statement, "他推开她，并不", true},
      {"plain act", framed_statement, "他推开了她", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.expected) << c.name;
}

TEST(FramePhrasePresent, Negation) {
  // A negation before the phrase cancels it, even across a space. One that comes after it, as in
  // 他被迫答应, 并非出于本心, does not.
  EXPECT_FALSE(frame_phrase_present(ActionFrame::Coerced, "他并非被迫"));
  EXPECT_FALSE(frame_phrase_present(ActionFrame::Coerced, "他并非 被迫"));
  EXPECT_TRUE(frame_phrase_present(ActionFrame::Coerced, "他被迫答应, 并非出于本心"));
  EXPECT_TRUE(frame_phrase_present(ActionFrame::Coerced, "被迫"));
  // Every occurrence is tried: the second, plain one counts.
  EXPECT_TRUE(frame_phrase_present(ActionFrame::Staged, "不是演戏，这回还是演戏"));
  EXPECT_FALSE(frame_phrase_present(ActionFrame::Banter, "他们吵了起来"));
}

TEST(CountSentenceMarks, LineFeedCountsAsFullStop) {
  // The line feed, 。 and ！ make three. Commas do not count, as the next check shows.
  EXPECT_EQ(count_sentence_marks("他来了\n她走了。好！"), 3u);
  EXPECT_EQ(count_sentence_marks("他来了，她走了"), 0u);
}

TEST(LinkInBoth, Cases) {
  // The link has to stand in both texts and carry meaning: 两人 is shared but says nothing in
  // particular, and the single character 号 is too short.
  EXPECT_TRUE(link_in_both("按暗号推门", "敲三下暗号", "暗号"));
  EXPECT_FALSE(link_in_both("两人推门", "两人敲门", "两人"));
  EXPECT_FALSE(link_in_both("号推门", "号敲门", "号"));
  EXPECT_FALSE(link_in_both("按暗号推门", "敲门", "暗号"));
}

TEST(QuoteWindow, ClipsAndScenes) {
  // 200 characters are more than the window reaches back, so its start must fall inside this run
  // and not at the start of the text.
  const std::string before = repeat("前", 200);
  const std::string text = before + "\n＊＊＊\n开头。他推开她。\n后面。\n---\n" + repeat("后", 10);
  const std::size_t qs = text.find("他推开她");
  const text::ByteRange quote{{qs}, {qs + std::string("他推开她").size()}};
  const text::ByteRange window = quote_window(text, quote);
  // 180 characters back: 开头。, a line feed, ＊＊＊, a line feed and 172 of 前.
  EXPECT_EQ(window.start.value, qs - (9 + 1 + 9 + 1 + 172 * 3));
  // Fewer characters follow the quote than the window allows, so its end stops at the end of the
  // text.
  EXPECT_EQ(window.end.value, text.size());
  // The window reaches past both dividers, and the scene must be cut back to what lies between
  // them. The paragraph is narrower still: the one line that holds the quote, without its line
  // feed.
  const SceneTexts st = scene_window(text, quote, window);
  auto view = [&](text::ByteRange r) {
    return text.substr(r.start.value, r.end.value - r.start.value);
  };
  EXPECT_EQ(view(st.paragraph), "开头。他推开她。");
  EXPECT_EQ(view(st.scene), "开头。他推开她。\n后面。\n");
  // The result is the offset just past the divider's own line feed, or 0 when there is no divider,
  // so it can serve directly as a start position.
  EXPECT_EQ(after_last_divider("前文\n***\n后文"), std::string("前文\n***\n").size());
  EXPECT_EQ(after_last_divider("前文后文"), 0u);
}

TEST(SupportingSpanFits, Cases) {
  // The two parts are joined by a line feed. Twice 360 characters is too long together, and a
  // divider line inside a part is refused whatever the length.
  EXPECT_EQ(supporting_span_fits("他早就恨她", "她来了"), std::string("他早就恨她\n她来了"));
  EXPECT_FALSE(supporting_span_fits(repeat("字", 360), repeat("字", 360)));
  EXPECT_FALSE(supporting_span_fits("他早就恨她\n***", "她来了"));
}

TEST(PhraseTests, AffinityAndOutcome) {
  // Wariness must be lasting or shared: 互相提防 and 一向提防着她 count, a bare 他提防着 does not. It proves
  // Strained and never Hostile here.
  EXPECT_TRUE(negative_affinity_phrase("他们互相提防", NegativeClass::Strained));
  EXPECT_FALSE(negative_affinity_phrase("他提防着", NegativeClass::Strained));
  EXPECT_TRUE(negative_affinity_phrase("他一向提防着她", NegativeClass::Strained));
  EXPECT_FALSE(negative_affinity_phrase("他一向提防着她", NegativeClass::Hostile));
  // The phrase alone is not enough: 并非 or 据说 takes it back, and the affinity asked for must match,
  // so 势不两立 does not support Close.
  EXPECT_FALSE(stated_affinity_phrase("两人并非势不两立", Affinity::Hostile));
  EXPECT_FALSE(stated_affinity_phrase("据说两人势不两立", Affinity::Hostile));
  EXPECT_TRUE(stated_affinity_phrase("两人从此势不两立", Affinity::Hostile));
  EXPECT_FALSE(stated_affinity_phrase("两人从此势不两立", Affinity::Close));
  EXPECT_TRUE(clarification_asserted("我和她当时素不相识"));
  EXPECT_FALSE(clarification_asserted("也许我和她当时素不相识"));
  // A question asserts nothing, and the ASCII question mark is enough to make it one.
  EXPECT_FALSE(clarification_asserted("我们真的不认识?"));
  // The outcome that counts is that the guard did not notice; 察觉了 tells the opposite.
  EXPECT_TRUE(counterplay_outcome_told("守卫并未察觉"));
  EXPECT_FALSE(counterplay_outcome_told("守卫察觉了"));
  EXPECT_TRUE(signal_then_retreat("他会意，缩回手，又变回原来的样子"));
  EXPECT_FALSE(signal_then_retreat("他会意，缩回手，样子又变回原来"));
}

TEST(TargetIsCommanded, Cases) {
  // Left empty, so 张三 is recognised by his own name.
  const ScanRoster roster;
  EXPECT_TRUE(target_is_commanded("他让着张三", "张三", roster));
  // The order reaches through the list: 、 and 和 link 张三 to 命令. In the last check a comma separates
  // 下令 from him, and he is not its target.
  EXPECT_TRUE(target_is_commanded("命令王五、赵六和张三立刻离开", "张三", roster));
  EXPECT_FALSE(target_is_commanded("张三命令王五离开", "张三", roster));
  EXPECT_FALSE(target_is_commanded("他下令，张三走了", "张三", roster));
}

TEST(DetectActionFrame, LooksBackAndForward) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    std::string a;
    std::optional<ActionFrame> frame;
  };
  // A frame from outside the quote must still apply to it. 演出结束后 closes the rehearsal told before
  // it, and a possession of 李四 counts only when he is one of the pair. Text after the quote needs
  // a look back such as 原来刚才; a play put on later says nothing about this act.
  const std::vector<Case> cases = {
      {"a rehearsal before", "两人照着剧本排练了一遍。", "", "张三", ActionFrame::Staged},
      {"a curtain phrase stops the look back",
       "两人照着剧本排练了一遍。演出结束后，两人收起了笑容。", "", "张三", std::nullopt},
      {"possession of somebody else", "那股力量附在李四身上。", "", "张三", std::nullopt},
      {"possession of the pair", "那股力量附在李四身上。", "", "李四", ActionFrame::Controlled},
      {"a look back in the next sentence", "", "原来刚才是在演戏。", "张三", ActionFrame::Staged},
      {"a later play without a look back", "", "之后他们又演了一场戏。", "张三", std::nullopt},
  };
  // The quote holds no frame phrase itself, so any frame found comes from the text around it.
  const std::string quote = "他一拳打在她肩上。";
  for (const auto& c : cases) {
    const std::string text = c.before + quote + c.after;
    // The text is before, quote and after in that order, so the length of before is the byte
    // offset of the quote and no search is needed.
    const std::size_t qs = c.before.size();
    const text::ByteRange span{{qs}, {qs + quote.size()}};
    const auto got =
        detect_action_frame(text, span, quote_window(text, span), std::nullopt, c.a, "王五");
    EXPECT_EQ(got, c.frame) << c.name;
  }
}

}  // namespace
}  // namespace quillstead::ai::relations::checks_text_test
