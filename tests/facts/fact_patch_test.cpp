// The fact, delta, review and patch records: their two JSON forms, the
// refusals of the readers, and the undo patch of an applied patch.
#include "fact_edit/fact_patch.h"

#include <gtest/gtest.h>

#include "json/value.h"

namespace quillstead::facts {
namespace {

using json::Json;
namespace jw = quillstead::json;

// Returns the text exactly as the writer produced it, so a test can check the order of the members
// and the spacing.
std::string row_text(const FactRow& row) {
  jw::TextWriter w;
  write_fact_row(w, row);
  return std::string(w.text());
}

std::string text_of(const Patch& patch) { return std::string(patch_text(patch).text()); }

// Sets the four members that a reader requires and leaves the rest at their defaults, which makes
// a text field without dates.
FactRow plain_row(std::int64_t card, const char* key, const char* value, std::int64_t sort = 0) {
  FactRow r;
  r.entity_id = card;
  r.key = key;
  r.value = value;
  r.sort = sort;
  return r;
}

// Gives every member that the written form can hold a value other than its default, so one that is
// lost in writing or reading shows up as an unequal row.
FactRow full_row() {
  FactRow r;
  r.entity_id = 3;
  r.key = "关系";
  r.value = "师兄";
  r.target_id = 4;
  r.from_chapter = 10;
  r.until_chapter = 12;
  r.sort = -1;
  r.moved = true;
  r.color = "#6489cc";
  r.note = "旁注";
  r.relation_affinity = Affinity::Close;
  r.replaces_chapter = 9;
  r.relation_basis = RelationBasis::Inferred;
  return r;
}

// Writes a full and a bare row, and reads the object form and the array form back to the same
// records.
TEST(FactPatchRecords, FactRowWritesInDeclaredOrderAndReadsBack) {
  auto row = full_row();
  EXPECT_EQ(Json::parse(row_text(row)).dump(), Json::parse(R"({
    "entityId":3,"key":"关系","value":"师兄","targetId":4,"fromChapter":10,"untilChapter":12,
    "sort":-1,"moved":true,"color":"#6489cc","note":"旁注","relationAffinity":"close",
    "replacesChapter":9,"relationBasis":"inferred"})")
                                                   .dump());
  // Compares the raw text, so the order of the members is fixed as well as their values.
  EXPECT_EQ(row_text(row),
            R"({"entityId":3,"key":"关系","value":"师兄","targetId":4,"fromChapter":10,)"
            R"("untilChapter":12,"sort":-1,"moved":true,"color":"#6489cc","note":"旁注",)"
            R"("relationAffinity":"close","replacesChapter":9,"relationBasis":"inferred"})");
  EXPECT_EQ(parse_fact_row(Json::parse(row_text(row))).value(), row);

