// foreshadow_undo and foreshadow_redo through the running application.
#include <gtest/gtest.h>

#include "commands/foreshadow/registry/frame.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "support/registry_commands.h"

namespace quillstead::commands {
namespace {

// Edits call run_registry_edit on the application's own state, while undo and redo go through the
// command layer; both meet in the history of the open book.
class RegistryHistoryCommands : public testing::RegistryCommandsTest {
 protected:
  // A registry edit as the edit commands make one: a new reveal.
  std::uint64_t add_reveal(std::int64_t draft = 1) {
    // The "1" must equal the book's registry_session or the edit is refused, which is why
    // issue_session stores the same text after a book is created or opened.
    auto undo = run_registry_edit(state(), {book.string(), draft, "1"},
                                  foreshadow::RegistryTableSet::Registry, [](db::Connection& c) {
                                    return db::execute(c,
                                                       "INSERT INTO foreshadow_registry_reveals "
                                                       "(title, kind) VALUES ('身世', 'reveal')");
                                  });
    EXPECT_TRUE(undo && *undo);
    return undo && *undo ? (*undo)->id : 0;
  }
  std::int64_t reveals() {
    // A connection of its own sees committed rows only. It opens whichever path book names now,
    // and -1 stands for a failed query, which no count can equal.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    auto n = db::query_int64(*c, "SELECT count(*) FROM foreshadow_registry_reveals");
    return n && *n ? **n : -1;
  }
  // The registry view's session for the book open now.
  void issue_session() {
    std::lock_guard lock(state().book_slot.mutex);
    state().book_slot.value->registry_session = "1";
  }
  testing::Answer history(const std::string& cmd, nlohmann::json undo, std::int64_t draft = 1) {
    return call(cmd, {{"undo", std::move(undo)}}, draft);
  }
};

// A step that would change nothing, and a token this book's history does not
// hold (one of another book among them), are said as such, with the book's
// bytes as they were.
TEST_F(RegistryHistoryCommands, NoOpsAndUnknownTokensAreSaidAndChangeNothing) {
  // This reveal stays in the first book's file, but its history entry is lost when that book is
  // opened again. After the own edit the file therefore holds two reveals and only one of them can
  // be undone: undo gives 1, redo gives 2.
  const auto id = add_reveal();
  // Another book made and edited in between: its token is held by nobody here.
  const std::filesystem::path first = book;
  book = books / "别的书.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "别的书"}}).ok);
  issue_session();
  const auto foreign = add_reveal();
  book = first;
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  // Opening a book starts without this token, so the next edit would be refused if it were not
  // issued again.
  issue_session();
  const auto own = add_reveal();
  struct Case {
    const char* name;
    const char* cmd;
    std::uint64_t id;
    std::string_view text;
  };
  // own is the newest id handed out, so own + 100 lies beyond the counter. The last two ids were
  // real once, but belong to histories that are no longer open.
  const Case cases[] = {
      {"redo of an edit never undone", "foreshadow_redo", own, foreshadow::kNotUndone},
      {"an id never handed out", "foreshadow_undo", own + 100, foreshadow::kHistoryUnknown},
      {"an id of an earlier opening", "foreshadow_undo", id, foreshadow::kHistoryUnknown},
      {"an id of another book", "foreshadow_redo", foreign, foreshadow::kHistoryUnknown},
  };
  const std::string before = bytes();
  for (const auto& c : cases) {
    auto a = history(c.cmd, {{"id", c.id}});
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.text) << c.name;
  }
  EXPECT_EQ(bytes(), before);
  ASSERT_TRUE(history("foreshadow_undo", {{"id", own}}).ok);
  EXPECT_EQ(reveals(), 1);
  // The undo rightly changed the file, so the bytes are taken afresh before the repeated undo is
  // checked against them.
  const std::string undone = bytes();
  auto again = history("foreshadow_undo", {{"id", own}});
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.value, foreshadow::kAlreadyUndone);
  EXPECT_EQ(bytes(), undone);
  ASSERT_TRUE(history("foreshadow_redo", {{"id", own}}).ok);
  EXPECT_EQ(reveals(), 2);
  // An edit already redone answers like one never undone: in both cases it is applied and there is
  // nothing to redo.
  auto twice = history("foreshadow_redo", {{"id", own}});
  ASSERT_FALSE(twice.ok);
  EXPECT_EQ(twice.value, foreshadow::kNotUndone);
  // The token as a sequence reads too.
  ASSERT_TRUE(history("foreshadow_undo", nlohmann::json::array({own})).ok);
  EXPECT_EQ(reveals(), 1);
}

TEST_F(RegistryHistoryCommands, MalformedTokensAreArgumentRefusals) {
  // The token itself is valid, so the refusals in the table come from the shape of the argument
  // alone.
  const auto id = add_reveal();
  struct Case {
    const char* name;
    nlohmann::json args;
    std::string text;
  };
  const std::string what = "invalid args `undo` for command `foreshadow_undo`: ";
  // Nested braces whose pairs start with a string build JSON objects. The bare number has the
  // wrong type, while -1 is an integer outside the u64 range and is reported as a wrong value.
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
  // Token and id are both good here; only the draft differs, and the answer names the changed book
  // instead of an unknown history.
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
  // The last argument is the draft active at the time of the call, now the new one. Going back to
  // draft 1 makes the undo below pass the draft check, so what refuses it is the forgotten
  // history.
  ASSERT_TRUE(call("draft_set_current", {{"draftId", 1}}, made.value.get<std::int64_t>()).ok);
  auto stale = history("foreshadow_undo", {{"id", id}});
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, foreshadow::kHistoryUnknown);
  // Only the means to undo is gone; the reveal itself stays in the book.
  EXPECT_EQ(reveals(), 1);
  std::lock_guard lock(state().book_slot.mutex);
  EXPECT_FALSE(state().book_slot.value->registry_session);
  EXPECT_TRUE(state().book_slot.value->registry_history.empty());
}

}  // namespace
}  // namespace quillstead::commands
