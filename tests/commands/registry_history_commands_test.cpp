// foreshadow_undo and foreshadow_redo through the running application.
#include <gtest/gtest.h>

#include "commands/foreshadow/registry/frame.h"
#include "json/args.h"
#include "support/registry_commands.h"

namespace quillstead::commands {
namespace {

// Makes registry edits and sends their history ids back through foreshadow_undo and
// foreshadow_redo, checking the reply together with the row count in the book file. The edit is
// run directly on the application state, while undo and redo go in as commands, so both work on
// the same open book. The id is the only link between the two: a test keeps it and wraps it in a
// token. Refusals are followed by a count of the reveals, to show that the row stayed.
class RegistryHistoryCommands : public testing::RegistryCommandsTest {
 protected:
  // A registry edit as the edit commands make one: a new reveal.
  std::uint64_t add_reveal(std::int64_t draft = 1) {
    // The history entry belongs to the draft given here. MalformedTokensAreArgumentRefusals makes
    // an edit for draft 1 and sends its id with draft 2, which is refused.
    auto undo = run_registry_edit(state(), {book.string(), draft, "1"},
                                  foreshadow::RegistryTableSet::Registry, [](db::Connection& c) {
                                    return db::execute(c,
                                                       "INSERT INTO foreshadow_registry_reveals "
                                                       "(title, kind) VALUES ('身世', 'reveal')");
                                  });
    // EXPECT_TRUE does not stop the helper, so an edit that failed or left no history entry is
    // reported and then answered as id 0.
    EXPECT_TRUE(undo && *undo);
    return undo && *undo ? (*undo)->id : 0;
  }
  std::int64_t reveals() {
    // A separate read-only connection, so the count comes from the book and not from state held by
    // the commands. A failed count gives -1, which matches neither 0 nor 1.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto n = db::query_int64(*c, "SELECT count(*) FROM foreshadow_registry_reveals");
    return n && *n ? **n : -1;
  }
  testing::Answer history(const std::string& cmd, nlohmann::json undo, std::int64_t draft = 1) {
    return call(cmd, {{"undo", std::move(undo)}}, draft);
  }
};

TEST_F(RegistryHistoryCommands, UndoAndRedoRepeatWithoutEffect) {
  const auto id = add_reveal();
  // The second pass sends the same id again. It must succeed and leave the count alone, so a
  // repeated request is no error.
  for (int i = 0; i < 2; ++i) {
    auto a = history("foreshadow_undo", {{"id", id}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    EXPECT_EQ(reveals(), 0);
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(history("foreshadow_redo", {{"id", id}}).ok);
    EXPECT_EQ(reveals(), 1);
  }
  // The token as a sequence reads too.
  ASSERT_TRUE(history("foreshadow_undo", nlohmann::json::array({id})).ok);
  EXPECT_EQ(reveals(), 0);
}

TEST_F(RegistryHistoryCommands, MalformedTokensAreArgumentRefusals) {
  const auto id = add_reveal();
  struct Case {
    const char* name;
    nlohmann::json args;
    std::string text;
  };
  const std::string what = "invalid args `undo` for command `foreshadow_undo`: ";
  const Case cases[] = {
      {"no token", nlohmann::json::object(), json::missing_key_text("foreshadow_undo", "undo")},
      {"a bare number",
       {{"undo", id}},
       what + "invalid type: integer `" + std::to_string(id) + "`, expected struct UndoToken"},
      {"no id", {{"undo", nlohmann::json::object()}}, what + "missing field `id`"},
      {"a negative id",
       {{"undo", {{"id", -1}}}},
       what + "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto a = call("foreshadow_undo", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.text) << c.name;
  }
  // A well-formed id passes the argument checks, so an unknown one is refused with the book's text
  // and not with an `invalid args` text.
  auto unknown = history("foreshadow_undo", {{"id", id + 100}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, AppError::book_changed().text());
  auto other_draft = history("foreshadow_undo", {{"id", id}}, 2);
  ASSERT_FALSE(other_draft.ok);
  EXPECT_EQ(other_draft.value, AppError::book_changed().text());
  EXPECT_EQ(reveals(), 1);
}

TEST_F(RegistryHistoryCommands, ANewDraftStateForgetsTheHistoryAndTheSession) {
  const auto id = add_reveal();
  auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
  // Draft 1 is current again after this call, yet its old id stays refused: switching away and
  // back is enough to lose the history.
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 1}}, made.value.get<std::int64_t>()).ok);
  auto stale = history("foreshadow_undo", {{"id", id}});
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, AppError::book_changed().text());
  EXPECT_EQ(reveals(), 1);
  // The slot is read under its mutex, and the lock is taken only after the last command has
  // returned.
  std::lock_guard lock(state().book_slot.mutex);
  EXPECT_FALSE(state().book_slot.value->registry_session);
  EXPECT_TRUE(state().book_slot.value->registry_history.empty());
}

}  // namespace
}  // namespace quillstead::commands
