#include "foreshadow/anchors.h"

#include <gtest/gtest.h>

#include "text/hash.h"

namespace quillstead::foreshadow {
namespace {

TEST(FindUniqueOccurrence, OverlappingRepeatsCount) {
  EXPECT_EQ(find_unique_occurrence("甲乙丙", "乙"), 3u);
  EXPECT_FALSE(find_unique_occurrence("啊啊啊", "啊啊"));  // overlaps itself
  EXPECT_FALSE(find_unique_occurrence("乙甲乙", "乙"));
  EXPECT_FALSE(find_unique_occurrence("甲", "乙"));
  EXPECT_FALSE(find_unique_occurrence("甲", ""));
}

TEST(RelocateAnchor, StoredOffsetsWhenTheHashFitsElseAUniqueQuote) {
  AnchorRow anchor;
  anchor.quote = "走吧";
  anchor.start_offset = 3;  // after 😀 (two units) and 甲
  anchor.end_offset = 5;
  const std::string text = "😀甲走吧";
  anchor.source_hash = text::source_hash(text);
  auto place = relocate_anchor(anchor, text, anchor.source_hash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->start, 3);

  anchor.start_offset = 2;  // stale offsets under a matching hash: no place
  EXPECT_FALSE(relocate_anchor(anchor, text, anchor.source_hash));

  const std::string edited = "乙😀甲走吧";
  anchor.unique_quote = true;
  place = relocate_anchor(anchor, edited, text::source_hash(edited));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->start, 4);
  EXPECT_EQ(place->end, 6);
  anchor.unique_quote = false;
  EXPECT_FALSE(relocate_anchor(anchor, edited, text::source_hash(edited)));
}

}  // namespace
}  // namespace quillstead::foreshadow
