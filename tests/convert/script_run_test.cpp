// The conversion through the bridge as the conversion dialog drives it, with
// the real client against the fake model server: a novel of three chapters,
// a screenplay draft made current, estimate, architect, estimate, start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "convert/run_state.h"
#include "llm/providers.h"
#include "script/conversion_undo.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/script_commands.h"
#include "work/connection.h"

namespace quillstead::convert {
namespace script_run_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kChanged = "原文、设置或费用预估已变化，请重新预估后再生成";
constexpr std::string_view kRecheck = "请重新验证 API Key 后再生成";

const char* const kTexts[] = {"林照上山。\n陆衡收徒。\n山门闭。", "夜里练剑。\n剑光如雪。\n鸡鸣。",
                              "师父失踪。\n林照下山。\n风起。"};

// One episode of one scene over the chapter's three paragraphs, long enough
// for the length check, every block anchored to a paragraph.
json episode_reply() {
  json blocks = json::array();
  for (int i = 0; i < 20; ++i)
    blocks.push_back(
        {{"type", "action"},
         {"text", "林照踏上石阶，山风吹动衣角，远处钟声悠长，云雾漫过山门前的古松与石碑。"},
         {"sourcePara", i % 3}});
  json scene = {{"heading", {{"intExt", "外"}, {"location", "山门"}, {"timeOfDay", "晨"}}},
                {"cast", {"林照"}},
                {"blocks", blocks}};
  return {{"scenes", {scene}}};
}

class ScriptRun : public testing::ScriptCommandsTest {
 protected:
  void SetUp() override {
    ScriptCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}).ok);
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "script:progress"}}).ok);
    side(std::string("UPDATE chapters SET content = '") + kTexts[0] +
         "', word_count = 13 WHERE draft_id = 1");
    for (int i = 1; i < 3; ++i)
      side(std::string("INSERT INTO chapters (volume_id, title, sort, content, word_count, "
                       "draft_id) SELECT volume_id, '第") +
           (i == 1 ? "二" : "三") + "章', " + std::to_string(i + 1) + ", '" + kTexts[i] +
           "', 12, 1 FROM chapters WHERE title = '第一章'");
    for (auto title : {"第一章", "第二章", "第三章"}) ids.push_back(chapter_id(title));
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
  }
  void TearDown() override {
    wait_idle();
    ScriptCommandsTest::TearDown();
  }

  json input() {
    return {{"draftId", draft},  {"throughChapterId", ids[2]}, {"grouping", "perChapter"},
            {"syncLore", false}, {"fidelity", "balanced"},     {"reviewOutline", false}};
  }
  void reply(const json& content, int delay_ms = 0) {
    json r = {{"route", "chat"}, {"chat", {{"content", content.dump()}}}};
    if (delay_ms) r["delayMs"] = delay_ms;
    ASSERT_TRUE(server->script(r));
  }
  // The architecture of one episode per chapter, as the architect answers it.
  json proposal() {
    json episodes = json::array();
    for (auto id : ids)
      episodes.push_back({{"from", {{"chapter", id}, {"para", 0}}},
                          {"to", {{"chapter", id}, {"para", 2}}},
                          {"event", "拜师"},
                          {"hook", "失踪"},
                          {"hookKind", "悬念"},
                          {"scenes",
                           {{{"startPara", 0},
                             {"endPara", 2},
                             {"intExt", "外"},
                             {"location", "山门"},
                             {"timeOfDay", "晨"},
                             {"characters", {"林照"}},
                             {"summary", "入门"}}}}});
    reply({{"logline", "少年拜师"}, {"skeleton", "处境→能力"}, {"episodes", episodes}});
    const auto ticket = ticket_for(target(input()));
    auto a = call("script_architect",
                  {{"input", input()}, {"ticket", ticket}, {"permit", checked_permit()}}, draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  json confirmed() {
    json in = input();
    in["proposal"] = proposal();
    return target(in);
  }
  testing::Answer start(const json& tgt, json ticket, json permit_id) {
    return call("script_start", {{"target", tgt}, {"ticket", ticket}, {"permit", permit_id}},
                draft);
  }
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  template <class Read>
  auto on_slot(Read&& read) {
    std::lock_guard lock(state().book_slot.mutex);
    return read(*state().book_slot.value);
  }
  bool running() {
    return on_slot([](work::OpenBook& b) { return run_active(b); });
  }
  void wait_idle() {
    EXPECT_TRUE(wait_for([&] { return !running(); })) << on_slot([](work::OpenBook& b) {
      const ActiveRun* run = active_run(b);
      return run ? run->progress.phase + " " + std::to_string(run->current_episode) : "";
    }) << " requests " << server->requests().size() << " pending "
                                                      << server->pending();
  }
  std::optional<RunOutcome> outcome() {
    return on_slot([](work::OpenBook& b) -> std::optional<RunOutcome> {
      return b.script_run ? b.script_run->outcome : std::nullopt;
    });
  }
  fs::path draft_file() {
    return on_slot([](work::OpenBook& b) { return b.draft_file; });
  }
  std::vector<std::int64_t> episodes() {
    auto c = work::open_work_readonly(draft_file());
    std::vector<std::int64_t> out;
    if (!c) {
      ADD_FAILURE() << c.error().debug();
      return out;
    }
    auto listed = db::for_each_row(
        *c,
        "SELECT c.id FROM live_chapters c JOIN script_adaptations a ON a.chapter_id = c.id "
        "WHERE c.draft_id = ?1 ORDER BY c.sort, c.id",
        [&](const db::Statement& row) { out.push_back(row.int64(0)); }, draft);
    EXPECT_TRUE(listed) << listed.error().debug();
    return out;
  }
  std::size_t progress_events() {
    std::size_t n = 0;
    for (const auto& e : app.events()) n += e.event == "script:progress";
    return n;
  }
};

TEST_F(ScriptRun, ThreeChaptersBecomeEpisodesWithScenesCastAndAnchors) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  for (int i = 0; i < 3; ++i) reply(episode_reply());
  auto a = start(tgt, ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["draftId"], draft);
  wait_idle();
  EXPECT_EQ(outcome(), std::nullopt) << outcome()->message;
  EXPECT_GE(progress_events(), 4u);  // the start, each written episode, the settle

  auto c = work::open_work_readonly(draft_file());
  ASSERT_TRUE(c);
  const auto made = episodes();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(a.value["id"], made[0]);
  for (auto id : made) {
    auto episode = script::load_script_episode(*c, id);
    ASSERT_TRUE(episode) << episode.error().debug();
    EXPECT_EQ(episode->status, "ready");
    ASSERT_EQ(episode->scenes.size(), 1u);
    const auto& scene = episode->scenes[0];
    EXPECT_FALSE(scene.cast.empty());
    EXPECT_TRUE(scene.source.has_value());
    EXPECT_TRUE(scene.source_prose_hash.has_value());
    EXPECT_FALSE(scene.blocks.empty());
  }
  auto copied = db::query_text(*c, "SELECT value FROM meta WHERE key = 'dirad_copy'");
  ASSERT_TRUE(copied);
  EXPECT_TRUE(copied->has_value());
}

