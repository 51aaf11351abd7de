// How the state of the cast as of a chapter becomes prompt entries, and the
// two length lines of the prose system text. Pure: the facts are built by hand.
#include "context/cast_context.h"

#include <gtest/gtest.h>

#include "context/related.h"

namespace quillstead::context::cast_context_test {
namespace {

// Each of these entries must carry its whole text in the head with no detail, because the budget
// shortens details and keeps heads.
std::vector<std::string> heads(const std::vector<ContextEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    EXPECT_EQ(e.detail, "") << e.head;
    out.push_back(e.head);
  }
  return out;
}

// omitted is the reason a fact is withheld; without one the fact is just held back silently.
facts::FactItem item(std::string key, std::string value,
                     std::optional<std::string> omitted = std::nullopt) {
  facts::FactItem item;
  item.key = std::move(key);
  item.value = std::move(value);
  item.omitted = std::move(omitted);
  return item;
}

facts::EntityFacts card(std::string name, std::string kind, int facts) {
  // The parameter facts does not hide the namespace here: a name before :: is looked up among
  // namespaces and types only. The tests below name a variable facts in the same way.
  facts::EntityFacts card;
  card.name = std::move(name);
  card.kind = std::move(kind);
  for (int i = 1; i <= facts; ++i)
    card.items.push_back(item("键" + std::to_string(i), "值" + std::to_string(i)));
  return card;
}

TEST(FactSections, PeopleSplitTheirFactsOtherCardsGoToSettings) {
  facts::ChapterFacts facts;
  // A person's first two facts go to person_facts and the rest to person_details, in card order.
  // Other cards keep all their facts together in settings, however many there are.
  facts.entities = {card("林照", "person", 5), card("青州", "place", 5), card("苏迟", "person", 1),
                    card("剑", "人物", 1)};  // only the exact type "person" counts as a person
  const auto out = fact_sections(facts);
  EXPECT_EQ(heads(out.person_facts),
            (std::vector<std::string>{"林照·键1：值1", "林照·键2：值2", "苏迟·键1：值1"}));
  EXPECT_EQ(heads(out.person_details),
            (std::vector<std::string>{"林照·键3：值3", "林照·键4：值4", "林照·键5：值5"}));
  EXPECT_EQ(heads(out.settings),
            (std::vector<std::string>{"青州·键1：值1", "青州·键2：值2", "青州·键3：值3",
                                      "青州·键4：值4", "青州·键5：值5", "剑·键1：值1"}));
  EXPECT_TRUE(out.final_state.empty());
  EXPECT_TRUE(out.omitted.empty());
}

TEST(FactSections, TheGoneThenPendingChangesWithAndWithoutEvidence) {
  const std::string long_quote(90, 'q');
  facts::ChapterFacts facts;
  // Everyone gone is listed before any pending change, in the order given.
  for (const char* name : {"老周", "阿菱"}) {
    facts::TerminalPerson gone;
    gone.name = name;
    facts.terminal.push_back(gone);
  }
  // Without evidence the line names the item but neither of its values. With evidence it shows the
  // set value, the quote and the value read from the text, each cut to 80 characters: the 90 q, 85
  // v and 81 w all come out as 80.
  facts.conflicts = {
      {"林照", "住处", "城北", "城南", std::nullopt},
      {"林照", "身份", "捕快", "逃犯", facts::FactEvidence{7, "第七章", long_quote, 12}},
      {"青州", "城主", std::string(85, 'v'), std::string(81, 'w'),
       facts::FactEvidence{7, "第七章", "城主换人", std::nullopt}},
  };
  EXPECT_EQ(heads(fact_sections(facts).final_state),
            (std::vector<std::string>{
                "老周已故或离场，遵守当前状态",
                "阿菱已故或离场，遵守当前状态",
                "林照·住处待作者裁定，缺原文证据，请避免写明此项。",
                "林照·身份：设定「捕快」，原文「" + std::string(80, 'q') +
                    "」似为「逃犯」（待作者裁定，避免写明此项）",
                "青州·城主：设定「" + std::string(80, 'v') + "」，原文「城主换人」似为「" +
                    std::string(80, 'w') + "」（待作者裁定，避免写明此项）",
            }));
}

TEST(FactSections, WithheldFactsWithAReasonAreListedInCardOrder) {
  auto a = card("林照", "person", 0);
  // 键10 has no reason, so it is missing from the list.
  a.excluded = {item("键9", "v", "每人最多 8 项"), item("键10", "v")};
  auto b = card("青州", "place", 0);
  b.excluded = {item("城主", "v", "第 5 章已结束")};
  facts::ChapterFacts facts;
  facts.entities = {a, b};
  EXPECT_EQ(fact_sections(facts).omitted,
            (std::vector<Omitted>{{"林照·键9", "每人最多 8 项"}, {"青州·城主", "第 5 章已结束"}}));
}

TEST(LengthLines, RewriteOrContinueAndTheGeneratedCount) {
  // The line uses the first three numbers as lowest, target and highest. The fourth, 1620, appears
  // in neither wording.
  const LengthPlan plan{560, 800, 1000, 1620};
  EXPECT_EQ(length_line(plan, true),
            "本次重写560–1000字，目标重写800字。优先贴近目标重写字数，考虑所剩字数安排最后一段，"
            "在完整句末收束。");
  EXPECT_EQ(length_line(plan, false),
            "本次续写560–1000字，目标补写800字。优先贴近目标补写字数，考虑所剩字数安排最后一段，"
            "在完整句末收束。");

  // Twenty groups of five characters and a space are 120 characters, of which 100 are counted.
  std::string generated;
  for (int i = 0; i < 20; ++i) generated += "字字字字字 ";  // 100 visible, 20 white space
  EXPECT_EQ(generated_line(generated), "本次已生成100字。接在已生成的文字之后，只补足剩余篇幅。");
  // No generated text at all gives an empty line, not a count of 0.
  EXPECT_EQ(generated_line(std::nullopt), "");
}

TEST(RelationLines, LabelThenAffinityWord) {
  // The affinity is optional so that a pair without one can be tested. Its line still ends in the
  // space that would stand before the word, so the first expected text has a trailing blank.
  const auto pair = [](std::string a, std::string b, std::string label,
                       std::optional<facts::Affinity> affinity) {
    facts::PairRelation r;
    r.a = std::move(a);
    r.b = std::move(b);
    r.label = std::move(label);
    r.affinity = affinity;
    return r;
  };
  const std::vector<facts::PairRelation> relations = {
      pair("甲", "乙", "师徒", std::nullopt),
      pair("甲", "丙", "旧识", facts::Affinity::Close),
      pair("乙", "丙", "仇人", facts::Affinity::Hostile),
  };
  EXPECT_EQ(heads(relation_lines(relations)),
            (std::vector<std::string>{"甲与乙：师徒 ", "甲与丙：旧识 亲密", "乙与丙：仇人 敌对"}));
}

}  // namespace
}  // namespace quillstead::context::cast_context_test
