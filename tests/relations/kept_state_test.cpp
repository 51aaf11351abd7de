// The relation state kept for the relations page between its reads: after
// each kind of change, through the book's connection or another, inside a
// write and after it is taken back, it is the state a fresh read gives.
#include "relations/kept_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "json/writer.h"
#include "relations/relation_book.h"
#include "relations/state.h"
#include "relations/state_json.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations::kept_state_test {
namespace {

using testing::exec_ok;
using testing::RelationBook;

// Puts the state into one JSON array, so that comparing two states is comparing two strings. A
// part that is not written here is not compared, so a new field of the state needs a line here to
// be covered.
std::string state_text(const RelationState& s) {
  json::TextWriter w;
  w.begin_array();
  write_chapter_ref(w, s.chapters);
  // A missing value is written as -1 so that it keeps its place in the array; leaving it out would
  // let two different states give the same text.
  for (const auto id : {s.cutoff_chapter_id, s.latest_chapter_id, s.last_written_ordinal})
    w.integer(id.value_or(-1));
  for (const auto& p : s.people) write_cast_entry(w, p);
  for (const auto& p : s.pairs) write_page_pair_state(w, p);
  for (const auto& p : s.planned_pairs) write_pair_key(w, p);
  for (const auto& p : s.pending) write_pending_evidence(w, p);
  // Undated entries are compared by number only, not by content.
  w.integer(static_cast<std::int64_t>(s.undated.size()));
  w.end_array();
  return std::string(w.text());
}

// The kept state and a fresh one, as text.
std::pair<std::string, std::string> states(db::Connection& conn, std::optional<std::int64_t> cutoff,
                                           bool whole_book) {
  // The kept state is asked for first, so it has to notice the change by itself, before the fresh
  // read of the chapters runs.
  auto kept = kept_page_relation_state(conn, 1, cutoff, whole_book);
  auto chapters = load_scan_chapters(conn, 1);
  EXPECT_TRUE(kept.has_value() && chapters.has_value());
  // A failed read returns two empty strings, which compare equal; the EXPECT above is what reports
  // it.
  if (!kept || !chapters) return {};
  auto fresh = relation_state_as_of(conn, std::move(*chapters), cutoff, whole_book, 1);
  EXPECT_TRUE(fresh.has_value());
  if (!fresh) return {};
  return {state_text(**kept), state_text(*fresh)};
}

// The steps build on each other: each runs on the book as the earlier ones left it, so moving or
// removing one changes what the later ones test. Evidence, for example, has to be found before it
// can be deleted elsewhere.
TEST(KeptPageState, FollowsEachChange) {
  RelationBook book;
  db::Connection& conn = book.conn;
  const auto lin = testing::person_ref("林远", book.person("林远"));
  const auto su = testing::person_ref("苏晚", book.person("苏晚"));
  book.write(0, "林远对苏晚冷笑一声。");
  book.write(1, "苏晚替林远挡了一刀。");
  book.write(2, "还没扫描。", false);
  book.evidence(0, "林远对苏晚冷笑",
                testing::payload_json(testing::change_json(lin, su, "冷眼相对"),
                                      ",\"overview\":\"state\",\"affinity\":\"strained\""));
  const auto id = [&](std::size_t i) { return std::to_string(book.chapters[i]); };
  // The first chapter is put in a volume and an arc so that renaming either one later shows up in
  // the state.
  exec_ok(conn, "INSERT INTO volumes(id, title, sort) VALUES (7, '第一卷', 1)");
  exec_ok(conn, "INSERT INTO arcs(id, title) VALUES (5, '初遇')");
  exec_ok(conn, "UPDATE chapters SET volume_id = 7, arc_id = 5 WHERE id = " + id(0));
  // Writes through this second connection reach the same database without passing through conn, so
  // conn has no call of its own from which to learn about them.
  auto other = db::Connection::open(book.path(), db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  const std::string evidence = testing::payload_json(
      testing::change_json(su, lin, "舍身相护", "identity"), ",\"overview\":\"state\"");
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"nothing", [] {}},
      {"evidence found", [&] { book.evidence(1, "苏晚替林远挡了一刀", evidence); }},
      {"a chapter renamed",
       [&] { exec_ok(conn, "UPDATE chapters SET title = '改名' WHERE id = " + id(1)); }},
      {"a chapter renamed elsewhere",
       [&] { exec_ok(*other, "UPDATE chapters SET title = '别处' WHERE id = " + id(2)); }},
      {"a chapter moved",
       [&] { exec_ok(conn, "UPDATE chapters SET sort = -5 WHERE id = " + id(2)); }},
      {"a volume renamed",
       [&] { exec_ok(conn, "UPDATE volumes SET title = '卷二' WHERE id = 7"); }},
      {"an arc renamed", [&] { exec_ok(conn, "UPDATE arcs SET title = '重逢' WHERE id = 5"); }},
      {"an arc renamed elsewhere",
       [&] { exec_ok(*other, "UPDATE arcs SET title = '远行' WHERE id = 5"); }},
      {"a text edited",
       [&] { exec_ok(conn, "UPDATE chapters SET content = '改了。' WHERE id = " + id(1)); }},
      {"a card renamed",
       [&] { exec_ok(conn, "UPDATE entities SET name = '林远舟' WHERE name = '林远'"); }},
      {"an edit taken back",
       [&] {
         // The comparison inside the write makes the state without observations the latest one
         // kept. After the rollback the observations are back, and that kept state must not be
         // handed out.
         exec_ok(conn, "BEGIN IMMEDIATE");
         exec_ok(conn, "DELETE FROM relation_observations");
         auto inside = states(conn, std::nullopt, true);
         EXPECT_EQ(inside.first, inside.second);
         exec_ok(conn, "ROLLBACK");
       }},
      {"evidence gone elsewhere", [&] { exec_ok(*other, "DELETE FROM relation_observations"); }},
      {"a chapter deleted",
       [&] { exec_ok(conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = " + id(3)); }},
  };
  std::string last;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Every form compared below is read once before the change, so there is an older kept state
    // that could wrongly be returned.
    for (const bool whole : {false, true}) (void)states(conn, std::nullopt, whole);
    (void)states(conn, book.chapters[1], false);
    step.change();
    for (const bool whole : {false, true}) {
      const auto after = states(conn, std::nullopt, whole);
      EXPECT_EQ(after.first, after.second);
      // Asks again with no change in between, so an answer that comes from the kept state is
      // compared as well.
      EXPECT_EQ(states(conn, std::nullopt, whole).first, after.second);
      if (whole) {
        const std::string_view name = step.name;
        // A step that altered nothing would let a stale state pass unnoticed, so each one must
        // change the whole-book text. The rollback is exempt because it ends with the same text as
        // the step before it.
        if (name != "nothing" && name != "an edit taken back") {
          EXPECT_NE(after.first, last);
        }
        last = after.first;
      }
    }
    const auto at = states(conn, book.chapters[1], false);
    EXPECT_EQ(at.first, at.second);
  }
}

}  // namespace
}  // namespace quillstead::relations::kept_state_test
