/*
 * Tests undo and redo of registry edits that are recorded as row differences. A capture reads one
 * set of tables into a snapshot sorted by key, and the diff of the captures before and after an
 * edit becomes a history entry under its own id. Applying an entry compares the live rows with the
 * side it expects to find, then writes the other side, or refuses and leaves rows and entry as
 * they were. The applied flag of the entry makes undo and redo alternate, beginning with undo.
 * Passage positions are exempt from the comparison, because saving a chapter may move them between
 * an edit and its undo.
 */
#include "foreshadow/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foreshadow/registry_base.h"
#include "support/fixture_book.h"

namespace quillstead::foreshadow {
namespace {

using testing::exec_ok;

// Two chapters; anchors 1 and 2 with a stored position each; clue 1 on
// anchor 1 heading clue 2 on anchor 2; reveal 1 on no anchor linked to clue
// 1; a scan report of one scene with two clue passages, one reviewed.
constexpr const char* kSeed = R"sql(
INSERT INTO chapters (id, title, sort, content) VALUES
  (11, '第一章', 1, '林照推门进来。'), (12, '第二章', 2, '原来她早就知道。');
INSERT INTO foreshadow_registry_anchors
  (id, chapter_ref, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote)
  VALUES (1, 11, 11, '第一章', '推门', 2, 4, 'h1', 1), (2, 11, 11, '第一章', '进来', 4, 6, 'h1', 1);
INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, start_offset, end_offset, source_hash)
  VALUES (1, '推门', 2, 4, 'h1'), (2, '进来', 4, 6, 'h1');
INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (1, 1), (2, 2);
INSERT INTO foreshadow_registry_clue_members (member_id, group_id) VALUES (2, 1);
INSERT INTO foreshadow_registry_reveals (id, title, kind, anchor_id) VALUES (1, '身世', 'reveal', NULL);
INSERT INTO foreshadow_registry_links (clue_id, reveal_id, kind, reason) VALUES (1, 1, 'manual', '');
INSERT INTO foreshadow_report (id, chapter_ids, fingerprint) VALUES (1, '[2]', 'f');
INSERT INTO foreshadow_scenes
  (id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote, kind, title, suggestion)
  VALUES (1, 12, '第二章', '早就知道', 4, 8, 'h2', 1, 'reveal', '身世', '');
INSERT INTO foreshadow_clues
  (id, scene_id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, unique_quote, kind, reason)
  VALUES (1, 1, 11, '第一章', '推门', 2, 4, 'h1', 1, 'direct', ''),
         (2, 1, 11, '第一章', '进来', 4, 6, 'h1', 1, 'possible', '');
INSERT INTO foreshadow_reviewed_scenes (scene_id, reviewed, reveal_id) VALUES (1, 1, 1);
INSERT INTO foreshadow_reviewed_clues (clue_id, reviewed) VALUES (1, 1), (2, 0);
INSERT INTO foreshadow_clue_choices (clue_id, selected, manual) VALUES (1, 1, 0), (2, NULL, 0);
)sql";

// A failed capture marks the test as failed and yields an empty snapshot, so the helper can be
// used inside expressions.
RegistrySnapshot capture(db::Connection& conn, RegistryTableSet set = RegistryTableSet::Registry) {
  auto s = capture_registry_rows(conn, set);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().debug());
  return s ? std::move(*s) : RegistrySnapshot{};
}

// Keeps the order of the snapshot, so comparing with a written list checks the sorting as well as
// the contents.
std::vector<RegistryRowKey> keys_of(const RegistrySnapshot& s) {
  std::vector<RegistryRowKey> out;
  for (const auto& e : s.entries()) out.push_back(e.key);
  return out;
}

// A row holding NaN would differ even from itself here, since the diff finds NaN equal to nothing;
// the seeded rows hold none.
bool same_rows(const RegistrySnapshot& a, const RegistrySnapshot& b) {
  return diff_registry_rows(a, b).empty() && a.size() == b.size();
}

// gtest builds a new fixture object for each test, so every test starts from the seeded rows and
// an empty history.
class History : public testing::FixtureBook {
 protected:
  void SetUp() override { exec_ok(conn, kSeed); }

