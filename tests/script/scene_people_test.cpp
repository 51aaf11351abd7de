/*
 * Checks looking up a scene's people by name, writing them as JSON, and gathering a cast list. The
 * first and last tests share kPeople, built so that names collide: 小林 is an alias of both 7 and 9,
 * and 阿照 is an alias of 7 but the name of 11.
 */
#include "script/scene_people.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace scene_people_test {
namespace {

const std::vector<ScenePerson> kPeople = {
    {7, "林照", {"阿照", "小林"}},
    {9, "陆衡", {"小林", "衡哥"}},
    {11, "阿照", {}},
};

TEST(ScenePeople, FindsByNameThenUniqueAlias) {
  struct Case {
    std::string_view name;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {"林照", 7},
      {"衡哥", 9},
      {"阿照", 11},            // an exact name beats an alias
      {"小林", std::nullopt},  // shared by two people
      {"林", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* found = find_scene_person(kPeople, c.name);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.name;
  }
}

TEST(ScenePeople, WrittenWithoutWhiteSpace) {
  EXPECT_EQ(write_scene_people({{7, "林照", {}}}), R"([{"id":7,"name":"林照","aliases":[]}])");
  EXPECT_EQ(write_scene_people({}), "[]");
  EXPECT_EQ(
      write_scene_people({{-3, "陆\"衡\"", {"a\\b", "衡哥"}}, {8, "苏", {}}}),
      R"([{"id":-3,"name":"陆\"衡\"","aliases":["a\\b","衡哥"]},{"id":8,"name":"苏","aliases":[]}])");
}

TEST(ScenePeople, CastRefsOncePerPerson) {
  // Person 11 has no entry in card_ids, and the expected list holds neither 11 nor the text 阿照, so
  // here that name counts as 林照 through the alias. An unknown name stays as text, once.
  CastCollector collector{.people = kPeople, .card_ids = {{"林照", 7}, {"陆衡", 9}}, .cast = {}};
  for (std::string_view name : {"阿照", "林照", "阿照", "路人甲", "", "衡哥", "路人甲", "小林"})
    add_cast_ref(collector, name);
  // 小林 is an alias of 林照 first, so it resolves to 林照 and repeats nothing.
  const std::vector<CastRef> expected = {std::int64_t{7}, std::string("路人甲"), std::int64_t{9}};
  EXPECT_EQ(collector.cast, expected);
}

}  // namespace
}  // namespace scene_people_test
}  // namespace quillstead::script
