// Reading a page's bridge message: nesting is capped while parsing, and the
// shell refuses the cut argument with its invalid-argument text.
#include "platform/bridge_json.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "platform/nested_json.h"
#include "support/running_app.h"

namespace quillstead::platform {
namespace {

constexpr std::size_t kHostile = 100000;

std::string too_deep(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: invalid value: nested deeper than 256 levels, expected at most 256";
}

TEST(BridgeJson, AHostileArgumentIsCutAndTheRestOfTheMessageKept) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    // The command comes after the deep argument, as nothing makes a page
    // send its keys in any order.
    Json msg = parse_bridge_json(R"({"key":"k1","args":{"n":1,"text":)" +
                                 testing::nested_json(kHostile, objects) +
                                 R"(,"z":[2]},"cmd":"save_chapter"})");
    ASSERT_TRUE(msg.is_object());
    EXPECT_EQ(msg["key"], "k1");
    EXPECT_EQ(msg["cmd"], "save_chapter");
    const Json& args = msg["args"];
    EXPECT_TRUE(args["text"].is_discarded());
    EXPECT_EQ(args["n"], 1);
    EXPECT_EQ(args["z"], Json::array({2}));
    EXPECT_EQ(cut_args_refusal("save_chapter", args), too_deep("save_chapter", "text"));
  }
}