  // An edit as the frame records it: `sql` between two captures.
  std::uint64_t edit(const std::string& sql, RegistryTableSet set = RegistryTableSet::Registry) {
    // Both captures must read the same set: a table present in just one of them would show up as
    // rows created or removed.
    auto before = capture(conn, set);
    exec_ok(conn, sql);
    auto changes = diff_registry_rows(before, capture(conn, set));
    // An edit that changes no captured row would leave nothing to undo, so such a test is wrong
    // from the start.
    EXPECT_FALSE(changes.empty()) << sql;
    const std::uint64_t id = take_foreshadow_counter();
    // Goes straight into the map and so past the size limit that add_registry_entry applies. The
    // entry starts as applied, with no saved positions, and keeps its table set.
    history.emplace(id, RegistryHistoryEntry{std::move(changes), {}, set, true});
    return id;
  }
  // The last argument picks the direction: false goes back to the rows before the edit, true
  // forward to those after it.
  std::expected<void, AppError> undo(std::uint64_t id) {
    return apply_registry_history(history, conn, id, false);
  }
  std::expected<void, AppError> redo(std::uint64_t id) {
    return apply_registry_history(history, conn, id, true);
  }
  // Refused with the history text, with the rows and the entry untouched.
  void expect_refused(std::uint64_t id, bool redo_it) {
    // Taken before the call, so that a partial write or a flipped flag shows up in the comparisons
    // below.
    const auto rows = capture(conn);
    const bool applied = history.at(id).applied;
    auto r = apply_registry_history(history, conn, id, redo_it);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), text_error(kHistoryMovedOn));
    // A refusal has to close any transaction it opened, or the statements that follow in the test
    // would run inside it.
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_TRUE(same_rows(rows, capture(conn)));
    EXPECT_EQ(history.at(id).applied, applied);
  }
  // A missing row and a failed query both come back as none. Queries on nullable columns wrap them
  // in ifnull, because in SQL a single NULL turns a whole || chain into NULL.
  std::optional<std::string> text(const std::string& sql) {
    auto v = db::query_text(conn, sql);
    return v ? *v : std::nullopt;
  }

  RegistryHistory history;
};

TEST_F(History, CaptureReadsEachSetInKeyOrderThroughTheFilters) {
  // A link inserted after a larger key: storage order is not key order.
  exec_ok(conn,
          "INSERT INTO foreshadow_registry_reveals (id, title, kind) VALUES (2, '真相', 'twist');"
          "INSERT INTO foreshadow_registry_links VALUES (2, 2, 'direct', '因'), (1, 2, 'direct', "
          "'果')");
  const auto all = capture(conn);
  using K = RegistryRowKey;
  // A key is the table's number and up to two ids, with 0 for an unused second one. Links, table
  // 5, use the clue and then the reveal, so the link (1, 2) sorts before (2, 2) although it was
  // inserted later. Reviewed clue 2 is absent because its flag is 0.
  EXPECT_EQ(keys_of(all), (std::vector<K>{{0, 1, 0},
                                          {0, 2, 0},
                                          {1, 1, 0},
                                          {1, 2, 0},
                                          {2, 1, 0},
                                          {2, 2, 0},
                                          {3, 2, 0},
                                          {4, 1, 0},
                                          {4, 2, 0},
                                          {5, 1, 1},
                                          {5, 1, 2},
                                          {5, 2, 2},
                                          {6, 1, 0},
                                          {7, 1, 0}}));
  // A row holds its values in column order, key columns included.
  EXPECT_EQ(*all.find({0, 1, 0}),
            (RegistryRow{std::int64_t{1}, std::int64_t{11}, std::int64_t{11}, std::string("第一章"),
                         std::string("推门"), std::int64_t{2}, std::int64_t{4}, std::string("h1"),
                         std::int64_t{1}}));
  EXPECT_EQ(*all.find({5, 1, 2}), (RegistryRow{std::int64_t{1}, std::int64_t{2},
                                               std::string("direct"), std::string("果")}));
  EXPECT_EQ(all.find({1, 1, 0})->back(), RegistryValue{});  // removed_quote NULL

  // Reviewed clues belong to both sets. The choice of clue 2 is filtered out, with nothing
  // selected and manual at 0.
  EXPECT_EQ(keys_of(capture(conn, RegistryTableSet::ReviewChoices)),
            (std::vector<K>{{7, 1, 0}, {8, 1, 0}}));
}

