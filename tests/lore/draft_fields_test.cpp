// A card's fields as they stand in one draft: chapter-bound values in
// chapter order, and per key the value of the latest chapter, after the
// plain values of keys no chapter of the draft sets.
#include "lore/draft_fields.h"

#include <gtest/gtest.h>

namespace quillstead::lore {
namespace {

using Fields = std::vector<CardFieldEntry>;

CardFieldEntry plain(std::string key, std::string value) {
  return {std::move(key), std::move(value), std::nullopt, std::nullopt, ""};
}
CardFieldEntry at(std::string key, std::string value, std::int64_t chapter,
                  std::optional<std::int64_t> until = std::nullopt) {
  return {std::move(key), std::move(value), chapter, until, "第" + std::to_string(chapter) + "章"};
}

TEST(DraftFields, LatestAndChangesByChapterPosition) {
  // Chapters 30, 70 and 50 of the draft, in that book order; 99 is another
  // draft's chapter.
  const std::unordered_map<std::int64_t, std::size_t> position{{30, 0}, {70, 1}, {50, 2}};
  struct Case {
    const char* name;
    Fields fields;
    Fields latest;
    Fields changes;
  } cases[] = {
      {"plain fields only",
       {plain("身份", "剑客"), plain("身份", "游侠")},
       {plain("身份", "剑客"), plain("身份", "游侠")},
       {}},
      {"the latest chapter wins and drops the plain value",
       {plain("身份", "少年"), at("身份", "掌门", 50), at("身份", "弟子", 30)},
       {at("身份", "掌门", 50)},
       {at("身份", "弟子", 30), at("身份", "掌门", 50)}},
      {"two of one chapter: card order kept, the later one stands",
       {at("境界", "筑基", 70), at("境界", "金丹", 70)},
       {at("境界", "金丹", 70)},
       {at("境界", "筑基", 70), at("境界", "金丹", 70)}},
      {"another draft's chapter counts nowhere; the plain value stays",
       {at("身份", "皇帝", 99), plain("身份", "少年"), at("住处", "皇宫", 99)},
       {plain("身份", "少年")},
       {}},
      {"plain values first, then chapter keys by bytes",
       {plain("性格", "冷"), at("乙", "二", 30), at("甲", "一", 70), plain("年龄", "十七")},
       {plain("性格", "冷"), plain("年龄", "十七"), at("乙", "二", 30), at("甲", "一", 70)},
       {at("乙", "二", 30), at("甲", "一", 70)}},
      {"keys compare exactly and an until chapter plays no part",
       {at("身份", "甲", 30, 30), at("身份 ", "乙", 70)},
       {at("身份", "甲", 30, 30), at("身份 ", "乙", 70)},
       {at("身份", "甲", 30, 30), at("身份 ", "乙", 70)}},
  };
  for (const auto& c : cases) {
    auto got = draft_fields(c.fields, position);
    EXPECT_EQ(got.latest, c.latest) << c.name;
    EXPECT_EQ(got.changes, c.changes) << c.name;
  }
  // A draft without live chapters: only the plain fields, in card order.
  auto empty = draft_fields({plain("甲", "1"), at("乙", "2", 30), plain("丙", "3")}, {});
  EXPECT_EQ(empty.latest, (Fields{plain("甲", "1"), plain("丙", "3")}));
  EXPECT_TRUE(empty.changes.empty());
}

TEST(DraftFields, WritesBothListsInTheCardFieldForm) {
  DraftFields f{{plain("身份", "剑客")}, {at("境界", "金丹", 7)}};
  EXPECT_EQ(json::compact_text(draft_fields_json(f)),
            R"({"latest":[{"key":"身份","value":"剑客","fromChapter":null,"untilChapter":null,)"
            R"("fromTitle":""}],"changes":[{"key":"境界","value":"金丹","fromChapter":7,)"
            R"("untilChapter":null,"fromTitle":"第7章"}]})");
}

}  // namespace
}  // namespace quillstead::lore
