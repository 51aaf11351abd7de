/*
 * Pins the way from an episode's old stored scenes to script text with one record per line.
 * parse_legacy_scenes reads the stored JSON and legacy_scenes_to_script flattens the scenes into
 * lines, while deserialize_legacy_scene is tried on values already parsed.
 * convert_legacy_script_lines then rewrites voice marks in speech lines and notes how far offsets
 * move.
 */
#include "script/legacy.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace {

TEST(ParseLegacyScenes, RefusesUnreadableContent) {
  // Among the cases are a repeated member, a missing heading, an unknown block type, a null block
  // list and a slug without its place. The ids of 9223372036854775808 are one past the signed
  // 64-bit range. Each gives the same message, so callers can't tell the causes apart.
  for (
      const char* bad :
      {"not json", "{}", R"({"scenes":[],"scenes":[]})", R"({"scenes":[{"id":"a"}]})",
       R"({"scenes":[{"id":"a","heading":"","blocks":[{"type":"speech","text":""}]}]})",
       R"({"scenes":[{"id":"a","heading":"","cast":[-1],"blocks":[]}]})",
       R"({"scenes":[{"id":"a","heading":"","cast":[9223372036854775808],"blocks":[]}]})",
       R"({"scenes":[{"id":"a","heading":"","blocks":[{"type":"action","text":"","entityId":9223372036854775808}]}]})",
       R"({"scenes":[{"id":"a","heading":"","blocks":null}]})",
       R"({"scenes":[{"id":"a","heading":"","slug":{"time":"日"},"blocks":[]}]})"}) {
    const auto r = parse_legacy_scenes(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), AppError::script("无法读取这一集的剧本数据").text());
  }
}

TEST(LegacyScenesToScript, EmptyEpisodeGivesOneLine) {
  const auto scenes = parse_legacy_scenes(R"({"scenes":[]})");
  ASSERT_TRUE(scenes);
  const auto out = legacy_scenes_to_script(*scenes);
  EXPECT_EQ(out.text, "");
  // Empty text still counts as one line, so it needs one record to keep text and records in step.
  EXPECT_EQ(write_script_lines(out.lines), R"(["a"])");
}

TEST(LegacyScenesToScript, HeadingsBlocksAndRecords) {
  // The id unheaded-1 comes with an empty heading and gives no heading line, but unheaded-2 has a
  // heading and gets one: the id alone doesn't suppress it. Line breaks inside a block become one
  // blank, \r\n included, since a break would add a line without a record.
  const auto scenes = parse_legacy_scenes(R"({"other":1,"scenes":[
    {"id":"unheaded-1","heading":"","blocks":[{"type":"action","text":"风\r\n起"}]},
    {"id":"s2","heading":"山门","slug":{"time":"日","place":"外"},"manualEdited":true,"source":{"start":1,"end":5},
     "sourceProseHash":"ab","cast":[3,"路人"],
     "blocks":[{"type":{"character":null},"text":"林照","entityId":4},{"type":"dialogue","text":"走\n吧"},
               {"type":"transition","text":"切","source":{"start":2,"end":3}}]},
    {"id":"unheaded-2","heading":"有标题","blocks":[]}]})");
  ASSERT_TRUE(scenes) << scenes.error().debug();
  const auto out = legacy_scenes_to_script(*scenes);
  EXPECT_EQ(out.text, "风 起\n山门\n林照\n走 吧\n切\n有标题");
  // Six lines, six records. A record with nothing beyond its kind shrinks to a bare letter, such
  // as "a" or "d".
  EXPECT_EQ(
      write_script_lines(out.lines),
      R"(["a",{"k":"h","sid":"s2","src":[1,5],"ph":"ab","m":1,"hf":1,"tm":"日","ie":"外"},{"k":"c","e":4},"d",)"
      R"({"k":"t","src":[2,3]},{"k":"h","sid":"unheaded-2"}])");
}