TEST_F(History, CaptureKeepsStorageKindsAndRefusesBadRows) {
  // SQLite keeps a blob in a text column and 2.5 in an integer column as they are, and the
  // snapshot must keep those kinds, or an undo would write back something else.
  exec_ok(conn,
          "UPDATE foreshadow_registry_links SET reason = X'00FF' WHERE clue_id = 1;"
          "UPDATE foreshadow_registry_anchor_positions SET start_offset = 2.5 WHERE anchor_id = 1");
  const auto s = capture(conn);
  // The length is given because the first byte is zero, and a plain C string would end there.
  EXPECT_EQ(s.find({5, 1, 1})->back(), RegistryValue{RegistryBlob{std::string("\0\xFF", 2)}});
  EXPECT_EQ((*s.find({1, 1, 0}))[2], RegistryValue{2.5});

  // The cast makes SQLite label the bytes as text without checking them. They are not valid UTF-8,
  // and the whole capture fails instead of passing them on.
  exec_ok(
      conn,
      "UPDATE foreshadow_registry_anchors SET chapter_title = CAST(X'E7FF' AS TEXT) WHERE id = 2");
  auto bad_text = capture_registry_rows(conn, RegistryTableSet::Registry);
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().kind(), AppError::Kind::Database);

  // The title is repaired first, or the next capture would fail for the old reason. Foreign keys
  // are off for the moment because 'x' names no reveal; as text in a key column it cannot become
  // part of an integer key.
  exec_ok(conn,
          "UPDATE foreshadow_registry_anchors SET chapter_title = '第一章' WHERE id = 2;"
          "PRAGMA foreign_keys = OFF;"
          "UPDATE foreshadow_registry_links SET reveal_id = 'x';"
          "PRAGMA foreign_keys = ON");
  auto bad_key = capture_registry_rows(conn, RegistryTableSet::Registry);
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(bad_key.error().kind(), AppError::Kind::Database);
}

TEST(DiffRegistryRows, ValuesCompareByKindAndContent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    RegistryValue before, after;
    bool changed;
  };
  const Case cases[] = {
      {"equal integers", std::int64_t{3}, std::int64_t{3}, false},
      {"an integer never equals a real", std::int64_t{3}, 3.0, true},
      {"0.0 equals -0.0", 0.0, -0.0, false},
      {"NaN equals nothing", nan, nan, true},
      {"nulls", RegistryValue{}, RegistryValue{}, false},
      {"text against a blob of its bytes", std::string("甲"), RegistryBlob{"甲"}, true},
      {"texts byte by byte", std::string("甲"), std::string("甲 "), true},
  };
  // Both snapshots hold the same key, so a case yields either one changed row or none.
  for (const auto& c : cases) {
    RegistrySnapshot a, b;
    a.put({4, 1, 0}, {std::int64_t{1}, c.before});
    b.put({4, 1, 0}, {std::int64_t{1}, c.after});
    EXPECT_EQ(diff_registry_rows(a, b).size(), c.changed ? 1u : 0u) << c.name;
  }

  // Created, removed and changed rows across tables, in key order.
  RegistrySnapshot before, after;
  // Put in out of order to show that the diff sorts by key. The row {5, 1, 2} is equal on both
  // sides and drops out, which leaves three changes from four keys.
  before.put({5, 1, 2}, {std::int64_t{1}});
  before.put({0, 7, 0}, {std::int64_t{7}});
  before.put({2, 3, 0}, {std::int64_t{3}, std::int64_t{0}});
  after.put({2, 3, 0}, {std::int64_t{3}, std::int64_t{1}});
  after.put({0, 8, 0}, {std::int64_t{8}});
  after.put({5, 1, 2}, {std::int64_t{1}});
  const auto changes = diff_registry_rows(before, after);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].key, (RegistryRowKey{0, 7, 0}));
  // A change with just a before is a removed row, one with just an after is a created row, and one
  // with both was changed in place.
  EXPECT_TRUE(changes[0].before && !changes[0].after);
  EXPECT_EQ(changes[1].key, (RegistryRowKey{0, 8, 0}));
  EXPECT_TRUE(!changes[1].before && changes[1].after);
  EXPECT_EQ(changes[2].key, (RegistryRowKey{2, 3, 0}));
  EXPECT_TRUE(changes[2].before && changes[2].after);
}

TEST_F(History, PastTheLimitTheOldestEntriesGoFirst) {
  const RegistryChange change{{4, 1, 0}, std::nullopt, RegistryRow{std::int64_t{1}}};
  // Adds two entries more than the limit, so ids 10 and 11 are dropped and 12 becomes the oldest
  // one kept.
  for (std::uint64_t id = 10; id < 10 + kRegistryHistoryLimit + 2; ++id)
    add_registry_entry(history, id,
                       RegistryHistoryEntry{{change}, {}, RegistryTableSet::Registry, true});
  EXPECT_EQ(history.size(), kRegistryHistoryLimit);
  EXPECT_FALSE(history.contains(10) || history.contains(11));
  EXPECT_TRUE(history.contains(12) && history.contains(9 + kRegistryHistoryLimit + 2));
  // A dropped entry is refused with the same text as an id that was never recorded.
  auto gone = undo(10);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), text_error(kHistoryUnknown));
}