TEST_F(ScriptRun, CancelKeepsTheWrittenEpisodesAndClearsTheSlot) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  reply(episode_reply());
  reply(episode_reply(), 3000);
  reply(episode_reply());
  auto a = start(tgt, ticket, checked_permit());
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto made = episodes();
  ASSERT_EQ(made.size(), 3u);
  ASSERT_TRUE(wait_for([&] {
    return on_slot([&](work::OpenBook& b) {
      const ActiveRun* run = active_run(b);
      return run && run->current_episode == made[1];
    });
  }));

  // While the second episode is written nothing else may write it.
  auto saved = call("save_chapter",
                    {{"chapterId", made[1]}, {"content", "改"}, {"expectedHash", ""}}, draft);
  EXPECT_EQ(saved.value, kEpisodeBusyText);
  EXPECT_EQ(start(tgt, ticket, checked_permit()).value, kRunBusyText);

  // Another run's id stops nothing.
  auto other = call("script_cancel", {{"runId", static_cast<std::int64_t>(ticket) + 1}}, draft);
  ASSERT_TRUE(other.ok) << other.value.dump();
  EXPECT_TRUE(other.value.is_null());
  EXPECT_TRUE(running());

  auto cancelled = call("script_cancel", {{"runId", static_cast<std::int64_t>(ticket)}}, draft);
  ASSERT_TRUE(cancelled.ok) << cancelled.value.dump();
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_FALSE(running());
  ASSERT_TRUE(outcome().has_value());
  EXPECT_EQ(outcome()->message, "已取消生成。已完成 1 / 3 集。已写入的场次可继续编辑。");
  EXPECT_EQ(episodes(), (std::vector<std::int64_t>{made[0]}));

  auto c = work::open_work_readonly(draft_file());
  auto generating =
      db::query_int64(*c, "SELECT count(*) FROM script_adaptations WHERE status = 'generating'");
  ASSERT_TRUE(generating);
  EXPECT_EQ(**generating, 0);
}

