// The continuation's world section on a real book: the lines each card gets
// in an era, places off stage, cut roads, rules on roads and shapes, and the
// refusals when the board changed since the era was chosen.
#include "commands/world/context/world_prompt_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"
#include "support/book_commands.h"
#include "world_fixture.h"

namespace quillstead::world {
namespace {

using json::Json;

// Cards 4 and 6 are handed in but appear in no expected list below: a card with nothing to tell
// gets no line, not an empty one.
const std::vector<PromptCard> kCards = {{1, "京城"}, {2, "渡口"}, {3, "青云门"},
                                        {5, "宵禁"}, {4, "盐"},   {6, "林远"}};

// Keeps the answer of the last save in state and the output of the last build in sections, so a
// test stores a world first and then asks for eras against it.
class WorldPromptSection : public quillstead::testing::BookCommandsTest {
 protected:
  void store(const Json& world) {
    side(world_testing::kWorldCards);
    // The save must carry the revision and stamps of a read made after the cards were inserted, or
    // it would be refused as stale.
    auto s = call("world_read", {{"editor", true}});
    ASSERT_TRUE(s.ok);
    auto saved = call("world_save", {{"edit",
                                      {{"revision", s.value["revision"]},
                                       {"stamp", s.value["stamp"]},
                                       {"draftStamp", s.value["draftStamp"]},
                                       {"world", world},
                                       {"sim", nullptr}}}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    state = saved.value;
  }
  // The result has three outcomes: an error when the request is refused, an empty optional when no
  // era was asked for, and a Source when a section was added. Sections are cleared first, so what
  // a test finds there comes from this call.
  std::expected<std::optional<Source>, AppError> build(const WorldRequest& request) {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn);
    sections.clear();
    return world_prompt_section(*conn, request, kCards, sections);
  }
  // Sends the revision and stamp of the last save, so the request counts as current and the era
  // alone decides the lines.
  std::vector<std::string> pieces(const std::string& era) {
    auto r = build({era, state["revision"].get<std::int64_t>(), state["stamp"].get<std::string>()});
    EXPECT_TRUE(r && *r) << (r ? "" : r.error().text());
    EXPECT_EQ(sections.size(), 1u);
    // EXPECT does not stop the function, so this return keeps the indexing below inside the
    // vector.
    if (sections.size() != 1) return {};
    EXPECT_EQ(sections[0].label, "世界观");
    EXPECT_EQ(sections[0].tier, 2);
    EXPECT_EQ(sections[0].rank, 9);
    EXPECT_EQ(sections[0].allowance, 700u);
    return sections[0].pieces;
  }
  Json state;
  std::vector<PromptSection> sections;
};

TEST_F(WorldPromptSection, LinesOfEachEra) {
  store(world_testing::world_document());
  struct Case {
    const char* era;
    std::vector<std::string> pieces;
  };
  // From e1 to e2 the city passes from 青云门 to 天剑宗, so the tie leaves one line and changes the
  // other. The cut of e2 shows on both ends of the road, each naming the opposite end, while the
  // curfew on that road stays. 天剑宗 is not among the cards handed in, yet its name still appears in
  // the lines of those tied to it.
  const std::vector<Case> cases = {
      {"e1",
       {"当前时代「故事开始」", "京城：归青云门管，渡口至京城的陆路遵守宵禁",
        "渡口：渡口至京城的陆路遵守宵禁", "青云门：管着京城，与天剑宗敌对",
        "宵禁：适用于渡口至京城的陆路，适用于京畿"}},
      {"e2",
       {"当前时代「十年后」",
        "京城：归天剑宗管，往渡口的陆路走不通（山崩），渡口至京城的陆路遵守宵禁",
        "渡口：往京城的陆路走不通（山崩），渡口至京城的陆路遵守宵禁", "青云门：与天剑宗敌对",
        "宵禁：适用于渡口至京城的陆路，适用于京畿"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.era), c.pieces) << c.era;

  // Without a revision and stamp there is nothing to compare, and the era alone is enough.
  auto source = build({"e2", std::nullopt, std::nullopt});
  ASSERT_TRUE(source && *source);
  EXPECT_EQ((*source)->id, "e2");
  EXPECT_EQ((*source)->title, "十年后");
  EXPECT_EQ((*source)->world_revision, 1);
  EXPECT_EQ((*source)->sent, "");
}

TEST_F(WorldPromptSection, OffStagePlacesWaterCutsAndBlankShapes) {
  // 渡口 leaves the map in e2; the road then goes, and the cut with it. The
  // shape's name of spaces gives its rule nothing.
  store(world_testing::patched(R"([{"op":"add","path":"/features/1/until","value":"e2"},
      {"op":"replace","path":"/features/3/name","value":"  "},
      {"op":"add","path":"/ties/-","value":{"id":"t6","kind":"needs","from":7,"to":4,
       "source":"author","since":"e1"}},
      {"op":"add","path":"/ties/-","value":{"id":"t7","kind":"links","from":1,"to":2,
       "source":"author","since":"e1","mode":"water","carries":[]}},
      {"op":"add","path":"/ties/-","value":{"id":"t8","kind":"cut","from":2,"to":1,
       "source":"author","since":"e1","mode":"water","span":[0,1],"label":"冰封"}}])"));
  // The curfew card has no line at all here: its road went with 渡口 and its shape has no usable
  // name, so neither of its two targets is left.
  EXPECT_EQ(pieces("e2"), (std::vector<std::string>{"当前时代「十年后」", "京城：归天剑宗管",
                                                    "青云门：与天剑宗敌对"}));
  // The water cut runs from 2 to 1 and the water link from 1 to 2, and still they match, so
  // direction does not count. The mode does: the land road between the same places is not reported
  // as cut.
  EXPECT_EQ(pieces("e1"), (std::vector<std::string>{
                              "当前时代「故事开始」",
                              "京城：归青云门管，往渡口的水路走不通（冰封），"
                              "渡口至京城的陆路遵守宵禁",
                              "渡口：往京城的水路走不通（冰封），渡口至京城的陆路遵守宵禁",
                              "青云门：管着京城，与天剑宗敌对", "宵禁：适用于渡口至京城的陆路"}));
}

TEST_F(WorldPromptSection, NothingWithoutAnEraAndRefusalsWhenTheBoardMoved) {
  store(world_testing::world_document());
  // A request without an era is a success that holds nothing, not an error.
  auto none = build({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(sections.empty());

  const std::int64_t rev = state["revision"];
  const std::string stamp = state["stamp"];
  // Each request breaks one thing: an era the world does not have, a revision one too high, and a
  // stamp of the right length with other content.
  const std::vector<WorldRequest> stale = {
      {"e9", rev, stamp}, {"e1", rev + 1, stamp}, {"e1", rev, std::string(64, '0')}};
  for (const auto& request : stale) {
    auto r = build(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kWorldChangedText);
    EXPECT_TRUE(sections.empty());
  }
  // The world row is untouched, so its revision still matches and the stamp has to reveal the
  // renamed card.
  side("UPDATE entities SET name='帝京' WHERE id=1");
  auto renamed = build({"e1", rev, stamp});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text(), kWorldChangedText);
  side("UPDATE world SET document='null'");
  // With no revision or stamp sent, the refusal can come only from the map being gone.
  auto no_map = build({"e1", std::nullopt, std::nullopt});
  ASSERT_FALSE(no_map);
  EXPECT_EQ(no_map.error().text(), kWorldChangedText);
}

TEST_F(WorldPromptSection, TheContinuationPromptGetsItAsAnEntrySection) {
  store(world_testing::world_document());
  auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(conn);
  std::vector<lore::EntityCard> cast;
  for (const auto& card : kCards) {
    lore::EntityCard c;
    c.id = card.id;
    c.name = card.name;
    cast.push_back(c);
  }
  context::ContinueRequest request;
  context::ContinuePrompt prompt;
  auto none = continue_world_step(*conn, request, cast, prompt);
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_FALSE(*none);
  EXPECT_TRUE(prompt.sections.empty());

  // Only the era is set, so this step runs without the staleness comparison.
  request.era_id = "e1";
  auto used = continue_world_step(*conn, request, cast, prompt);
  ASSERT_TRUE(used && *used) << (used ? "" : used.error().debug());
  EXPECT_EQ((*used)->id, "e1");
  ASSERT_EQ(prompt.sections.size(), 1u);
  const auto& piece = prompt.sections[0];
  EXPECT_EQ(piece.label, "世界观");
  // The label takes the first line and the number of lines, and the era line is counted: one for
  // the era and four for cards make 5.
  EXPECT_EQ(piece.display_label, "世界观 · 当前时代「故事开始」 等 5 条");
  EXPECT_EQ(piece.klass, context::PieceClass::Trimmable);
  EXPECT_EQ(piece.priority, 9);
  EXPECT_EQ(piece.limit, 700u);
  EXPECT_EQ(piece.cut, context::Cut::Lines);
  // std::get throws if the body holds another alternative, so this line also checks that the
  // section is made of entries.
  const auto& entries = std::get<std::vector<context::ContextEntry>>(piece.body);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1], (context::ContextEntry{"京城：归青云门管，渡口至京城的陆路遵守宵禁", ""}));
}

}  // namespace
}  // namespace quillstead::world
