// Registry command tests: the running application with the book open and
// the registry view's session issued, edits sent with that session, and the
// registry rows read on a connection of the test's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "foreshadow/history.h"
#include "session/app_state.h"
#include "support/book_commands.h"

namespace quillstead::testing {

// A registry view session as the view issues it: the counter in lowercase hex.
inline std::string session_hex(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

class RegistryCommandsTest : public BookCommandsTest {
 protected:
  explicit RegistryCommandsTest(std::string session = "1") : session_(std::move(session)) {}

  void SetUp() override {
    BookCommandsTest::SetUp();
    std::lock_guard lock(state().book_slot.mutex);
    state().book_slot.value->registry_session = session_;
  }
  session::AppState& state() { return app.shell().state<session::AppState>(); }
  // A registry edit command; the session unless `extra` names one.
  Answer edit(const std::string& cmd, nlohmann::json extra) {
    if (!extra.contains("session")) extra["session"] = session_;
    return call(cmd, std::move(extra));
  }
  foreshadow::RegistrySnapshot rows() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto s = foreshadow::capture_registry_rows(*c, foreshadow::RegistryTableSet::Registry);
    EXPECT_TRUE(s.has_value());
    return s ? std::move(*s) : foreshadow::RegistrySnapshot{};
  }
  std::optional<std::string> text(const std::string& sql) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto v = db::query_text(*c, sql);
    return v ? *v : std::nullopt;
  }

 private:
  std::string session_;
};

}  // namespace quillstead::testing
