// The stored storyboard on the whole application: a screenplay book with
// one episode, rows stored by the real store, read back, exported as
// Markdown to real files, quoted and cancelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/sqlite.h"
#include "json/path_refusal.h"
#include "json/value.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/store.h"
#include "screenplay/storyboard/view.h"
#include "support/fixture_book.h"
#include "support/running_app.h"
#include "support/storyboard_book.h"

namespace quillstead::commands {
namespace storyboard_view_commands_test {
namespace {

namespace fs = std::filesystem;
namespace sb = screenplay::storyboard;
using json::Json;

// The values are picked for their effect on the output: a shot picture with a pipe and a line
// break, an empty sound, a hook, a caption cue and a warning. The expected prompt and Markdown
// below depend on them, so they must change together.
sb::Clip sample_clip() {
  sb::Clip c;
  c.shot = "全景→中景";
  c.seconds = 6;
  c.start = "门开";
  c.picture = "烛火";
  c.action = "林照进门";
  c.camera = "缓推";
  c.end = "停在桌前";
  c.link = "本场结束";
  c.sound = "";
  // The prompt keeps `A|B` and the line break as they are. The Markdown table has to escape the
  // pipe and turn the break into a space, or the row would fall apart.
  c.shots = {{3, "全景", "缓推", "A|B\nC"}, {3, "中景", "固定", "桌"}};
  c.people = {"林照"};
  c.lines = {{"林照", "走吧！", "低声", std::nullopt}};
  c.caption_cues = {{3, "门外雪"}};
  c.hook = sb::ClipHook::Hold;
  c.warnings = {"注意"};
  return c;
}

// Works on stored rows without running the model. store() fills the tables through the same
// functions a run uses, and the tests then call the commands and compare complete answers.
class StoryboardCommands : public testing::StoryboardApp {
 protected:
  // The initializer may use `app` because base class members are built before those of the derived
  // class. The directory itself is created in SetUp.
  fs::path out = app.root() / "out";

