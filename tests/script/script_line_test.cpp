#include "script/script_line.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"

namespace quillstead::script {
namespace {

TEST(ScriptLines, ReadAndWriteKeepTheFixedKeyOrder) {
  const auto lines = parse_script_lines(
      R"(["a",{"cs":[3,"路人"],"k":"h","sid":"s1","hf":1,"tm":"日","ie":"内","src":[1,9]},{"k":"a","e":null,"zz":5}])");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(
      write_script_lines(*lines),
      R"(["a",{"k":"h","sid":"s1","src":[1,9],"hf":1,"tm":"日","ie":"内","cs":[3,"路人"]},{"k":"a"}])");
}

TEST(ScriptLines, RefuseMalformedEntries) {
  for (const char* bad :
       {R"([{"k":"a","src":[1]}])", R"([{"k":"a","src":[-1,2]}])", R"([{"k":"a","m":256}])",
        R"([{"k":"x"}])", R"(["z"])", R"([{"k":"a","k":"h"}])", R"([{"k":"h","cs":[true]}])",
        R"({"k":"a"})", "[\"a\"] x"}) {
    EXPECT_FALSE(parse_script_lines(bad)) << bad;
  }
}

// The column as written is read on a short way; a space after "[" takes the
// whole-document reading, and both must answer alike, refusals included.
TEST(ScriptLines, TheWrittenFormReadsAsTheWholeDocumentDoes) {
  for (std::string text :
       {R"([])", R"(["a"])", R"(["a","s","h","t"])",
        R"(["a",{"k":"h","sid":"s}\"],{","cs":[1,"甲"]},"s",{"k":"a","zz":{"x":[1,{"y":2}]}}])",
        R"(["a",])", R"(["a""s"])", R"(["a"]])", R"(["ab"])", R"(["\u0061"])",
        R"(["a",{"k":"a","k":"h"}])", R"(["a",{"k":"a"])", R"([{"k":"a"]])", R"(["a",{"k":"x"}])",
        R"(["a",{"k":"h","cs":[true]}])", R"(["a",{"k":"h","e":1.5}])", R"(["a",{)"}) {
    const auto fast = parse_script_lines(text);
    const auto whole = parse_script_lines("[ " + text.substr(1));
    ASSERT_EQ(fast.has_value(), whole.has_value()) << text;
    if (fast) {
      EXPECT_EQ(*fast, *whole) << text;
    } else if (auto read = json::parse_strict(text); !read) {
      EXPECT_EQ(fast.error(), read.error()) << "the whole text's own refusal: " << text;
    } else {
      EXPECT_EQ(fast.error(), whole.error()) << text;
    }
  }
  for (std::size_t levels : {509u, 510u, 511u}) {
    const auto deep = std::string(R"(["a",{"k":"a","z":)") + std::string(levels, '[') +
                      std::string(levels, ']') + "}]";
    const auto fast = parse_script_lines(deep);
    EXPECT_EQ(fast.has_value(), parse_script_lines("[ " + deep.substr(1)).has_value()) << levels;
    EXPECT_EQ(fast.has_value(), levels < 511) << "at most 512 levels in all";
  }
}

TEST(SyncScriptLines, PadsCutsAndGivesHeadingsUniqueIds) {
  EXPECT_EQ(write_script_lines(sync_script_lines("", {})), R"(["a"])");
  EXPECT_EQ(sync_script_lines("x\n", {ScriptLine::bare(LineKind::Speech)}).size(), 2u);
  EXPECT_EQ(sync_script_lines("1\n2\n3", std::vector(5, ScriptLine::bare(LineKind::Plain))).size(),
            3u);

  ScriptLine first = ScriptLine::object(LineKind::Heading);
  first.sid = "line-2";
  std::vector<ScriptLine> lines = {first, ScriptLine::bare(LineKind::Heading),
                                   ScriptLine::bare(LineKind::Heading)};
  lines = sync_script_lines("a\nb\nc", lines);
  EXPECT_EQ(lines[0].sid, "line-2");
  EXPECT_EQ(lines[1].sid, "line-2-");
  EXPECT_EQ(lines[2].sid, "line-3");

  ScriptLine dup = ScriptLine::object(LineKind::Heading);
  dup.sid = "s";
  auto twice = sync_script_lines("a\nb", {dup, dup});
  EXPECT_EQ(twice[0].sid, "s");
  EXPECT_EQ(twice[1].sid, "line-2");
}

TEST(ScriptLinesEqual, AbsentAndEmptyDiffer) {
  ScriptLine with_empty = ScriptLine::object(LineKind::Heading);
  with_empty.cs.emplace();
  ScriptLine without = ScriptLine::object(LineKind::Heading);
  EXPECT_FALSE(script_lines_equal({with_empty}, {without}));
  EXPECT_FALSE(script_lines_equal({without}, {without, without}));
  EXPECT_FALSE(script_lines_equal({ScriptLine::bare(LineKind::Action)},
                                  {ScriptLine::object(LineKind::Action)}));
  EXPECT_TRUE(script_lines_equal({with_empty}, {with_empty}));
}

}  // namespace
}  // namespace quillstead::script
