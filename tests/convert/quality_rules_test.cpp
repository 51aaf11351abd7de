// The quality rules on episodes built in memory: the episode, scene and line
// rules, and the order they report in.
#include "convert/quality_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/quality_lines.h"
#include "convert/wording_checks.h"
#include "script/text_helpers.h"
#include "support/script_scenes.h"
#include "text/utf8.h"

namespace quillstead::convert {
namespace quality_rules_test {
namespace {

using script::Block;
using script::BlockType;
using script::CastRef;
using script::Scene;
using Issues = std::vector<QualityIssue>;

Block line(BlockType type, std::string text) {
  return testing::script_block(type, std::move(text));
}

// The default cast lists 李明, who is also the one card an Episode starts with, so a test that
// leaves both alone gets no finding about the heading's cast.
Scene scene(std::string id, std::vector<Block> blocks, std::vector<CastRef> cast = {"李明"}) {
  return testing::headed_scene(std::move(id), std::move(blocks), std::move(cast));
}

// Holds one input for the rules, with defaults that a test overrides field by field. The defaults
// give one card, no protagonist, no merges and no plan. Leaving the plan unset matters: a plan
// that is present but empty brings findings of its own.
struct Episode {
  std::vector<Scene> scenes;
  screenplay::NamesById names = {{1, "李明"}};
  std::optional<std::string> protagonist;
  std::vector<screenplay::Merge> merges;
  std::optional<script::EpisodePlan> plan;
  screenplay::NameSet numbers = {"1-1"};
  std::uint64_t ordinal = 1;
  // The number set is built anew from numbers at each run, so a test may change numbers, or any
  // other field, at any time before it calls run.
  Issues run() const {
    const SceneNumberSet known(numbers);
    return script_quality_rules({ordinal, scenes, names, protagonist, merges, plan, known});
  }
};

// With lines_only set, findings whose block is empty are dropped. Those are the ones about the
// whole scene or episode, so what is left belongs to single lines. The order of the findings is
// kept, and the callers rely on it when they compare whole lists.
std::vector<std::string> messages(const Issues& issues, bool lines_only) {
  std::vector<std::string> out;
  for (const auto& i : issues)
    if (!lines_only || i.block) out.push_back(i.message);
  return out;
}

TEST(QualityRules, AnEpisodeWithoutScenes) {
  Episode e;
  // The plan must be present here. With no plan at all the two 架构 findings do not come, as the
  // heading test below shows with an unchanged scene.
  e.plan = script::EpisodePlan{};
  // Whole findings are compared as one list, so the order, the weight and the empty scene id are
  // checked along with the text. With no scene to point at, the id stays empty; once there are
  // scenes, the length and VO findings name the first one.
  const Issues want = {{std::nullopt, "", "本集 0 字，建议 900–1200 字", true},
                       {std::nullopt, "", "建议每集 1–3 场", false},
                       {std::nullopt, "", "架构还没有本集爽点", false},
                       {std::nullopt, "", "架构还没有结尾钩子", true},
                       {std::nullopt, "", "主角每集建议 1–3 次 VO", false}};
  EXPECT_EQ(e.run(), want);
}

// The message advises 900–1200, but the rule is wider and has two steps. From 720 to 1440 nothing
// is reported, from 600 to 719 and from 1441 to 1600 the finding is light, and below 600 or above
// 1600 it is serious. The cases sit on both sides of each edge.
TEST(QualityRules, LengthBounds) {
  // One scene and one action line of x's; each x adds one visible character.
  Episode e;
  e.scenes = {scene("s1", {line(BlockType::Action, "x")})};
  // The length is measured with one x in place, so base holds whatever else the scene counts plus
  // that x.
  const auto base = episode_visible_length(e.scenes, 1, e.names);
  const struct {
    std::uint64_t n;
    std::optional<bool> serious;  // none: no length finding
  } cases[] = {{599, true},          {600, false},  {719, false},  {720, std::nullopt},
               {1440, std::nullopt}, {1441, false}, {1600, false}, {1601, true}};
  for (const auto& c : cases) {
    // One x is already in base, hence the + 1. If base were 10, a target of 599 would take 590 x's
    // on top of the other 9 characters. The subtraction is unsigned, so each n must be at least
    // base.
    e.scenes[0].blocks[0].text = std::string(c.n - base + 1, 'x');
    // Confirms that the built episode really has length n before the rule is judged by it. A
    // mistake in the padding then stops the test here and does not look like a wrong bound.
    ASSERT_EQ(episode_visible_length(e.scenes, 1, e.names), c.n);
    const auto issues = e.run();
    const std::string want = "本集 " + std::to_string(c.n) + " 字，建议 900–1200 字";
    const auto found = std::ranges::find(issues, want, &QualityIssue::message);
    EXPECT_EQ(found != issues.end(), c.serious.has_value()) << c.n;
    // A finding is looked into only when one was both found and wanted; a mismatch between the two
    // has been reported just above.
    if (found != issues.end() && c.serious) {
      EXPECT_EQ(found->serious, *c.serious) << c.n;
      EXPECT_EQ(found->scene_id, "s1");
      EXPECT_FALSE(found->block);
    }
  }
}

TEST(QualityRules, SceneHeadingsAndCasts) {
  // Each case starts from a scene that gives no findings and makes one change, so what comes back
  // is owed to that change.
  const auto with = [](auto change) {
    Scene s = scene("s1", {line(BlockType::Action, "李明推门。")});
    change(s);
    Episode e;
    e.names = {{1, "李明"}, {2, "王五"}};
    e.scenes = {s};
    auto all = messages(e.run(), false);
    // The scene is a single short line without VO, so the length and VO findings come whatever the
    // change is. They are taken out to leave those about the scene.
    std::erase_if(all, [](const std::string& m) {
      return m.starts_with("本集 ") || m.starts_with("主角每集");
    });
    return all;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(with([](Scene&) {}), V{});
  EXPECT_EQ(with([](Scene& s) { s.slug.reset(); }), V{"请补齐地点、时间、内外和人物"});
  // A heading of spaces counts as missing and gives the same message as a missing slug.
  EXPECT_EQ(with([](Scene& s) { s.heading = "  "; }), V{"请补齐地点、时间、内外和人物"});
  // An empty cast breaks two rules at once: the heading is incomplete, and 李明, who has a card and
  // pushes the door in the picture, is present without being listed.
  EXPECT_EQ(with([](Scene& s) { s.cast.clear(); }),
            (V{"请补齐地点、时间、内外和人物", "本场有出场人物未列入场头"}));
  EXPECT_EQ(with([](Scene& s) { s.cast = {"李明", "李明"}; }), V{"场头人物列表有空位或重复人物"});
  // A card id resolves by the card, then by a speech line that carries it.
  EXPECT_EQ(with([](Scene& s) { s.cast = {"李明", std::int64_t{2}}; }), V{});
  // There is no card 9, and the scene has no speech line that could supply a name for it. The id
  // therefore resolves to nothing and counts as an empty place, which shares its message with a
  // repeated name.
  EXPECT_EQ(with([](Scene& s) {
              s.cast = {"李明", std::int64_t{9}};
            }),
            V{"场头人物列表有空位或重复人物"});
  // Here n is the size of the whole cast. 李明 is already listed, so the loop adds n - 1 names:
  // crowd(6) is 李明 and 人1 to 人5. The names differ, which keeps the rule on repeated people out of
  // the result.
  const auto crowd = [&](int n) {
    return with([n](Scene& s) {
      for (int i = 1; i < n; ++i) s.cast.emplace_back("人" + std::to_string(i));
    });
  };
  EXPECT_EQ(crowd(6), V{});
  EXPECT_EQ(crowd(7), V{"本场超过六个人物，检查群像能否拍清"});
}

// People count as present when they speak or when a picture shows them acting. A speaker needs no
// card, as the first rows show, while a name that is only written on a wall does not make its
// owner present. A role word such as 管家 may stand for the listed 王管家, unless a card has exactly
// that name; then it is a person of its own.
TEST(QualityRules, SomeonePresentButNotListed) {
  const struct {
    const char* name;
    std::vector<Block> blocks;
    std::vector<CastRef> cast;
    screenplay::NamesById cards;
    bool unlisted;
  } cases[] = {
      {"a listed speaker", {line(BlockType::Speech, "李明：走")}, {"李明"}, {}, false},
      {"an unlisted speaker", {line(BlockType::Speech, "王五：走")}, {"李明"}, {}, true},
      {"a flashback mark on the speaker",
       {line(BlockType::Speech, "李明（闪回）：走")},
       {"李明"},
       {},
       false},
      {"a card acting in a picture",
       {line(BlockType::Action, "王五推门进来。")},
       {"李明"},
       {{2, "王五"}},
       true},
      {"a role word standing for the listed one",
       {line(BlockType::Action, "管家推门。")},
       {"王管家"},
       {},
       false},
      {"a card named like the role word",
       {line(BlockType::Action, "管家推门。")},
       {"王管家"},
       {{3, "管家"}},
       true},
      {"only mentioned by name",
       {line(BlockType::Action, "王五的名字写在墙上。")},
       {"李明"},
       {{2, "王五"}},
       false},
  };
  for (const auto& c : cases) {
    Episode e;
    // Replaces the default card as well, so rows with an empty map run with no cards at all.
    e.names = c.cards;
    e.scenes = {scene("s1", c.blocks, c.cast)};
    const auto all = messages(e.run(), false);
    EXPECT_EQ(std::ranges::count(all, "本场有出场人物未列入场头"), c.unlisted ? 1 : 0) << c.name;
  }
}

// Each row is a scene of one line and gives all its line findings, so an unexpected extra finding
// fails as surely as a missing one. Many rows come in pairs that differ in one point: 他 as a
// subject against the word 他人, a second picture with the same subject against one with a new
// subject, 80 characters against 81, and a number with a unit of time against a bare number.
TEST(QualityRules, LineRules) {
  using V = std::vector<std::string>;
  const auto a = BlockType::Action;
  const auto p = BlockType::Plain;
  const auto f = BlockType::Flash;
  const struct {
    BlockType type;
    std::string text;
    V want;
  } cases[] = {
      {a, "他转身离开。", {"画面主语用了他、她或它，请写明人物或物件"}},
      {a, "他人都走了。", {}},
      {a, "转身离开。", {"画面句子缺少主语，请补出人物或物件"}},
      {a, "李明走进来。他坐下。", {}},
      {f, "[闪回]李明走了.他回来了", {"画面主语用了他、她或它，请写明人物或物件"}},
      {a, "李明推开门.窗外下雨", {}},
      {a, "李明推开门。李明坐下。", {}},
      {a, "李明推开门。窗外下雨。", {"一个动作行有多个画面"}},
      {a, "李明推开门。头顶灯光闪烁。", {}},
      {p, "窗外下雨。屋里很暗。", {"一个普通行有多个画面"}},
      {a, "李明心想不妙。", {"心理描写可用神态、动作、闪回或 VO"}},
      {a, "李明说：快走。", {"人物说的话请写成对白行"}},
      {a, "李明说他要走。", {"转述的话可改成对白"}},
      {p, std::string(80, 'x'), {}},
      {p, std::string(81, 'x'), {"普通行超过 80 字"}},
      {a, "三天后李明回来。", {"时间跳跃可用 [字幕] 加镜头"}},
      // The jump looked for in the line's walk: past its sentences, past 80
      // characters, after a cut character, and 一路上 anywhere.
      {a, "李明推开门。李明坐下。李明过了3个月", {"时间跳跃可用 [字幕] 加镜头"}},
      {p, std::string(81, 'x') + "两星期", {"普通行超过 80 字", "时间跳跃可用 [字幕] 加镜头"}},
      {a, "李明\xE4\xB8一路上", {"时间跳跃可用 [字幕] 加镜头"}},
      {a, "李明数到三", {}},
      {p, "三个人", {}},
      {f, "[闪回3-9]李明走了", {"闪回引用的场号不存在"}},
      {f, "[闪回3-2]李明走了", {}},
      {f, "[切回]", {"切回前没有闪回或设想画面"}},
  };
  for (const auto& c : cases) {
    Episode e;
    // These numbers replace the default 1-1, which is why a flashback to 3-2 is accepted and one
    // to 3-9 is not.
    e.numbers = {"3-1", "3-2"};
    e.scenes = {scene("s1", {line(c.type, c.text)})};
    // The flash rows leave their flashback open, yet expect no finding for it. That finding
    // belongs to the scene and carries no block, so lines_only drops it.
    EXPECT_EQ(messages(e.run(), true), c.want) << c.text;
  }
}

// A speaker is accepted when a card or the cast has the name. Otherwise one similar card gives a
// finding that names it, while two similar cards leave the choice open and the speaker is reported
// as unlisted. A single character such as 甲 is not matched to 甲乙. For the length, only the words
// after the colon count: 20 pass, 21 break the first limit, and 36 give the 35 message alone, not
// both.
TEST(QualityRules, SpeakersAndDialogue) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::string text;
    std::vector<CastRef> cast;
    screenplay::NamesById cards;
    V want;
  } cases[] = {
      {"a merged name",
       "小明：走吧",
       {"小明"},
       {{1, "李明"}},
       {"已合并的人物名「小明」，建议使用「李明」"}},
      {"a card's name", "李明：走吧", {}, {{1, "李明"}}, {}},
      {"one similar card",
       "张二：走吧",
       {"张二"},
       {{1, "张三"}},
       {"人名「张二」与「张三」相近，请核对"}},
      {"two similar cards",
       "张二：走吧",
       {},
       {{1, "张三"}, {2, "张四"}},
       {"对白人物未列入本场人物"}},
      {"two similar cards, listed", "张二：走吧", {"张二"}, {{1, "张三"}, {2, "张四"}}, {}},
      {"a one-character speaker", "甲：走吧", {}, {{1, "甲乙"}}, {"对白人物未列入本场人物"}},
      {"twenty characters", "李明：" + std::string(20, 'x'), {}, {{1, "李明"}}, {}},
      {"twenty-one", "李明：" + std::string(21, 'x'), {}, {{1, "李明"}}, {"台词单句超过 20 字"}},
      {"thirty-six", "李明：" + std::string(36, 'x'), {}, {{1, "李明"}}, {"台词单句超过 35 字"}},
  };
  for (const auto& c : cases) {
    Episode e;
    e.names = c.cards;
    // The merge is present in every case, but only the first row has a speaker whose name was
    // merged away.
    e.merges = {{"李明", {"小明"}}};
    e.scenes = {scene("s1", {line(BlockType::Speech, c.text)}, c.cast)};
    // Rows with an empty cast also break the heading rule. That is a finding about the scene, so
    // it stays out of this comparison.
    EXPECT_EQ(messages(e.run(), true), c.want) << c.name;
  }
}

// Each speech line's own speaker, read once for the scene, names whose
// plain runs are joined among them.
TEST(QualityRules, EachLineHasItsOwnSpeaker) {
  // The bracketed note stands inside the name, so the text on both sides of it has to be joined:
  // 林（低声）照 is read as 林照 and 王（怒）五 as 王五. Of the three speakers only 王五 is missing from the cast.
  Episode e;
  e.scenes = {scene(
      "s1",
      {line(BlockType::Speech, "林（低声）照：走吧"), line(BlockType::Action, "风起。"),
       line(BlockType::Speech, "王（怒）五：站住"), line(BlockType::Speech, "沈（笑）言：好")},
      {"林照", "沈言"})};
  std::vector<std::string> lines;
  std::size_t unlisted = 0;
  for (const auto& i : e.run()) {
    if (i.block) lines.push_back(std::to_string(*i.block) + " " + i.message);
    // The comparison adds 1 or 0, which counts the scene's own finding apart from those of the
    // lines.
    unlisted += i.message == "本场有出场人物未列入场头";
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"2 对白人物未列入本场人物"}));
  EXPECT_EQ(unlisted, 1u);
}

