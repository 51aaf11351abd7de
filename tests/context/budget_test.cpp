/*
 * Checks how prompt sections are cut to their own limits and then to a budget of 6,000 characters.
 * The helpers build a ContinuePrompt, and fit_context_budget turns it into either an Overflow,
 * with the sizes and hints for the author, or a FitReady, with the user text and a receipt of what
 * was sent and omitted. Fixed sections and the system text have to fit as they are, while
 * trimmable ones give way in order of priority. A section's heading counts toward the total too:
 * its label and four more characters.
 */
#include "context/budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::context {
namespace {

// The default character takes three bytes in UTF-8, so a length counted in bytes would miss the
// expected figures threefold.
std::string chars_of(std::size_t n, const std::string& one = "字") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += one;
  return out;
}

ContextPiece text_piece(std::string label, std::string text, std::size_t limit,
                        PieceClass klass = PieceClass::Trimmable, Cut cut = Cut::Head,
                        std::uint8_t priority = 5) {
  ContextPiece piece;
  piece.body = std::move(text);
  // The label is copied here before the next line moves it away; in the other order display_label
  // would be empty.
  piece.display_label = label;
  piece.label = std::move(label);
  piece.limit = limit;
  piece.klass = klass;
  piece.cut = cut;
  piece.priority = priority;
  return piece;
}

ContinuePrompt prompt_of(std::size_t system_chars, std::vector<ContextPiece> sections) {
  ContinuePrompt prompt;
  prompt.system = chars_of(system_chars, "约");
  prompt.sections = std::move(sections);
  return prompt;
}

std::vector<std::string> actions(const std::vector<Hint>& hints) {
  std::vector<std::string> out;
  for (const auto& h : hints) out.push_back(h.action);
  return out;
}

TEST(BudgetTexts, AreTheOnesTheAuthorReads) {
  EXPECT_EQ(overflow_message(361, 360), "材料需要 361 字，上限 360 字。未发起计费请求。");
  EXPECT_EQ(shorten_intent_hint(), (Hint{"缩短便签", "shortenIntent"}));
  EXPECT_EQ(open_lore_hint(), (Hint{"去设定页裁定待定变化", "openLore"}));
  EXPECT_EQ(pick_line_hint(), (Hint{"只选一条讲述", "pickLine"}));
}

TEST(CutToLimit, FollowsEachCutMode) {
  struct Case {
    std::string text;
    std::size_t limit;
    Cut cut;
    std::string cut_text;
  };
  // In the Lines mode whole lines are kept and the line break counts: 一二, the break and 三四 make 5
  // characters, so a limit of 4 leaves only the first line. Drop gives all or nothing. A value
  // outside the enum gives an empty text.
  const Case cases[] = {
      {"一二三四五六", 4, Cut::Head, "一二三四"},
      {"一二三四五六", 4, Cut::Tail, "三四五六"},
      {"一二三四五六", 4, Cut::Drop, ""},
      {"一二三四五六", 6, Cut::Drop, "一二三四五六"},  // within the limit: whole
      {"一二\n三四\n五六", 5, Cut::Lines, "一二\n三四"},
      {"一二\n三四\n五六", 4, Cut::Lines, "一二"},
      {"一二三\n四", 2, Cut::Lines, ""},  // the first line alone is longer
      {"一二三四五六", 2, static_cast<Cut>(9), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_to_limit(c.text, c.limit, c.cut), c.cut_text)
        << c.text << " " << c.limit << " " << static_cast<int>(c.cut);
  }
}

// The lowest priority number is trimmed first, and among equals the earlier position, so {1, 1}
// comes before {1, 3}.
TEST(SortTrimOrder, ByPriorityThenPosition) {
  std::vector<TrimKey> keys{{2, 0}, {1, 3}, {1, 1}, {0, 5}};
  sort_trim_order(keys);
  EXPECT_EQ(keys, (std::vector<TrimKey>{{0, 5}, {1, 1}, {1, 3}, {2, 0}}));
}

