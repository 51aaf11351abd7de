// The architect in the real host program, against the fake model server:
// a proposal from a scripted reply spends its ticket, and a ticket issued
// before a restart is refused after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "servers/fake_model_server.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace quillstead::commands {
namespace architect_host_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::HostAnswer;
using testing::HostProcess;

constexpr std::string_view kStale = "原文或估价已变，请重新预估";

class ArchitectOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(ca));
    start_host();
    ASSERT_TRUE(host->call("create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    open_script_draft(true);
  }
  void start_host() {
    host.reset();
    host = std::make_unique<HostProcess>(
        dir.path(),
        std::vector<std::string>{"--llm-base", server->base_url(), "--llm-ca", ca.string()});
    ASSERT_TRUE(host->started());
  }
  // The book opened with its screenplay draft current: the first time the
  // novel's one chapter gets its text and the draft is made current, later
  // the book opens on the draft it was left on.
  void open_script_draft(bool first) {
    auto opened = call("open_book", {{"path", book.string()}}, 1);
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    if (!first) return;
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("UPDATE chapters SET content = '林照上山。\n陆衡收徒。' WHERE draft_id = 1"));
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}}, 1);
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE draft_id = 1");
    ASSERT_TRUE(id && *id);
    chapter = **id;
    auto current = call("draft_set_current", {{"draftId", draft}}, 1);
    ASSERT_TRUE(current.ok) << current.value.dump();
  }
  HostAnswer call(const std::string& cmd, Json extra, std::int64_t on_draft) {
    Json args = {{"bookPath", book.string()}, {"activeDraftId", on_draft}};
    args.update(extra);
    return host->call(cmd, args);
  }
  Json input() {
    return {{"draftId", draft},  {"throughChapterId", chapter}, {"grouping", "story"},
            {"syncLore", false}, {"fidelity", "faithful"},      {"reviewOutline", true}};
  }
  std::uint64_t ticket() {
    auto a = call(
        "script_estimate",
        {{"target", {{"kind", "conversion"}, {"input", input()}}}, {"previewOnly", false}}, draft);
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
  HostAnswer architect(std::uint64_t ticket, std::uint64_t permit) {
    return call("script_architect", {{"input", input()}, {"ticket", ticket}, {"permit", permit}},
                draft);
  }

  testing::TempDir dir;
  fs::path ca = dir.path() / "ca.pem";
  fs::path book = dir.path() / "长夜.dirad";
  std::unique_ptr<testing::FakeModelServer> server;
  std::unique_ptr<HostProcess> host;
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
};

TEST_F(ArchitectOnHost, SpendsTheTicketAndForgetsTicketsOnRestart) {
  const Json reply = {{"logline", "少年拜师"},
                      {"skeleton", "处境→能力"},
                      {"episodes",
                       {{{"from", {{"chapter", chapter}, {"para", 0}}},
                         {"to", {{"chapter", chapter}, {"para", 1}}},
                         {"event", "拜师"},
                         {"hook", "失踪"},
                         {"hookKind", "危机"},
                         {"scenes",
                          {{{"startPara", 0},
                            {"endPara", 1},
                            {"intExt", "外"},
                            {"location", "山门"},
                            {"timeOfDay", "晨"},
                            {"summary", "入门"}}}}}}}};
  ASSERT_TRUE(server->script({{"route", "chat"}, {"chat", {{"content", reply.dump()}}}}));
  const auto first = ticket();
  auto proposal = architect(first, permit());
  ASSERT_TRUE(proposal.ok) << proposal.value.dump();
  EXPECT_EQ(proposal.value["plan"]["episodes"][0]["hookKind"], "危机");
  EXPECT_EQ(proposal.value["chapters"][0]["id"], chapter);
  EXPECT_EQ(architect(first, permit()).value, kStale);

  const auto before_restart = ticket();
  start_host();
  open_script_draft(false);
  EXPECT_EQ(architect(before_restart, permit()).value, kStale);
}

}  // namespace
}  // namespace architect_host_test
}  // namespace quillstead::commands