TEST(QualityRules, RunsAcrossLines) {
  const auto close_ups = [](int n) {
    std::vector<Block> blocks;
    for (int i = 0; i < n; ++i) blocks.push_back(line(BlockType::Action, "特写：李明"));
    Episode e;
    e.scenes = {scene("s1", blocks)};
    Issues out;
    for (const auto& i : e.run())
      if (i.message == "连续三行特写") out.push_back(i);
    return out;
  };
  EXPECT_EQ(close_ups(2), Issues{});
  EXPECT_EQ(close_ups(5), (Issues{{2, "s1", "连续三行特写", false}}));

  // An open flashback is named once, after the scene's line findings.
  Episode open;
  // The line without a subject comes last on purpose. Its finding must still precede the one for
  // the open flashback, which shows that the latter waits for the end of the scene.
  open.scenes = {scene(
      "s1", {line(BlockType::Flash, "[闪回]李明走了"), line(BlockType::Flash, "[闪回]李明回来"),
             line(BlockType::Action, "转身离开。")})};
  const auto all = open.run();
  const auto missing =
      std::ranges::find(all, "画面句子缺少主语，请补出人物或物件", &QualityIssue::message);
  const auto unclosed = std::ranges::find(all, "闪回尚未闭合", &QualityIssue::message);
  ASSERT_NE(unclosed, all.end());
  // This also fails when the subject finding is absent, since missing would then be the end of the
  // list and could not come before unclosed.
  EXPECT_LT(missing, unclosed);
  // Two flashbacks are opened and neither is closed, but the scene gets one finding, not one for
  // each.
  EXPECT_EQ(std::ranges::count(all, "闪回尚未闭合", &QualityIssue::message), 1);
}