  void SetUp() override {
    StoryboardApp::SetUp();
    fs::create_directories(out);
  }
  Json args(Json more = Json::object()) {
    Json a = base();
    a["episodeId"] = episode.chapter;
    // Merged last, so a test can override a default such as `episodeId` or `activeDraftId` as well
    // as add keys.
    a.update(more);
    return a;
  }
  // Stores through the real store, as a run does.
  void store(bool scene, bool assets) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    // The material has to be loaded first, because both save functions take their scene or source
    // from it. Rows saved this way count as up to date until the book changes.
    auto m = sb::load_episode_material(*c, episode.draft, episode.chapter);
    ASSERT_TRUE(m) << m.error().text();
    if (scene) {
      // The numbers 1 and 0 come back in the export as one line of dialogue and no actions left
      // out of the storyboard.
      sb::SceneResult r{"夜/内 客栈", m->scenes[0].people, "木楼两层", {sample_clip()}, 1, 0, {}};
      ASSERT_TRUE(sb::save_scene_result(*c, episode.chapter, m->scenes[0], r));
    }
    if (assets) {
      // The location's description ends in two full stops on purpose. The clip prompt repeats them
      // as stored, while the location's own prompt must end up with one.
      sb::Assets a{
          "冷", "", {{"林照", "", "青衫", "", "", "紧张", ""}}, {{"客栈", {"s1"}, "木楼。。"}}, {}};
      ASSERT_TRUE(sb::save_storyboard_assets(*c, *m, a));
    }
  }
};

// The time ranges are running sums of the shot lengths: 3 and 3 seconds give 0–3 and 3–6. The
// empty sound still gets its label, and the clothing comes from the stored assets, not from the
// clip.
constexpr std::string_view kPrompt =
    "【片段 1-1-①】全景→中景 · 6 秒 · 竖屏 "
    "9:16\n起始画面：门开\n人物动作：林照进门\n画面内容：烛火\n"
    "结束画面：停在桌前\n镜头衔接：本场结束\n环境与动作音：\n情境入画：门外雪\n"
    "结尾钩子：留白，承接上述结束画面。\n原文台词｜林照（低声）：「走吧！」\n【剪辑分镜表】\n"
    "子镜头 1｜0–3 秒（3 秒）｜全景｜A|B\nC｜运镜：缓推\n子镜头 2｜3–6 秒（3 "
    "秒）｜中景｜桌｜运镜：固定\n"
    "镜头运动：缓推\n人物锚点｜林照：服装：青衫。保持同一造型版本的脸部、发型、服装和佩饰一致。"
    "剧本明确换装时以本段造型为准。\n场景锚点｜客栈：木楼。。\n画面要求：竖屏 "
    "9:16，电影级写实质感，8K "
    "清晰度，自然光照，色彩与曝光连续。主体边缘清晰，无模糊、抖动、拖影或重影。用稳定机位和缓慢运镜"
    "，"
    "人物脚踏实地，道具稳定。\n禁止项：禁止变脸或换脸、服装发型漂移、肢体与手指畸形、背景闪烁或布局"
    "漂移、"
    "动作断裂、跳帧、穿模、悬浮和比例失调。禁止可辨文字、字幕、花字、标题、贴纸、水印和界面元素。"
    "禁止快速动作、剧烈运镜、背景音乐、配乐、旋律或歌声。画面只出现林照。";

TEST_F(StoryboardCommands, ReadShowsTheStoredSceneWithItsPromptAndTheAssets) {
  // An episode with nothing stored is a normal answer with no scenes and null assets, not an
  // error.
  auto empty = app.call("main", "storyboard_read", args());
  ASSERT_TRUE(empty.ok) << empty.value.dump();
  EXPECT_EQ(empty.value, Json::parse(R"({"title":"第1集 · 雨夜","scenes":[],"assets":null})"));
  store(true, true);
  auto a = app.call("main", "storyboard_read", args());
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto& scene = a.value["scenes"].at(0);
  EXPECT_EQ(scene["sceneId"], "s1");
  EXPECT_EQ(scene["stale"], false);
  EXPECT_EQ(scene["missingAppearances"], Json::array());
  const auto& clip = scene["clips"].at(0);
  EXPECT_EQ(clip["id"], "1-1-①");
  EXPECT_EQ(clip["lines"][0], Json::parse(R"({"speaker":"林照","text":"走吧！","cue":"低声"})"));
  EXPECT_EQ(clip["hook"], "hold");
  EXPECT_EQ(clip["prompt"], kPrompt);
  EXPECT_EQ(a.value["assets"]["stale"], false);
  EXPECT_EQ(a.value["assets"]["locations"][0]["prompt"],
            "竖屏定场图，锁定空间布局与光色。木楼。电影级写实质感，画面无可辨文字。");

  // A script edit marks the scene, a card edit the assets.
  exec("UPDATE chapters SET content=replace(content,'推门进来','推门')");
  // Adds a second name to the JSON list ending in 林照, so the stored script lines change along with
  // the text.
  exec("UPDATE chapters SET script_lines=replace(script_lines,'\"林照\"]','\"林照\",\"李四\"]')");
  exec("UPDATE entity_fields SET value='消瘦' WHERE key='外貌'");
  auto later = app.call("main", "storyboard_read", args());
  ASSERT_TRUE(later.ok) << later.value.dump();
  EXPECT_EQ(later.value["scenes"][0]["stale"], true);
  EXPECT_EQ(later.value["assets"]["stale"], true);
}

TEST_F(StoryboardCommands, ReadFollowsTheEpisodesScenesNotTheStoredRows) {
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto m = sb::load_episode_material(*c, episode.draft, episode.chapter);
    ASSERT_TRUE(m) << m.error().text();
    ASSERT_EQ(m->scenes.size(), 2u);
    // Stored last scene first, beside a row of a scene the episode lost.
    for (auto i : {1, 0}) {
      sb::SceneResult r{m->scenes[i].heading, m->scenes[i].people, "", {sample_clip()}, 0, 0, {}};
      ASSERT_TRUE(sb::save_scene_result(*c, episode.chapter, m->scenes[i], r));
    }
    // A copy of a real scene under an id the episode does not have. Its row is stored without
    // error but must not show up in the read.
    auto gone = m->scenes[0];
    gone.id = "gone";
    ASSERT_TRUE(sb::save_scene_result(*c, episode.chapter, gone, {"旧", {}, "", {}, 0, 0, {}}));
  }
  // The new chapter has the highest id, so the next statement copies the s1 row to it. A read that
  // matched rows by scene id alone could then pick up another episode's row.
  exec("INSERT INTO chapters(title, sort, content, draft_id) VALUES('第二集', 99, '', " +
       std::to_string(episode.draft) + ")");
  exec(
      "INSERT INTO script_storyboards SELECT (SELECT max(id) FROM chapters), scene_id, "
      "scene_hash, clips_json, created_at FROM script_storyboards WHERE scene_id='s1'");
  auto a = app.call("main", "storyboard_read", args());
  ASSERT_TRUE(a.ok) << a.value.dump();
  std::vector<std::string> ids;
  for (const auto& s : a.value["scenes"]) ids.push_back(s["sceneId"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(a.value["scenes"][1]["number"], "1-2");
  // A clip's id is its scene's number followed by its own circled number, so the first clip of
  // scene 1-2 is 1-2-①.
  EXPECT_EQ(a.value["scenes"][1]["clips"][0]["id"], "1-2-①");
  EXPECT_EQ(a.value["scenes"][0]["stale"], false);
}

TEST_F(StoryboardCommands, AnUnreadableSceneRowIsSkippedWithAWarningInItsPlace) {
  store(true, false);
  // The text is valid JSON but has none of the expected content. The scene keeps its place in the
  // list with no clips and a warning, and the export still succeeds.
  exec("UPDATE script_storyboards SET clips_json='{}'");
  auto a = app.call("main", "storyboard_read", args());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["scenes"][0]["clips"], Json::array());
  EXPECT_EQ(a.value["scenes"][0]["warnings"], Json::array({std::string(sb::kUnreadableScene)}));
  auto md = app.call("main", "storyboard_export", args({{"path", (out / "a.md").string()}}));
  EXPECT_TRUE(md.ok) << md.value.dump();
  // Damaged assets are treated more strictly than a damaged scene: the whole read fails. The
  // values are given by position, so they must match the number and order of the table's columns.
  exec("INSERT INTO script_storyboard_assets VALUES(" + std::to_string(episode.chapter) +
       ",'x','[]','t')");
  auto bad = app.call("main", "storyboard_read", args());
  EXPECT_EQ(bad.value, "无法读取这一集的剧本数据") << "damaged assets still fail the read";
}

TEST_F(StoryboardCommands, ExportWritesTheMarkdown) {
  // With nothing stored the export is refused, and no empty file may be left behind.
  auto none = app.call("main", "storyboard_export", args({{"path", (out / "空.md").string()}}));
  EXPECT_EQ(none.value, "请先生成本集的分镜或资产");
  EXPECT_FALSE(fs::exists(out / "空.md"));
  store(true, true);
  // The extension is in capitals to show that its check ignores case.
  const fs::path target = out / "分镜.MD";
  auto a = app.call("main", "storyboard_export", args({{"path", target.string()}}));
  ASSERT_TRUE(a.ok) << a.value.dump();
  std::string indented;
  // Builds the expected block by putting four spaces before each line of the prompt and a line
  // feed after it, which Markdown shows as code.
  for (std::string_view rest = kPrompt; !rest.empty();) {
    auto lf = rest.find('\n');
    indented.append("    ").append(rest.substr(0, lf)) += '\n';
    // The last line has no line feed, so the loop must stop here. Since npos + 1 wraps to 0,
    // remove_prefix would take nothing away and the loop would never end.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  const std::string head =
      "\n### 剪辑分镜表\n\n| 片段 / 子镜头 | 时间 | 景别 | 运镜 | 构图与画面 |\n| --- | --- | --- "
      "| --- | --- |\n";
  EXPECT_EQ(head.size(), 122u);
  EXPECT_EQ(
      testing::file_bytes(target),
      "# 第1集 · 雨夜 · 影视分镜稿\n\n## 本集概览\n\n竖屏 9:16 · 已保存 1 场 · 1 个片段 · 6 秒\n"
      "\n情感基调：冷\n\n## 本集资产\n\n### 人物定妆与一致性\n\n- **林照**　"
      "正面半身、四十五度侧面半身、全身站姿三张定妆图，统一脸部、服装与光色。服装：青衫。"
      "本集情绪：紧张。干净背景，自然肤质，画面无可辨文字。\n\n### 主要场景\n\n- **客栈**　"
      "竖屏定场图，锁定空间布局与光色。木楼。电影级写实质感，画面无可辨文字。\n"
      "\n## 1-1 夜/内 客栈\n\n未进入分镜：1 句台词，0 个动作。\n" +
          head +
          "| 1-1-① / 1 | 0–3 秒（3 秒） | 全景 | 缓推 | A\\|B C |\n"
          "| 1-1-① / 2 | 3–6 秒（3 秒） | 中景 | 固定 | 桌 |\n"
          "\n### 片段提示词\n\n#### 片段 1-1-①\n\n> 注意\n\n" +
          indented);
}

TEST_F(StoryboardCommands, ExportRefusals) {
  // Something has to be stored first, so that these refusals are about the path and not about an
  // episode with nothing to export.
  store(true, false);
  const struct {
    std::string name, path, want;
  } cases[] = {
      {"the book itself", book.string(), "请为剧本选择单独的导出文件"},
      {"wrong extension", (out / "a.txt").string(), "请选择与导出格式对应的文件位置"},
      {"relative", "a.md", std::string(kBadPathText)},
  };
  for (const auto& c : cases) {
    auto a = app.call("main", "storyboard_export", args({{"path", c.path}}));
    EXPECT_EQ(a.value, c.want) << c.name;
  }
  // The draft id is not that of the open draft, so the command must refuse instead of answering
  // for a different draft.
  auto other = app.call("main", "storyboard_read", args({{"activeDraftId", episode.draft + 50}}));
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  auto gone = app.call("main", "storyboard_read", args({{"episodeId", 999}}));
  EXPECT_EQ(gone.value, "找不到这一集，它可能已被删除");
}

TEST_F(StoryboardCommands, QuotesFollowTheTargetAndTheStoredAssets) {
  auto quote = [&](Json target) {
    auto a = app.call("main", "storyboard_quote", args({{"target", target}}));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  };
  const Json episode_target = {{"kind", "episode"}};
  auto first = quote(episode_target);
  EXPECT_EQ(first["includeAssets"], true);
  // One request for the assets and one for each of the two scenes. Once the assets are stored, the
  // same target needs only two.
  EXPECT_EQ(first["requests"], 3);
  EXPECT_EQ(first["sceneCount"], 2);
  EXPECT_EQ(first["provider"], "DeepSeek");
  EXPECT_EQ(first["basis"].get<std::string>().size(), 16u);
  EXPECT_LE(first["minFen"].get<std::uint64_t>(), first["maxFen"].get<std::uint64_t>());
  // Compares the whole answer, so nothing in a quote, the basis included, may vary between calls
  // on an unchanged book.
  EXPECT_EQ(quote(episode_target), first) << "the same book gives the same quote";
  auto assets = quote({{"kind", "assets"}});
  EXPECT_EQ(assets["requests"], 1);
  EXPECT_EQ(assets["sceneCount"], 0);
  store(false, true);
  auto stored = quote(episode_target);
  EXPECT_EQ(stored["includeAssets"], false);
  EXPECT_EQ(stored["requests"], 2);
  // Storing the assets changes what the run would do, so the basis must change too. A run
  // presenting the earlier basis can then be recognised as stale.
  EXPECT_NE(stored["basis"], first["basis"]);
  const struct {
    std::string name;
    Json target;
    std::string want;
  } refusals[] = {
      {"unknown scene",
       {{"kind", "scene"}, {"sceneId", "s9"}},
       "找不到这一场，请在剧本中选择有场头的场次"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(app.call("main", "storyboard_quote", args({{"target", r.target}})).value, r.want)
        << r.name;
  // A scene target without an id, an unknown kind and a missing kind are all refused while the
  // arguments are read. The unknown scene above is well formed and gets the command's own text
  // instead.
  for (const Json& bad : {Json{{"kind", "scene"}}, Json{{"kind", "shot"}}, Json::object()}) {
    auto a = app.call("main", "storyboard_quote", args({{"target", bad}}));
    EXPECT_FALSE(a.ok) << bad.dump();
    EXPECT_NE(a.value.get<std::string>().find("invalid args `target`"), std::string::npos)
        << a.value.dump();
  }
}

TEST_F(StoryboardCommands, CancelAnswersNullAndARunIdStaysCancelled) {
  // Built by hand because args() would add an episode id, and a cancel names its run by run id
  // alone.
  Json c = {{"bookPath", book.string()}, {"activeDraftId", episode.draft}, {"runId", "r1"}};
  // No run with this id exists, yet both calls succeed, so cancelling early or twice is not an
  // error.
  for (int i = 0; i < 2; ++i) {
    auto a = app.call("main", "storyboard_cancel", c);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, nullptr);
  }
  c["activeDraftId"] = episode.draft + 50;
  EXPECT_EQ(app.call("main", "storyboard_cancel", c).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  // The run id cannot be left out, since nothing else says which run is meant.
  EXPECT_FALSE(app.call("main", "storyboard_cancel",
                        Json{{"bookPath", book.string()}, {"activeDraftId", episode.draft}})
                   .ok);
}

}  // namespace
}  // namespace storyboard_view_commands_test
}  // namespace quillstead::commands
