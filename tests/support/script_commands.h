// Screenplay command tests on one fresh novel book, with the real client
// pointed at the fake model server: estimates' tickets and a checked key's
// permit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "llm/providers.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/book_commands.h"

namespace quillstead::testing {

// Points the model client inside this process at a fake server, so that screenplay commands sent
// through the application reach it. SetUp opens the book first, then starts the server, and
// TearDown lifts the redirection, which is not held in the fixture object. ticket_for sends its
// estimate on `draft`, which stays 0 until a test sets it.
class ScriptCommandsTest : public BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    auto started = FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    const auto ca = app.root() / "ca.pem";
    ASSERT_TRUE(server->save_ca(ca));
    // The client gets the certificate as a file path, so save_ca has to have written the file by
    // now.
    ai::llm::replace_service_addresses(ai::llm::ServiceAddress{server->base_url(), ca.string()});
  }
  void TearDown() override { ai::llm::replace_service_addresses(std::nullopt); }

  session::AppState& state() { return app.shell().state<session::AppState>(); }
  std::int64_t chapter_id(const std::string& title) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto id = db::query_int64(*c, "SELECT id FROM chapters WHERE title = ?1", title);
    // A title that no chapter has and a failed query both give 0.
    return id && *id ? **id : 0;
  }
  static nlohmann::json target(const nlohmann::json& in) {
    return {{"kind", "conversion"}, {"input", in}};
  }
  std::uint64_t ticket_for(const nlohmann::json& tgt) {
    auto a = call("script_estimate", {{"target", tgt}, {"previewOnly", false}}, draft);
    EXPECT_TRUE(a.ok) << a.value.dump();
    // The EXPECT above has already reported a failed estimate; 0 keeps the helper from reading a
    // ticket out of an error answer.
    return a.ok ? a.value["ticket"].get<std::uint64_t>() : 0;
  }
  std::uint64_t checked_permit() {
    auto key =
        app.call("main", "ai_save_key",
                 {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    return key.ok ? key.value.at("permit").get<std::uint64_t>() : 0;
  }

  std::unique_ptr<FakeModelServer> server;
  std::vector<std::int64_t> ids;
  std::int64_t draft = 0;
};

}  // namespace quillstead::testing