// The first scene stays fixed while the last one varies, so a finding about the episode's end can
// be told from one that is placed on its first scene.
TEST(QualityRules, TheEpisodeEnd) {
  const auto run = [](std::vector<Block> blocks, std::optional<std::string> protagonist) {
    Episode e;
    e.names = {{1, "李明"}, {2, "王五"}};
    e.protagonist = std::move(protagonist);
    e.scenes = {scene("s1", {line(BlockType::Action, "李明推门。")}),
                scene("s2", std::move(blocks), {"李明", "王五"})};
    Issues out;
    for (const auto& i : e.run())
      if (i.message.starts_with("主角每集") || i.message.starts_with("集尾")) out.push_back(i);
    return out;
  };
  const QualityIssue vo{std::nullopt, "s1", "主角每集建议 1–3 次 VO", false};
  const auto speech = line(BlockType::Speech, "王五（VO）：走");
  // With no protagonist set, a VO by any speaker is enough, so 王五's line satisfies the rule. Once
  // 李明 is the protagonist the same line no longer counts, and the finding returns.
  EXPECT_EQ(run({speech}, std::nullopt), Issues{});
  EXPECT_EQ(run({speech}, "李明"), Issues{vo});
  EXPECT_EQ(run({speech}, "王五"), Issues{});
  // The closing （完） is passed over when the last line is sought, so the episode is judged by the
  // transition before it, and the finding names that line, 1, not 2.
  EXPECT_EQ(run({speech, line(BlockType::Transition, "切至"), line(BlockType::Action, "（完）")},
                std::nullopt),
            (Issues{{1, "s2", "集尾停在转场，请检查钩子", true}}));
  // A space after the mark is enough for the line not to be taken as （完）. It is then an ordinary
  // last line, and the episode does not end on the transition.
  EXPECT_EQ(run({speech, line(BlockType::Transition, "切至"), line(BlockType::Action, "（完） ")},
                std::nullopt),
            Issues{});
}