TEST(BridgeJson, CutsAtTheTopLevelMemberOutsideTheArguments) {
  struct Case {
    const char* name;
    std::string text;
    bool whole_discarded;
    const char* cut_member;  // member of the message left discarded
  };
  const Case cases[] = {
      {"arguments that are themselves deep",
       R"({"cmd":"x","args":)" + testing::nested_json(kHostile, false) + "}", false, "args"},
      {"another member", R"({"cmd":"x","other":)" + testing::nested_json(kHostile, true) + "}",
       false, "other"},
      {"a message that is not an object", testing::nested_json(kHostile, false), true, nullptr},
      {"a deep value never closed", R"({"cmd":"x","args":{"t":)" + std::string(kHostile, '['), true,
       nullptr},
      {"not JSON", R"({"cmd":"x",)", true, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json msg = parse_bridge_json(c.text);
    EXPECT_EQ(msg.is_discarded(), c.whole_discarded);
    if (!c.cut_member) continue;
    EXPECT_EQ(msg["cmd"], "x");
    EXPECT_TRUE(msg[c.cut_member].is_discarded());
  }
  Json deep_args =
      parse_bridge_json(R"({"args":)" + testing::nested_json(kHostile, false) + "}")["args"];
  EXPECT_EQ(cut_args_refusal("x", deep_args), too_deep("x", "args"));
}

TEST(BridgeJson, TheCapCountsEveryLevelFromTheMessageItself) {
  // The message and "args" are two levels, so an argument may nest 254.
  auto message = [](std::size_t arg_depth) {
    return parse_bridge_json(R"({"args":{"t":)" + testing::nested_json(arg_depth, false) + "}}");
  };
  Json at_cap = message(kMaxBridgeDepth - 2);
  EXPECT_TRUE(at_cap["args"]["t"].is_array());
  EXPECT_EQ(cut_args_refusal("x", at_cap["args"]), std::nullopt);
  EXPECT_TRUE(message(kMaxBridgeDepth - 1)["args"]["t"].is_discarded());
}

TEST(BridgeJson, ReadsOrdinaryMessagesAsTheDomParserDoes) {
  const std::string text =
      R"({"cmd":"a","args":{"s":"\u7801\n","i":-3,"u":18446744073709551615,"f":1.5,)"
      R"("b":true,"n":null,"arr":[1,[2,{"k":"v"}]],"o":{}}})";
  Json msg = parse_bridge_json(text);
  EXPECT_EQ(msg, Json::parse(text));
  EXPECT_TRUE(msg["args"]["u"].is_number_unsigned());
  EXPECT_TRUE(msg["args"]["i"].is_number_integer());
  EXPECT_EQ(cut_args_refusal("a", msg["args"]), std::nullopt);
  EXPECT_TRUE(parse_bridge_json(R"({"a":1} x)").is_discarded());
}

// A key given twice anywhere inside the arguments refuses the argument that
// holds it; the message's own members keep the last of a repeated key.
TEST(BridgeJson, ARepeatedKeyInTheArgumentsRefusesThemAndTheEnvelopeStaysLenient) {
  auto dup = [](std::string_view key, std::string_view field) {
    return "invalid args `" + std::string(key) + "` for command `x`: duplicate field `" +
           std::string(field) + "`";
  };
  struct Case {
    const char* name;
    std::string args;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"at the top of the arguments", R"({"bookPath":"a","n":1,"n":2})", dup("n", "n")},
      {"in an undo record", R"({"n":1,"undo":{"entityId":1,"from":"a","entityId":2},"z":0})",
       dup("undo", "entityId")},
      {"deeper in the record", R"({"undo":{"chapters":[[1],{"c":{"k":1,"k":1}}]}})",
       dup("undo", "k")},
      {"in an array element", R"({"picks":[{"chapterId":1,"start":0},{"start":0,"start":1}]})",
       dup("picks", "start")},
      {"arguments that are an array", R"([{"a":1,"a":2}])", dup("args", "a")},
      {"the same key in two objects", R"({"a":{"k":1},"b":{"k":2},"c":[{"k":1},{"k":2}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json msg = parse_bridge_json(R"({"cmd":"x","args":)" + c.args + "}");
    ASSERT_TRUE(msg.is_object());
    EXPECT_EQ(cut_args_refusal("x", msg["args"]), c.refusal);
  }

  // Outside the arguments the last value stands, as the DOM parser keeps it.
  Json msg = parse_bridge_json(
      R"({"cmd":"a","key":{"k":1,"k":2},"args":{"n":1,"n":2},"cmd":"b","args":{"n":3}})");
  EXPECT_EQ(msg["cmd"], "b");
  EXPECT_EQ(msg["key"], Json({{"k", 2}}));
  // The repeated "args" replaces the first, and with it what was wrong there.
  EXPECT_EQ(msg["args"], Json({{"n", 3}}));
  EXPECT_EQ(cut_args_refusal("b", msg["args"]), std::nullopt);
}

// An argument its command reads itself is handed on with its repeated key;
// one nested too deep, and every other argument, stays the shell's refusal.
TEST(BridgeJson, AnArgumentWithItsOwnReaderIsHandedOnWithARepeatedKey) {
  const OwnReaderArgs own = [](std::string_view command, std::string_view key) {
    return command == "x" && key == "request";
  };
  Json twice = parse_bridge_json(R"({"args":{"request":{"a":1,"a":2}}})")["args"];
  EXPECT_EQ(cut_args_refusal("x", twice, own), std::nullopt);
  EXPECT_TRUE(json::refused_problem(twice["request"]));
  EXPECT_EQ(cut_args_refusal("y", twice, own),
            "invalid args `request` for command `y`: duplicate field `a`");
  Json other = parse_bridge_json(R"({"args":{"request":{},"n":{"a":1,"a":2}}})")["args"];
  EXPECT_EQ(cut_args_refusal("x", other, own),
            "invalid args `n` for command `x`: duplicate field `a`");
  Json deep = parse_bridge_json(R"({"args":{"request":)" + testing::nested_json(kHostile, true) +
                                "}}")["args"];
  EXPECT_EQ(cut_args_refusal("x", deep, own), too_deep("x", "request"));
}

// The desktop bridge hands what this parser gives it to the shell core, as
// here; the refusal comes before any command code runs.
TEST(BridgeJson, TheShellRefusesACutArgumentAndKeepsAnswering) {
  testing::RunningApp app;
  Json msg = parse_bridge_json(R"({"cmd":"plugin:event|listen","args":{"event":)" +
                               testing::nested_json(kHostile, true) + "}}");
  auto refused = app.call("main", msg["cmd"].get<std::string>(), msg["args"]);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, too_deep("plugin:event|listen", "event"));
  EXPECT_EQ(app.call("main", "plugin:app|name").value, "砚川");
}

}  // namespace
}  // namespace quillstead::platform