  // Target and chapters are written as null when absent, while colour, note, affinity, replaced
  // chapter and basis are left out.
  FactRow bare = plain_row(1, "身份", "剑客", 2);
  EXPECT_EQ(row_text(bare),
            R"({"entityId":1,"key":"身份","value":"剑客","targetId":null,"fromChapter":null,)"
            R"("untilChapter":null,"sort":2,"moved":false})");
  // The array form: seven members at least, the rest defaulting.
  EXPECT_EQ(parse_fact_row(Json::array({1, "身份", "剑客", nullptr, nullptr, nullptr, 2})).value(),
            bare);
  // The array holds its values in the order in which the object form writes them, here all
  // thirteen.
  auto as_array = Json::array(
      {3, "关系", "师兄", 4, 10, 12, -1, true, "#6489cc", "旁注", "close", 9, "inferred"});
  EXPECT_EQ(parse_fact_row(as_array).value(), row);
  // Null is read without an error and gives no row, which is how an absent side of a delta reads.
  EXPECT_FALSE(parse_fact_row(nullptr).value().has_value());
}

// Changes one member of a readable row at a time and looks for a telling piece of the error.
TEST(FactPatchRecords, FactRowReaderRefusalsNameTheirMember) {
  // The smallest object that can be read. `moved` is absent and defaults to false, yet an explicit
  // null for it is refused below.
  const auto good = Json::parse(R"({"entityId":1,"key":"k","value":"v","sort":0})");
  auto with = [&](const char* key, Json v) {
    auto j = good;
    j[key] = std::move(v);
    return j;
  };
  auto without = [&](const char* key) {
    auto j = good;
    j.erase(key);
    return j;
  };
  // `names` is a part of the expected error. 1.0 and 1e3 are whole numbers but still refused as
  // floats, and 9223372036854775808 is one more than a signed 64-bit integer holds. An array may
  // have 7 to 13 members, so 6 and 14 fail. An unknown word is answered with the known ones, which
  // is why "warm" looks for "hostile".
  struct Case {
    Json value;
    std::string names;
  } cases[] = {
      {without("sort"), "sort"},
      {without("entityId"), "entityId"},
      {with("sort", 1.0), "float"},
      {with("sort", 1e3), "float"},
      {with("entityId", Json::parse("9223372036854775808")), "9223372036854775808"},
      {with("moved", nullptr), "null"},
      {with("moved", "yes"), "yes"},
      {with("relationAffinity", "warm"), "hostile"},
      {with("relationBasis", "guessed"), "inferred"},
      {with("targetId", "4"), "4"},
      {Json::array({1, "k", "v", nullptr, nullptr, nullptr}), "length 6"},
      {Json::array({1, "k", "v", nullptr, nullptr, nullptr, 0, false, nullptr, nullptr, nullptr,
                    nullptr, nullptr, 7}),
       "length 14"},
  };
  for (const auto& c : cases) {
    auto r = parse_fact_row(c.value);
    // Stops the test here on a wrong success, because there would be no error to read on the next
    // line.
    ASSERT_FALSE(r.has_value()) << c.value.dump();
    EXPECT_NE(r.error().find(c.names), std::string::npos) << c.value.dump() << " → " << r.error();
  }
  // What may be left out or be null, and what is skipped.
  auto read = parse_fact_row(with("creatingLane", true)).value();
  EXPECT_FALSE(read->moved);
  EXPECT_FALSE(read->is_link());
  EXPECT_FALSE(parse_fact_row(with("targetId", nullptr)).value()->is_link());
  EXPECT_EQ(parse_fact_row(with("sort", -1)).value()->sort, -1);
  EXPECT_EQ(parse_fact_row(with("relationAffinity", nullptr)).value()->relation_affinity,
            std::nullopt);
}

// Mixes object and array forms in one patch, then checks which shapes are refused.
TEST(FactPatchRecords, PatchReadsBothFormsAndSkipsUnknownMembers) {
  // The action of the plan is given as {"end":null}, a second spelling of "end". Unlike a fact,
  // the plan array starts with its own id.
  auto j = Json::parse(R"({
    "creatingLane": true,
    "facts": [{}, {"after": {"entityId":1,"key":"k","value":"v","sort":-1}}, [null, null]],
    "plans": [{"before": [7,1,"身份","掌门",null,{"end":null},5,null,"",null]}],
    "review": {"id": 4, "before": "pending", "after": "accepted"}})");
  auto patch = read_patch(j);
  ASSERT_TRUE(patch.has_value()) << patch.error();
  ASSERT_EQ(patch->facts.size(), 3u);
  // A delta with neither side can be read. It is the edit command that refuses it, as out of date.
  EXPECT_EQ(patch->facts[0], FactDelta{});
  EXPECT_EQ(patch->facts[1].after->key, "k");
  EXPECT_EQ(patch->facts[2], FactDelta{});
  ASSERT_EQ(patch->plans.size(), 1u);
  EXPECT_EQ(patch->plans[0].before->action, lore::PlanAction::End);
  EXPECT_EQ(patch->plans[0].before->chapter_id, 5);
  EXPECT_EQ(patch->review, (Review{4, "pending", "accepted"}));

  // The patch itself may be an array of facts and plans, with the review left out.
  EXPECT_EQ(read_patch(Json::array({Json::array(), Json::array()})).value(), Patch{});
  // Written back and read again, the patch is the same.
  EXPECT_EQ(read_patch(Json::parse(text_of(*patch))).value(), *patch);

