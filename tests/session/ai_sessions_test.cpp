// The companion session of the open book, registered as its open command
// does: the page must name the book and draft that are open, and a turn in
// flight keeps the session as it is.
#include <gtest/gtest.h>

#include "llm/scripted_provider.h"
#include "session/ai_metering.h"
#include "support/book_commands.h"

namespace quillstead::session {
namespace {

using ai::llm::Service;

// Builds on a fixture that already has a book open, and calls the registration directly with that
// app's state.
class CompanionRegistration : public testing::BookCommandsTest {
 protected:
  AppState& state() { return app.shell().state<AppState>(); }
  std::expected<ai::llm::VidozodBalance, AppError> open(std::string path, std::int64_t draft,
                                                        bool reset = false) {
    return register_vidozod_session(state(), path, draft, Service::DeepSeek, client, reset);
  }
  // One provider is shared by all calls of a test, so the session ids can differ only through
  // reset.
  ai::llm::SharedProvider client = std::make_shared<testing::ScriptedProvider>();
};

TEST_F(CompanionRegistration, OpensForTheBookAndDraftThePageNames) {
  auto first = open(book.string(), 1);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->limit_yuan, 1.0);
  // Registering again for the same book and draft returns the running session. Only reset replaces
  // it, and the new id is higher.
  auto again = open(book.string(), 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_GT(open(book.string(), 1, true)->id, first->id);

  // A wrong path and a wrong draft number are both refused as BookChanged, so a page left over
  // from another book cannot start a session.
  EXPECT_EQ(open((books / "别的.dirad").string(), 1).error().kind(), AppError::Kind::BookChanged);
  EXPECT_EQ(open(book.string(), 2).error().kind(), AppError::Kind::BookChanged);
}

TEST_F(CompanionRegistration, ATurnInFlightRefusesAndKeepsTheSession) {
  auto first = open(book.string(), 1);
  ASSERT_TRUE(first);
  {
    // The braces release the lock before open runs again. The turn is planted by hand, so no model
    // call is needed.
    std::lock_guard lock(state().book_slot.mutex);
    state().book_slot.value->companion_session->turn = ai::llm::TurnInFlight{1, 0, {}};
  }
  auto busy = open(book.string(), 1, true);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "vu正在处理上一条消息");
  std::lock_guard lock(state().book_slot.mutex);
  // Even with reset set, the refusal must leave the old session in place.
  EXPECT_EQ(state().book_slot.value->companion_session->id, first->id);
}

TEST(CompanionRegistrationWithoutBook, AnswersNoBookOpen) {
  AppState state;
  // The state is newly made and has no book, so the null client does not matter: the answer is
  // NoBookOpen.
  auto got = register_vidozod_session(state, "/x.dirad", 1, Service::DeepSeek, nullptr, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), AppError::Kind::NoBookOpen);
}

}  // namespace
}  // namespace quillstead::session
