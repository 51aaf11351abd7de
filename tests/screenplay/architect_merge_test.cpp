#include "screenplay/architect_merge.h"

#include <gtest/gtest.h>

namespace quillstead::screenplay {
namespace architect_merge_test {
namespace {

TEST(ArchitectMerge, SurgeryGrowsByWhatIsNew) {
  const Surgery previous{{"支线甲"}, {{"林照", {"阿照"}}, {"陆衡", {"师父"}}}};
  struct Case {
    const char* what;
    Surgery proposed;
    Surgery expected;
  };
  const Case cases[] = {
      {"nothing new", {}, previous},
      {"cut names once, in order",
       {{"支线乙", "支线甲", "支线乙"}, {}},
       {{"支线甲", "支线乙"}, previous.merged}},
      {"a merge repeating merged names or its own target disappears",
       {{}, {{"林照", {"阿照", "林照"}}, {"陈七", {"师父"}}}},
       previous},
      {"new names join the first merge into the same person",
       {{}, {{"陆衡", {"老陆", "师父", "老陆"}}}},
       {{"支线甲"}, {{"林照", {"阿照"}}, {"陆衡", {"师父", "老陆"}}}}},
      {"a new target stands at the end, a name taken once across merges",
       {{}, {{"陈七", {"小七", "阿照"}}, {"王五", {"小七", "五哥"}}}},
       {{"支线甲"}, {{"林照", {"阿照"}}, {"陆衡", {"师父"}}, {"陈七", {"小七"}}, {"王五", {"五哥"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_surgery(previous, c.proposed), c.expected) << c.what;
}

}  // namespace
}  // namespace architect_merge_test
}  // namespace quillstead::screenplay