  // Both lists are required, a delta array needs two members, a review three and a plan array ten.
  // A negative ordinal is refused, and so is an action other than the known ones.
  struct Case {
    Json value;
    std::string names;
  } cases[] = {
      {Json::parse(R"({"plans":[]})"), "facts"},
      {Json::parse(R"({"facts":[]})"), "plans"},
      {Json::parse(R"({"facts":[[null]],"plans":[]})"), "length 1"},
      {Json::array({Json::array()}), "length 1"},
      {Json::parse(R"({"facts":[],"plans":[],"review":{"id":1,"before":"pending"}})"), "after"},
      {Json::parse(R"({"facts":[],"plans":[],"review":[1,"pending"]})"), "length 2"},
      {Json::parse(R"({"facts":[],"plans":[{"after":[1,1,"k","v",null,"keep",5,null,"",null]}]})"),
       "keep"},
      {Json::parse(R"({"facts":[],"plans":[{"after":[1,1,"k","v",null,"set",null,-3,"",null]}]})"),
       "-3"},
      {Json::parse(R"({"facts":[],"plans":[{"after":[1,1,"k","v",null,"set",5,null,""]}]})"),
       "length 9"},
  };
  for (const auto& c : cases) {
    auto r = read_patch(c.value);
    ASSERT_FALSE(r.has_value()) << c.value.dump();
    EXPECT_NE(r.error().find(c.names), std::string::npos) << c.value.dump() << " → " << r.error();
  }
}

// A plan without colour or affinity is written without these members, while its other empty
// members appear as null or as an empty text.
TEST(FactPatchRecords, PlanWriterLeavesOutColourAndAffinityWhenAbsent) {
  Plan plan;
  plan.entity_id = 2;
  plan.key = "身份";
  plan.value = "掌门";
  plan.ordinal = 40;
  EXPECT_EQ(lore::plan_json(plan).dump(),
            R"({"id":null,"entityId":2,"key":"身份","value":"掌门","targetId":null,)"
            R"("action":"set","chapterId":null,"ordinal":40,"note":"","weaveRef":null})");
  // Once set, the two members follow at the end, colour first.
  plan.color = "#a0b1c2";
  plan.relation_affinity = Affinity::Strained;
  EXPECT_EQ(lore::plan_json(plan).dump(),
            R"({"id":null,"entityId":2,"key":"身份","value":"掌门","targetId":null,)"
            R"("action":"set","chapterId":null,"ordinal":40,"note":"","weaveRef":null,)"
            R"("color":"#a0b1c2","relationAffinity":"strained"})");
  EXPECT_EQ(lore::read_plan(Json::parse(lore::plan_json(plan).dump())).value(), plan);
}

// Undoing means going backwards through each list and exchanging before and after.
TEST(FactPatchRecords, UndoReversesTheListsAndExchangesEverySide) {
  FactRow a = plain_row(1, "a", "1");
  FactRow b = plain_row(1, "b", "2");
  FactRow b2 = b;
  b2.value = "3";
  Plan p;
  p.id = 7;
  p.entity_id = 1;
  p.key = "c";
  p.value = "4";
  p.chapter_id = 5;
  Patch applied;
  // Row a is added and then b becomes b2. The undo first turns b2 back into b and then removes a.
  applied.facts = {{std::nullopt, a}, {b, b2}};
  applied.plans = {{p, std::nullopt}};
  applied.review = Review{4, "pending", "rejected"};
  auto undo = undo_patch(applied);
  Patch want;
  want.facts = {{b2, b}, {a, std::nullopt}};
  want.plans = {{std::nullopt, p}};
  want.review = Review{4, "rejected", "pending"};
  EXPECT_EQ(undo, want);
  // Reversing twice gives the first patch again, which is what lets an undo be redone.
  EXPECT_EQ(undo_patch(undo), applied);
  // Even an empty patch writes both lists, so it can be read again, and an absent review is left
  // out.
  EXPECT_EQ(text_of(Patch{}), R"({"facts":[],"plans":[]})");
}

}  // namespace
}  // namespace quillstead::facts
