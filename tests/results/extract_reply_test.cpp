// Reading the extraction reply: the refusals of a whole reply and the rules
// that keep or drop single items and their data.
#include "results/extract_reply.h"

#include <gtest/gtest.h>

namespace quillstead::ai::results {
namespace {

// Feeds hand-written replies to the parser together with a small chapter text and two author
// categories, and checks which items survive. A reply with the wrong overall shape is refused with
// a message, while a bad element inside a good reply is dropped or trimmed without harming its
// neighbours. Names, aliases and quotes are checked against this text, so its wording decides many
// expectations: changing a sentence here can turn a kept item into a dropped one.
constexpr std::string_view kText =
    "### 章节：第一章 青云宗\n"
    "林照雪是青云宗外门弟子，人称照雪，师父是长老。\n"
    "寒霜诀·第一式能冻住周身三尺。筑基为第二境。\n";

// One id has a capital letter, so the type test can show that matching ignores case.
const std::vector<lore::CustomEntityType> kCategories{{"custom:境界", "境界"},
                                                      {"custom:Race", "Race"}};

std::vector<lore::Found> read(std::string_view reply, const BatchContext& context = {}) {
  auto items = parse_extract_reply(reply, kText, context, kCategories);
  EXPECT_TRUE(items.has_value()) << items.error();
  // A refused reply is reported by the expectation above and then read as an empty list, so the
  // test goes on without touching a missing value.
  return items.value_or(std::vector<lore::Found>{});
}

std::string item(std::string_view body) { return "{\"items\":[" + std::string(body) + "]}"; }

TEST(ExtractReply, WholeReplyRefusals) {
  // The ideographic space U+3000 counts as blank.
  EXPECT_EQ(parse_extract_reply(" \u3000\n", kText, {}, kCategories).error(), "回答是空的");
  // In order: a code fence around the JSON, items that is no array, a missing items key, that key
  // twice, and text after the end.
  for (std::string_view bad : {"```json\n{\"items\":[]}\n```", "{\"items\":{}}", "{\"item\":[]}",
                               "{\"items\":[],\"items\":[]}", "{\"items\":[]} x"}) {
    const auto r = parse_extract_reply(bad, kText, {}, kCategories);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().starts_with("回答不是要的 JSON：")) << r.error();
    // Something must follow the fixed prefix, so the message also says what was wrong.
    EXPECT_GT(r.error().size(), std::string_view("回答不是要的 JSON：").size());
  }
  EXPECT_TRUE(read("{\"items\":[]}").empty());
  // A repeated key inside an item keeps its last value.
  const auto last = read(item("{\"name\":\"长老\",\"name\":\"林照雪\"}"));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].name, "林照雪");
  // An outer array holding the list is read like the object with the items key.
  EXPECT_EQ(read("[[{\"name\":\"林照雪\"}]]").size(), 1u);
}

TEST(ExtractReply, UnreadableElementsAreSkipped) {
  const auto items =
      read(item("7,{\"name\":\"林照雪\",\"aliases\":null},{\"name\":\"林照雪\",\"brief\":3},"
                "{\"name\":\"林照雪\",\"type\":\"person\",\"parent\":7},"
                "[\"青云宗\",\"门派\",[\"青云\"],\"宗门\",{},null,\"\"],[1,2,3,4,5,6,7,8]"));
  // Six elements go in and two come out. A null alias list or a numeric brief costs the whole
  // element, while a numeric parent is merely ignored. An array element is read by position, and
  // the one with eight numbers is dropped.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (lore::Found{.name = "林照雪", .kind = "person"}));
  EXPECT_EQ(
      items[1],
      (lore::Found{.name = "青云宗", .kind = "faction", .aliases = {"青云"}, .brief = "宗门"}));
}

