// A confirmed outline's scene phase in the real host program, against a
// model server that holds the first scene answers until three requests are
// open at once: the host keeps three out together and never a fourth. And
// the episode such a run has written ends 'ready', its conversion undoable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "convert/scene_phase.h"
#include "db/sqlite.h"
#include "script/conversion_undo.h"
#include "support/conversion_replies.h"
#include "support/script_host.h"

namespace quillstead::commands {
namespace scene_requests_host_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kScenes = 6;  // paragraphs of the first chapter, one scene each in the end

class SceneRequestsOnHost : public testing::ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}, 1).ok);
    std::string text;
    for (std::size_t p = 0; p < kScenes; ++p)
      text += (p ? "\n" : "") + std::string("林照第") + std::to_string(p + 1) + "次上山。";
    make_script_draft("UPDATE chapters SET content = '" + text +
                      "', word_count = 60 WHERE draft_id = 1");
    if (HasFatalFailure()) return;
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
                "SELECT volume_id, '第二章', 2, '夜里练剑。\n剑光如雪。\n鸡鸣。', 12, 1 FROM "
                "chapters WHERE id = " +
                std::to_string(chapter)));
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE title = '第二章'");
    ASSERT_TRUE(id && *id);
    second = **id;
  }
  json input() const {
    return {{"draftId", draft},  {"throughChapterId", second}, {"grouping", "perChapter"},
            {"syncLore", false}, {"fidelity", "balanced"},     {"reviewOutline", false}};
  }
  // Scenes over the first chapter's paragraphs, `width` paragraphs each.
  static json scenes_over(std::size_t width) {
    json out = json::array();
    for (std::size_t p = 0; p < kScenes; p += width)
      out.push_back({{"startPara", p},
                     {"endPara", p + width - 1},
                     {"intExt", "外"},
                     {"location", "山门"},
                     {"timeOfDay", "晨"},
                     {"characters", {"林照"}},
                     {"summary", "上山" + std::to_string(p + 1)}});
    return out;
  }
  // An episode a chapter; the first in three scenes, as many as an
  // architecture plans.
  json architecture() const {
    json plan = testing::architecture_reply({chapter, second});
    plan["episodes"][0]["to"]["para"] = kScenes - 1;
    plan["episodes"][0]["scenes"] = scenes_over(2);
    return plan;
  }
  void reply(const std::string& content, const json& extra = json::object()) {
    json r = {{"route", "chat"}, {"chat", {{"content", content}}}};
    r.update(extra);
    ASSERT_TRUE(server->script(r));
  }
  json episode(std::int64_t id) {
    auto a = call("script_episode_get", {{"episodeId", id}}, draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value : json::object();
  }
  // The run on the episode has ended (a start installs it before it answers).
  bool run_over(std::int64_t id) { return episode(id).value("progress", json::object()).is_null(); }
  template <class Pred>
  bool wait_for(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + 2min;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The file that holds the episodes' rows: the screenplay draft's.
  std::filesystem::path draft_file() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file() || e.path().extension() != ".dirad") continue;
      if (e.path().filename().string().find("转换前") != std::string::npos) continue;
      auto c = db::Connection::open(e.path(), db::Connection::Mode::ReadOnly);
      if (!c) continue;
      auto has = db::query_int64(
          *c, "SELECT count(*) FROM sqlite_master WHERE name = 'script_adaptations'");
      if (!has || !*has || !**has) continue;
      auto rows = db::query_int64(*c, "SELECT count(*) FROM script_adaptations");
      if (rows && *rows && **rows) return e.path();
    }
    return {};
  }

  // The first episode of a two-episode conversion, left with its outline and
  // no lines, as a review stop leaves an episode: its answer is no JSON,
  // asked and re-asked, so the run marks it failed; the second is written.
  void outline_episode(std::int64_t& id) {
    reply(architecture().dump());
    auto proposal =
        call("script_architect",
             {{"input", input()}, {"ticket", ticket_for(input())}, {"permit", permit()}}, draft);
    ASSERT_TRUE(proposal.ok) << proposal.value.dump();
    json confirmed = input();
    confirmed["proposal"] = proposal.value;
    reply("不是 JSON");
    reply("不是 JSON");
    reply(testing::episode_reply().dump());
    const json conversion = {{"kind", "conversion"}, {"input", confirmed}};
    auto converted = call(
        "script_start",
        {{"target", conversion}, {"ticket", ticket_for(confirmed)}, {"permit", permit()}}, draft);
    ASSERT_TRUE(converted.ok) << converted.value.dump();
    auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto first = db::query_int64(*c,
                                 "SELECT a.chapter_id FROM script_adaptations a JOIN chapters c "
                                 "ON c.id = a.chapter_id ORDER BY c.sort LIMIT 1");
    ASSERT_TRUE(first && *first);
    id = **first;
    // Marked failed when the run settles, after the second episode.
    ASSERT_TRUE(wait_for([&] { return episode(id).value("status", "") == "failed"; }));
    ASSERT_EQ(adaptations_in("ready"), 1);
    ASSERT_EQ(server->pending(), 0u);
    ASSERT_TRUE(c->exec("UPDATE script_adaptations SET status = 'outline' WHERE chapter_id = " +
                        std::to_string(id)));
  }
  // One written scene, as the model answers it.
  static json scene_answer() {
    return {{"heading", {{"intExt", "外"}, {"location", "山门"}, {"timeOfDay", "晨"}}},
            {"cast", {"林照"}},
            {"blocks", {{{"type", "action"}, {"text", "林照踏上石阶，山风吹动衣角。"}}}}};
  }
  // The confirmed outline `scenes` started on episode `id`.
  void start_outline(std::int64_t id, const json& scenes) {
    const json target = {{"kind", "outline"}, {"episodeId", id}, {"outline", scenes}};
    auto estimated = call("script_estimate", {{"target", target}, {"previewOnly", false}}, draft);
    ASSERT_TRUE(estimated.ok) << estimated.value.dump();
    auto started = call(
        "script_start",
        {{"target", target}, {"ticket", estimated.value["ticket"]}, {"permit", permit()}}, draft);
    ASSERT_TRUE(started.ok) << started.value.dump();
  }

  std::int64_t second = 0;
};

