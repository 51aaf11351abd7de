/*
 * Compares rendered screenplays with exact expected text in Fountain, plain text and Markdown, so
 * a change to a single space or blank line fails a test. Small helpers build scenes and blocks in
 * memory, and the renderers receive them together with a table that turns numeric cast ids into
 * names. The same scenes go through all three formats, first as one episode and later as a full
 * draft with biographies. Smaller tables cover marker lines and episode headings, whose results
 * also show up in the draft.
 */
#include "screenplay/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::screenplay {
namespace render_test {
namespace {

using script::Block;
using script::BlockType;
using script::HeadingSlug;
using script::Scene;

Scene scene(std::string id, std::string heading, std::optional<HeadingSlug> slug,
            std::vector<CastRef> cast, std::vector<Block> blocks) {
  Scene s;
  s.id = std::move(id);
  s.heading = std::move(heading);
  s.slug = std::move(slug);
  s.cast = std::move(cast);
  s.blocks = std::move(blocks);
  return s;
}

Block block(BlockType type, std::string text) { return Block{type, std::move(text), {}, {}}; }

// A cast entry is either an id looked up here or a name used as it stands: id 1 prints 张三, while
// the string 王五 needs no entry.
const NamesById kNames = {{1, "张三"}, {2, "李四"}};

// Lines before the first heading, a headed scene without a slug whose heading
// breaks a line, and the second scene of the examples: 客厅, night, inside.
std::vector<Scene> episode_scenes() {
  // The last block holds nothing but whitespace and must leave no trace in the output. The leading
  // space in " 快切" is deliberate too, since the expected texts keep it.
  return {
      scene("unheaded", "", {}, {}, {block(BlockType::Plain, "片头字")}),
      scene("scene-1", " 院子\r\n后门 ", {}, {},
            {block(BlockType::Speech, "李四：（低声）你来了"),
             block(BlockType::Flash, "[闪回]：旧日"), block(BlockType::Transition, " 快切")}),
      scene(
          "scene-2", "客厅", HeadingSlug{"夜", "内"}, {std::int64_t{1}, std::string("王五")},
          {block(BlockType::Action, "张三推门进来。"), block(BlockType::Speech, "张三（OS）：走吧"),
           block(BlockType::Flash, "【字幕】三年后"), block(BlockType::Transition, "快切"),
           block(BlockType::Action, " \r\n ")}),
  };
}

TEST(RenderEpisodeScreenplay, GoldenBytesOfEachFormat) {
  // The opening scene has neither heading nor slug and takes no number, so scene-1 prints as 3-1.
  // Its line break becomes one space in all formats, but Fountain keeps the outer spaces of the
  // heading while the other two trim them. A scene without a slug gets a forced Fountain heading
  // starting with a dot. An empty cast still prints its label in Txt and Markdown, whereas
  // Fountain writes no cast note.
  const struct {
    ScreenplayFormat format;
    const char* want;
  } cases[] = {
      {ScreenplayFormat::Fountain,
       "Title: 第三集 · 重逢\n\n"
       "片头字\n\n"
       ". 院子 后门  #3-1#\n\n"
       "@李四\n(低声)\n你来了\n\n"
       "![闪回]：旧日\n\n"
       "> 快切\n\n"
       "INT. 客厅 - 夜 #3-2#\n\n"
       "[[人物：① 张三、② 王五]]\n\n"
       "!张三推门进来。\n\n"
       "@张三 (O.S.)\n走吧\n\n"
       "[[字幕：三年后]]\n\n"
       ">快切\n\n"},
      {ScreenplayFormat::Txt,
       "第三集 · 重逢\n\n"
       "片头字\n\n"
       "3-1\n地点：院子 后门\n人物：\n\n"
       "李四：（低声）你来了\n\n"
       "[闪回]：旧日\n\n"
       " 快切\n\n"
       "3-2\n地点：客厅 夜 内\n人物：① 张三、② 王五\n\n"
       "▲张三推门进来。\n\n"
       "张三（OS）：走吧\n\n"
       "[字幕]：三年后\n\n"
       "【快切】\n\n"},
      {ScreenplayFormat::Markdown,
       "# 第三集 · 重逢\n\n"
       "片头字\n\n"
       "## 3-1\n地点：院子 后门\n人物：\n\n"
       "**李四**：（低声）你来了\n\n"
       "[闪回]：旧日\n\n"
       " 快切\n\n"
       "## 3-2\n地点：客厅 夜 内\n人物：① 张三、② 王五\n\n"
       "▲张三推门进来。\n\n"
       "**张三**（OS）：走吧\n\n"
       "[字幕]：三年后\n\n"
       "【快切】\n\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_episode_screenplay(c.format, "第三集 · 重逢", episode_scenes(), 3, kNames),
              c.want)
        << static_cast<int>(c.format);
}

TEST(RenderScreenplay, HeadingsPlacesAndCastNumbers) {
  std::vector<CastRef> many;
  // Twenty-one people go one past the circled numerals, which end at ⑳, so the last one has to
  // fall back to "21. ".
  for (int i = 1; i <= 21; ++i) many.push_back("人" + std::to_string(i));
  // This "unheaded" scene has a heading and a slug, so it is numbered 7-1 despite its id. The
  // blank heading of the next one is replaced by 场景.
  const std::vector<Scene> scenes = {
      scene("unheaded", "门外", HeadingSlug{"日", "内/外"}, {}, {}),
      scene("scene-1", "  ", HeadingSlug{"晨", ""}, many, {}),
  };
  std::string fountain;
  render_screenplay(fountain, ScreenplayFormat::Fountain, scenes, 7, kNames, false, false);
  // The comparison stops at the first "[[", where the long cast note of the second scene starts.
  // The first scene has no cast and so no note. Both 内/外 and an empty inside/outside value give
  // INT./EXT.
  EXPECT_EQ(fountain.substr(0, fountain.find("[[")),
            "INT./EXT. 门外 - 日 #7-1#\n\nINT./EXT. 场景 - 晨 #7-2#\n\n");

  std::string md;
  render_screenplay(md, ScreenplayFormat::Markdown, scenes, 7, kNames, true, true);
  // The empty last part of the slug still gets its separator, hence the space before the line
  // break after 晨.
  EXPECT_TRUE(md.starts_with("### 7-1\n地点：门外 日 内/外\n人物：\n\n### 7-2\n地点：场景 晨 \n"))
      << md;
  EXPECT_NE(md.find("、⑳ 人20、21. 人21\n\n"), std::string::npos) << md;

  std::string plain;
  render_screenplay(plain, ScreenplayFormat::Txt, scenes, 7, kNames, false, false);
  // With both flags false the names are joined without numbers; with both true, as above, they are
  // numbered.
  EXPECT_NE(plain.find("人物：人1、人2、"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\r'), std::string::npos);
}

TEST(MarkerDisplayText, Cases) {
  // A bracketed marker standing alone changes to 【】, but one followed by ： and text stays as
  // written. 【画面】 is also renamed to 【视频画面】.
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"【画面】远山", "【视频画面】远山"}, {"[闪出]", "【闪出】"},
      {"【闪出】人影", "【闪出】人影"},     {"[闪出]：人影", "[闪出]：人影"},
      {"[字幕]：三年后", "[字幕]：三年后"}, {"远山", "远山"},
  };
  for (const auto& c : cases) EXPECT_EQ(marker_display_text(c.line), c.want) << c.line;
}

TEST(DraftEpisodeHeading, PartTable) {
  // A title that already names this episode, in digits or Chinese numerals, is kept. Otherwise its
  // prefix is dropped and rebuilt from the number: for episode 2, "第05集：重逢" becomes "第2集 · 重逢",
  // and "第3集", with nothing after the prefix, becomes just "第2集".
  const struct {
    std::uint64_t episode;
    const char* title;
    const char* want;
  } cases[] = {
      {2, "第2集 · 重逢", "第2集 · 重逢"},
      {2, "第二集", "第二集"},
      {2, "重逢", "第2集 · 重逢"},
      {2, "第05集：重逢", "第2集 · 重逢"},
      {2, "第3集", "第2集"},
      {2, "第二集 · 重逢", "第二集 · 重逢"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(draft_episode_heading(c.episode, c.title), c.want) << c.title;
}

PlanToRender plan_with_two_people() {
  PlanToRender plan;
  // The logline contains the sequence that closes a Fountain comment, to check that the renderer
  // splits it there.
  plan.logline = "一夜*/之间";
  plan.layout.hidden = {"appearance"};
  plan.layout.custom = {{"custom:m", lore::BiographySection::Action, "动机"}};
  PlanPersonToRender zhang{"张三", {}};
  // A reference into zhang, so all texts must be written before plan.people takes its copy at the
  // end.
  auto& t = zhang.biography.texts;
  t[0] = "  张三丰 ";  // fullName
  t[1] = "书生";       // identity
  t[2] = " 多疑 ";     // personality
  t[3] = "高";         // appearance, hidden
  t[12] = "报仇";      // goal
  t[13] = "不该出现";  // motivation, replaced by the custom 动机 item
  zhang.biography.extra["custom:m"] = "为父";
  plan.people = {zhang, {"李四", {}}};
  return plan;
}

TEST(RenderDraftScreenplay, GoldenBytesWithBiographiesAndEpisodeHeadings) {
  // Headings follow the position in this list, so "第05集：重逢" comes out as episode 1. Scene numbers
  // restart with each episode, giving 1-1 and 2-1.
  const std::vector<EpisodeToRender> episodes = {
      {"第05集：重逢",
       {scene("scene-1", "客厅", HeadingSlug{"日", "外"}, {std::int64_t{2}},
              {block(BlockType::Action, "李四等着。")})}},
      {"第二集", {scene("scene-1", "院子", {}, {}, {block(BlockType::Plain, "风起。")})}},
  };
  // The full name 张三丰 replaces 张三 as the person's title, texts are trimmed, and 李四 without a
  // biography keeps a line with the name alone.
  const std::string bios =
      "简介：一夜*/之间\n\n人物小传：\n"
      "张三丰\n外在：身份 书生；性格 多疑\n行动：目标 报仇；动机 为父\n\n"
      "李四\n\n";
  const std::string fountain_bios =
      "/* 简介：一夜* /之间\n\n人物小传：\n"
      "张三丰\n外在：身份 书生；性格 多疑\n行动：目标 报仇；动机 为父\n\n"
      "李四\n\n */\n\n";
  const auto plan = plan_with_two_people();
  const struct {
    ScreenplayFormat format;
    std::string want;
  } cases[] = {
      {ScreenplayFormat::Fountain, "Title: 长夜\n\n" + fountain_bios +
                                       "# 第1集 · 重逢\n\n"
                                       "EXT. 客厅 - 日 #1-1#\n\n[[人物：① 李四]]\n\n!李四等着。\n\n"
                                       "# 第二集\n\n"
                                       ".院子 #2-1#\n\n风起。\n\n"},
      {ScreenplayFormat::Txt, "长夜\n\n" + bios +
                                  "第1集 · 重逢\n\n"
                                  "1-1\n地点：客厅 日 外\n人物：① 李四\n\n▲李四等着。\n\n"
                                  "第二集\n\n"
                                  "2-1\n地点：院子\n人物：\n\n风起。\n\n"},
      {ScreenplayFormat::Markdown, "# 长夜\n\n" + bios +
                                       "## 第1集 · 重逢\n\n"
                                       "### 1-1\n地点：客厅 日 外\n人物：① 李四\n\n▲李四等着。\n\n"
                                       "## 第二集\n\n"
                                       "### 2-1\n地点：院子\n人物：\n\n风起。\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_draft_screenplay(c.format, "长夜", episodes, kNames, &plan), c.want)
        << static_cast<int>(c.format);
    // Without a plan the draft has no biography block.
    std::string without = c.want;
    const std::string& block = c.format == ScreenplayFormat::Fountain ? fountain_bios : bios;
    // The block must occur in the expected text: if find returned npos, erase would throw
    // std::out_of_range.
    without.erase(without.find(block), block.size());
    EXPECT_EQ(render_draft_screenplay(c.format, "长夜", episodes, kNames, nullptr), without);
  }
}

}  // namespace
}  // namespace render_test
}  // namespace quillstead::screenplay
