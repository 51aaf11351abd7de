// Screenplay commands in the real host program against the fake model server:
// a novel book whose one chapter has text, a blank screenplay draft made
// current, and the calls a conversion makes on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "servers/fake_model_server.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace quillstead::testing {

// Runs the host as a process of its own, with a fake model server's address and certificate given
// on its command line. SetUp starts the server, saves the certificate, starts the host and has it
// create the book, in that order, as each step uses the one before. A test then calls
// make_script_draft, which fills in `chapter` and `draft`; ticket_for and one_episode_plan read
// those, so they come after it.
class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->save_ca(ca));
    start_host();
    ASSERT_TRUE(host->call("create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  }
  void start_host() {
    // The old host object goes before the new one is built. With the assignment alone, the new one
    // would be constructed first and two would overlap on the same folder.
    host.reset();
    host = std::make_unique<HostProcess>(
        dir.path(),
        std::vector<std::string>{"--llm-base", server->base_url(), "--llm-ca", ca.string()});
    ASSERT_TRUE(host->started());
  }
  // The open book's first chapter changed by `chapter_sql`, and a blank
  // screenplay draft made and made current.
  void make_script_draft(const std::string& chapter_sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec(chapter_sql)) << chapter_sql;
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE draft_id = 1");
    ASSERT_TRUE(id && *id);
    chapter = **id;
    // The new draft has no id yet, so this call and the next name draft 1 as the active one.
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}}, 1);
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    auto current = call("draft_set_current", {{"draftId", draft}}, 1);
    ASSERT_TRUE(current.ok) << current.value.dump();
  }
  HostAnswer call(const std::string& cmd, nlohmann::json extra, std::int64_t on_draft) {
    nlohmann::json args = {{"bookPath", book.string()}, {"activeDraftId", on_draft}};
    // update overwrites equal keys, so `extra` can replace the book path or the active draft set
    // above.
    args.update(extra);
    return host->call(cmd, args);
  }
  std::uint64_t ticket_for(const nlohmann::json& in) {
    auto a =
        call("script_estimate",
             {{"target", {{"kind", "conversion"}, {"input", in}}}, {"previewOnly", false}}, draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["ticket"].get<std::uint64_t>() : 0;
  }
  // The architect's answer: one crisis-hooked episode of one scene over the
  // chapter's two paragraphs.
  nlohmann::json one_episode_plan() const {
    // Both paragraph indexes count from 0 and the end is included: 0 to 1 covers two paragraphs.
    const nlohmann::json scene = {{"startPara", 0},     {"endPara", 1},      {"intExt", "外"},
                                  {"location", "山门"}, {"timeOfDay", "晨"}, {"summary", "入门"}};
    return {{"logline", "少年拜师"},
            {"skeleton", "处境→能力"},
            {"episodes",
             {{{"from", {{"chapter", chapter}, {"para", 0}}},
               {"to", {{"chapter", chapter}, {"para", 1}}},
               {"event", "拜师"},
               {"hook", "失踪"},
               {"hookKind", "危机"},
               {"scenes", {scene}}}}}};
  }
  // Rows of every screenplay draft file of the book left in that state.
  std::int64_t adaptations_in(std::string_view status) {
    // Each failure below skips a file instead of failing the test, so the sum covers just the
    // files that could be read.
    std::int64_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file() || e.path().extension() != ".dirad") continue;
      // A copy taken before a conversion carries the marker 转换前 in its name and can hold the same
      // rows as its draft, which would then count twice.
      if (e.path().filename().string().find("转换前") != std::string::npos) continue;
      auto c = db::Connection::open(e.path(), db::Connection::Mode::ReadOnly);
      if (!c) continue;
      auto has = db::query_int64(
          *c, "SELECT count(*) FROM sqlite_master WHERE name = 'script_adaptations'");
      // The status query would fail on a file without this table, so such a file is passed over
      // and adds nothing.
      if (!has || !*has || **has == 0) continue;
      auto rows =
          db::query_int64(*c, "SELECT count(*) FROM script_adaptations WHERE status = ?1", status);
      if (rows && *rows) n += **rows;
    }
    return n;
  }
  std::uint64_t permit() {
    auto key =
        host->call("ai_save_key",
                   {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    return key.ok ? key.value["permit"].get<std::uint64_t>() : 0;
  }

  // The folder is declared first because the two paths below are initialised from it. Members are
  // destroyed in reverse order, so the host and the server go before the folder is removed.
  TempDir dir;
  std::filesystem::path ca = dir.path() / "ca.pem";
  std::filesystem::path book = dir.path() / "长夜.dirad";
  std::unique_ptr<FakeModelServer> server;
  std::unique_ptr<HostProcess> host;
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
};

}  // namespace quillstead::testing