TEST(DeserializeLegacyScene, OptionalFieldsAndTheirForms) {
  // Falls back to an empty scene when the read fails, so the checks that follow fail normally
  // instead of reaching into a missing value.
  const auto read = [](const char* text) {
    auto scenes = deserialize_legacy_scene(nlohmann::json::parse(text));
    EXPECT_TRUE(scenes && scenes->size() == 1) << text << (scenes ? "" : scenes.error());
    return scenes && scenes->size() == 1 ? (*scenes)[0] : LegacyScene{};
  };
  const auto bare = read(R"([{"id":"s","heading":"山门","blocks":[]}])");
  EXPECT_EQ(bare.id, "s");
  EXPECT_EQ(bare.heading, "山门");
  EXPECT_FALSE(bare.slug);
  EXPECT_TRUE(bare.cast.empty());
  EXPECT_FALSE(bare.source);
  EXPECT_FALSE(bare.source_prose_hash);
  EXPECT_FALSE(bare.manual_edited);
  EXPECT_FALSE(read(R"([{"id":"s","heading":"","slug":null,"blocks":[]}])").slug);
  EXPECT_EQ(read(R"([{"id":"s","heading":"","cast":[3,"路人"],"blocks":[]}])").cast,
            (std::vector<CastRef>{std::int64_t{3}, std::string("路人")}));
  const auto typed = read(
      R"([{"id":"s","heading":"","blocks":[{"type":{"dialogue":null},"text":"走","entityId":4,"source":{"start":1,"end":5}}]}])");
  ASSERT_EQ(typed.blocks.size(), 1u);
  EXPECT_EQ(typed.blocks[0].kind, LineKind::Dialogue);
  EXPECT_EQ(typed.blocks[0].entity_id, 4);
  EXPECT_EQ(typed.blocks[0].source, (Span{1, 5}));
  // The array form gives the members by position; the two empty arrays stand for the cast and the
  // blocks.
  const auto positional = read(R"([["s","夜路",["夜","外"],[],[],[0,9],"ab",true]])");
  EXPECT_EQ(positional.slug, (std::pair<std::string, std::string>{"夜", "外"}));
  EXPECT_EQ(positional.source, (Span{0, 9}));
  EXPECT_EQ(positional.source_prose_hash, "ab");
  EXPECT_TRUE(positional.manual_edited);
}

TEST(ConvertLegacyScriptLines, StopsWhereTheRecordsEndAndCountsUtf16Units) {
  const auto s = ScriptLine::bare(LineKind::Speech);
  const auto a = ScriptLine::bare(LineKind::Action);
  // The last line has no record and ends the walk.
  const auto out =
      convert_legacy_script_lines("林照：走\n张三 os：走吧\n\n𠀀 os：走\n余下", {s, s, a, s});
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{"林照：走", "张三（VO）：走吧", "", "𠀀（VO）：走"}));
  // Each change holds the line's old and new start, the length of the kept prefix, and the old and
  // new end of the rewritten stretch within the line. For 张三 os that is 2, 5 and 6, as " os" takes
  // 3 units and （VO） takes 4. The next line therefore starts at 14 before and 15 after. 𠀀 counts
  // as two units, so its line has the same 2, 5, 6.
  EXPECT_EQ(out.changes,
            (std::vector<LineChange>{
                {0, 0, 4, 0, 0}, {5, 5, 2, 5, 6}, {14, 15, 0, 0, 0}, {15, 16, 2, 5, 6}}));
}

TEST(CastRefsEqual, IdsAndNamesNeverMeet) {
  using Cast = std::vector<CastRef>;
  // An id never equals a name that spells the same digits, and names compare exactly, trailing
  // blank included.
  const struct {
    Cast a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{std::int64_t{5}}, {std::string("5")}, false},
      {{std::int64_t{5}, std::string("路人")}, {std::int64_t{5}, std::string("路人")}, true},
      {{std::string("路人")}, {std::string("路人 ")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cast_refs_equal(c.a, c.b), c.equal);
}

}  // namespace
}  // namespace quillstead::script