TEST(FitContextBudget, OverflowsWhenWhatMustBeSentDoesNotFit) {
  struct Case {
    const char* what;
    ContinuePrompt prompt;
    std::size_t needed;
    std::size_t budget;
    std::vector<std::string> hints;
  };
  // A fixed entry section whose heads pass its limit is sent uncut, so it stays too long.
  const auto over = [](const char* label, std::size_t size, std::size_t limit) {
    // The body is one entry with all its text in the head and no detail, so there is nothing that
    // could be cut.
    ContextPiece p = text_piece(label, "", limit, PieceClass::Fixed);
    p.body = std::vector<ContextEntry>{{chars_of(size), ""}};
    return p;
  };
  // The checks run from the system text (360) over each fixed section's own limit and the fixed
  // total (1800) to the whole prompt (6000). The first one broken gives needed and budget. Hints
  // are gathered from every section over its limit, without repeats. Headings are left out of the
  // fixed total, 1 + 1800 = 1801, but not of the whole: 1 + 3 + 6000 + 4 = 6008.
  const Case cases[] = {
      {"system text of 361", prompt_of(361, {}), 361, 360, {"shortenIntent"}},
      {"note of 601", prompt_of(10, {over("作者便签", 601, 600)}), 601, 600, {"shortenIntent"}},
      {"relations over 450",
       prompt_of(10, {over("人物当前关系", 451, 450)}),
       451,
       450,
       {"openLore"}},
      {"two notes over, one hint, the first named",
       prompt_of(10, {over("作者便签", 601, 600), over("作者已写的要点", 310, 300)}),
       601,
       600,
       {"shortenIntent"}},
      {"different hints keep their order",
       prompt_of(10, {over("终态与待定变化", 201, 200), over("后面不能提前写的", 101, 100),
                      over("作者便签", 601, 600)}),
       201,
       200,
       {"openLore", "pickLine", "shortenIntent"}},
      {"fixed total of 1801",
       prompt_of(1, {text_piece("人物", chars_of(1800), 1800, PieceClass::Fixed)}),
       1801,
       1800,
       {"shortenIntent"}},
      {"trimming is not enough",
       prompt_of(1, {text_piece("前后段", chars_of(6000), 6000, PieceClass::Neighbour)}),
       6008,
       6000,
       {"pickLine"}},
  };
  for (const auto& c : cases) {
    auto fit = fit_context_budget(c.prompt);
    const auto* out = std::get_if<Overflow>(&fit);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(out->needed, c.needed) << c.what;
    EXPECT_EQ(out->budget, c.budget) << c.what;
    EXPECT_EQ(actions(out->hints), c.hints) << c.what;
    ASSERT_FALSE(out->required.empty()) << c.what;
    // The system text always leads the list. It is made of three-byte characters, hence the
    // division by 3.
    EXPECT_EQ(out->required[0], (ReceiptLine{"写作约束", c.prompt.system.size() / 3}));
  }
}

TEST(FitContextBudget, RequiredListsTheSystemTextAndNonEmptyFixedSections) {
  // The empty fixed section gets no line in required, though it is fixed.
  auto prompt = prompt_of(361, {text_piece("作者便签", "", 600, PieceClass::Fixed),
                                text_piece("格式", chars_of(20), 600, PieceClass::Fixed)});
  auto fit = fit_context_budget(prompt);
  ASSERT_TRUE(std::holds_alternative<Overflow>(fit));
  EXPECT_EQ(std::get<Overflow>(fit).required,
            (std::vector<ReceiptLine>{{"写作约束", 361}, {"格式", 20}}));
}

FitReady ready_of(ContinuePrompt prompt) {
  auto fit = fit_context_budget(std::move(prompt));
  EXPECT_TRUE(std::holds_alternative<FitReady>(fit));
  // On an overflow the numbers are reported and an empty result is returned, because std::get on
  // the wrong alternative would throw.
  if (auto* out = std::get_if<Overflow>(&fit)) {
    ADD_FAILURE() << "overflow: needed " << out->needed << ", budget " << out->budget;
    return {};
  }
  return std::get<FitReady>(std::move(fit));
}

TEST(FitContextBudget, LimitsThatJustFitAreSent) {
  // 360 is the last system length allowed. With no sections the user text stays empty.
  auto system = ready_of(prompt_of(360, {}));
  EXPECT_EQ(system.input_chars, 360u);
  EXPECT_EQ(system.user, "");
  EXPECT_EQ(system.used, (std::vector<ReceiptLine>{{"写作约束", 360}}));
  // Fixed total of exactly 1800, and a trimmable section cut for the budget.
  auto fixed = ready_of(prompt_of(100, {text_piece("人物", chars_of(1700), 1800, PieceClass::Fixed),
                                        text_piece("前情", chars_of(4500), 5000)}));
  // The system text and 人物 take 100 + (2 + 1700 + 4) = 1806, which leaves 4194. The heading of 前情
  // costs 6 of those, so 4188 characters of its text are sent and the total is exactly 6000.
  EXPECT_EQ(fixed.used,
            (std::vector<ReceiptLine>{{"写作约束", 100}, {"人物", 1700}, {"前情", 4188}}));
  EXPECT_EQ(fixed.input_chars, 6000u);
}