// Lines that meet several checks at once keep every finding, in order, with
// its line, text and weight.
TEST(QualityRules, LinesThatMeetSeveralChecks) {
  const auto a = BlockType::Action;
  const auto p = BlockType::Plain;
  // One pad is 26 characters and ends in a comma, so it lengthens a line without closing a
  // sentence. Three give 78, which the opening words of the close-up line carry past 80.
  const std::string pad = "他们沿着长街一直走到桥头，看见河面上的灯影一晃一晃，";
  const std::string long_close_up =
      "特写：李明心想不妙，" + pad + pad + pad + "窗外下雨。三天后李明回来。";
  // The last rows fix how broken bytes count towards the 80. 77 x's, the cut pair E3 80 and a full
  // stop pass, while 78 x's with the same tail do not, so the tail counts as three: one for each
  // stray byte and one for the stop.
  const struct {
    std::vector<Block> lines;
    std::vector<std::string> want;  // "line scene message", "!" before a serious one
  } cases[] = {
      {{line(a, "特写：李明的手。"), line(a, "特写：李明的眼。"), line(a, long_close_up)},
       {"2 s1 连续三行特写", "2 s1 心理描写可用神态、动作、闪回或 VO", "2 s1 动作行超过 80 字",
        "2 s1 一个动作行有多个画面", "2 s1 时间跳跃可用 [字幕] 加镜头"}},
      {{line(p, "窗外下雨；屋里很暗？李明站起来！灯灭了。")}, {"0 s1 一个普通行有多个画面"}},
      {{line(a, "李明推开门，窗外下雨.屋里很暗;灯灭了。王芳说他要走。")},
       {"0 s1 转述的话可改成对白", "0 s1 一个动作行有多个画面"}},
      {{line(a, "李明\xFF推开门。\xE3\x80窗外下雨。" + pad + pad + pad + pad)},
       {"0 s1 动作行超过 80 字", "0 s1 一个动作行有多个画面"}},
      {{line(p, std::string(79, 'x') + "\xFF")}, {}},
      {{line(p, std::string(77, 'x') + "\xE3\x80。")}, {}},
      {{line(p, std::string(78, 'x') + "\xE3\x80。")}, {"0 s1 普通行超过 80 字"}},
      {{line(p, std::string(80, 'x') + "\xFF")}, {"0 s1 普通行超过 80 字"}},
  };
  for (const auto& c : cases) {
    Episode e;
    e.scenes = {scene("s1", c.lines)};
    std::vector<std::string> lines;
    for (const auto& i : e.run())
      if (i.block)
        lines.push_back(std::to_string(*i.block) + " " + i.scene_id + " " + (i.serious ? "!" : "") +
                        i.message);
    // No expected entry has the mark for a serious finding, so a rule that became serious would
    // fail here even with its text unchanged.
    EXPECT_EQ(lines, c.want) << c.lines.back().text;
  }
}