TEST_F(History, RepeatsAndUnknownIdsAreRefusedWithNothingChanged) {
  const auto id = edit("UPDATE foreshadow_registry_reveals SET title = '真相' WHERE id = 1");
  // Refused with `text`, the rows and the entry as they were.
  const auto refused = [&](std::uint64_t which, bool redo_it, std::string_view text) {
    const auto rows = capture(conn);
    const auto held = history.find(which);
    const bool applied = held != history.end() && held->second.applied;
    auto r = apply_registry_history(history, conn, which, redo_it);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), text_error(text));
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_TRUE(same_rows(rows, capture(conn)));
    if (held != history.end()) {
      EXPECT_EQ(held->second.applied, applied);
    }
  };
  refused(id, true, kNotUndone);  // never undone
  // Redo has to restore this whole state, not just the title.
  const auto edited = capture(conn);
  ASSERT_TRUE(undo(id));
  EXPECT_EQ(text("SELECT title FROM foreshadow_registry_reveals WHERE id = 1"), "身世");
  EXPECT_FALSE(history.at(id).applied);
  refused(id, false, kAlreadyUndone);
  ASSERT_TRUE(redo(id));
  EXPECT_TRUE(same_rows(edited, capture(conn)));
  EXPECT_TRUE(history.at(id).applied);
  refused(id, true, kNotUndone);  // redone already
  refused(id + 1000, false, kHistoryUnknown);
  refused(id + 1000, true, kHistoryUnknown);
  // The refusals left the entry usable.
  ASSERT_TRUE(undo(id));
}

TEST_F(History, UndoKeepsNewerValuesOfColumnsTheEditLeftAlone) {
  const auto id = edit("UPDATE foreshadow_registry_reveals SET title = '真相' WHERE id = 1");
  exec_ok(conn, "UPDATE foreshadow_registry_reveals SET kind = 'twist' WHERE id = 1");
  // The edit changed the title alone, so the undo neither checks nor writes the kind: the title
  // returns to its old value and the later 'twist' stays.
  ASSERT_TRUE(undo(id));
  EXPECT_EQ(text("SELECT title || '/' || kind FROM foreshadow_registry_reveals WHERE id = 1"),
            "身世/twist");
}

TEST_F(History, RowsThatMovedOnRefuseUntilTheLaterEditIsUndone) {
  const auto rename = edit("UPDATE foreshadow_registry_reveals SET title = '真相' WHERE id = 1");
  const auto later = edit("UPDATE foreshadow_registry_reveals SET title = '谜底' WHERE id = 1");
  // Undoing the rename expects to find '真相' but meets '谜底'. Undoing the later edit puts '真相' back,
  // and then the rename can be undone too, so edits of one column come off newest first.
  expect_refused(rename, false);
  ASSERT_TRUE(undo(later));
  ASSERT_TRUE(undo(rename));
  EXPECT_EQ(text("SELECT title FROM foreshadow_registry_reveals WHERE id = 1"), "身世");

  // Redo expects the row as it stood before the edit.
  exec_ok(conn, "UPDATE foreshadow_registry_reveals SET title = '别的' WHERE id = 1");
  expect_refused(rename, true);
}

TEST_F(History, ACreatedRowMustBeExactlyAsTheEditLeftIt) {
  const auto id = edit(
      "INSERT INTO foreshadow_registry_anchors VALUES (3, 12, 12, '第二章', '知道', 6, 8, 'h2', 1);"
      "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (3, 3)");
  // The edit did not name this column, but undoing it deletes the whole row and would take the
  // newer value along. A created row is therefore compared in all its columns, unlike a changed
  // one.
  exec_ok(conn, "UPDATE foreshadow_registry_clues SET dormant_muted = 1 WHERE id = 3");
  expect_refused(id, false);
}

TEST_F(History, UndoThatACascadeWouldWidenIsRefused) {
  const auto registered = edit(
      "INSERT INTO foreshadow_registry_anchors VALUES (3, 12, 12, '第二章', '知道', 6, 8, 'h2', 1);"
      "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (3, 3)");
  // The link is a separate edit that hangs on clue 3. Deleting the clue would remove the link as
  // well, a row that the first entry knows nothing about, so the undo is refused and both rows
  // stay.
  edit("INSERT INTO foreshadow_registry_links VALUES (3, 1, 'manual', '')");
  expect_refused(registered, false);
}

