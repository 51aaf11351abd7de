// Each mode of a continuation once with the real client against the fake
// model server on 127.0.0.1: a checked key's permit opens the session, the
// answer streams as server-sent events, and the pieces, the answer, the
// request that went out, the day's spend and the recovery row are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "llm/providers.h"
#include "servers/fake_model_server.h"
#include "support/book_commands.h"

namespace quillstead::commands::continue_server_test {
namespace {

using json::Json;
using namespace std::chrono_literals;

const std::string kText = "夜深了，林照还没有睡。";  // 11 UTF-16 units

class ContinueOnServer : public quillstead::testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    auto started = quillstead::testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    const auto ca = app.root() / "ca.pem";
    ASSERT_TRUE(server->save_ca(ca));
    ai::llm::replace_service_addresses(ai::llm::ServiceAddress{server->base_url(), ca.string()});
    side("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (41, '一', 10, '" +
         kText + "', 1)");
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "ai-continue://delta"}}).ok);
  }
  void TearDown() override { ai::llm::replace_service_addresses(std::nullopt); }

  std::string open_session() {
    auto key =
        app.call("main", "ai_save_key",
                 {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    if (!key.ok) return "";
    auto opened =
        call("ai_continue_open", {{"permit", key.value.at("permit")}, {"provider", "deepseek"}});
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    return opened.ok ? opened.value.get<std::string>() : "";
  }
  quillstead::testing::Answer run(const std::string& command, const std::string& id) {
    const Json request = {{"chapterId", 41},    {"insertOffset", 11}, {"baseText", kText},
                          {"frameId", "f-new"}, {"title", "夜访"},    {"note", "有人来访"},
                          {"scope", "partial"}, {"targetChars", 100}};
    return call(command, {{"session", open_session()}, {"requestId", id}, {"request", request}});
  }
  std::vector<std::string> deltas(const std::string& id, std::size_t n) {
    std::vector<std::string> out;
    for (int i = 0; i < 1000 && out.size() < n; ++i) {
      out.clear();
      for (const auto& e : app.events())
        if (e.event == "ai-continue://delta" && e.payload["requestId"] == id)
          out.push_back(e.payload["text"].get<std::string>());
      if (out.size() < n) std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  std::vector<std::string> recoveries() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::vector<std::string> out;
    auto st =
        c->prepare("SELECT text || '|' || request_id || '|' || mode FROM ai_continue_recoveries");
    while (st && st->step().value_or(false)) out.push_back(st->text(0));
    return out;
  }
  Json sent_body() {
    for (const auto& r : server->requests())
      if (r.target == "/chat/completions") return Json::parse(r.body);
    return nullptr;
  }

  std::unique_ptr<quillstead::testing::FakeModelServer> server;
};

TEST_F(ContinueOnServer, AProseRunStreamsIntoThePageAndTheRecovery) {
  const std::vector<std::string> pieces = {"她推开窗，", "看见院子里站着一个穿黑衣的人，",
                                           "手里提着一盏灯。"};
  ASSERT_TRUE(server->script({{"route", "chat"},
                              {"stream",
                               {{"pieces", pieces},
                                {"delayMs", 20},
                                {"usage", {{"hit", 0}, {"miss", 900}, {"output", 40}}}}}}));
  auto got = run("ai_continue_start", "r-prose");
  ASSERT_TRUE(got.ok) << got.value.dump();
  const std::string text = pieces[0] + pieces[1] + pieces[2];
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], text);
  EXPECT_EQ(got.value["usage"], Json({{"cacheHit", 0}, {"cacheMiss", 900}, {"output", 40}}));
  EXPECT_DOUBLE_EQ(got.value["fen"].get<double>(), (900.0 * 2000 + 40.0 * 8000) / 1e9 * 100);
  EXPECT_EQ(deltas("r-prose", 3), pieces);
  EXPECT_EQ(recoveries(), std::vector<std::string>{text + "|r-prose|\"frame\""});
  const Json body = sent_body();
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body["stream"], true);
  // 100 characters: the high bound 125 and half as much again, rounded up.
  EXPECT_EQ(body["max_tokens"], (3 * 125 + 1) / 2 + 120);
}

TEST_F(ContinueOnServer, AFrameDetailStreamsThePointsAndKeepsNoRow) {
  const std::vector<std::string> pieces = {"1. 有人叩门\n", "2. 林照持灯相迎\n", "3. 来人递上信\n"};
  ASSERT_TRUE(server->script(
      {{"route", "chat"},
       {"stream", {{"pieces", pieces}, {"usage", {{"hit", 5}, {"miss", 5}, {"output", 5}}}}}}));
  auto got = run("ai_frame_detail_start", "r-detail");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], pieces[0] + pieces[1] + pieces[2]);
  EXPECT_EQ(got.value["guard"]["length"], Json({{"kind", "ok"}}));
  EXPECT_EQ(deltas("r-detail", 3), pieces);
  EXPECT_TRUE(recoveries().empty());
  EXPECT_EQ(sent_body()["max_tokens"], 400);
}

}  // namespace
}  // namespace quillstead::commands::continue_server_test