// The sentences are cut where a character's bytes stand in the list, as
// char_in_set tests it, malformed bytes and a long list included.
TEST(QualityRules, SentencesAreCutAtTheListedCharacters) {
  // A plain reference to compare with: it decodes one character at a time and looks each up in the
  // list. The pieces leave out the separators, and there is one piece more than there are cuts, so
  // an empty text gives one empty piece and 。。 gives three.
  const auto by_bytes = [](std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
      // decode_utf8 moves at past the character, so its first byte has to be remembered
      // beforehand. The piece ends there, and the next one starts at the new at.
      const std::size_t here = at;
      if (script::char_in_set(separators, text::decode_utf8(text, at))) {
        out.push_back(text.substr(start, here - start));
        start = at;
      }
    }
    out.push_back(text.substr(start));
    return out;
  };
  const std::string long_list = "；？.;?!！。，、：:（）()【】「」";
  // The fifth text puts stray bytes beside EF BF BD, the proper encoding of U+FFFD, which decoders
  // commonly use in place of malformed input. Neither is in the lists, so neither may cause a cut.
  const std::string texts[] = {"",
                               "他走了。她来了！",
                               "。。",
                               "半句；",
                               "坏\xE3\x80字\xFF。尾\xEF\xBF\xBD?",
                               "「是」（否）：好,行"};
  std::size_t cuts = 0;
  // The empty list is a case too: nothing may be cut, and each text must come back as one piece.
  for (const auto& separators :
       {std::string("；？.;?!！。"), std::string("!?…。！？"), long_list, std::string()})
    for (const auto& text : texts) {
      const auto want = by_bytes(text, separators);
      EXPECT_EQ(split_at_chars(text, separators), want) << text << " / " << separators;
      cuts += want.size() - 1;
    }
  // Guards against a comparison that proves nothing: if neither side ever cut, all the lists above
  // would still be equal.
  EXPECT_GE(cuts, 20u);
}

}  // namespace
}  // namespace quality_rules_test
}  // namespace quillstead::convert
