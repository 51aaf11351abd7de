/*
 * Tests the record that a conversion leaves for its undo, from its stored bytes to the answer
 * whether undoing is still possible. The record is kept as JSON in the meta table, and undoing
 * depends on the backup file, the signature of the setting tables and the hashes of the listed
 * episodes. The last tests check that a signature built from kept table texts equals one read
 * afresh after each kind of change.
 */
#include "script/conversion_undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/fixture_book.h"
#include "support/temp_dir.h"

namespace quillstead::script {
namespace {

// Sets every member to something other than its default, so that one left out by the writer or the
// reader shows up. The quoted path needs escaping, the second id is negative and the event count
// is the unsigned 64-bit maximum.
ConversionUndo full_record() {
  ConversionUndo r;
  r.tidied = 3;
  r.path = "/b/剧 \"本\".dirad";
  r.signature = "sig";
  r.episodes = {{50, "00ff"}, {-2, "h"}};
  r.synced = true;
  r.setting_changes = 1;
  r.new_people = 2;
  r.events = 18446744073709551615ull;
  return r;
}

// The text books already hold: a save writes exactly these bytes.
constexpr std::string_view kFullRecord =
    R"({"tidied":3,"path":"/b/剧 \"本\".dirad","signature":"sig","episodes":[{"id":50,"hash":"00ff"},{"id":-2,"hash":"h"}],"synced":true,"setting_changes":1,"new_people":2,"events":18446744073709551615})";

// A bare database with just the meta table, which is all that saving and loading the record need
// here.
struct UndoBook {
  // Declared before the connection and so destroyed after it: the database is closed before its
  // folder is removed.
  testing::TempDir dir;
  db::Connection conn;
  UndoBook() {
    conn = std::move(
        *db::Connection::open(dir.path() / "书.dirad", db::Connection::Mode::ReadWriteCreate));
    EXPECT_TRUE(conn.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)").has_value());
  }
  // Puts a raw text under the record's key and loads it again, bypassing the writer. Replacing the
  // row lets one book serve all the cases in turn.
  std::expected<std::optional<ConversionUndo>, AppError> load(std::string_view text) {
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('script_conversion_undo', ?1)");
    EXPECT_TRUE(st.has_value());
    st->bind(1, text);
    EXPECT_TRUE(st->step().has_value());
    return load_conversion_undo(conn);
  }
};

TEST(ConversionUndoRecord, WrittenByteForByteAndReadBack) {
  EXPECT_EQ(conversion_undo_json(full_record()), kFullRecord);
  UndoBook book;
  ASSERT_TRUE(save_conversion_undo(full_record(), book.conn).has_value());
  auto back = load_conversion_undo(book.conn);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ(**back, full_record());
}

TEST(ConversionUndoRecord, StoredTextsReadStrictly) {
  // The tail shared by most cases, without its opening brace so that each can put its own members
  // in front. It already holds a path, which is why a path in front makes a repeated key, and its
  // episode has an unknown member that must be ignored.
  const std::string rest =
      R"("path":"/p","episodes":[{"id":1,"hash":"h","x":0}],"synced":false,"setting_changes":0,"new_people":0,"events":0)";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"tidied and signature left out", "{" + rest + "}", true},
      {"signature null, other keys ignored", R"({"signature":null,"more":[],)" + rest + "}", true},
      {"tidied null", R"({"tidied":null,)" + rest + "}", false},
      {"negative count", R"({"tidied":-1,)" + rest + "}", false},
      {"count with a fraction", R"({"tidied":1.0,)" + rest + "}", false},
      {"repeated key", R"({"path":"/q",)" + rest + "}", false},
      {"missing member", R"({"path":"/p","episodes":[],"synced":false})", false},
      {"episode without hash",
       R"({"tidied":0,)" + rest.substr(0, rest.find("\"hash\"")) +
           R"("x":0}],"synced":false,"setting_changes":0,"new_people":0,"events":0})",
       false},
      {"not an object", "[]", false},
  };
  UndoBook book;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = book.load(c.text);
    ASSERT_EQ(loaded.has_value(), c.read) << c.text;
    // Both accepted texts describe the same record, so one set of expectations serves them; a
    // missing tidied count reads as 0.
    if (loaded) {
      ASSERT_TRUE(loaded->has_value());
      EXPECT_EQ((*loaded)->path, "/p");
      EXPECT_EQ((*loaded)->tidied, 0u);
      EXPECT_EQ((*loaded)->episodes, (std::vector<GeneratedEpisode>{{1, "h"}}));
    } else {
      EXPECT_EQ(loaded.error().data(), "无法读取小说设定");
    }
  }
}

}  // namespace
namespace conversion_undo_test {
namespace {

// A screenplay book with one episode and a backup file beside it.
struct UndoState {
  // The members are initialised in the order of their declaration: the folder, then the path
  // inside it, then the connection that opens that path.
  UndoState() : path(dir.path() / "剧.dirad"), conn(testing::make_book(path, "剧", true)) {
    auto first = db::query_int64(conn, "SELECT id FROM live_chapters ORDER BY sort, id LIMIT 1");
    // ASSERT macros cannot be used in a constructor, so a missing episode is reported here and the
    // id falls back to 0.
    EXPECT_TRUE(first && *first);
    episode = first && *first ? **first : 0;
    backup = dir.path() / "备份.dirad";
    // The temporary stream closes at the end of this statement, so the backup is complete on disk
    // before a test looks at it.
    std::ofstream(backup) << "copy";
  }