TEST(ExtractReply, TypeWordsAndCategories) {
  struct Case {
    std::string type;
    std::optional<std::string> kind;  // none: the element is dropped
  };
  // Case and outer spaces do not matter. A plain word that fits no type becomes "other", but an
  // unknown custom id drops the element.
  const std::vector<Case> cases{{"PERSON", "person"},    {"门派", "faction"},
                                {"规矩", "rule"},        {"种族", "other"},
                                {"", "other"},           {"custom:不存在", std::nullopt},
                                {"race", "custom:Race"}, {" custom:境界 ", "custom:境界"}};
  for (const Case& c : cases) {
    const auto items = read(item("{\"name\":\"青云宗\",\"type\":\"" + c.type + "\"}"));
    if (!c.kind) {
      EXPECT_TRUE(items.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.type;
    EXPECT_EQ(items[0].kind, *c.kind) << c.type;
  }
}

TEST(ExtractReply, NamesMustStandInTheTextOutsideHeaders) {
  BatchContext context;
  context.nearby_names = {std::nullopt, std::string("沈孤鸿")};
  const auto items = read(
      item("{\"name\":\"第一章\"},{\"name\":\"林\",\"aliases\":[\"照雪\"]},"
           "{\"name\":\"沈孤鸿\",\"aliases\":[\"孤鸿\",\"照雪\"]},"
           "{\"name\":\"长老\",\"type\":\"person\",\"aliases\":[\"师父\",\"林照雪\",\"长老\"]},"
           "{\"name\":\"境界\",\"type\":\"custom:境界\",\"aliases\":[\"长老\",\"筑基\"]}"),
      context);
  // Five elements were sent. 第一章 stands in a header line alone, so that one is gone.
  ASSERT_EQ(items.size(), 4u);
  // A one-character name is refused; its alias takes its place.
  EXPECT_EQ(items[0].name, "照雪");
  // A nearby name need not stand in the text; its aliases must.
  EXPECT_EQ(items[1].name, "沈孤鸿");
  // 孤鸿 does not occur in the text by itself; 照雪 does.
  EXPECT_EQ(items[1].aliases, std::vector<std::string>{"照雪"});
  // A generic name passes as the first candidate, never as an alias.
  EXPECT_EQ(items[2].name, "长老");
  // 师父 is refused as generic, and 长老 repeats the item's own name.
  EXPECT_EQ(items[2].aliases, std::vector<std::string>{"林照雪"});
  // In an author category the label and generic words are refused.
  EXPECT_EQ(items[3].name, "筑基");
  EXPECT_TRUE(items[3].aliases.empty());
}

TEST(ExtractReply, KnownCardKeepsItsTypeAndItsFields) {
  BatchContext context;
  context.known_names = {{"青云宗", "faction"}, {"长老", "custom:境界"}};
  const auto items =
      read(item("{\"name\":\"青云宗\",\"type\":\"person\",\"fields\":{\"宗旨\":\"除魔\",\"身份\":"
                "\"x\",\"首领\":\"林照雪（师父）\"}},"
                "{\"name\":\"长老\",\"type\":\"custom:境界\",\"fields\":{\"宗旨\":\"除魔\"}}"),
           context);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, "faction");
  // The text in full-width brackets becomes the label of the link.
  EXPECT_EQ(items[0].links, (std::vector<lore::CandLink>{{"首领", "林照雪", "师父"}}));
  // 身份 is dropped because the fields are judged by the known type, faction, and not by the
  // "person" of the reply.
  EXPECT_EQ(items[0].fields, (std::vector<lore::FieldPair>{{"宗旨", "除魔"}}));
  // A known name in an author category passes though generic; no fields.
  EXPECT_EQ(items[1].name, "长老");
  EXPECT_TRUE(items[1].fields.empty());
}

TEST(ExtractReply, StoryRoleNeedsAKnownValueAndAQuoteNamingTheItem) {
  const std::string quote = "林照雪是青云宗外门弟子";
  struct Case {
    std::string role, evidence;
    bool kept;
  };
  // The second quote names the item through its alias. The fifth names neither name nor alias, and
  // the last is not a continuous piece of the text. An unknown role or an empty quote also loses
  // both the field and the quote.
  const std::vector<Case> cases{
      {"主角", quote, true}, {" 女主 ", "人称照雪", true},      {"双主角", quote, false},
      {"主角", "", false},   {"主角", "青云宗外门弟子", false}, {"主角", "林照雪是外门", false}};
  for (const Case& c : cases) {
    const auto items =
        read(item("{\"name\":\"林照雪\",\"type\":\"person\",\"aliases\":[\"照雪\"],"
                  "\"fields\":{\"角色定位\":\"" +
                  c.role + "\"},\"storyRoleEvidence\":\"" + c.evidence + "\"}"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].story_role_quote.has_value(), c.kept) << c.role << c.evidence;
    EXPECT_EQ(items[0].fields.size(), c.kept ? 1u : 0u) << c.role << c.evidence;
  }
}

TEST(ExtractReply, StoryRoleQuoteOfAtMost240Characters) {
  std::string text = "林照雪";
  // 3 + 237 characters, which is 720 bytes, so the limit must count characters.
  for (int i = 0; i < 237; ++i) text += "雪";  // 240 characters
  for (const std::size_t extra : {0u, 1u}) {
    const std::string quote = extra ? text + "雪" : text;
    // The text holds one more 雪, so the quote of 241 characters stands in it too and fails on
    // length alone.
    const std::string request = "### 章节：一\n" + text + "雪\n";
    const auto items = parse_extract_reply(
        item("{\"name\":\"林照雪\",\"type\":\"person\",\"fields\":{\"角色定位\":\"主角\"},"
             "\"storyRoleEvidence\":\"" +
             quote + "\"}"),
        request, {}, kCategories);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->at(0).story_role_quote.has_value(), extra == 0) << extra;
  }
}

