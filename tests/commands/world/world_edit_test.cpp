// The `edit` argument of a world save: required keys, list defaults, the
// array form, and which records ignore keys they do not declare.
#include "commands/world/world_edit.h"

#include <gtest/gtest.h>

namespace quillstead::world {
namespace {

using json::Json;

// The five keys an edit cannot do without. World and sim are null but present: null is a value
// here, and the refusals below show that leaving either key out is an error.
Json minimal() {
  return Json::parse(R"({"revision":2,"stamp":"s","draftStamp":"d","world":null,"sim":null})");
}

TEST(WorldEditRead, DefaultsAndTheFullRecord) {
  auto edit = read_edit(minimal());
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_EQ(edit->revision, 2u);
  EXPECT_TRUE(edit->world.is_null());
  // The three lists may be left out and are then empty; the image stays unset.
  EXPECT_TRUE(edit->create.empty() && edit->remove.empty() && edit->restore.empty());
  EXPECT_FALSE(edit->image);

  // The extra x in a card and width in the image are ignored, while an undeclared key in the edit
  // itself is refused below. The second card is written as an array, in the order id, type, name.
  auto full = read_edit(Json::parse(R"({"revision":0,"stamp":"s","draftStamp":"d",
      "world":{"version":4},"sim":{"id":"x"},
      "create":[{"id":9,"type":"place","name":"京城","x":1},[10,"item","盐"]],
      "remove":[],"restore":[{"id":8,"type":"rule","name":"宵禁"}],
      "image":{"id":"img","data":"data:image/png;base64,AA==","width":3}})"));
  ASSERT_TRUE(full) << full.error();
  // The world is kept as plain JSON and not read into records at this stage: a document holding
  // nothing but a version would be refused by read_world_document.
  EXPECT_EQ(full->world, Json({{"version", 4}}));
  ASSERT_EQ(full->create.size(), 2u);
  EXPECT_EQ(full->create[1].id, 10);
  EXPECT_EQ(full->create[1].type, "item");
  EXPECT_EQ(full->restore[0].name, "宵禁");
  ASSERT_TRUE(full->image);
  EXPECT_EQ(full->image->id, "img");

  // The edit itself may also be an array, with nine values in a fixed order beginning with the
  // revision. A null in the last place means no image.
  auto listed = read_edit(Json::parse(R"([1,"s","d",null,null,[],[],[],null])"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->revision, 1u);
}

TEST(WorldEditRead, Refusals) {
  struct Case {
    const char* what;
    const char* patch;
  };
  // Each patch spoils a fresh minimal edit in one way. A null list is refused although a missing
  // one is not, a revision must be a non-negative integer written without a fraction, and a card
  // in array form needs all three values.
  const Case cases[] = {
      {"no world", R"([{"op":"remove","path":"/world"}])"},
      {"no sim", R"([{"op":"remove","path":"/sim"}])"},
      {"no draftStamp", R"([{"op":"remove","path":"/draftStamp"}])"},
      {"an extra key", R"([{"op":"add","path":"/note","value":null}])"},
      {"revision -1", R"([{"op":"replace","path":"/revision","value":-1}])"},
      {"revision 1.0", R"([{"op":"replace","path":"/revision","value":1.0}])"},
      {"create null", R"([{"op":"add","path":"/create","value":null}])"},
      {"a card without name",
       R"([{"op":"add","path":"/create","value":[{"id":1,"type":"place"}]}])"},
      {"a card id 1.5",
       R"([{"op":"add","path":"/remove","value":[{"id":1.5,"type":"place","name":"a"}]}])"},
      {"a card of two values", R"([{"op":"add","path":"/restore","value":[[1,"place"]]}])"},
      {"an image without data", R"([{"op":"add","path":"/image","value":{"id":"i"}}])"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(read_edit(minimal().patch(Json::parse(c.patch)))) << c.what;
}

TEST(WorldEditRead, TheShellsTextNamesTheRecord) {
  struct Case {
    Json edit;
    const char* names;
  };
  Json bad_card = minimal();
  // This makes a list with the number 5 as its single card, so the edit and the list are well
  // formed and the fault lies in the card.
  bad_card["create"] = {5};
  Json bad_image = minimal();
  bad_image["image"] = "img";
  const Case cases[] = {
      {5, "struct Edit"}, {bad_card, "struct NewCard"}, {bad_image, "struct Image"}};
  for (const auto& c : cases) {
    // The edit is read here as a named argument of a command, so the message must give both the
    // argument and the innermost record that failed, for example NewCard and not Edit for a bad
    // card.
    auto edit = json::required_arg<Edit>(Json{{"edit", c.edit}}, "world_save", "edit");
    ASSERT_FALSE(edit) << c.names;
    EXPECT_NE(edit.error().find("`edit`"), std::string::npos) << edit.error();
    EXPECT_NE(edit.error().find(c.names), std::string::npos) << edit.error();
  }
}

}  // namespace
}  // namespace quillstead::world