TEST(FitContextBudget, DropsTheMoodSectionWholeFirst) {
  const std::size_t neighbour = 5824;  // brings the running total to 6001
  // The sizes are 1 + (3 + 5824 + 4) + (7 + 100 + 4) + (4 + 50 + 4) = 6001. One character too many
  // is enough to drop the whole section of priority 1, since its mode is Drop, and 相关设定 with
  // priority 5 then stays untouched.
  auto ready = ready_of(prompt_of(
      1, {text_piece("前后段", chars_of(neighbour), 6000, PieceClass::Neighbour),
          text_piece("节奏与读者心理", chars_of(100), 200, PieceClass::Trimmable, Cut::Drop, 1),
          text_piece("相关设定", chars_of(50), 100, PieceClass::Trimmable, Cut::Head, 5)}));
  EXPECT_EQ(ready.used,
            (std::vector<ReceiptLine>{{"写作约束", 1}, {"前后段", neighbour}, {"相关设定", 50}}));
  EXPECT_EQ(ready.omitted, (std::vector<Omitted>{{"节奏与读者心理", "预算"}}));
  // The heading goes with the text; no empty section is left in the prompt.
  EXPECT_EQ(ready.user.find("节奏与读者心理"), std::string::npos);
}

TEST(FitContextBudget, ListsSectionsCutOrEmpty) {
  ContextPiece entries = text_piece("人物近况", "", 10, PieceClass::Trimmable, Cut::Lines);
  // These entries share a limit of 10. The two heads and the line break take 3, and the 7 left go
  // to the first detail: a space and six characters. The second entry keeps only its head.
  entries.body =
      std::vector<ContextEntry>{{"甲", "一二三四五六七八九十"}, {"乙", "一二三四五六七八九十"}};
  ContinuePrompt prompt = prompt_of(
      5, {text_piece("前情", chars_of(500), 400), std::move(entries), text_piece("空的", "", 100),
          text_piece("前后段", chars_of(251), 250, PieceClass::Neighbour, Cut::Drop),
          text_piece("世界观", "天下三分", 100)});
  // Omissions already on the prompt come first in the result, ahead of those found while fitting.
  prompt.omitted = {{"甲的旧事", "未定"}};
  prompt.world = Source{"e1", "乱世", "某年", 3, ""};
  auto ready = ready_of(std::move(prompt));
  EXPECT_EQ(ready.used, (std::vector<ReceiptLine>{
                            {"写作约束", 5}, {"前情", 400}, {"人物近况", 10}, {"世界观", 4}}));
  // The reason tells a section that was cut (预算) from one that had no text at all (为空). 前后段 is one
  // character over its limit and in the Drop mode, so it is lost whole.
  EXPECT_EQ(ready.omitted, (std::vector<Omitted>{{"甲的旧事", "未定"},
                                                 {"前情", "预算"},
                                                 {"人物近况", "预算"},
                                                 {"空的", "为空"},
                                                 {"前后段", "预算"}}));
  EXPECT_EQ(ready.user, "\n【前情】\n" + chars_of(400) + "\n【人物近况】\n甲 一二三四五六\n乙" +
                            "\n【世界观】\n天下三分");
  EXPECT_EQ(ready.input_chars, 5 + (2 + 400 + 4) + (4 + 10 + 4) + (3 + 4 + 4u));
  ASSERT_TRUE(ready.world);
  // sent holds the text of the 世界观 section as it went into the prompt.
  EXPECT_EQ(ready.world->sent, "天下三分");
}

TEST(FitContextBudget, ASectionEmptiedByTrimmingIsListedForTheBudgetOnly) {
  auto ready = ready_of(
      prompt_of(1, {text_piece("前后段", chars_of(5900), 6000, PieceClass::Neighbour),
                    text_piece("旧事", chars_of(100), 100, PieceClass::Trimmable, Cut::Tail, 0)}));
  // 1 + (3 + 5900 + 4) = 5908 leaves 92 for 旧事: 2 + 86 + 4.
  EXPECT_EQ(ready.used.back(), (ReceiptLine{"旧事", 86}));
  // Here 1 + (3 + 5990 + 4) = 5998 leaves 2 characters, less than the heading of 旧事 needs. The
  // section ends up empty but is listed once, as cut for the budget and not also as empty.
  auto emptied = ready_of(
      prompt_of(1, {text_piece("前后段", chars_of(5990), 6000, PieceClass::Neighbour),
                    text_piece("旧事", chars_of(100), 100, PieceClass::Trimmable, Cut::Drop, 0)}));
  EXPECT_EQ(emptied.omitted, (std::vector<Omitted>{{"旧事", "预算"}}));
  EXPECT_EQ(emptied.used.size(), 2u);
}

}  // namespace
}  // namespace quillstead::context
