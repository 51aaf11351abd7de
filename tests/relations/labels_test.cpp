// The comparison form of relation labels and the word knowledge on it.
#include "relations/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relations/edits/keyframe_order.h"

namespace quillstead::relations {
namespace {

// Separators, spaces and punctuation go, so "Falling_Out" and "falling out" compare equal. Nothing
// else is unified: full-width letters are lower-cased but do not become ASCII.
TEST(RelationLabels, NormaliseKeepsLettersAndDigitsInLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"Falling_Out", "fallingout"},
      {"falling out", "fallingout"},
      {"Rivalry!", "rivalry"},
      {"互不 服气。", "互不服气"},
      {"Ⅻ号·第３", "ⅻ号第３"},  // Nl lower-cased, full-width digit kept
      {"ＡＢ", "ａｂ"},         // full-width letters stay full-width
      {"İ", "i\u0307"},         // a full mapping longer than one character
      {"ΟΔΟΣ", "οδοσ"},         // per character: no final-sigma rule
      {"a\u200db_①", "ab①"},    // joiner and underscore dropped, No kept
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_relation_label(in), out) << in;
  // The canonical key puts back the underscore that normalising took out: "Falling_Out" becomes
  // "fallingout" and then "falling_out". The input must already be in the normalised form.
  EXPECT_EQ(canonical_relation_key(normalize_relation_label("Falling_Out")), "falling_out");
  EXPECT_EQ(canonical_relation_key("respectfuladdress"), "respectful_address");
  EXPECT_EQ(canonical_relation_key(normalize_relation_label("Rivalry!")), "rivalry");
}

// The label must be a known word as a whole, once spaces, the opening "相依为命的" and the closing "关系"
// are taken off. "相依为命的父子关系" leaves "父子" and matches; "父子俩" and "亲生父子" keep an extra character or
// two and do not. When only the opening or the closing is there, nothing is left to match.
TEST(RelationLabels, KinshipFromTheLabel) {
  const std::pair<std::string, std::string> cases[] = {
      {"父子", "father_son"},
      {"父子关系", "father_son"},
      {"相依为命的父子", "father_son"},
      {"相依为命的父子关系", "father_son"},
      {"外祖孙关系", "grandparent_grandchild"},
      {" 配偶 ", "spouses"},
      {"兄妹", "older_brother_younger_sister"},
      {"亲生父子", ""},
      {"父子俩", ""},
      {"关系", ""},
      {"相依为命的", ""},
  };
  for (const auto& [label, code] : cases) {
    auto kin = kinship_code(label);
    EXPECT_EQ(kin ? std::string(kin->code) : "", code) << label;
  }
  // Different words can share one entry, and the entry then gives its main word: "配偶" is found but
  // reported as "夫妻".
  EXPECT_EQ(kinship_code("配偶")->word, "夫妻");
  EXPECT_EQ(kinship_code("外祖孙")->word, "祖孙");
}

// The base payload qualifies, and each case alters it to show which conditions count. The label
// must be a kinship word, the key must be that word's own code or the family key, the kind must be
// Interaction, the overview Inferred or State, and the relation neither opposed nor recalled.
TEST(RelationLabels, EvidenceStatesKinshipOnlyAsALastingInteraction) {
  Payload base;
  base.change = {
      {"甲", {}}, {"乙", {}}, "父子", RelationKind::Interaction, RelationDirection::Mutual, {}};
  base.overview = EvidenceBasis::Inferred;
  base.relation_key = "father_son";
  struct Case {
    const char* what;
    void (*change)(Payload&);
    bool kin;
  };
  const Case cases[] = {
      {"as given", [](Payload&) {}, true},
      {"forward, state, current",
       [](Payload& p) {
         p.change.direction = RelationDirection::Forward;
         p.overview = EvidenceBasis::State;
         p.time_kind = TimeKind::Current;
       },
       true},
      {"family key", [](Payload& p) { p.relation_key = "Family_Care"; }, true},
      {"another row's code", [](Payload& p) { p.relation_key = "mother_son"; }, false},
      {"rivalry key", [](Payload& p) { p.relation_key = "rivalry"; }, false},
      {"no key", [](Payload& p) { p.relation_key.reset(); }, false},
      {"opposed", [](Payload& p) { p.change.direction = RelationDirection::Opposed; }, false},
      {"recalled", [](Payload& p) { p.time_kind = TimeKind::Recalled; }, false},
      {"identity", [](Payload& p) { p.change.kind = RelationKind::Identity; }, false},
      {"action", [](Payload& p) { p.overview = EvidenceBasis::Action; }, false},
      {"no overview", [](Payload& p) { p.overview.reset(); }, false},
      {"not kin", [](Payload& p) { p.change.label = "师徒"; }, false},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so its alterations do not carry over to the next.
    Payload p = base;
    c.change(p);
    auto kin = observation_kinship(p);
    EXPECT_EQ(kin.has_value(), c.kin) << c.what;
    if (kin) {
      EXPECT_EQ(kin->code, "father_son") << c.what;
    }
  }
}

// The hint and the identity flag are independent: "宿敌" has both, "不信任" only the hint, "师徒" only
// the flag and "朋友" neither. A hint needs the whole normalised label, so "Hostile." matches but
// "敌对关系" does not, although the same ending is accepted in "父子关系", where the kinship rule drops
// it.
TEST(RelationLabels, AffinityHintsAndIdentityLabels) {
  struct Case {
    std::string label;
    std::optional<AffinityHint> hint;
    bool identity;
  };
  const Case cases[] = {
      {"Hostile.", AffinityHint::Hostile, true},
      {"宿敌", AffinityHint::Hostile, true},
      {"falling out", AffinityHint::Hostile, true},
      {"不信任", AffinityHint::Strained, false},
      {"紧张", AffinityHint::Strained, false},
      {"Rivalry", AffinityHint::Strained, false},
      {"敌对关系", {}, false},
      {"有些敌对", {}, false},
      {"敌意", {}, false},
      {"师徒", {}, true},
      {"mentor_disciple", {}, true},
      {"Grandparent Grandchild", {}, true},
      {"父子关系", {}, true},
      {"朋友", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_affinity_hint(c.label), c.hint) << c.label;
    EXPECT_EQ(is_identity_label(c.label), c.identity) << c.label;
  }
  EXPECT_EQ(affinity_of(AffinityHint::Strained), Affinity::Strained);
}

TEST(KeyframeOrder, UndatedFirstThenByOrdinalStably) {
  struct Keyframe {
    int id;
    std::optional<std::int64_t> chapter;
  };
  // Chapter ids whose reading order differs from their id order.
  const ChapterOrdinals ordinals = {{50, 5}, {20, 2}, {51, 5}, {7, 1}};
  std::vector<Keyframe> keyframes = {{1, 50}, {2, {}}, {3, 20}, {4, 51}, {5, {}}, {6, 7}};
  // Keyframes 2 and 5 have no chapter and come first. Chapter 7 has ordinal 1 and chapter 20
  // ordinal 2, which gives 6 and then 3. Chapters 50 and 51 share ordinal 5, so 1 and 4 keep their
  // input order.
  sort_keyframes(
      keyframes, [](const Keyframe& k) { return k.chapter; }, ordinals);
  std::vector<int> ids;
  for (const auto& k : keyframes) ids.push_back(k.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 5, 6, 3, 1, 4}));
}

}  // namespace
}  // namespace quillstead::relations
