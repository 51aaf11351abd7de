// The people in a short text: forms, telling two names apart, third
// persons, co-presence, and who leads a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relation_scan/checks/people.h"

namespace quillstead::ai::relations::checks_people_test {
namespace {

// Feeds short Chinese sentences to the helpers that find people in a text and compares each answer
// with a fixed expectation. One roster serves the tests that need one, and its entries set up the
// hard cases: 张三 also goes by 三哥, while 小李 is shared by 李四 and 李思思, so that alias alone cannot say
// who is meant. Most tests are tables walked by a loop that prints the failing row. The pair tests
// instead vary one argument at a time between neighbouring calls, so read them as contrasts.
const ScanRoster kRoster = {
    {"张三", {"三哥"}},
    {"李四", {"小李"}},
    {"李思思", {"小李"}},
    {"王五", {}},
};

TEST(FindPersonForm, Cases) {
  struct Case {
    std::string name;
    std::string who;
    std::string text1;
    std::string text2;
    std::optional<std::string> form;
  };
  // Asking for 小李 must not pick a carrier by that carrier's own name: 李四来了 and 李思思也来了 give
  // nothing, while a text holding the word 小李 gives it back. 赵六 is on no roster entry and is still
  // found by his own name.
  const std::vector<Case> cases = {
      {"the name itself first", "张三", "张三来了", "三哥来了", "张三"},
      {"an alias of the one carrier", "张三", "三哥来了", "", "三哥"},
      {"alias in the second text", "张三", "他来了", "三哥来了", "三哥"},
      {"shared alias chooses nobody", "小李", "李四来了", "李思思也来了", std::nullopt},
      {"shared alias only where the text holds it", "小李", "他来了", "小李也来了", "小李"},
      {"bounded: no ASCII run-on", "Al", "Alan came", "Alan", std::nullopt},
      {"nobody carries it", "赵六", "他来了", "赵六来了", "赵六"},
  };
  for (const auto& c : cases) {
    const auto got = find_person_form(c.who, c.text1, c.text2, kRoster);
    // The ASSERT ends the whole test on a mismatch, so the dereference of c.form below is reached
    // only when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.form.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.form) << c.name;
    }
  }
}

TEST(NamesOccurApart, Cases) {
  struct Case {
    std::string text;
    std::string a;
    std::string b;
    bool apart;
  };
  // In 张三丰看着张三 the shorter name also stands outside the longer one, so the two are apart; in
  // 张三丰独自坐着 it is just the start of 张三丰. 无人 holds neither name and still gives true, so true does
  // not prove that anyone is present. Two equal names are never apart here, even when the name
  // occurs twice.
  const std::vector<Case> cases = {
      {"张三丰看着张三", "张三", "张三丰", true},  {"张三丰独自坐着", "张三", "张三丰", false},
      {"张三丰独自坐着", "张三丰", "张三", false}, {"无人", "林", "周", true},
      {"张三和张三", "张三", "张三", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names_occur_apart(c.text, c.a, c.b), c.apart) << c.text << " " << c.a << c.b;
}

TEST(OnlyCopresenceLeft, Cases) {
  struct Case {
    std::string text;
    bool only;
  };
  // The joining word may be missing, or be "and" with or without spaces, but "And" is not
  // accepted: the match is case-sensitive.
  const std::vector<Case> cases = {
      {"张三和李四在一起", true}, {"张三和李四吵了起来", false}, {"张三李四两人都在场", true},
      {"张三与李四。", true},     {"张三 and 李四", true},       {"张三 And 李四", false},
      {"张三and李四", true},      {"张三和李四同时到场", true},  {"张三看着李四", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(only_copresence_left(c.text, "张三", "李四"), c.only) << c.text;
}

TEST(OnlyLookOrHelpLeft, Cases) {
  struct Case {
    std::string text;
    bool only;
  };
  // Plain co-presence, 张三和李四, fails here although it is close to what the test above accepts: a
  // look or a helping act has to be told.
  const std::vector<Case> cases = {
      {"张三转头看了李四一眼", true}, {"张三扶住李四的手臂", true}, {"张三打了李四", false},
      {"张三帮李四", true},           {"张三看向李四", true},       {"张三和李四", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(only_look_or_help_left(c.text, "张三", "李四"), c.only) << c.text;
}

TEST(PersonLeadsText, Cases) {
  struct Case {
    std::string text;
    bool leads;
  };
  // Leading is not the same as coming first. 附在她身上的张三开口 passes with a modifier before the name,
  // while 附在张三身上的魂魄开口 fails because the name sits inside the modifier of 魂魄. A name followed by a
  // comma is being called, and a bare name does nothing.
  const std::vector<Case> cases = {
      {"张三抬手拦住了李四", true},
      {"李四看着张三出手", false},
      {"附在张三身上的魂魄开口", false},
      {"附在她身上的张三开口", true},
      {"张三，你来", false},
      {"张三", false},
      {"三哥抬手", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(person_leads_text(c.text, "张三", kRoster, {}), c.leads) << c.text;
}

TEST(PairAloneInText, PronounFlagAndThirdPersons) {
  const PairedNames none;
  const std::string wide = "张三和李四对峙。他一掌推了过去。";
  // The final flag admits the pronoun: 他 stands for one of the pair named in the wide text. The
  // same texts with the flag off, or with the flag on and no pronoun, are refused.
  EXPECT_TRUE(pair_alone_in_text({wide, "他一掌推了过去", "他一掌推了过去"}, "张三", "李四",
                                 std::nullopt, kRoster, none, true));
  EXPECT_FALSE(pair_alone_in_text({wide, "他一掌推了过去", "他一掌推了过去"}, "张三", "李四",
                                  std::nullopt, kRoster, none, false));
  EXPECT_FALSE(pair_alone_in_text({wide, "一掌推了过去", "一掌推了过去"}, "张三", "李四",
                                  std::nullopt, kRoster, none, true));
  // Here the second text is a quoted shout and the third is the act, and the pair passes with
  // neither flag nor pronoun.
  EXPECT_TRUE(pair_alone_in_text({wide, "“滚！”", "一掌推了过去"}, "张三", "李四", std::nullopt,
                                 kRoster, none, false));
  // A third person of the roster, or of the reply's names, spoils it.
  const std::string crowded = "张三和李四对峙，王五在旁。他一掌推了过去。";
  EXPECT_FALSE(pair_alone_in_text({crowded, "他一掌推了过去", "他一掌推了过去"}, "张三", "李四",
                                  std::nullopt, kRoster, none, true));
  // Naming 王五 in the optional argument exempts him, so the crowded text that has just failed now
  // passes.
  EXPECT_TRUE(pair_alone_in_text({crowded, "他一掌推了过去", "他一掌推了过去"}, "张三", "李四",
                                 std::string_view("王五"), kRoster, none, true));
  // 赵六 is not on the roster; he counts as a third person through this set alone.
  const PairedNames named = {"赵六"};
  const std::string other = "张三和李四对峙，赵六在旁。他一掌推了过去。";
  EXPECT_FALSE(pair_alone_in_text({other, "他一掌推了过去", "他一掌推了过去"}, "张三", "李四",
                                  std::nullopt, kRoster, named, true));
  // Present only in a line that says nothing beyond co-presence.
  EXPECT_FALSE(pair_alone_in_text({"张三和李四在一起", "他笑了", "他笑了"}, "张三", "李四",
                                  std::nullopt, kRoster, none, true));
}

TEST(OtherPersonInText, Cases) {
  // 三哥 is listed here although he is 张三, so that the last check can show the roster overriding
  // this list.
  const PairedNames names = {"赵六", "三哥"};
  EXPECT_TRUE(other_person_in_text("张三推开李四，王五拦住", "张三", "李四", kRoster, {}));
  EXPECT_FALSE(other_person_in_text("张三推开李四", "张三", "李四", kRoster, names));
  EXPECT_TRUE(other_person_in_text("张三推开李四，赵六笑了", "张三", "李四", kRoster, names));
  // 三哥 is another name of 张三, not a third person.
  EXPECT_FALSE(other_person_in_text("三哥推开李四", "张三", "李四", kRoster, names));
}

TEST(LocatePairForms, Cases) {
  // Both people must be found: 三哥 gives 张三, but 王五 is absent and 小李 is no name of his, so there is
  // no result at all.
  const auto forms = locate_pair_forms("三哥推开小李", "张三", "王五", kRoster, {});
  EXPECT_FALSE(forms);
  const auto both = locate_pair_forms("三哥推开李四", "张三", "李四", kRoster, {});
  ASSERT_TRUE(both);
  EXPECT_EQ((*both)[0], "三哥");
  EXPECT_EQ((*both)[1], "李四");
  EXPECT_TRUE(names_one_person(kRoster, "张三", "三哥"));
  EXPECT_FALSE(names_one_person(kRoster, "张三", "李四"));
  // Space, closing quote mark and comma all go, which leaves the speaker's name at the front.
  EXPECT_EQ(trim_leading_quote_marks(" ”，张三喊道"), "张三喊道");
}

}  // namespace
}  // namespace quillstead::ai::relations::checks_people_test
