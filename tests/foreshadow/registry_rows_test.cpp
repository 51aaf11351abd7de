// Removing selected rows and assigning their clues to a reveal, on a real
// book: what each mode deletes and keeps, the checks of an assignment, and
// that every refusal leaves the registry as it was.
#include "foreshadow/registry_rows.h"

#include <gtest/gtest.h>

#include "foreshadow/registry_base.h"
#include "json/value.h"
#include "row_edit_fixture.h"

namespace quillstead::foreshadow {
namespace {

using json::Json;

class RegistryRows : public testing::RegistryFixture {
 protected:
  // Clue `coin` heads a group with `fire` as member; `coin` and `seal` lead
  // to reveal `north`, `coin` also to `guard`, whose passage is in chapter 12
  // and shares its anchor with clue `token`.
  void SetUp() override {
    RegistryFixture::SetUp();
    coin = clue(anchor(10, "一枚铜钱"));
    fire = clue(anchor(11, "北门失火"));
    member(fire, coin);
    seal = clue(anchor(10, "北字"));
    const auto guard_anchor = anchor(12, "北门守将");
    token = clue(guard_anchor);
    north = reveal("北门");
    guard = reveal("守将", guard_anchor);
    link(coin, north);
    link(coin, guard);
    link(seal, north);
  }
  std::vector<std::string> links() {
    return rows(
        "SELECT clue_id, reveal_id, kind, reason FROM foreshadow_registry_links ORDER BY clue_id, "
        "reveal_id");
  }
  std::string link_row(std::int64_t c, std::int64_t r, const std::string& kind = "direct",
                       const std::string& reason = "扫描所见") {
    return std::to_string(c) + "|" + std::to_string(r) + "|" + kind + "|" + reason;
  }
  std::int64_t coin = 0, fire = 0, seal = 0, token = 0, north = 0, guard = 0;
};

TEST_F(RegistryRows, ReadsSelectionsAndModes) {
  auto read =
      read_selections(Json::array({Json{{"clueId", 3}, {"revealId", nullptr}, {"title", "x"}},
                                   Json{{"clueId", 4}, {"revealId", 9}}, Json{{"clueId", 5}}}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (std::vector<Selection>{{3, std::nullopt}, {4, 9}, {5, std::nullopt}}));
  for (const auto& bad :
       {Json::array({Json{{"revealId", 9}}}), Json::array({Json{{"clueId", "3"}}}),
        Json::array({Json{{"clueId", 3}, {"revealId", 1.5}}}), Json{{"clueId", 3}}})
    EXPECT_FALSE(read_selections(bad)) << bad.dump();
  EXPECT_EQ(read_remove_mode(Json("clues")), RemoveMode::Clues);
  EXPECT_EQ(read_remove_mode(Json("links")), RemoveMode::Links);
  EXPECT_FALSE(read_remove_mode(Json("all")));

  auto existing = read_assign_target(Json{{"revealId", 4}});
  ASSERT_TRUE(existing);
  EXPECT_EQ(std::get<ExistingReveal>(*existing).reveal_id, 4);
  auto fresh = read_assign_target(Json{{"title", " 新 "}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(std::get<NewReveal>(*fresh).title, " 新 ");
  for (const auto& bad :
       {Json{{"revealId", 4}, {"title", "新"}}, Json{{"title", "新"}, {"kind", "twist"}},
        Json::object(), Json{{"revealId", "4"}}, Json{{"title", 4}}}) {
    auto t = read_assign_target(bad);
    ASSERT_FALSE(t) << bad.dump();
    EXPECT_EQ(t.error(), "data did not match any variant of untagged enum Target");
  }
}

TEST_F(RegistryRows, LinksModeDeletesOnlyTheNamedLinks) {
  auto before = registry();
  // Rows without a reveal, and a link already gone, change nothing.
  std::vector<Selection> idle{{coin, std::nullopt}, {seal, guard}};
  ASSERT_TRUE(remove_registry_rows(conn, idle, RemoveMode::Links));
  EXPECT_EQ(registry(), before);

  std::vector<Selection> picked{{coin, north}, {coin, north}, {999, north}};
  ASSERT_TRUE(remove_registry_rows(conn, picked, RemoveMode::Links));
  EXPECT_EQ(links(), (std::vector<std::string>{link_row(coin, guard), link_row(seal, north)}));
  // Clues, reveals and anchors all stay.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_clues"), std::vector<std::string>{"4"});
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_anchors"),
            std::vector<std::string>{"4"});
}

TEST_F(RegistryRows, CluesModeDeletesWholeGroupsAndUnusedAnchors) {
  // An anchor an earlier edit left without use goes too.
  anchor(12, "原来");
  std::vector<Selection> picked{
      {coin, north}, {coin, guard}, {token, std::nullopt}, {999, std::nullopt}};
  ASSERT_TRUE(remove_registry_rows(conn, picked, RemoveMode::Clues));
  EXPECT_EQ(rows("SELECT id FROM foreshadow_registry_clues ORDER BY id"),
            std::vector<std::string>{std::to_string(seal)});
  EXPECT_TRUE(rows("SELECT * FROM foreshadow_registry_clue_members").empty());
  EXPECT_EQ(links(), std::vector<std::string>{link_row(seal, north)});
  // Reveals stay; the guard's anchor stays with the reveal.
  EXPECT_EQ(rows("SELECT count(*) FROM foreshadow_registry_reveals"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(rows("SELECT quote FROM foreshadow_registry_anchors ORDER BY id"),
            (std::vector<std::string>{"北字", "北门守将"}));

  // An empty list still sweeps; with nothing to sweep it changes nothing.
  const auto before = registry();
  ASSERT_TRUE(remove_registry_rows(conn, {}, RemoveMode::Clues));
  EXPECT_EQ(registry(), before);
}

TEST_F(RegistryRows, AMemberNamedAsItsOwnRowRefusesTheWholeRemoval) {
  const auto before = registry();
  for (const auto mode : {RemoveMode::Links, RemoveMode::Clues}) {
    std::vector<Selection> picked{{seal, north}, {fire, north}};
    auto removed = remove_registry_rows(conn, picked, mode);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().data(), kRegistryStale);
    EXPECT_EQ(registry(), before);
  }
}

TEST_F(RegistryRows, AssigningMovesTheNamedLinksToTheTarget) {
  // coin seen through north, assigned to guard: the north link goes, the
  // guard link it already had stays as it was; seal gains a manual link.
  std::vector<Selection> picked{{coin, north}, {seal, std::nullopt}};
  auto assigned = assign_clues_to_reveal(conn, picked, AssignTarget{ExistingReveal{guard}});
  ASSERT_TRUE(assigned) << assigned.error().debug();
  EXPECT_EQ(*assigned, guard);
  EXPECT_EQ(links(),
            (std::vector<std::string>{link_row(coin, guard), link_row(seal, north),
                                      link_row(seal, guard, "manual", "作者指定的伏笔关系")}));

  // Assigning to the reveal it is linked to changes nothing.
  auto before = registry();
  std::vector<Selection> same{{coin, guard}};
  ASSERT_TRUE(assign_clues_to_reveal(conn, same, AssignTarget{ExistingReveal{guard}}));
  EXPECT_EQ(registry(), before);

  // No target: rows without a reveal change nothing, the others lose theirs.
  std::vector<Selection> bare{{coin, std::nullopt}};
  auto none = assign_clues_to_reveal(conn, bare, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(registry(), before);
  std::vector<Selection> both{{seal, north}, {seal, guard}};
  ASSERT_TRUE(assign_clues_to_reveal(conn, both, std::nullopt));
  EXPECT_EQ(links(), std::vector<std::string>{link_row(coin, guard)});
}

TEST_F(RegistryRows, ANewRevealFromATrimmedTitle) {
  std::vector<Selection> picked{{seal, north}, {coin, north}, {seal, north}};
  auto assigned = assign_clues_to_reveal(conn, picked, AssignTarget{NewReveal{"　北门之谜 "}});
  ASSERT_TRUE(assigned) << assigned.error().debug();
  ASSERT_TRUE(*assigned);
  EXPECT_EQ(rows("SELECT title, kind, anchor_id FROM foreshadow_registry_reveals WHERE id = " +
                 std::to_string(**assigned)),
            std::vector<std::string>{"北门之谜|reveal|NULL"});
  EXPECT_EQ(links(),
            (std::vector<std::string>{link_row(coin, guard),
                                      link_row(coin, **assigned, "manual", "作者指定的伏笔关系"),
                                      link_row(seal, **assigned, "manual", "作者指定的伏笔关系")}));
}

TEST_F(RegistryRows, AssignmentRefusalsWriteNothing) {
  const auto pending = reveal("待写");
  const auto early = reveal("开篇", anchor(10, "林远在井边"));
  const auto lost = reveal("失落", anchor(11, "夜里"));
  const auto script_clue = clue(anchor(20, "井边的铜钱"));
  // A clue all of whose passages are gone from the text.
  const auto gone = clue(anchor(11, "林远想起"));
  ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET content = '夜里无事。' WHERE id = 11"));
  // `lost` stands where the text still holds it, but make its quote vanish.
  ASSERT_TRUE(db::execute(conn,
                          "UPDATE foreshadow_registry_anchors SET quote = '不在了' WHERE id = "
                          "(SELECT anchor_id FROM foreshadow_registry_reveals WHERE id = ?1)",
                          lost));
  struct Case {
    const char* what;
    std::vector<Selection> rows;
    std::optional<AssignTarget> target;
    std::string_view text;
  } cases[] = {
      {"nothing selected", {}, AssignTarget{ExistingReveal{guard}}, "请先选择要修改的伏笔"},
      {"a member", {{fire, std::nullopt}}, AssignTarget{ExistingReveal{guard}}, kRegistryStale},
      {"a clue gone", {{999, std::nullopt}}, std::nullopt, kRegistryStale},
      {"a link gone", {{seal, guard}}, std::nullopt, kRegistryStale},
      {"the reveal gone", {{seal, north}}, AssignTarget{ExistingReveal{999}}, kRegistryStale},
      {"the reveal's passage gone",
       {{seal, north}},
       AssignTarget{ExistingReveal{lost}},
       kRevealPassageChanged},
      {"a clue after the reveal",
       {{seal, north}},
       AssignTarget{ExistingReveal{early}},
       kClueAfterReveal},
      {"a clue in another draft",
       {{script_clue, std::nullopt}},
       AssignTarget{ExistingReveal{guard}},
       kClueAfterReveal},
      {"a clue without passages",
       {{gone, std::nullopt}},
       AssignTarget{ExistingReveal{guard}},
       kCluePassagesLost},
      {"a blank title", {{seal, north}}, AssignTarget{NewReveal{" \t　"}}, kRevealTitleMissing},
  };
  const auto before = registry();
  for (const auto& c : cases) {
    auto assigned = assign_clues_to_reveal(conn, c.rows, c.target);
    ASSERT_FALSE(assigned) << c.what;
    EXPECT_EQ(assigned.error().data(), c.text) << c.what;
    EXPECT_EQ(registry(), before) << c.what;
  }
  // A reveal still waiting for its passage takes any clue.
  std::vector<Selection> script_row{{script_clue, std::nullopt}};
  EXPECT_TRUE(assign_clues_to_reveal(conn, script_row, AssignTarget{ExistingReveal{pending}}));
}

}  // namespace
}  // namespace quillstead::foreshadow
