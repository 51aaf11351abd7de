/*
 * Runs run_registry_edit directly on an AppState holding a real book file, with no command layer
 * between. The fixture seeds one reveal and gives the book and the arguments the same session
 * token; tests then pass a step that writes through the book's connection and read back the
 * returned token, the row and the in-memory history. A changing edit commits, takes one counter
 * value and adds a history entry, while a failed one must leave the row, the history and the
 * counter alone. The counter is shared, so ids are compared relative to a value taken earlier.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "commands/foreshadow/registry/frame.h"
#include "foreshadow/registry_base.h"
#include "support/fixture_book.h"
#include "support/registry_commands.h"
#include "work/connection.h"
#include "work/opening.h"

namespace quillstead::commands {
namespace {

using foreshadow::RegistryTableSet;
using testing::exec_ok;

class RegistryFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = testing::make_book(path);
    exec_ok(
        conn,
        "INSERT INTO foreshadow_registry_reveals (id, title, kind) VALUES (1, '身世', 'reveal')");
    conn.close();
    state.book_slot.value =
        work::load_opened_book_state(path, std::move(*work::open_work_connection(path)));
    // args() sends this same string, so a plain run(args(), ...) is accepted; tests spoil one side
    // to get a refusal.
    book().registry_session = session;
  }
  work::OpenBook& book() { return *state.book_slot.value; }
  db::Connection& conn() { return book().conn; }
  RegistryEditArgs args() { return {path.string(), 1, session}; }
  // A failed query and a missing row both read as "", so expecting a real title catches those as
  // well.
  std::string title() {
    auto t = db::query_text(conn(), "SELECT title FROM foreshadow_registry_reveals WHERE id = 1");
    return t && *t ? **t : "";
  }
  // The title is captured by value because the step runs after this function has returned.
  RegistryEditStep rename(std::string to) {
    return [to](db::Connection& c) {
      return db::execute(c, "UPDATE foreshadow_registry_reveals SET title = ?1 WHERE id = 1", to);
    };
  }
  // The outer expected tells refusal or failure; the inner optional is empty when the edit
  // succeeded but changed no row.
  std::expected<std::optional<UndoToken>, AppError> run(const RegistryEditArgs& a,
                                                        const RegistryEditStep& step) {
    return run_registry_edit(state, a, RegistryTableSet::Registry, step);
  }

  // path is built from dir, so dir must come first. state comes last and is destroyed first, which
  // lets go of the open book before the directory object.
  testing::TempDir dir;
  std::filesystem::path path = dir.path() / "书.dirad";
  // Issued as the registry view issues it, from the shared counter.
  std::string session = testing::session_hex(foreshadow::take_foreshadow_counter());
  session::AppState state;
};

TEST_F(RegistryFrame, RefusesAStaleFrontEndBeforeTouchingTheBook) {
  struct Case {
    const char* name;
    std::function<void(RegistryEditArgs&, work::OpenBook&)> change;
    AppError::Kind kind;
  };
  const Case cases[] = {
      {"another book", [](auto& a, auto&) { a.book_path += "x"; }, AppError::Kind::BookChanged},
      {"another draft", [](auto& a, auto&) { a.active_draft_id = 2; }, AppError::Kind::BookChanged},
      {"no view read yet", [](auto&, auto& b) { b.registry_session.reset(); },
       AppError::Kind::BookChanged},
      {"the token in another case",
       [](auto& a, auto& b) {
         // Both sides are replaced so that they differ in letter case alone. As hex numbers both
         // would be 431, so the refusal shows that tokens are compared as text.
         b.registry_session = "1af";
         a.session = "1AF";
       },
       AppError::Kind::BookChanged},
      {"the book is being stopped", [](auto&, auto& b) { b.session.closing = true; },
       AppError::Kind::BookChanged},
  };
  for (const auto& c : cases) {
    auto a = args();
    // The cases alter the shared book. Without this reset, the missing token of one case would
    // make the later ones refuse for the wrong reason.
    book().registry_session = session;
    book().session.closing = false;
    c.change(a, book());
    auto r = run(a, rename("真相"));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_EQ(title(), "身世") << c.name;
  }
  EXPECT_TRUE(book().registry_history.empty());

  // The slot is emptied last because book(), conn() and title() all need a book in it; args() does
  // not.
  state.book_slot.value.reset();
  auto none = run(args(), rename("真相"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), AppError::Kind::NoBookOpen);
}

TEST_F(RegistryFrame, PassesOtherSpellingsOfThePathAndScanCallersWithoutASession) {
  auto a = args();
  // The doubled separator differs from path.string() as text but names the same file, so
  // acceptance rules out a plain string comparison.
  a.book_path = (dir.path().string() + "//书.dirad");
  ASSERT_TRUE(run(a, rename("真相")).has_value());
  // A scan-review caller sends no token and is not held to the stopping mark
  // here; its own report check covers that.
  book().registry_session.reset();
  book().session.closing = true;
  auto scan = args();
  scan.session.reset();
  ASSERT_TRUE(run(scan, rename("谜底")).has_value());
  EXPECT_EQ(title(), "谜底");
}

TEST_F(RegistryFrame, AChangingEditIsKeptUnderTheNextCounterValue) {
  auto r = run(args(), rename("真相"));
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  ASSERT_TRUE(r->has_value());
  // The view's token came from the same counter just before.
  EXPECT_EQ(testing::session_hex((*r)->id - 1), session);
  EXPECT_FALSE(conn().in_transaction());
  const auto& entry = book().registry_history.at((*r)->id);
  EXPECT_TRUE(entry.applied);
  EXPECT_EQ(entry.table_set, RegistryTableSet::Registry);
  EXPECT_TRUE(entry.saved_positions.empty());
  ASSERT_EQ(entry.changes.size(), 1u);
  EXPECT_EQ(entry.changes[0].key, (foreshadow::RegistryRowKey{4, 1, 0}));
  EXPECT_EQ(json::compact_text(registry_result_json(*r)),
            R"({"result":null,"undo":{"id":)" + std::to_string((*r)->id) + "}}");
  EXPECT_EQ(json::compact_text(registry_edit_answer(-7, std::nullopt)),
            R"({"result":-7,"undo":null})");
}

TEST_F(RegistryFrame, AnEditThatChangesNoRowTakesNoId) {
  // If this takes n, the closing take must give n + 1; an id used up by the edit in between would
  // make it n + 2.
  const auto before = foreshadow::take_foreshadow_counter();
  auto r = run(args(), rename("身世"));  // written, but equal
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(book().registry_history.empty());
  EXPECT_EQ(foreshadow::take_foreshadow_counter(), before + 1);
}

TEST_F(RegistryFrame, AFailedStepOrCommitLeavesNoTrace) {
  const auto before = foreshadow::take_foreshadow_counter();
  // The step writes first and fails afterwards, so the unchanged title below proves a rollback and
  // not merely a step that never wrote.
  auto step_failed = run(args(), [](db::Connection& c) -> std::expected<void, AppError> {
    if (auto w = db::execute(c, "UPDATE foreshadow_registry_reveals SET title = '真相'"); !w)
      return w;
    return std::unexpected(foreshadow::text_error(foreshadow::kRegistryStale));
  });
  ASSERT_FALSE(step_failed.has_value());
  EXPECT_EQ(step_failed.error(), foreshadow::text_error(foreshadow::kRegistryStale));

  // A deferred foreign key fails only at COMMIT.
  auto commit_failed = run(args(), [](db::Connection& c) -> std::expected<void, AppError> {
    // SQLite drops this setting at the end of the transaction, so it has to be set inside the
    // step. The link to the absent clue 99 then passes the INSERT and fails at COMMIT.
    if (auto w = c.exec("PRAGMA defer_foreign_keys = ON"); !w) return w;
    return db::execute(c, "INSERT INTO foreshadow_registry_links VALUES (99, 1, 'manual', '')");
  });
  ASSERT_FALSE(commit_failed.has_value());
  EXPECT_EQ(commit_failed.error().kind(), AppError::Kind::Database);

  // SQLite keeps the transaction open when COMMIT fails on a deferred key, so this holds only if
  // the frame rolls back itself.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(title(), "身世");
  EXPECT_EQ(*db::query_int64(conn(), "SELECT count(*) FROM foreshadow_registry_links"), 0);
  EXPECT_TRUE(book().registry_history.empty());
  EXPECT_EQ(foreshadow::take_foreshadow_counter(), before + 1);
}

}  // namespace
}  // namespace quillstead::commands
