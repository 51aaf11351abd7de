/*
 * Runs the commands that create, edit, hide, delete and restore meme entries through the whole
 * application and checks both the answer and the row left in memes.db. Tests usually make an entry
 * by command or insert a wiki row over a second connection, call a command, then read the columns
 * back as text and compare them with an earlier reading. The store has to be opened by a command
 * before that second connection can use it, so tests that need wiki rows create a throwaway entry
 * first. Settings such as the module switch are changed by writing the preferences file between
 * calls. Refusals are part of the contract here, so the catalogue's own messages are compared word
 * for word.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db/sqlite.h"
#include "json/value.h"
#include "memes/db/live.h"
#include "memes/db/records.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The whole application with a real book and a real "memes.db" in its own
// configuration folder.
class MemeCommands : public testing::BookCommandsTest {
 protected:
  fs::path config() { return app.shell().folders().config; }
  fs::path db_file() { return config() / "梗词库" / "memes.db"; }
  // The answer's value is the result when ok is true and the refusal text when it is false, which
  // is why tests compare value directly with a message.
  testing::Answer meme(const std::string& cmd, Json args = Json::object()) {
    return app.call("main", cmd, std::move(args));
  }
  // Keys in extra win over the title, since update overwrites. A refusal is recorded as a failure
  // and gives 0 instead of reading an id that the answer does not have.
  std::int64_t create(const std::string& title, Json extra = Json::object()) {
    Json fields = {{"title", title}};
    fields.update(extra);
    auto a = meme("meme_create", {{"fields", fields}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value["id"].get<std::int64_t>() : 0;
  }
  // This connection is separate from the application's, so what it reads has been committed and is
  // not merely held in the application's memory.
  db::Connection side() {
    auto c = db::Connection::open(db_file(), db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    return std::move(*c);
  }
  // A row as a sync lands it; the store must exist (any command opens it).
  std::int64_t wiki_row(const memes::SiteEntry& site) {
    auto c = side();
    // Three columns are named and the rest take their schema defaults. edited_revision therefore
    // starts as NULL, which column() shows as "<null>".
    EXPECT_TRUE(db::execute(c, "INSERT INTO memes(site_slug, fields, site) VALUES (?1, ?2, ?3)",
                            site.slug, memes::fields_to_json(memes::fields_from_site(site)),
                            memes::write_site_json(site)));
    return c.last_insert_rowid();
  }
  // The column name is spliced into the SQL because SQLite cannot bind an identifier. The two
  // placeholder texts keep a NULL value apart from a row that could not be read.
  std::string column(std::int64_t id, const std::string& col) {
    auto c = side();
    auto v = db::query_text(
        c, "SELECT COALESCE(" + col + ",'<null>') FROM memes WHERE id=" + std::to_string(id));
    return v && *v ? **v : std::string("<no row>");
  }
  // A fingerprint for before and after comparisons. author has to stay first: the restore check
  // cuts this text at the first '|' to get the author state back.
  std::string row_text(std::int64_t id) {
    return column(id, "author") + "|" + column(id, "edited_revision") + "|" +
           column(id, "deleted") + "|" + column(id, "fields");
  }
  // Counts deleted entries too, because deletion is a flag on the row. The cast is there because
  // the helper reads text.
  std::int64_t row_count() {
    auto c = side();
    auto v = db::query_text(c, "SELECT CAST(COUNT(*) AS TEXT) FROM memes");
    return std::stoll(**v);
  }
  // Replaces the preferences with this one setting. The running application picks it up at its
  // next command, with no restart.
  void set_modules(bool memes_on) {
    testing::write_prefs_file(config(), Json{{"modules", {{"memes", memes_on}}}}.dump());
  }
  static memes::SiteEntry site(std::string slug, std::string title, std::string updated) {
    memes::SiteEntry s;
    s.slug = std::move(slug);
    s.title = std::move(title);
    s.updated_at = std::move(updated);
    return s;
  }
};

// Takes one self-made entry through its whole life. The steps build on each other: each expected
// state is the one the step before it left behind.
TEST_F(MemeCommands, CreatedEntryIsEditedStarredHiddenDeletedAndRestored) {
  auto made = meme(
      "meme_create",
      {{"fields", {{"title", "  躺平 "}, {"summary", " 不卷 "}, {"aliases", {"", "tang ping"}}}},
       {"note", "自用"}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto id = made.value["id"].get<std::int64_t>();
  // The title is trimmed on creation, but the summary keeps its spaces and the empty alias is kept
  // as well.
  EXPECT_EQ(made.value["title"], "躺平");
  EXPECT_EQ(made.value["summary"], " 不卷 ");
  EXPECT_EQ(made.value["aliases"], Json({"", "tang ping"}));
  EXPECT_EQ(
      made.value["author"],
      Json::parse(R"({"edits":{},"note":"自用","risk":null,"starred":false,"hidden":false})"));
  EXPECT_EQ(made.value["slug"], nullptr);
  EXPECT_EQ(made.value["detailState"], "ready");
  // The answer was compared as JSON above; the stored column is compared as text, so this also
  // fixes the key order in which the author state is written.
  EXPECT_EQ(column(id, "author"),
            R"({"edits":{},"note":"自用","risk":null,"starred":false,"hidden":false})");

  // The author state as the page last saw it. Sent back as "expected", it lets a write through
  // only if the stored state still equals it; after the edit below it is out of date.
  const Json seen = made.value["author"];
  auto edited = meme(
      "meme_update",
      {{"id", id},
       {"patch",
        {{"edits", {{"usage", "别卷了"}}}, {"starred", true}, {"risk", 1}, {"expected", seen}}}});
  ASSERT_TRUE(edited.ok) << edited.value.dump();
  EXPECT_EQ(edited.value["usage"], "别卷了");
  EXPECT_EQ(edited.value["risk"], 1);
  EXPECT_EQ(edited.value["wikiChanged"], false);
  // A self-made entry has no wiki revision to remember, so the column stays NULL even though
  // "edits" was in the patch.
  EXPECT_EQ(column(id, "edited_revision"), "<null>");

  // The page's stale view of the author state no longer matches.
  const std::string before = row_text(id);
  auto stale = meme("meme_update", {{"id", id}, {"patch", {{"note", "x"}, {"expected", seen}}}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "词条已被修改，请重新打开再操作");
  auto stale_delete = meme("meme_delete", {{"id", id}, {"deleted", true}, {"expected", seen}});
  EXPECT_EQ(stale_delete.value, "词条已被修改，请重新打开再操作");
  EXPECT_EQ(row_text(id), before);

  // Here "expected" is the earlier hidden flag alone, not the whole author state. The second call
  // is refused although the entry is already hidden as asked, because it expects false and finds
  // true.
  EXPECT_TRUE(meme("meme_set_hidden", {{"id", id}, {"hidden", true}, {"expected", false}}).ok);
  auto again = meme("meme_set_hidden", {{"id", id}, {"hidden", true}, {"expected", false}});
  EXPECT_EQ(again.value, "词条的隐藏状态已改动，请重新查看");

  // Key order and keys of other names in the expected state play no part.
  Json now = Json::parse(column(id, "author"));
  Json reordered = {{"hidden", now["hidden"]},   {"risk", now["risk"]}, {"edits", now["edits"]},
                    {"starred", now["starred"]}, {"note", now["note"]}, {"other", 1}};
  ASSERT_TRUE(meme("meme_delete", {{"id", id}, {"deleted", true}, {"expected", reordered}}).ok);
  // A deleted entry keeps its row, but hiding and updating treat it as missing until it is
  // restored.
  EXPECT_EQ(meme("meme_set_hidden", {{"id", id}, {"hidden", false}}).value, "找不到这个词条");
  EXPECT_EQ(meme("meme_update", {{"id", id}, {"patch", Json::object()}}).value, "找不到这个词条");
  const std::string deleted = row_text(id);
  // Restoring without "expected" skips the comparison. The author state has to come back exactly
  // as it was at deletion, including the hidden flag that the next call clears.
  ASSERT_TRUE(meme("meme_delete", {{"id", id}, {"deleted", false}}).ok);
  EXPECT_EQ(column(id, "author"), deleted.substr(0, deleted.find('|')));
  EXPECT_TRUE(meme("meme_set_hidden", {{"id", id}, {"hidden", false}}).ok);
  EXPECT_EQ(column(id, "author"), R"({"edits":{"usage":"别卷了"},"note":"自用","risk":1,)"
                                  R"("starred":true,"hidden":false})");
}

// Tries values on both sides of each limit. An accepted case must add exactly one row and a
// refused one none.
TEST_F(MemeCommands, CreateRefusesBadFieldsAndWritesNothing) {
  // Makes the store exist before row_count() reads it over its own connection.
  create("种子");
  // Exactly the longest title allowed. With spaces around it the text has 163 characters and still
  // passes, so the title is measured after trimming.
  const std::string t160(160, 'a');
  struct Case {
    const char* name;
    Json args;
    std::string error;  // empty: accepted; "invalid": the shell's argument refusal
  };
  // Refusals come from two places. Risk shows the border: 3 is accepted, 4 is a valid argument
  // that the catalogue finds out of range, while 256 and 1.0 do not fit the argument's type and
  // are refused before the catalogue sees them. Unknown fields, nulls and a missing "fields" fall
  // in the latter group too.
  const Case cases[] = {
      {"empty fields", {{"fields", Json::object()}}, "请输入词条标题"},
      {"blank title", {{"fields", {{"title", " \t　"}}}}, "请输入词条标题"},
      {"160 chars with spaces", {{"fields", {{"title", "  " + t160 + " "}}}}, ""},
      {"161 chars", {{"fields", {{"title", t160 + "b"}}}}, "词条修改超出长度或敏感度范围"},
      {"101 aliases",
       {{"fields", {{"title", "t"}, {"aliases", Json(std::vector<std::string>(101, "a"))}}}},
       "词条修改超出长度或敏感度范围"},
      {"100 aliases",
       {{"fields", {{"title", "t"}, {"aliases", Json(std::vector<std::string>(100, "a"))}}}},
       ""},
      {"long alias",
       {{"fields", {{"title", "t"}, {"aliases", {t160 + "c"}}}}},
       "词条修改超出长度或敏感度范围"},
      {"note 10001",
       {{"fields", {{"title", "t"}}}, {"note", std::string(10001, 'n')}},
       "词条修改超出长度或敏感度范围"},
      {"risk 3", {{"fields", {{"title", "t"}}}, {"risk", 3}}, ""},
      {"risk 4", {{"fields", {{"title", "t"}}}, {"risk", 4}}, "词条修改超出长度或敏感度范围"},
      {"risk 256", {{"fields", {{"title", "t"}}}, {"risk", 256}}, "invalid"},
      {"risk 1.0", {{"fields", {{"title", "t"}}}, {"risk", 1.0}}, "invalid"},
      {"unknown field", {{"fields", {{"title", "t"}, {"mood", "x"}}}}, "invalid"},
      {"null summary", {{"fields", {{"title", "t"}, {"summary", nullptr}}}}, "invalid"},
      {"no fields", Json::object(), "invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = row_count();
    auto a = meme("meme_create", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << a.value.dump();
      EXPECT_EQ(row_count(), rows + 1);
      continue;
    }
    EXPECT_FALSE(a.ok);
    // For an argument refusal only the command's name is looked for, so the rest of the shell's
    // wording may change without breaking this test.
    if (c.error == "invalid")
      EXPECT_TRUE(a.value.get<std::string>().find("meme_create") != std::string::npos)
          << a.value.dump();
    else
      EXPECT_EQ(a.value, c.error);
    EXPECT_EQ(row_count(), rows);
  }
  // The same title twice makes two entries.
  EXPECT_NE(create("种子"), create("种子"));
}

// Runs many patches against one wiki row. A refusal must leave the row text identical, whichever
// value in the patch was at fault.
TEST_F(MemeCommands, UpdateChecksOnlyTheEditedValuesAndLeavesARefusedRowAlone) {
  create("开库");
  // A wiki entry's own summary is longer than an edit may be; it is not measured.
  auto wide = site("long", "原题", "2024-01-01T00:00:00Z");
  // The limit for an edited summary is 20000 characters, so this one would be refused if the
  // update measured the merged entry instead of the patch.
  wide.summary = std::string(30000, 's');
  const auto id = wiki_row(wide);
  const std::string s20000(20000, 'x');
  struct Case {
    const char* name;
    Json patch;
    std::string error;
  };
  // The accepted cases add up on the same row, and the checks after the loop rely on it: the long
  // summary and the title with spaces both survive. An unknown key inside "edits" gets the
  // catalogue's message, but one directly in the patch is an argument refusal. Null under an
  // unknown edit key passes, as null means removing an edit and there is none to remove.
  const Case cases[] = {
      {"summary 20000", {{"edits", {{"summary", s20000}}}}, ""},
      {"summary 20001", {{"edits", {{"summary", s20000 + "y"}}}}, "词条修改超出长度或敏感度范围"},
      {"101 tags",
       {{"edits", {{"tags", std::vector<std::string>(101, "t")}}}},
       "词条修改超出长度或敏感度范围"},
      {"tag of 161",
       {{"edits", {{"tags", {std::string(161, 't')}}}}},
       "词条修改超出长度或敏感度范围"},
      {"note 10001, star only changes",
       {{"note", std::string(10001, 'n')}},
       "词条修改超出长度或敏感度范围"},
      {"risk 4", {{"risk", 4}}, "词条修改超出长度或敏感度范围"},
      {"risk -1", {{"risk", -1}}, "invalid"},
      {"title of spaces", {{"edits", {{"title", "   "}}}}, "请输入词条标题"},
      {"unknown edit key", {{"edits", {{"mood", "x"}}}}, "词条修改里有不认识的字段或格式"},
      {"tags as text", {{"edits", {{"tags", "a,b"}}}}, "词条修改里有不认识的字段或格式"},
      {"edits null", {{"edits", nullptr}}, "invalid"},
      {"unknown patch key", {{"mood", 1}}, "invalid"},
      {"title with spaces kept", {{"edits", {{"title", " 新题 "}}}}, ""},
      {"null under an unknown key", {{"edits", {{"mood", nullptr}}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = row_text(id);
    auto a = meme("meme_update", {{"id", id}, {"patch", c.patch}});
    if (c.error.empty()) {
      EXPECT_TRUE(a.ok) << a.value.dump();
      continue;
    }
    EXPECT_FALSE(a.ok);
    if (c.error == "invalid")
      EXPECT_NE(a.value.get<std::string>().find("meme_update"), std::string::npos);
    else
      EXPECT_EQ(a.value, c.error);
    EXPECT_EQ(row_text(id), before);
  }
  // A null star counts as not given, so this patch changes nothing and serves to fetch the current
  // view.
  auto view = meme("meme_update", {{"id", id}, {"patch", {{"starred", nullptr}}}});
  ASSERT_TRUE(view.ok);
  EXPECT_EQ(view.value["title"], " 新题 ");
  // The null "mood" edit left no key behind. The title still has its spaces, which an update keeps
  // although a creation trims them.
  EXPECT_EQ(view.value["author"]["edits"], Json({{"summary", s20000}, {"title", " 新题 "}}));
  // Set by the accepted edits, from the updated_at of the wiki entry they were made on.
  EXPECT_EQ(column(id, "edited_revision"), "2024-01-01T00:00:00Z");
  EXPECT_EQ(view.value["author"]["starred"], false);
  // A title edit of null drops the edit without a title check.
  auto dropped = meme("meme_update", {{"id", id}, {"patch", {{"edits", {{"title", nullptr}}}}}});
  ASSERT_TRUE(dropped.ok) << dropped.value.dump();
  // With the edit gone, the wiki entry's own title shows again.
  EXPECT_EQ(dropped.value["title"], "原题");
}

// edited_revision records which wiki version the author's edits were based on. wikiChanged is
// reported when the entry has edits and the wiki has moved on from that version.
TEST_F(MemeCommands, WikiEntryKeepsTheRevisionItsEditsWereMadeOn) {
  create("开库");  // opens the store
  auto s = site("yyds", "YYDS", "2024-01-02T03:04:05Z");
  s.source_video = memes::Video{"BV1", "视频", "某人", "2019-05-01"};
  const auto id = wiki_row(s);

  // Note, risk and star keep the revision; any edits key sets it.
  ASSERT_TRUE(meme("meme_update", {{"id", id}, {"patch", {{"note", "n"}}}}).ok);
  EXPECT_EQ(column(id, "edited_revision"), "<null>");
  // The null removes no edit, yet the mere presence of the "edits" key is enough to store the
  // revision.
  auto v = meme("meme_update", {{"id", id}, {"patch", {{"edits", {{"summary", nullptr}}}}}});
  ASSERT_TRUE(v.ok) << v.value.dump();
  EXPECT_EQ(column(id, "edited_revision"), "2024-01-02T03:04:05Z");
  // The wiki entry names no era here, so the year of its video's date, 2019-05-01, is used.
  EXPECT_EQ(v.value["era"], "2019");
  EXPECT_EQ(v.value["wikiChanged"], false);  // no edits

  // Leaves one real edit in place; without it wikiChanged would stay false however new the wiki
  // entry became.
  ASSERT_TRUE(meme("meme_update", {{"id", id}, {"patch", {{"edits", {{"era", "2020"}}}}}}).ok);
  s.updated_at = "2025-01-01T00:00:00Z";
  // Stands in for a later sync that replaces the site column. The stored revision is still from
  // 2024, while the entry now says 2025.
  auto c = side();
  ASSERT_TRUE(
      db::execute(c, "UPDATE memes SET site=?2 WHERE id=?1", id, memes::write_site_json(s)));
  // Starring does not refresh the revision, so the difference is still reported in this answer.
  auto changed = meme("meme_update", {{"id", id}, {"patch", {{"starred", true}}}});
  ASSERT_TRUE(changed.ok);
  EXPECT_EQ(changed.value["wikiChanged"], true);
  EXPECT_EQ(changed.value["slug"], "yyds");

  EXPECT_EQ(meme("meme_delete", {{"id", id}, {"deleted", true}}).value, "只能删除自建词条");
  // No row has this id, and the refusal is the same as for a wiki entry: the command does not tell
  // the two apart.
  EXPECT_EQ(meme("meme_delete", {{"id", 999}, {"deleted", false}}).value, "只能删除自建词条");
  EXPECT_TRUE(meme("meme_set_hidden", {{"id", id}, {"hidden", true}}).ok);
}

// Makes each command fail at a chosen point by means of a trigger. The write and the reading back
// of its result have to be undone together, otherwise the row or the count would differ
// afterwards.
TEST_F(MemeCommands, AFailureAfterTheWriteLeavesTheRowAsItWas) {
  const auto id = create("原样", {{"summary", "旧"}});
  // The AFTER triggers let the write succeed and then spoil a column, so the failure appears only
  // when the result is decoded. The first fires on author and itself changes fields, so it does
  // not set itself off again. The BEFORE triggers abort the statement, and their text "refused"
  // has to reach the caller.
  const struct {
    const char* name;
    std::string trigger;
    std::string cmd;
    Json args;
    std::string error_start;
  } cases[] = {
      {"the read-back of an edit cannot be decoded",
       "CREATE TRIGGER spoil AFTER UPDATE OF author ON memes BEGIN "
       "UPDATE memes SET fields='not json' WHERE id=NEW.id; END;",
       "meme_update",
       {{"id", id}, {"patch", {{"edits", {{"summary", "新"}}}, {"starred", true}}}},
       "读写梗词库时出错："},
      {"the read-back of a new entry cannot be decoded",
       "CREATE TRIGGER spoil AFTER INSERT ON memes BEGIN "
       "UPDATE memes SET author='[' WHERE id=NEW.id; END;",
       "meme_create",
       {{"fields", {{"title", "新条"}}}},
       "读写梗词库时出错："},
      {"the database refuses the hidden flag",
       "CREATE TRIGGER spoil BEFORE UPDATE ON memes BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       "meme_set_hidden",
       {{"id", id}, {"hidden", true}},
       "读写梗词库时出错：refused"},
      {"the database refuses the deletion",
       "CREATE TRIGGER spoil BEFORE UPDATE ON memes BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       "meme_delete",
       {{"id", id}, {"deleted", true}},
       "读写梗词库时出错：refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = row_text(id);
    const auto rows = row_count();
    {
      // SQLite notices a schema change made by another connection, so the trigger also fires for
      // the application's own writes.
      auto conn = side();
      ASSERT_TRUE(conn.exec(c.trigger));
    }
    auto a = meme(c.cmd, c.args);
    EXPECT_FALSE(a.ok);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The decoder's own wording after the prefix is left open.
    EXPECT_EQ(a.value.get<std::string>().rfind(c.error_start, 0), 0u) << a.value;
    auto conn = side();
    // Every case names its trigger "spoil", so it must be dropped before the next case can create
    // its own.
    ASSERT_TRUE(conn.exec("DROP TRIGGER spoil"));
    EXPECT_EQ(row_text(id), before);
    EXPECT_EQ(row_count(), rows);
  }
}

// A file that is not a database must not block the catalogue: it is moved out of the way and an
// empty store takes its place.
TEST_F(MemeCommands, ADamagedCatalogueIsSetAsideAndReportedRecovered) {
  // No command has run yet, so the folder has to be made here. The file must be in place before
  // the first command opens the store.
  fs::create_directories(db_file().parent_path());
  std::ofstream(db_file()) << std::string(8192, 'x');
  auto stats = meme("meme_stats");
  ASSERT_TRUE(stats.ok) << stats.value.dump();
  EXPECT_EQ(stats.value["recovered"], true);
  EXPECT_EQ(stats.value["total"], 0);
  bool set_aside = false;
  for (const auto& f : fs::directory_iterator(db_file().parent_path()))
    set_aside |= f.path().extension() == ".broken";
  EXPECT_TRUE(set_aside);
  create("新的");
  // The flag outlasts the first report and a later write, so the page can still learn of the
  // recovery.
  EXPECT_EQ(meme("meme_stats").value["recovered"], true);
}

// The level is stored per work in prefs.json, not in the catalogue. The steps run in order on one
// file, ending with an unreadable file and then the module switch.
TEST_F(MemeCommands, LevelIsKeptByWorkIdentityInThePreferences) {
  // An empty path means the open book. Another path is passed to check that a level cannot be set
  // for a work that is not open.
  auto level = [&](const std::string& l, std::string path = "") {
    return meme(
        "meme_set_level",
        {{"bookPath", path.empty() ? book.string() : path}, {"level", l}, {"activeDraftId", 1}});
  };
  // When the command is refused this returns the answer itself, so a failed comparison shows the
  // reason.
  auto stats_level = [&] {
    auto a = meme("meme_stats", {{"bookPath", book.string()}});
    return a.ok ? a.value["level"].get<std::string>() : a.value.dump();
  };
  auto prefs_text = [&] {
    std::ifstream in(config() / "prefs.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  ASSERT_TRUE(level("open").ok);
  EXPECT_EQ(stats_level(), "open");
  // Setting the level that already applies must leave the file identical to the byte.
  const std::string once = prefs_text();
  ASSERT_TRUE(level("open").ok);
  EXPECT_EQ(prefs_text(), once);
  ASSERT_TRUE(level("moderate").ok);
  EXPECT_EQ(stats_level(), "moderate");
  // "moderate" is the default and is stored by removing the work's entry, so the map is empty
  // again. A null book path gives the same default.
  EXPECT_EQ(Json::parse(prefs_text())["memeLevel"], Json::object());
  EXPECT_EQ(meme("meme_stats", {{"bookPath", nullptr}}).value["level"], "moderate");

  // Level names are case-sensitive, and an unknown one is refused instead of falling back to the
  // default.
  for (const char* bad : {"Open", "none"}) EXPECT_FALSE(level(bad).ok) << bad;
  EXPECT_FALSE(meme("meme_set_level", {{"bookPath", book.string()}, {"level", nullptr}}).ok);
  EXPECT_EQ(level("off", (books / "别的.dirad").string()).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");

  // An unreadable settings file is refused and stays as it was.
  std::ofstream(config() / "prefs.json") << "{not json";
  auto refused = level("off");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.get<std::string>().rfind("读写文件时出错：", 0), 0u) << refused.value;
  EXPECT_EQ(prefs_text(), "{not json");
  // Unlike a damaged catalogue, a damaged settings file is not set aside.
  EXPECT_FALSE(fs::exists(config() / "prefs.json.broken"));

  // The module check comes before the book: it refuses with no book named.
  set_modules(false);
  EXPECT_EQ(level("off", "/nowhere.dirad").value, "梗词库已在设置里关闭");
}

// With the switch off, reading commands refuse just as writing ones do, and the stored entries are
// kept for when it is switched on again.
TEST_F(MemeCommands, EveryCatalogueCommandRefusesWhileTheModuleIsOff) {
  const auto id = create("留着");
  const std::string before = row_text(id);
  set_modules(false);
  // The entry exists and the arguments are ones the commands accept, so that the switch is the
  // reason for the refusal.
  const std::pair<const char*, Json> calls[] = {
      {"meme_create", {{"fields", {{"title", "新"}}}}},
      {"meme_update", {{"id", id}, {"patch", {{"starred", true}}}}},
      {"meme_set_hidden", {{"id", id}, {"hidden", true}}},
      {"meme_delete", {{"id", id}, {"deleted", true}}},
      {"meme_set_level", {{"bookPath", book.string()}, {"level", "open"}}},
      {"meme_search", {{"filters", Json::object()}}},
      {"meme_find_in_text", {{"text", "留着"}}},
      {"meme_stats", Json::object()},
  };
  for (const auto& [cmd, args] : calls)
    EXPECT_EQ(meme(cmd, args).value, "梗词库已在设置里关闭") << cmd;
  EXPECT_EQ(row_text(id), before);
  // Books are not affected.
  auto volumes = call("list_volumes");
  EXPECT_TRUE(volumes.ok) << volumes.value.dump();
  set_modules(true);
  // Finding the entry again shows that switching the module off and on lost nothing.
  auto found = meme("meme_search", {{"filters", {{"query", "留着"}}}});
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.value["total"], 1);
}

}  // namespace
}  // namespace quillstead::commands