TEST_F(History, ReAddedAnchorsGetThePositionTheUndoTookAway) {
  const auto id = edit(
      "INSERT INTO foreshadow_registry_anchors VALUES (3, 12, 12, '第二章', '知道', 6, 8, 'h2', 1);"
      "INSERT INTO foreshadow_registry_anchor_positions VALUES (3, '知道', 6, 8, 'h2', NULL);"
      "INSERT INTO foreshadow_registry_clues (id, anchor_id) VALUES (3, 3)");
  // A chapter save carries the passage on; positions are not verified.
  exec_ok(conn,
          "UPDATE foreshadow_registry_anchor_positions SET start_offset = 9, end_offset = 11, "
          "source_hash = 'h3' WHERE anchor_id = 3");
  // Succeeds although the position moved from 6-8 to 9-11 after the edit. The entry keeps the live
  // position before the row goes.
  ASSERT_TRUE(undo(id));
  EXPECT_FALSE(text("SELECT quote FROM foreshadow_registry_anchors WHERE id = 3"));
  ASSERT_EQ(history.at(id).saved_positions.size(), 1u);
  ASSERT_TRUE(redo(id));
  // Redo writes the saved 9-11 with hash h3, not the 6-8 with h2 recorded at the edit, which would
  // no longer fit the chapter as saved since.
  EXPECT_EQ(text("SELECT start_offset || '-' || end_offset || ' ' || source_hash FROM "
                 "foreshadow_registry_anchor_positions WHERE anchor_id = 3"),
            "9-11 h3");
  EXPECT_EQ(text("SELECT anchor_id FROM foreshadow_registry_clues WHERE id = 3"), "3");
}

TEST_F(History, UndoOfARemovedAnchorPutsBackItsEditTimePosition) {
  const auto id = edit(
      "DELETE FROM foreshadow_registry_clue_members WHERE member_id = 2;"
      "DELETE FROM foreshadow_registry_clues WHERE id = 2;"
      "DELETE FROM foreshadow_registry_anchors WHERE id = 2");
  // No statement deleted the position itself: it went with its anchor. The diff of the captures
  // still recorded it, which is how the undo can put it back.
  EXPECT_FALSE(text("SELECT quote FROM foreshadow_registry_anchor_positions WHERE anchor_id = 2"));
  ASSERT_TRUE(undo(id));
  EXPECT_EQ(text("SELECT quote FROM foreshadow_registry_anchor_positions WHERE anchor_id = 2"),
            "进来");
  // The membership returns too. It refers to clue 2, and that clue to anchor 2, so all of them
  // have to be back for the references to hold.
  EXPECT_EQ(text("SELECT group_id FROM foreshadow_registry_clue_members WHERE member_id = 2"), "1");
  ASSERT_TRUE(redo(id));
  EXPECT_FALSE(text("SELECT id FROM foreshadow_registry_anchors WHERE id = 2"));
}

TEST_F(History, ReviewRowsAreResetNotDeleted) {
  const auto id = edit(
      "UPDATE foreshadow_reviewed_clues SET reviewed = 1 WHERE clue_id = 2;"
      "UPDATE foreshadow_reviewed_scenes SET reviewed = 0 WHERE scene_id = 1");
  const auto& changes = history.at(id).changes;
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].before && !changes[0].after);  // scene 1 left the filter
  EXPECT_TRUE(!changes[1].before && changes[1].after);
  // Captures see these rows only while they are marked as reviewed, so clue 2 looks created and
  // scene 1 looks removed although both rows exist throughout. Undoing a creation here sets the
  // flag to 0; had the row been deleted, the query below would return none.
  ASSERT_TRUE(undo(id));
  EXPECT_EQ(text("SELECT reviewed FROM foreshadow_reviewed_clues WHERE clue_id = 2"), "0");
  EXPECT_EQ(text("SELECT reviewed || '/' || reveal_id FROM foreshadow_reviewed_scenes"), "1/1");
  ASSERT_TRUE(redo(id));
  // The edit set just the flag to 0 and left the reveal in place, but a redo resets the row fully,
  // so the reveal is cleared as well.
  EXPECT_EQ(
      text("SELECT reviewed || '/' || ifnull(reveal_id, '-') FROM foreshadow_reviewed_scenes"),
      "0/-");

  // The same holds for choices: the edit brings clue 2 into the captured set, and the undo returns
  // the row to no selection and manual 0 without deleting it.
  const auto choice =
      edit("UPDATE foreshadow_clue_choices SET selected = 0, manual = 1 WHERE clue_id = 2",
           RegistryTableSet::ReviewChoices);
  ASSERT_TRUE(undo(choice));
  EXPECT_EQ(text("SELECT ifnull(selected, '-') || '/' || manual FROM foreshadow_clue_choices "
                 "WHERE clue_id = 2"),
            "-/0");
}

}  // namespace
}  // namespace quillstead::foreshadow
