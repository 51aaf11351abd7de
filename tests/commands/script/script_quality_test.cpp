// The quality reminders of a conversion on the whole application: which
// episodes are checked, their keys, ignoring one, and an episode that does
// not read.
#include "commands/script/script_quality.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "chapters/catalogue.h"
#include "convert/quality_rules.h"
#include "script/conversion_undo.h"
#include "support/fixture_book.h"
#include "support/screenplay_draft.h"
#include "support/script_scenes.h"
#include "support/script_text.h"

namespace quillstead::commands {
namespace script_quality_test {
namespace {

using nlohmann::json;
using script::BlockType;
using testing::action_line;
using testing::headed_scene;
using testing::script_block;

class ScriptQuality : public testing::ScreenplayDraftTest {
 protected:
  json reminders() {
    auto a = on_draft("script_quality");
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  static std::vector<std::string> messages_of(const json& list, std::int64_t episode) {
    std::vector<std::string> out;
    for (const auto& r : list)
      if (r["episodeId"] == episode) out.push_back(r["message"]);
    return out;
  }
  // An episode that breaks a picture rule on its first line.
  std::int64_t pronoun_episode(const std::string& title) {
    return add_episode({headed_scene("s1", {action_line("他转身离开。")})}, title);
  }
};

// FNV-1a, to hold a long answer as a short golden.
std::uint64_t answer_hash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Lines that make every kind of line, scene and episode reminder, in
// scenes of several shapes, with names and titles that need escaping.
std::vector<script::Scene> varied_scenes(int n) {
  const std::string who = n % 2 ? "李明" : "王\"五";
  std::vector<script::Block> lines = {
      action_line("他转身离开。"),
      action_line(who + "推开门；转身；看向远处的山峦。风吹过衣角。"),
      action_line("走进院子。李明心想这事不对。"),
      action_line(who + "说：“走吧。”"),
      action_line(who + "说他明天再来。"),
      action_line("三天后，" + who + "回到城门。"),
      action_line(testing::repeat_text("李明站在城门下看雨", 10)),
      action_line("特写：手。"),
      action_line("特写：眼睛。"),
      action_line("特写：刀。"),
      script_block(BlockType::Speech, "李明（VO）：我早知道会这样。"),
      script_block(BlockType::Speech,
                   "李朋：这一句话说得很长很长很长很长很长很长很长很长很长很长很长很长很长"
                   "很长很长很长。"),
      script_block(BlockType::Speech, "路人\\甲：这一句话说得不长也不短，恰好二十来个字吧。"),
      script_block(BlockType::Flash, "[闪回3-9]" + who + "走进雨里。"),
      script_block(BlockType::Flash, "[闪回]她回头。"),
  };
  std::vector<script::Scene> out;
  out.push_back(headed_scene("scene-1", lines, {"李明", who}));
  auto bare = headed_scene("scene-2", {action_line("李明坐下。"), lines[1], lines[10]}, {});
  bare.slug.reset();
  out.push_back(std::move(bare));
  if (n % 3 == 0) {
    out.push_back(
        headed_scene("scene-3",
                     {action_line("李明坐下。"), script_block(BlockType::Transition, "切至："),
                      script_block(BlockType::Action, "（完）")},
                     {"甲", "乙", "丙", "丁", "戊", "己", "庚", "李明"}));
    out.push_back(headed_scene("scene-4", {action_line("雨停了。")}));
  }
  return out;
}

// The whole answer for a book of varied episodes, byte for byte as it was
// written before its checks read lines in place.
TEST_F(ScriptQuality, TheAnswerOfAVariedBookStaysByteForByte) {
  draft_sql("INSERT INTO entities(type, name) VALUES('person', '李明'), ('person', '王\"五')");
  const auto copy = take_copy();
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 4; ++i)
    ids.push_back(add_episode(varied_scenes(i), "第" + std::to_string(i) + "集\"\\"));
  record_conversion(copy, ids);
  auto c = draft_file();
  auto text = script_quality_reminders(c, draft);
  ASSERT_TRUE(text);
  std::set<std::string> kinds;
  for (const auto& r : json::parse(text->text())) kinds.insert(r["message"]);
  EXPECT_GE(kinds.size(), 20u);
  EXPECT_EQ(text->text().size(), 16320u);
  EXPECT_EQ(answer_hash(text->text()), 16968856328036790090ull) << text->text();
}

// Episode n's flashbacks name scenes of episodes before and after it and
// of the book's last one, some there and some not; its scene count varies
// with n.
std::vector<script::Scene> naming_scenes(int n, int last) {
  std::vector<script::Block> lines = {action_line("李明推开门。")};
  for (const int other : {n - 2, n + 1, n + 3, last})
    for (const int scene : {1, 2, 3})
      lines.push_back(script_block(
          BlockType::Flash,
          "[闪回" + std::to_string(other) + "-" + std::to_string(scene) + "]李明走进雨里。"));
  lines.push_back(script_block(BlockType::Flash, "[闪回0" + std::to_string(n) + "-1]她回头。"));
  std::vector<script::Scene> out;
  for (int s = 0; s <= n % 3; ++s)
    out.push_back(headed_scene("s" + std::to_string(s + 1), lines, {"李明"}));
  return out;
}

// Each episode's reminders as the rules find them one episode after
// another, every scene number of the draft known first, in book order.
std::vector<std::pair<std::int64_t, std::string>> serial_messages(db::Connection& c,
                                                                  std::int64_t draft,
                                                                  std::size_t first_checked) {
  auto chapters = chapters::find_live_chapters(c, draft);
  EXPECT_TRUE(chapters);
  std::vector<script::ScriptEpisode> episodes;
  screenplay::NameSet numbers;
  for (std::size_t at = 0; at < chapters->size(); ++at) {
    auto episode = script::load_script_episode(c, (*chapters)[at].id, false);
    EXPECT_TRUE(episode);
    for (std::size_t k = 1; k <= episode->scenes.size(); ++k)
      numbers.insert(std::to_string(at + 1) + "-" + std::to_string(k));
    episodes.push_back(std::move(*episode));
  }
  const screenplay::NamesById names = {{1, "李明"}};
  const std::vector<screenplay::Merge> merges;
  const std::optional<script::EpisodePlan> plan;
  const convert::SceneNumberSet known(numbers);
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (std::size_t at = first_checked; at < episodes.size(); ++at) {
    const auto ordinal = at + 1;
    for (const auto& issue : convert::script_quality_rules(
             {ordinal, episodes[at].scenes, names, std::nullopt, merges, plan, known}))
      out.emplace_back((*chapters)[at].id, issue.message);
    if (ordinal == 3) out.emplace_back((*chapters)[at].id, "前三集缺少核心爽点");
  }
  return out;
}

std::vector<std::pair<std::int64_t, std::string>> answered_messages(const json& list) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (const auto& r : list) out.emplace_back(r["episodeId"], r["message"]);
  return out;
}

// Checked while later episodes are still being read, the answer keeps book
// order and every episode, and a flashback naming a later episode's scene
// waits for it: the same as checking one episode after another, fresh and
// from the kept reminders, for as many episodes as bring one, two or three
// more threads.
TEST_F(ScriptQuality, TheAnswerIsTheSerialOneForAnyNumberOfEpisodes) {
  draft_sql("INSERT INTO entities(type, name) VALUES('person', '李明')");
  std::size_t before = 0;
  for (const std::size_t count : {1u, 3u, 6u, 11u, 40u}) {
    // Earlier episodes stay in the book but outside this conversion.
    const auto copy = take_copy();
    std::vector<std::int64_t> ids;
    for (std::size_t k = 0; k < count; ++k) {
      const int n = static_cast<int>(before + k + 1);
      ids.push_back(add_episode(naming_scenes(n, static_cast<int>(before + count)),
                                "第" + std::to_string(n) + "集"));
    }
    record_conversion(copy, ids);
    auto c = draft_file();
    const auto want = serial_messages(c, draft, before);
    ASSERT_GT(want.size(), count * 4);
    for (int round = 0; round < 2; ++round) {
      auto text = script_quality_reminders(c, draft);
      ASSERT_TRUE(text);
      EXPECT_EQ(answered_messages(json::parse(text->text())), want) << count << " " << round;
    }
    // A later episode's scenes gone: what an earlier flashback named of it
    // is missing now, though nothing else of the earlier one changed.
    const auto last = ids.back();
    const auto one =
        script::script_lines_text({headed_scene("s1", {action_line("雨停了。")}, {"李明"})});
    ASSERT_TRUE(db::execute(c, "UPDATE chapters SET content=?2, script_lines=?3 WHERE id=?1", last,
                            one.text, script::write_script_lines(one.lines)));
    auto text = script_quality_reminders(c, draft);
    ASSERT_TRUE(text);
    EXPECT_EQ(answered_messages(json::parse(text->text())), serial_messages(c, draft, before))
        << count;
    before += count;
  }
}

TEST_F(ScriptQuality, OnlyTheLastConversionsEpisodesAreChecked) {
  const auto before = pronoun_episode("第1集");
  EXPECT_EQ(reminders(), json::array());  // no conversion yet

  const auto copy = take_copy();
  const auto converted = pronoun_episode("第2集");
  record_conversion(copy, {converted});
  const auto list = reminders();
  EXPECT_EQ(messages_of(list, before), std::vector<std::string>{});
  const auto mine = messages_of(list, converted);
  EXPECT_NE(std::ranges::find(mine, "画面主语用了他、她或它，请写明人物或物件"), mine.end());

  // The members in the answer's order (the bridge's value sorts them).
  auto c = draft_file();
  auto text = script_quality_reminders(c, draft);
  ASSERT_TRUE(text);
  const auto ordered = nlohmann::ordered_json::parse(text->text());
  EXPECT_EQ(ordered.size(), list.size());
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.at(0).items()) keys.push_back(k);
  const json& first = list.at(0);
  EXPECT_EQ(keys, (std::vector<std::string>{"episodeId", "title", "key", "sceneId", "block",
                                            "message", "serious"}));
  EXPECT_EQ(first["title"], "第2集");
  for (const auto& r : list)
    EXPECT_TRUE(std::regex_match(
        r["key"].get<std::string>(),
        std::regex("script_quality:" + std::to_string(converted) + ":[0-9a-f]{16}")))
        << r["key"];
}

TEST_F(ScriptQuality, AnIgnoredReminderStaysAwayUntilItsLineMoves) {
  const auto copy = take_copy();
  const auto id = pronoun_episode("第1集");
  record_conversion(copy, {id});
  const auto list = reminders();
  const auto pronoun = std::ranges::find_if(list, [](const json& r) {
    return r["message"] == "画面主语用了他、她或它，请写明人物或物件";
  });
  ASSERT_NE(pronoun, list.end());
  EXPECT_EQ((*pronoun)["block"], 0);
  const std::string key = (*pronoun)["key"];
  auto ignored = on_draft("script_quality_ignore", {{"key", key}});
  ASSERT_TRUE(ignored.ok) << ignored.value.dump();
  EXPECT_EQ(ignored.value, nullptr);
  const auto after = reminders();
  EXPECT_EQ(after.size(), list.size() - 1);
  EXPECT_EQ(std::ranges::count_if(after, [&](const json& r) { return r["key"] == key; }), 0);

  // An edit elsewhere keeps the key; the line moving to index 1 brings it back.
  const auto moved = script::script_lines_text(
      {headed_scene("s1", {action_line("李明推门。"), action_line("他转身离开。")})});
  auto c = draft_file();
  ASSERT_TRUE(db::execute(c, "UPDATE chapters SET content=?2, script_lines=?3 WHERE id=?1", id,
                          moved.text, script::write_script_lines(moved.lines)));
  const auto back = reminders();
  const auto again = std::ranges::find_if(back, [](const json& r) {
    return r["message"] == "画面主语用了他、她或它，请写明人物或物件";
  });
  ASSERT_NE(again, back.end());
  EXPECT_EQ((*again)["block"], 1);
  EXPECT_NE((*again)["key"], key);
}

TEST_F(ScriptQuality, DeletingAnEpisodeDropsItsIgnoredReminders) {
  const auto gone = pronoun_episode("第1集");
  const auto kept = pronoun_episode("第2集");
  const auto key = [](std::int64_t id) {
    return "script_quality:" + std::to_string(id) + ":0123456789abcdef";
  };
  for (const auto id : {gone, kept})
    ASSERT_TRUE(on_draft("script_quality_ignore", {{"key", key(id)}}).ok);
  auto deleted = on_draft("delete_chapter", {{"chapterId", gone}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(draft_int("SELECT count(*) FROM settings WHERE key=" + testing::sql_text(key(gone))),
            0);
  EXPECT_EQ(draft_int("SELECT count(*) FROM settings WHERE key=" + testing::sql_text(key(kept))),
            1);
}

TEST_F(ScriptQuality, KeysOutsideTheirBoundsAreRefused) {
  const struct {
    std::string key;
    bool ok;
  } cases[] = {
      {"script_quality:", true},
      {"script_quality:" + std::string(125, '9'), true},
      {"script_quality:" + std::string(126, '9'), false},
      {"script_quality", false},
      {"other:1:0123456789abcdef", false},
  };
  for (const auto& c : cases) {
    const auto before = testing::file_bytes(draft_path);
    auto a = on_draft("script_quality_ignore", {{"key", c.key}});
    EXPECT_EQ(a.ok, c.ok) << c.key.size() << ": " << a.value.dump();
    if (!c.ok) {
      EXPECT_EQ(a.value, "无法识别这条提醒");
      EXPECT_TRUE(testing::file_bytes(draft_path) == before) << c.key;
    }
  }
}

TEST_F(ScriptQuality, AnUnreadableEpisodeIsNamedAndTheRestStillChecked) {
  const auto copy = take_copy();
  const auto broken = pronoun_episode("第1集");
  const auto fine = pronoun_episode("第2集");
  record_conversion(copy, {broken, fine});
  draft_sql("INSERT INTO script_adaptations(chapter_id, outline_json) VALUES(" +
            std::to_string(broken) + ", '')");
  const auto list = reminders();
  EXPECT_EQ(messages_of(list, broken),
            std::vector<std::string>{"无法读取这一集的剧本数据，本集未做质检"});
  EXPECT_FALSE(messages_of(list, fine).empty());
}

TEST_F(ScriptQuality, TheThirdEpisodeWantsACorePayoff) {
  const auto copy = take_copy();
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(pronoun_episode("第" + std::to_string(i) + "集"));
  record_conversion(copy, ids);
  const auto list = reminders();
  const auto core =
      std::ranges::find(list, "前三集缺少核心爽点", [](const json& r) { return r["message"]; });
  ASSERT_NE(core, list.end());
  EXPECT_EQ((*core)["episodeId"], ids[2]);
  EXPECT_EQ((*core)["sceneId"], "");
  EXPECT_EQ((*core)["block"], nullptr);
  EXPECT_EQ(messages_of(list, ids[0]).size(), messages_of(list, ids[2]).size() - 1);
}

// An unchanged episode's reminders are kept from the last answer: every
// change to what its checks read, in its own rows or around it, shows in
// the next answer.
TEST_F(ScriptQuality, EveryChangeTheChecksReadShowsInTheNextAnswer) {
  draft_sql("INSERT INTO entities(type, name) VALUES('person', '李明')");
  const auto other =
      add_episode({headed_scene("s1", {action_line("李明坐下。")}, {"李明"})}, "前集");
  const auto copy = take_copy();
  const auto id =
      add_episode({headed_scene("s1",
                                {script_block(BlockType::Speech, "李朋：走吧。"),
                                 script_block(BlockType::Flash, "[闪回1-2]李明走进雨里。"),
                                 script_block(BlockType::Flash, "[切回]")},
                                {"李明"})},
                  "第1集");
  record_conversion(copy, {id});
  const auto has = [&](const std::string& message) {
    const auto mine = messages_of(reminders(), id);
    return std::ranges::find(mine, message) != mine.end();
  };
  const std::string similar = "人名「李朋」与「李明」相近，请核对";
  const std::string unlisted = "对白人物未列入本场人物";
  const std::string no_scene = "闪回引用的场号不存在";
  ASSERT_TRUE(has(similar));
  ASSERT_FALSE(has(unlisted));
  ASSERT_TRUE(has(no_scene));

  // A card renamed: the speaker is no longer near a card's name.
  draft_sql("UPDATE entities SET name='王五' WHERE name='李明'");
  EXPECT_FALSE(has(similar));
  EXPECT_TRUE(has(unlisted));

  // Another chapter gains the scene the flashback names.
  const auto two =
      script::script_lines_text({headed_scene("s1", {action_line("李明坐下。")}, {"李明"}),
                                 headed_scene("s2", {action_line("雨停了。")}, {"李明"})});
  auto c = draft_file();
  ASSERT_TRUE(db::execute(c, "UPDATE chapters SET content=?2, script_lines=?3 WHERE id=?1", other,
                          two.text, script::write_script_lines(two.lines)));
  EXPECT_FALSE(has(no_scene));

  // The title and the source snapshot are written into every reminder.
  const auto before = reminders();
  ASSERT_TRUE(db::execute(c, "UPDATE chapters SET title='新名' WHERE id=?1", id));
  for (const auto& r : reminders())
    if (r["episodeId"] == id) {
      EXPECT_EQ(r["title"], "新名");
    }
  ASSERT_TRUE(db::execute(c,
                          "INSERT INTO script_adaptations(chapter_id, source_snapshot, "
                          "source_start_offset, source_end_offset) VALUES(?1, '原文', 0, 2)",
                          id));
  const auto after = reminders();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i]["episodeId"] == id) {
      EXPECT_NE(after[i]["key"], before[i]["key"]);
    }
}

}  // namespace
}  // namespace script_quality_test
}  // namespace quillstead::commands