TEST(ExtractReply, LinksTextFieldsParentAndBrief) {
  std::string long_value;
  for (int i = 0; i < 70; ++i) long_value += "冻";
  std::string brief;
  for (int i = 0; i < 50; ++i) brief += "式";
  const auto items = read(item(
      "{\"name\":\"寒霜诀·第一式\",\"type\":\"ability\",\"brief\":\" " + brief +
      "\",\"parent\":\"青云宗\",\"fields\":{\"拥有者\":[\"林照雪、照雪\",{\"name\":"
      "\"寒霜诀·第一式\"},{\"name\":\"青云宗\",\"label\":\"全宗\"},\"林照雪\"],"
      "\"效果\":[\"冻住\",\"\",\"周身三尺\"],\"代价\":\"" +
      long_value +
      "\",\"等级\":{\"a\":1}}},"
      "{\"name\":\"林照雪\",\"parent\":\"林照雪\",\"fields\":{\"势力\":\"青云宗(外门弟子)\"}}"));
  ASSERT_EQ(items.size(), 2u);
  const lore::Found& a = items[0];
  // A string is split at 、 into two links, the item itself is skipped, and the repeated 林照雪 adds
  // nothing.
  EXPECT_EQ(a.links,
            (std::vector<lore::CandLink>{
                {"拥有者", "林照雪", ""}, {"拥有者", "照雪", ""}, {"拥有者", "青云宗", "全宗"}}));
  // The empty list entry leaves no separator behind, and 等级 vanishes because an object has no
  // text. The long value has 70 characters of 3 bytes; 180 bytes keep the first 60.
  EXPECT_EQ(a.fields, (std::vector<lore::FieldPair>{{"效果", "冻住、周身三尺"},
                                                    {"代价", long_value.substr(0, 180)}}));
  EXPECT_EQ(a.parent, "青云宗");
  // 120 bytes are 40 of the 50 characters.
  EXPECT_EQ(a.brief, brief.substr(0, 120));
  // "other" has no catalogue: no fields or links; a parent equal to the name is dropped.
  EXPECT_EQ(items[1], (lore::Found{.name = "林照雪", .kind = "other"}));
}

TEST(ValueText, OfEachKind) {
  EXPECT_EQ(value_text(json::Json::parse("\" 甲 \"")), "甲");
  EXPECT_EQ(value_text(json::Json::parse("-12")), "-12");
  // Null and true give no text, and the inner list yields "3", so two parts are joined.
  EXPECT_EQ(value_text(json::Json::parse("[\"甲\",null,[3,\"\"],true]")), "甲、3");
  EXPECT_EQ(value_text(json::Json::parse("{\"a\":1}")), "");
}

TEST(StripChapterHeaders, DropsHeaderLinesOnly) {
  // A header line must begin with the full marker: a leading space or a missing colon keeps the
  // line.
  EXPECT_EQ(strip_chapter_headers("### 章节：一\n甲\n ### 章节：二\n### 章节\n"),
            "甲\n ### 章节：二\n### 章节\n");
}

}  // namespace
}  // namespace quillstead::ai::results
