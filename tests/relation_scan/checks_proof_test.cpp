// The proofs the relation checks ask of hostile and revealing observations,
// and the helpers that fill an accepted item's softer fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relation_scan/checks/assembly.h"
#include "relation_scan/checks/hostility.h"
#include "relation_scan/checks/revelation.h"
#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations::checks_proof_test {
namespace {

// Exercises the checks that decide whether a text proves a hostile act, a broken relationship or a
// revelation, then the helpers that choose labels, wordings, review reasons and contact kinds. The
// proof tests take 张三 and 李四 as the pair, and 王五 is on the roster as the person who can get in the
// way. Nobody here has an alias, so people are recognised by full name or pronoun. The assembly
// tests change one observation step by step, so each expectation depends on the assignments before
// it and the steps cannot be reordered freely.
const ScanRoster kRoster = {{"张三", {}}, {"李四", {}}, {"王五", {}}};
// Empty, so third persons in these tests can come from the roster alone.
const PairedNames kNone;

TEST(CheckTargetedAction, StrictAndLenient) {
  struct Case {
    std::string name;
    std::string text;
    std::string action;
    bool lenient;
    bool expected;
  };
  // The pair is 张三 towards 李四. 他一掌推开了她 names nobody, so the sentence before must supply both;
  // adding 王五 there makes the pronouns ambiguous and the proof fails. An action found twice has no
  // single place to judge, and one with a comma inside is refused. Lenient mode accepts a shouted
  // name whose speaker follows, “李四！”张三喊道, but needs the exclamation mark; strict mode refuses the
  // same text.
  const std::vector<Case> cases = {
      {"pronoun target found in the sentence before", "张三看见李四拦路。他一掌推开了她。",
       "他一掌推开了她", false, true},
      {"a third person near the act", "张三看见李四拦路，王五也在。他一掌推开了她。",
       "他一掌推开了她", false, false},
      {"pronoun after 对", "张三看见李四走来。他对她说了一句话", "他对她说了一句话", false, true},
      {"the action twice", "张三推开李四。张三推开李四。", "张三推开李四", false, false},
      {"a comma inside the action", "张三推开李四，转身就走。", "张三推开李四，转身就走", false,
       false},
      {"only a look", "张三看向李四。", "张三看向李四", false, false},
      {"named from and to", "张三一拳打向李四。", "张三一拳打向李四", false, true},
      {"lenient: a shout before its speaker", "“李四！”张三喊道。", "李四！", true, true},
      {"lenient: without the exclamation", "“李四”张三喊道。", "李四", true, false},
      {"strict: the speaker after the action", "“李四！”张三喊道。", "李四！", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_targeted_action(c.text, std::string_view(c.action), "张三", "李四", kRoster,
                                    kNone, c.lenient),
              c.expected)
        << c.name;
  // Without an action there is no proof, even though the sentence itself tells a push from one to
  // the other.
  EXPECT_FALSE(
      check_targeted_action("张三推开李四。", std::nullopt, "张三", "李四", kRoster, kNone, false));
}

TEST(MutualHostilitySpan, Cases) {
  struct Case {
    std::string span;
    bool expected;
  };
  // Hostility must be told of both together: 张三势不两立，李四也恨他 gives each a feeling of his own and
  // fails. The narrator must vouch for it too, so the same statement inside quote marks or after
  // 听说 is refused.
  const std::vector<Case> cases = {
      {"张三和李四势不两立。", true},
      {"张三势不两立，李四也恨他。", false},
      {"张三瞪着李四，两人从此互相提防。", true},
      {"张三与李四，两人从此互相提防。", false},
      {"“张三和李四势不两立”", false},
      {"听说张三和李四势不两立。", false},
  };
  for (const auto& c : cases) {
    // The class follows the wording of the row: spans with 提防 are tested as Strained, the others
    // as Hostile.
    const NegativeClass cls =
        c.span.find("提防") != std::string::npos ? NegativeClass::Strained : NegativeClass::Hostile;
    // The span is passed twice, so it is its own surrounding text and nothing outside it can help.
    EXPECT_EQ(mutual_hostility_span(c.span, c.span, "张三", "李四", kRoster, kNone, cls),
              c.expected)
        << c.span;
  }
}

TEST(HostileMoveBetween, Directed) {
  // 对 gives the move a direction, so the next call, with the two names swapped in the sentence,
  // fails for the same from and to.
  EXPECT_TRUE(hostile_move_between("张三对李四日渐疏远。", "张三", "李四", kRoster, kNone,
                                   NegativeClass::Strained));
  EXPECT_FALSE(hostile_move_between("李四对张三日渐疏远。", "张三", "李四", kRoster, kNone,
                                    NegativeClass::Strained));
  EXPECT_TRUE(hostile_move_between("张三与李四从此断了来往。", "张三", "李四", kRoster, kNone,
                                   NegativeClass::Hostile));
  // 打算 makes it a plan; a move not yet made does not count.
  EXPECT_FALSE(hostile_move_between("张三打算对李四日渐疏远。", "张三", "李四", kRoster, kNone,
                                    NegativeClass::Strained));
}

TEST(CheckRelationshipEffect, DecisionAndConsequence) {
  ModelObservation obs;
  obs.from = "张三";
  obs.to = "李四";
  // The decision 断绝往来 can be found in the quote and the consequence 各自离去不再相见 in the supporting
  // text, so each half has its own source.
  obs.relationship_effect = RelationshipEffect{EffectKind::Severed, "断绝往来", "各自离去不再相见"};
  const std::string quote = "张三对李四说从此断绝往来。";
  const std::string supporting = "张三和李四各自离去不再相见。";
  // Both ranges run from byte 0 to the end of the supporting text, so they cover it whole.
  const LocatedSupport support{
      supporting, {{0}, {supporting.size()}}, {{0}, {supporting.size()}}, true, false};
  EXPECT_TRUE(check_relationship_effect(obs, support, quote, "张三", "李四", kRoster, kNone,
                                        NegativeClass::Hostile, false));
  // A kind that does not match the class, or a decision of three characters.
  EXPECT_FALSE(check_relationship_effect(obs, support, quote, "张三", "李四", kRoster, kNone,
                                         NegativeClass::Strained, false));
  // Changed only after the class check above, so that call fails on the class and not on the
  // decision.
  obs.relationship_effect->decision = "断往来";
  EXPECT_FALSE(check_relationship_effect(obs, support, quote, "张三", "李四", kRoster, kNone,
                                         NegativeClass::Hostile, false));
}

// Chapter and assertion stay empty unless given, which lets a row leave out just the part it
// tests.
ModelRevelation revelation(RevelationKind kind, std::string reference,
                           std::optional<std::uint64_t> chapter = std::nullopt,
                           std::optional<std::string> assertion = std::nullopt) {
  ModelRevelation r;
  r.revelation.kind = kind;
  r.revelation.reference = std::move(reference);
  r.revelation.chapter_ordinal = chapter;
  r.assertion = std::move(assertion);
  return r;
}

TEST(CheckRevelation, Cases) {
  struct Case {
    std::string name;
    std::string quote;
    ModelRevelation rev;
    bool accepted;
  };
  // Staged needs a pointer back to the earlier scene, such as 那天在祠堂门口, as well as the phrase that
  // reveals the act. 那天 alone is too general to be the reference, and a divider line or 也许 in the
  // quote spoils it. For Clarified, the two-character 渡口 is accepted when the quote writes it as
  // 《渡口》, and an assertion must come with it.
  const std::vector<Case> cases = {
      {"an event word alone does not point back", "那出戏是我们演给守卫看的，就在祠堂门口。",
       revelation(RevelationKind::Staged, "祠堂门口"), false},
      {"a back reference with the staged phrase", "那天在祠堂门口的那出戏是我们演给守卫看的。",
       revelation(RevelationKind::Staged, "祠堂门口"), true},
      {"a generic reference", "那天在祠堂门口的那出戏是我们演给守卫看的。",
       revelation(RevelationKind::Staged, "那天"), false},
      {"a divider in the quote", "那天在祠堂门口的那出戏是我们演给守卫看的。\n＊＊＊",
       revelation(RevelationKind::Staged, "祠堂门口"), false},
      {"a doubt between", "那天在祠堂门口。也许是我们演给守卫看的。",
       revelation(RevelationKind::Staged, "祠堂门口"), false},
      {"impersonated through 冒充了", "那天他冒充了张三来见她。",
       revelation(RevelationKind::Impersonated, "来见她"), true},
      {"impersonated through 的替身", "那天来的是张三的替身。",
       revelation(RevelationKind::Impersonated, "来的是"), true},
      {"clarified with a short reference needs book-title marks", "当时在渡口我们素不相识。",
       revelation(RevelationKind::Clarified, "渡口", std::nullopt, "我们素不相识"), false},
      {"clarified with 《》", "当时在《渡口》我们素不相识。",
       revelation(RevelationKind::Clarified, "渡口", std::nullopt, "我们素不相识"), true},
      {"clarified without an assertion", "当时在《渡口》我们素不相识。",
       revelation(RevelationKind::Clarified, "渡口"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_revelation(c.quote, "张三", "李四", c.rev).has_value(), c.accepted) << c.name;

  const std::string quote = "第12章那天在祠堂门口的那出戏是演给守卫看的。";
  const auto kept =
      check_revelation(quote, "张三", "李四", revelation(RevelationKind::Staged, " 祠堂门口 ", 12));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reference, "祠堂门口");
  EXPECT_EQ(kept->chapter_ordinal, 12u);
  // With the chapter written 第十二章 the number is dropped but the revelation still stands, so a
  // chapter that is not confirmed does not cost the whole item.
  const auto dropped = check_revelation("第十二章那天在祠堂门口的那出戏是演给守卫看的。", "张三",
                                        "李四", revelation(RevelationKind::Staged, "祠堂门口", 12));
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->chapter_ordinal);
}

TEST(ItemAssembly, ReasonsLabelsAndWordings) {
  ModelObservation obs;
  obs.support = SupportLevel::Explicit;
  // A reason of 121 characters is too long to show and is replaced by the stock sentence, even
  // though the support is Explicit.
  obs.uncertain_reason = std::string(121, 'x');
  EXPECT_EQ(uncertain_review_reason(obs), "原文对这段关系的说法仍需核对");
  // A blank reason counts as none. With Explicit support nothing is left to review; once the
  // support is Uncertain below, the same blank gives the stock sentence.
  obs.uncertain_reason = "  ";
  EXPECT_FALSE(uncertain_review_reason(obs));
  obs.support = SupportLevel::Uncertain;
  EXPECT_EQ(uncertain_review_reason(obs), "原文对这段关系的说法仍需核对");
  obs.uncertain_reason = " 请看前文 ";
  EXPECT_EQ(uncertain_review_reason(obs), "请看前文");

  obs.support = SupportLevel::Explicit;
  // No wordings are set yet, so both sides are derived from the label: 敌视 for the one who acts,
  // 敌视中的另一方 for the other, whose basis is Inferred.
  const auto plain =
      build_item_wordings(obs, "敌视", RelationDirection::Forward, "张三敌视李四", false);
  EXPECT_EQ(plain.from.label, "敌视");
  EXPECT_EQ(plain.to.label, "敌视中的另一方");
  EXPECT_EQ(plain.to.basis, quillstead::relations::RelationBasis::Inferred);

  // Both sides claim to be stated. 未有依据 is not in the text and gives way to the label 师徒, while 师父
  // is there and keeps its Stated basis.
  obs.wordings = json::Json::parse(
      R"({"from":{"label":"未有依据","basis":"stated"},"to":{"label":"师父","basis":"stated"}})");
  const auto model =
      build_item_wordings(obs, "师徒", RelationDirection::Mutual, "张三是李四的师父", true);
  EXPECT_EQ(model.from.label, "师徒");
  EXPECT_EQ(model.to.label, "师父");
  EXPECT_EQ(model.to.basis, quillstead::relations::RelationBasis::Stated);
  // The same wordings against a text without 师父: the claim of "stated" is not taken on trust and
  // the basis falls to Inferred.
  const auto unstated =
      build_item_wordings(obs, "师徒", RelationDirection::Mutual, "张三教李四练剑", true);
  EXPECT_EQ(unstated.to.basis, quillstead::relations::RelationBasis::Inferred);

  ItemConditions cond;
  cond.opposition_proof = true;
  cond.negative = NegativeClass::Hostile;
  // Proven opposition replaces the label and key passed in. The direction changes the label, 敌对
  // when mutual and 敌视 when one-sided, but the key is hostility for both.
  EXPECT_EQ(fallback_label_and_key(cond, "fallingout", "决裂", RelationDirection::Mutual),
            (LabelAndKey{"敌对", "hostility"}));
  EXPECT_EQ(fallback_label_and_key(cond, "fallingout", "决裂", RelationDirection::Forward),
            (LabelAndKey{"敌视", "hostility"}));
  EXPECT_EQ(action_label_and_key(std::nullopt, "他挥拳打来"), (LabelAndKey{"出手动作", "action"}));
  // The frame decides, not the text: the same punch becomes 受迫行动 once it is Coerced.
  EXPECT_EQ(action_label_and_key(ActionFrame::Coerced, "他挥拳打来"),
            (LabelAndKey{"受迫行动", "coerced_action"}));
}

TEST(ItemAssembly, ContactKind) {
  ModelObservation obs;
  obs.kind = ObservationKind::Interaction;
  obs.time_kind = TimeKind::Current;
  obs.direction = RelationDirection::Mutual;
  obs.contact_kind = ContactKind::Call;
  const ItemConditions cond;
  // 无人接听 means the call was not answered, so Call is refused. Meeting with the same text is kept,
  // so the phrase does not rule out every kind of contact.
  EXPECT_FALSE(check_contact_kind(obs, cond, "电话那头无人接听"));
  obs.contact_kind = ContactKind::Meeting;
  EXPECT_EQ(check_contact_kind(obs, cond, "电话那头无人接听"), ContactKind::Meeting);
  // A companion item that is inferred, carries proof of opposition and is marked Friendly gets no
  // contact kind, though the observation is still a mutual, current Meeting.
  ItemConditions companion;
  companion.inferred = true;
  companion.companion = true;
  companion.opposition_proof = true;
  obs.affinity = Affinity::Friendly;
  EXPECT_FALSE(check_contact_kind(obs, companion, "两人一同赶路"));
  // The conditions are the plain ones again, but a contact that runs one way is refused even where
  // the text says they met.
  obs.direction = RelationDirection::Forward;
  EXPECT_FALSE(check_contact_kind(obs, cond, "两人见了面"));
}

}  // namespace
}  // namespace quillstead::ai::relations::checks_proof_test