TEST_F(SceneRequestsOnHost, AConfirmedOutlineKeepsThreeSceneRequestsOpenAndNeverMore) {
  std::int64_t id = 0;
  outline_episode(id);
  if (HasFatalFailure()) return;

  // The author splits the outline into a scene a paragraph and confirms it.
  // The first three scene answers wait for each other: they go out only
  // once three requests are open together, and a second later, so that a
  // fourth request let out beside them would be counted with them. The
  // rest answer as they come.
  server->reset();
  const json scene = scene_answer();
  for (std::size_t i = 0; i < kScenes; ++i)
    reply(scene.dump(), i < 3 ? json{{"awaitOpen", 3}, {"delayMs", 1000}} : json::object());
  start_outline(id, scenes_over(1));
  if (HasFatalFailure()) return;

  ASSERT_TRUE(wait_for([&] { return run_over(id); }))
      << "requests " << server->requests().size() << " pending " << server->pending();
  const json e = episode(id);
  EXPECT_EQ(e["message"], nullptr) << e.dump();
  std::set<std::string> ids, want;
  for (const auto& written : e["scenes"]) ids.insert(written.value("id", ""));
  for (std::size_t p = 0; p < kScenes; ++p) want.insert(convert::scene_id_at(p));
  EXPECT_EQ(ids, want);
  // The key check's balance request, and one a scene.
  EXPECT_EQ(server->requests().size(), kScenes + 1);
  EXPECT_EQ(server->pending(), 0u);
  EXPECT_EQ(server->most_in_flight(), convert::kScenePermits);
}

TEST_F(SceneRequestsOnHost, AConfirmedOutlineRunLeavesItsEpisodeReadyAndStillUndoable) {
  std::int64_t id = 0;
  outline_episode(id);
  if (HasFatalFailure()) return;
  // The conversion's record takes the episode as it now stands, as a run
  // that stopped at the outline leaves it.
  {
    auto c = db::Connection::open(draft_file(), db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto record = script::load_conversion_undo(*c);
    ASSERT_TRUE(record && *record);
    ASSERT_TRUE(script::note_episode_in_undo(**record, *c, id));
    ASSERT_TRUE(script::save_conversion_undo(**record, *c));
  }
  ASSERT_EQ(episode(id)["conversion"].value("canUndo", false), true) << episode(id).dump();

  const json scene = scene_answer();
  for (int i = 0; i < 3; ++i) reply(scene.dump());
  start_outline(id, scenes_over(2));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for([&] { return run_over(id); }));

  const json e = episode(id);
  EXPECT_EQ(e["message"], nullptr) << e.dump();
  EXPECT_EQ(e["scenes"].size(), 3u);
  EXPECT_EQ(e["status"], "ready");
  EXPECT_EQ(adaptations_in("generating"), 0);
  // The record names the episode as the run wrote it: undoing the
  // conversion is still offered.
  EXPECT_EQ(e["conversion"].value("canUndo", false), true) << e.dump();
}

}  // namespace
}  // namespace scene_requests_host_test
}  // namespace quillstead::commands
