// The conversion in the real host program against the fake model server: a
// host killed while the first episode is being written leaves it
// 'generating', and the next open of the book settles it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "servers/fake_model_server.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace quillstead::convert {
namespace script_run_host_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostAnswer;
using testing::HostProcess;
using namespace std::chrono_literals;

class ConversionOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(ca));
    start_host();
    ASSERT_TRUE(host->call("create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    ASSERT_TRUE(call("open_book", {{"path", book.string()}}, 1).ok);
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("UPDATE chapters SET content = '林照上山。\n陆衡收徒。', word_count = 10 "
                "WHERE draft_id = 1"));
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE draft_id = 1");
    ASSERT_TRUE(id && *id);
    chapter = **id;
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}}, 1);
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}, 1).ok);
  }
  void start_host() {
    host.reset();
    host = std::make_unique<HostProcess>(
        dir.path(),
        std::vector<std::string>{"--llm-base", server->base_url(), "--llm-ca", ca.string()});
    ASSERT_TRUE(host->started());
  }
  HostAnswer call(const std::string& cmd, json extra, std::int64_t on_draft) {
    json args = {{"bookPath", book.string()}, {"activeDraftId", on_draft}};
    args.update(extra);
    return host->call(cmd, args);
  }
  json input() {
    return {{"draftId", draft},  {"throughChapterId", chapter}, {"grouping", "story"},
            {"syncLore", false}, {"fidelity", "balanced"},      {"reviewOutline", false}};
  }
  std::uint64_t ticket(const json& in) {
    auto a =
        call("script_estimate",
             {{"target", {{"kind", "conversion"}, {"input", in}}}, {"previewOnly", false}}, draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["ticket"].get<std::uint64_t>() : 0;
  }
  std::uint64_t permit() {
    auto key =
        host->call("ai_save_key",
                   {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    return key.ok ? key.value["permit"].get<std::uint64_t>() : 0;
  }
  // Rows of every screenplay draft file of the book left in that state.
  std::int64_t adaptations_in(std::string_view status) {
    std::int64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file() || e.path().extension() != ".dirad") continue;
      if (e.path().filename().string().find("转换前") != std::string::npos) continue;
      auto c = db::Connection::open(e.path(), db::Connection::Mode::ReadOnly);
      if (!c) continue;
      auto has = db::query_int64(
          *c, "SELECT count(*) FROM sqlite_master WHERE name = 'script_adaptations'");
      if (!has || !*has || **has == 0) continue;
      auto rows =
          db::query_int64(*c, "SELECT count(*) FROM script_adaptations WHERE status = ?1", status);
      if (rows && *rows) n += **rows;
    }
    return n;
  }

  testing::TempDir dir;
  fs::path ca = dir.path() / "ca.pem";
  fs::path book = dir.path() / "长夜.dirad";
  std::unique_ptr<testing::FakeModelServer> server;
  std::unique_ptr<HostProcess> host;
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
};

TEST_F(ConversionOnHost, AHostStoppedMidRunLeavesNoEpisodeGeneratingAfterTheNextOpen) {
  const json scenes = {{{"startPara", 0},
                        {"endPara", 1},
                        {"intExt", "外"},
                        {"location", "山门"},
                        {"timeOfDay", "晨"},
                        {"summary", "入门"}}};
  const json plan = {{"logline", "少年拜师"},
                     {"skeleton", "处境→能力"},
                     {"episodes",
                      {{{"from", {{"chapter", chapter}, {"para", 0}}},
                        {"to", {{"chapter", chapter}, {"para", 1}}},
                        {"event", "拜师"},
                        {"hook", "失踪"},
                        {"hookKind", "危机"},
                        {"scenes", scenes}}}}};
  ASSERT_TRUE(server->script({{"route", "chat"}, {"chat", {{"content", plan.dump()}}}}));
  auto proposal =
      call("script_architect",
           {{"input", input()}, {"ticket", ticket(input())}, {"permit", permit()}}, draft);
  ASSERT_TRUE(proposal.ok) << proposal.value.dump();
  json in = input();
  in["proposal"] = proposal.value;
  const auto priced = ticket(in);
  // The episode's answer takes far longer than the test waits.
  ASSERT_TRUE(
      server->script({{"route", "chat"}, {"delayMs", 30000}, {"chat", {{"content", "{}"}}}}));
  auto started = call("script_start",
                      {{"target", {{"kind", "conversion"}, {"input", in}}},
                       {"ticket", priced},
                       {"permit", permit()}},
                      draft);
  ASSERT_TRUE(started.ok) << started.value.dump();
  EXPECT_EQ(adaptations_in("generating"), 1);

  host->kill_now();
  start_host();
  ASSERT_TRUE(call("open_book", {{"path", book.string()}}, 1).ok);
  EXPECT_EQ(adaptations_in("generating"), 0);
}

}  // namespace
}  // namespace script_run_host_test
}  // namespace quillstead::convert