  // A record the conversion would leave: backup there, signature and the
  // episode's hash current.
  ConversionUndo fresh_record() {
    ConversionUndo r;
    r.tidied = 4;
    r.path = backup.string();
    r.synced = true;
    r.setting_changes = 2;
    r.new_people = 1;
    r.events = 7;
    auto signature = setting_tables_signature(conn, false);
    EXPECT_TRUE(signature);
    r.signature = signature ? *signature : "";
    EXPECT_TRUE(note_episode_in_undo(r, conn, episode));
    return r;
  }

  testing::TempDir dir;  // first: outlives the connection
  std::filesystem::path path;
  db::Connection conn;
  std::int64_t episode = 0;
  std::filesystem::path backup;
};

TEST(UndoState, NoRecordGivesNoSummary) {
  UndoState t;
  auto state = conversion_undo_state(t.conn);
  ASSERT_TRUE(state) << state.error().debug();
  EXPECT_FALSE(*state);
}

// Each case starts from a new book and a record that can be undone, then changes one thing in the
// book, the files or the record. The summary must appear in every case; only its last member
// follows the change.
TEST(UndoState, TheSummaryCarriesTheRecordAndWhetherItCanStillBeUndone) {
  // Taken from a throwaway book that is gone after this line. This relies on every new fixture
  // book giving its first episode the same id.
  const std::string id = std::to_string(UndoState().episode);
  const struct Case {
    const char* name;
    std::function<void(UndoState&, ConversionUndo&)> change;
    bool can_undo;
  } cases[] = {
      {"as the conversion left it", [](UndoState&, ConversionUndo&) {}, true},
      {"retitled and noted again",
       [&](UndoState& t, ConversionUndo& r) {
         // The new title makes the noted hash stale, and noting the episode again refreshes it.
         // The case further down that changes the text without a note is its counterpart.
         testing::exec_ok(t.conn, "UPDATE chapters SET title = '新名' WHERE id = " + id);
         EXPECT_TRUE(note_episode_in_undo(r, t.conn, t.episode));
       },
       true},
      {"no episode listed", [](UndoState&, ConversionUndo& r) { r.episodes.clear(); }, false},
      {"signature given up", [](UndoState&, ConversionUndo& r) { r.signature.reset(); }, false},
      {"backup gone", [](UndoState& t, ConversionUndo&) { std::filesystem::remove(t.backup); },
       false},
      {"backup is a folder",
       [](UndoState& t, ConversionUndo& r) {
         // The path exists, so a mere check for existence would accept it.
         std::filesystem::create_directory(t.dir.path() / "夹");
         r.path = (t.dir.path() / "夹").string();
       },
       false},
      {"backup is a link to the copy",
       [](UndoState& t, ConversionUndo& r) {
         // The link leads to a good copy, so a check that follows links would say yes; the path
         // itself has to be a regular file.
         std::filesystem::create_symlink(t.backup, t.dir.path() / "链");
         r.path = (t.dir.path() / "链").string();
       },
       false},
      {"setting changed since",
       [](UndoState& t, ConversionUndo&) {
         // Settings also live in the meta table: adding this one key is enough to change the
         // signature.
         testing::exec_ok(t.conn, "INSERT INTO meta (key, value) VALUES ('dirad_copy', '{}')");
       },
       false},
      {"episode text changed without a note",
       [&](UndoState& t, ConversionUndo&) {
         testing::exec_ok(t.conn, "UPDATE chapters SET content = '另写' WHERE id = " + id);
       },
       false},
      {"episode deleted",
       [&](UndoState& t, ConversionUndo&) {
         // Deletion only sets a mark and the row stays, so finding the id in the chapters table
         // does not prove that the episode is still there.
         testing::exec_ok(t.conn, "UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = " + id);
       },
       false},
      {"episode outline unreadable",
       [&](UndoState& t, ConversionUndo&) {
         // The text is not JSON, so the episode cannot be loaded. That must come out as "cannot be
         // undone" and not as an error, since the loop requires both calls to succeed.
         testing::exec_ok(t.conn,
                          "INSERT OR REPLACE INTO script_adaptations (chapter_id, outline_json) "
                          "VALUES (" +
                              id + ", 'x')");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UndoState t;
    // The signature and the hash have to be taken before the change, or they would already include
    // it. Saving comes last, and the first case shows that storing the record in meta does not
    // itself disturb the signature.
    ConversionUndo record = t.fresh_record();
    c.change(t, record);
    ASSERT_TRUE(save_conversion_undo(record, t.conn));
    auto possible = can_undo_conversion(record, t.conn);
    ASSERT_TRUE(possible) << possible.error().debug();
    EXPECT_EQ(*possible, c.can_undo);
    auto state = conversion_undo_state(t.conn);
    ASSERT_TRUE(state) << state.error().debug();
    ASSERT_TRUE(*state);
    std::vector<std::int64_t> ids;
    // Read from the changed record, so the case that clears the episodes expects an empty list.
    for (const auto& e : record.episodes) ids.push_back(e.id);
    EXPECT_EQ(**state, (ConversionSummary{4, ids, true, 2, 1, 7, c.can_undo}));
  }
}

TEST(UndoState, AnUnreadableRecordFailsTheSummary) {
  UndoState t;
  // Valid JSON with a number where the path should be text: the failure comes from reading the
  // record, not from parsing.
  testing::exec_ok(
      t.conn, "INSERT INTO meta (key, value) VALUES ('script_conversion_undo', '{\"path\":1}')");
  auto state = conversion_undo_state(t.conn);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text(), "无法读取小说设定");
}

// The kept texts give the whole signature at every step, also after a
// change of a setting table through the same connection or another, and
// after a transaction whose reads were kept apart is rolled back.
TEST(KeptSignature, FollowsEveryChangeOfTheSettingTables) {
  UndoState t;
  KeptSettingTexts kept;
  // A second connection to the same file stands for a change that the reading connection did not
  // make itself.
  auto other = db::Connection::open(t.path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // Compares the signature from the kept texts with a whole read of the same state. The kept texts
  // are passed by reference and carry over from step to step, so each step tests how they are
  // brought up to date and not a first read.
  const auto same = [&](const char* step, KeptSettingTexts& texts) {
    SCOPED_TRACE(step);
    auto whole = setting_tables_signature(t.conn, false);
    auto signed_kept = setting_tables_signature(t.conn, texts);
    ASSERT_TRUE(whole && signed_kept);
    EXPECT_EQ(*signed_kept, *whole);
  };
  same("first read", kept);
  auto before = setting_tables_signature(t.conn, kept);
  same("nothing changed", kept);
  testing::exec_ok(t.conn, "INSERT INTO entities (type, name) VALUES ('person', '林照')");
  same("a card added here", kept);
  auto after = setting_tables_signature(t.conn, kept);
  ASSERT_TRUE(before && after);
  // Without this, a signature that ignored the new card would pass, since both ways of reading
  // would agree on the same stale value.
  EXPECT_NE(*before, *after);
  testing::exec_ok(*other, "UPDATE entities SET name = '林昭' WHERE name = '林照'");
  same("a card renamed through another connection", kept);
  // Adding a column with a default changes what the table reads as without rewriting its rows, so
  // watching for changed rows alone is not enough.
  testing::exec_ok(t.conn, "ALTER TABLE entities ADD COLUMN kept_note TEXT DEFAULT '注'");
  same("a column added here", kept);
  testing::exec_ok(t.conn, "ALTER TABLE entities DROP COLUMN kept_note");
  same("the column dropped again", kept);
  // Reads inside the transaction go to a copy. The original still describes the state before
  // BEGIN, which is the state the rollback restores; used inside, it would have picked up an alias
  // that no longer exists.
  KeptSettingTexts in_transaction = kept;
  testing::exec_ok(t.conn,
                   "BEGIN; INSERT INTO entity_aliases (entity_id, alias) SELECT id, '阿照' FROM "
                   "entities WHERE name = '林昭'");
  same("inside a transaction", in_transaction);
  testing::exec_ok(t.conn, "ROLLBACK");
  same("after its rollback", kept);
}

// The plan table is kept row by row: rows this connection marks, adds, moves
// or deletes are read alone, another connection's change reads it whole, and
// the signature stays the whole read's at every step.
TEST(KeptSignature, PlanRowsReadAloneGiveTheWholeSignature) {
  UndoState t;
  KeptSettingTexts kept;
  auto other = db::Connection::open(t.path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // The plan has to exist first: the episode rows below take their draft id from it.
  testing::exec_ok(t.conn,
                   "INSERT INTO script_plans SELECT id, '少年拜师', '', '[]', '{}', 0 FROM drafts "
                   "LIMIT 1; INSERT INTO entities (type, name) VALUES ('person', '林照')");
  // Four rows whose outline holds an escaped quote, so a backslash and quotes pass through the row
  // texts too.
  for (int seq = 1; seq <= 4; ++seq)
    testing::exec_ok(t.conn,
                     "INSERT INTO script_plan_episodes (draft_id, seq, source_json, outline_json) "
                     "SELECT draft_id, " +
                         std::to_string(seq) + ", '[]', '{\"event\":\"拜\\\"师" +
                         std::to_string(seq) + "\"}' FROM script_plans");
  const auto same = [&](const std::string& step) {
    SCOPED_TRACE(step);
    auto signed_kept = setting_tables_signature(t.conn, kept);
    auto whole = setting_tables_signature(t.conn, false);
    ASSERT_TRUE(whole && signed_kept);
    EXPECT_EQ(*signed_kept, *whole);
  };
  same("first read");
  const auto plan_rows =
      std::ranges::find(setting_tables(), "script_plan_episodes") - setting_tables().begin();
  // The kept tables are looked up by position in setting_tables(), so the two lists must be of
  // equal length before the index is used.
  ASSERT_EQ(kept.tables.size(), setting_tables().size());
  EXPECT_TRUE(kept.tables[plan_rows].by_row);
  EXPECT_EQ(kept.tables[plan_rows].rows.size(), 4u);
  const std::string episode = std::to_string(t.episode);
  // here selects the connection that runs the step: this one, whose row changes can be followed
  // singly, or the other.
  const struct {
    const char* step;
    bool here;
    std::string sql;
  } steps[] = {
      {"an episode marked written", true,
       "UPDATE script_plan_episodes SET status = 'written', episode_chapter_id = " + episode +
           " WHERE seq = 1"},
      {"the next one too", true,
       "UPDATE script_plan_episodes SET status = 'written', episode_chapter_id = " + episode +
           " WHERE seq = 2"},
      {"a card renamed through another connection", false,
       "UPDATE entities SET name = '林昭' WHERE name = '林照'"},
      {"a plan row renamed through another connection", false,
       "UPDATE script_plan_episodes SET outline_json = '{}' WHERE seq = 4"},
      {"a plan row's id moved", true, "UPDATE script_plan_episodes SET id = 100 WHERE seq = 3"},
      {"a plan row deleted", true, "DELETE FROM script_plan_episodes WHERE seq = 2"},
      {"a plan row added", true,
       "INSERT INTO script_plan_episodes (id, draft_id, seq, source_json, outline_json) SELECT "
       "50, draft_id, 9, '[]', '{}' FROM script_plans"},
      {"an alias added", true,
       "INSERT INTO entity_aliases (entity_id, alias) SELECT id, '阿照' FROM entities"},
  };
  for (const auto& step : steps) {
    testing::exec_ok(step.here ? t.conn : *other, step.sql);
    same(step.step);
  }
  EXPECT_TRUE(kept.tables[plan_rows].by_row);
  // Four rows at first, one deleted and one added. The moved row must be kept under its new id 100
  // only; if its old id stayed behind there would be five.
  EXPECT_EQ(kept.tables[plan_rows].rows.size(), 4u);
  EXPECT_EQ(kept.tables[plan_rows].rows.rbegin()->first, 100);
  KeptSettingTexts in_transaction = kept;
  // Deletes the row with the highest id while only the copy is read, so after the rollback the
  // original must still hold it.
  testing::exec_ok(t.conn, "BEGIN; DELETE FROM script_plan_episodes WHERE id = 100");
  {
    auto inside = setting_tables_signature(t.conn, in_transaction);
    auto whole = setting_tables_signature(t.conn, false);
    ASSERT_TRUE(inside && whole);
    EXPECT_EQ(*inside, *whole);
  }
  testing::exec_ok(t.conn, "ROLLBACK");
  same("after its rollback");
}

}  // namespace
}  // namespace conversion_undo_test
}  // namespace quillstead::script
