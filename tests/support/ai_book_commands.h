// Command tests that reach the model on one fresh novel book: a stored key
// for the default service, and permits as a passed key check leaves them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include "llm/permits.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "support/book_commands.h"

namespace quillstead::testing {

class AiBookCommandsTest : public BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    ASSERT_TRUE(app.shell().credentials().write("com.quillstead.desktop/DeepSeek", "sk-stored"));
  }
  session::AppState& state() { return app.shell().state<session::AppState>(); }
  // The open book's opening; none when the book is closed.
  work::BookToken token() {
    std::lock_guard lock(state().book_slot.mutex);
    return state().book_slot.value ? state().book_slot.value->token : nullptr;
  }
  // A permit for `provider` on the access as it resolves now and the given
  // opening of the book (the open one by default).
  std::uint64_t permit_for(ai::llm::SharedProvider provider, work::BookToken book = nullptr) {
    if (!book) book = token();
    auto access = session::read_ai_access_now(app.shell()).access;
    EXPECT_TRUE(access);
    if (!access) return 0;
    ai::llm::KeyCheck check{*access, std::move(provider), ai::llm::kStatusValid};
    std::lock_guard lock(state().ai_permits.mutex);
    return ai::llm::issue_permit(state().ai_permits.value, check, std::move(book),
                                 std::chrono::steady_clock::now())
        .value_or(0);
  }
  bool permit_waits(std::uint64_t id) {
    std::lock_guard lock(state().ai_permits.mutex);
    for (const auto& p : state().ai_permits.value.queue)
      if (p.id == id) return true;
    return false;
  }
};

}  // namespace quillstead::testing