TEST_F(ScriptRun, RefusalsBeforeThePermitWriteNothing) {
  const json tgt = confirmed();
  const auto ticket = ticket_for(tgt);
  const auto before = bytes();
  const auto draft_before = testing::file_bytes(draft_file());
  auto backups = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(app.root()))
      n += e.path().filename().string().find("转换前") != std::string::npos;
    return n;
  };

  json other_input = tgt;
  other_input["input"]["fidelity"] = "faithful";
  json bogus = {{"kind", "film"}};
  struct Case {
    const char* name;
    json target;
    json ticket;
    std::string_view text;
  };
  const Case cases[] = {
      {"unknown ticket", tgt, ticket + 7, kChanged},
      {"another target", other_input, ticket, kChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start(c.target, c.ticket, checked_permit()).value, c.text);
  }
  auto kind = start(bogus, ticket, checked_permit());
  EXPECT_FALSE(kind.ok);
  EXPECT_NE(kind.value.get<std::string>().find("target"), std::string::npos);
  EXPECT_EQ(start(tgt, ticket, 999).value, kRecheck);

  const auto kept = checked_permit();
  const auto prefs = app.shell().folders().config / "prefs.json";
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << json{{"aiEnabled", false}}.dump();
  EXPECT_EQ(start(tgt, ticket, kept).value, "请在设置里开启 AI 后再转换");
  fs::remove(prefs);

  EXPECT_TRUE(bytes() == before);
  EXPECT_TRUE(testing::file_bytes(draft_file()) == draft_before);
  EXPECT_EQ(backups(), 0u);

  // An edited source no longer matches what was priced.
  const json plain = target(input());
  const auto priced = ticket_for(plain);
  side("UPDATE chapters SET content = content || '补' WHERE title = '第二章'");
  const auto edited = bytes();
  EXPECT_EQ(start(plain, priced, checked_permit()).value, kChanged);
  EXPECT_TRUE(bytes() == edited);
  EXPECT_EQ(backups(), 0u);
  EXPECT_FALSE(running());
}

TEST_F(ScriptRun, AConversionWithoutArchitectureSpendsThePermit) {
  const json tgt = target(input());
  const auto ticket = ticket_for(tgt);
  const auto used = checked_permit();
  EXPECT_EQ(start(tgt, ticket, used).value, "请先生成剧集架构");
  EXPECT_EQ(start(tgt, ticket, used).value, kRecheck);
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace script_run_test
}  // namespace quillstead::convert
