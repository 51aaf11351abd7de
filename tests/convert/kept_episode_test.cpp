// The episode kept for the screenplay page: shared while nothing it reads
// changed, and its answer the one read afresh after each kind of change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "convert/episode_answer.h"
#include "convert/script_chapter.h"
#include "json/value.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"
#include "support/conversion_books.h"

namespace quillstead::convert {
namespace kept_episode_test {
namespace {

// Fixture for reading one episode in two ways: as the app would, where an earlier read may be
// reused, and inside a write transaction, where it is read anew. The tests make a change, then
// require that the plain read differs from the one before it and equals the one read anew.
class KeptEpisode : public testing::ConversionBooks {
 protected:
  // Loads and serializes with no novel connection passed, just the novel's path. A failure is
  // recorded by an EXPECT and gives an empty string, so the calling test goes on instead of
  // stopping here. The view is moved into the serializer and can't be read after that.
  std::string answer(db::Connection& conn, std::int64_t episode) {
    auto view = load_episode_for_conversion(novel_path.string(), nullptr, conn, episode);
    EXPECT_TRUE(view) << (view ? "" : view.error().debug());
    if (!view) return {};
    auto text = serialize_script_episode(std::move(*view));
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  // Read inside a write transaction, where nothing is kept nor shared.
  std::string fresh(std::int64_t episode) {
    // BEGIN IMMEDIATE takes the write lock at once, so the caller must not be inside a transaction
    // on this connection and no other connection may be writing. Nothing is written; the lock is
    // what turns reuse off, and the rollback gives it back before the text is returned.
    testing::exec_ok(draft, "BEGIN IMMEDIATE");
    auto text = answer(draft, episode);
    testing::exec_ok(draft, "ROLLBACK");
    return text;
  }
  // Read with the novel on its kept connection, as the open book reads it.
  std::string beside(std::int64_t episode) {
    // The last argument hands over the already open novel connection, which sets this read apart
    // from answer(). When loading fails, the fallback below is an expected holding an empty
    // string, so the failure is reported once, by the check on the view.
    auto view = load_episode_for_conversion(novel_path.string(), nullptr, draft, episode, &novel);
    EXPECT_TRUE(view) << (view ? "" : view.error().debug());
    auto text =
        view ? serialize_script_episode(std::move(*view)) : std::expected<std::string, AppError>{};
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  // The same inside write transactions, where nothing is kept nor shared.
  std::string beside_afresh(std::int64_t episode) {
    // Both databases need their own transaction: the draft and the novel are separate files, and a
    // lock on one says nothing about the other. With one left out, the read beside it could still
    // be answered from what was kept.
    testing::exec_ok(draft, "BEGIN IMMEDIATE");
    testing::exec_ok(novel, "BEGIN IMMEDIATE");
    auto text = beside(episode);
    testing::exec_ok(novel, "ROLLBACK");
    testing::exec_ok(draft, "ROLLBACK");
    return text;
  }
  // Each call makes an episode from the same novel chapter, so a test that calls it twice gets two
  // episodes with a source in common. A failed creation is recorded and gives 0, and the test
  // carries on with that id.
  std::int64_t episode() {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", std::string(300, 'x')),
                                     draft, draft_id);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
};

TEST_F(KeptEpisode, SharedWhileNothingChanged) {
  const auto id = episode();
  auto a = kept_written_episode(draft, id);
  auto b = kept_written_episode(draft, id);
  ASSERT_TRUE(a && b);
  // These are pointers, so equality here means the very same object, not merely equal contents.
  EXPECT_EQ(*a, *b);
  testing::exec_ok(draft, "BEGIN IMMEDIATE");
  auto writing = kept_written_episode(draft, id);
  // The rollback comes before the ASSERT, which leaves the test on failure and would otherwise
  // leave the transaction open.
  testing::exec_ok(draft, "ROLLBACK");
  ASSERT_TRUE(writing);
  // The first object is still held by a, so its address can't have been given to the new one. A
  // different pointer therefore proves a separate read.
  EXPECT_NE(*writing, *a);
}

TEST_F(KeptEpisode, EachChangeItReadsShowsThroughThisConnectionAndAnother) {
  const auto id = episode();
  const std::string where = " WHERE id=" + std::to_string(id);
  const std::string adaptation = " WHERE chapter_id=" + std::to_string(id);
  // Each pass changes every one of them again.
  const auto cases = [&](int pass) {
    // The pass number makes the second round differ from the first: the start offset goes from 3
    // to 4, the fidelity from cinematic to faithful, the title from 名0 to 名1. Without it the
    // second round would write values already there and no change could show.
    const std::string n = std::to_string(pass);
    return std::vector<std::string>{
        "UPDATE chapters SET content=content||'\n林照推门进来。'" + where,
        "UPDATE chapters SET title='第九集 名" + n + "'" + where,
        std::string("UPDATE script_adaptations SET fidelity='") +
            (pass ? "faithful" : "cinematic") + "'" + adaptation,
        "UPDATE script_adaptations SET source_start_offset=" + n + "+3, source_end_offset=30" +
            adaptation,
        pass ? "INSERT INTO script_sources(chapter_id, source_draft_id, source_chapter_id) "
               "VALUES(" +
                   std::to_string(id) + ", 1, " + std::to_string(first_novel_chapter) + ")"
             : "DELETE FROM script_sources" + adaptation,
    };
  };
  // A second connection to the same file. SQLite tells a connection about its own writes and about
  // the commits of others by different means, so a check for staleness that works for one can miss
  // the other.
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // The order of the passes matters: pass 0 deletes the source row through the fixture's
  // connection, and pass 1 inserts it again through the other one.
  for (const bool elsewhere : {false, true})
    for (const auto& sql : cases(elsewhere ? 1 : 0)) {
      SCOPED_TRACE(sql + (elsewhere ? " (another connection)" : ""));
      // Reading before the change also gives the reader something to keep, which could then go
      // stale.
      const auto before = answer(draft, id);
      testing::exec_ok(elsewhere ? *other : draft, sql);
      const auto now = answer(draft, id);
      // Both checks are needed. This one fails if the old answer is served again; the next fails
      // if the answer changed but mixes new parts with old ones.
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, fresh(id));
    }
}

// The undo record and the novel's primary draft, read beside the episode,
// show their changes through this connection and another.
TEST_F(KeptEpisode, EachChangeBesideTheEpisodeShowsThroughThisConnectionAndAnother) {
  const auto id = episode();
  const auto read = [&] { return beside(id); };
  const auto afresh = [&] { return beside_afresh(id); };
  auto other_draft = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  auto other_novel = db::Connection::open(novel_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other_draft && other_novel);
  testing::exec_ok(novel, "INSERT INTO drafts(id, kind, title, sort) VALUES(9, 'script', '剧', 5)");
  // Goes up with each record written, 1 in the first pass and 2 in the second. The path is the
  // same both times, so this number is what makes the second record differ.
  std::uint64_t tidied = 0;
  const std::vector<std::pair<std::string, std::function<void(bool)>>> changes = {
      {"an undo record written",
       [&](bool elsewhere) {
         script::ConversionUndo undo;
         undo.path = "/x";
         undo.tidied = ++tidied;
         ASSERT_TRUE(script::save_conversion_undo(undo, elsewhere ? *other_draft : draft));
       }},
      {"the primary draft changed", [&](bool elsewhere) {
         // The two passes undo each other: the first sets a file on draft 1 and the second clears
         // it, so each finds a value it really changes.
         testing::exec_ok(elsewhere ? *other_novel : novel,
                          elsewhere ? "UPDATE drafts SET file=NULL WHERE id=1"
                                    : "UPDATE drafts SET file='a/b.dirad' WHERE id=1");
       }}};
  for (const bool elsewhere : {false, true})
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what + (elsewhere ? " (another connection)" : ""));
      const auto before = read();
      change(elsewhere);
      const auto now = read();
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, afresh());
    }
}

// Builds a scene whose texts carry its number, so that one scene's lines can't pass for another's.
// scene_of(2) has the id scene-2 and three blocks ending in "20", "21" and "22", the middle one
// speech and the others action. The quotes in the text have to be escaped in JSON.
script::Scene scene_of(int n) {
  script::Scene scene;
  scene.id = "scene-" + std::to_string(n);
  scene.heading = "山门外 " + std::to_string(n);
  scene.slug = script::HeadingSlug{"夜", "外"};
  // One cast entry of each kind the variant holds: a numeric id and a plain name.
  scene.cast = {std::int64_t{n}, std::string("林照")};
  for (int b = 0; b < 3; ++b)
    scene.blocks.push_back({b == 1 ? script::BlockType::Speech : script::BlockType::Action,
                            "林照推门，看向远处。\"" + std::to_string(n * 10 + b) + "\"",
                            std::nullopt, std::nullopt});
  return scene;
}

// Each change of one scene (or of the scenes around it) reads as afresh:
// a scene written as it was before must be the very same scene.
TEST_F(KeptEpisode, EachSceneChangeReadsAsAfresh) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 4; ++n) scenes.push_back(scene_of(n));
  using Change = std::function<void(std::vector<script::Scene>&)>;
  const std::vector<std::pair<std::string, Change>> changes = {
      {"a block's text", [](auto& s) { s[1].blocks[0].text += "风吹过。"; }},
      {"a block's type", [](auto& s) { s[1].blocks[2].type = script::BlockType::Flash; }},
      {"a block's card", [](auto& s) { s[2].blocks[1].entity_id = 7; }},
      {"a block's source",
       [](auto& s) {
         s[2].blocks[1].source = script::SourceRange{3, 9};
       }},
      {"a heading", [](auto& s) { s[0].heading = "山门内"; }},
      {"a slug",
       [](auto& s) {
         s[0].slug = script::HeadingSlug{"日", "内"};
       }},
      {"a cast", [](auto& s) { s[3].cast.push_back(std::int64_t{9}); }},
      {"a prose hash", [](auto& s) { s[3].source_prose_hash = "abc"; }},
      {"an edit mark", [](auto& s) { s[3].manual_edited = true; }},
      {"a scene's id", [](auto& s) { s[1].id = "scene-9"; }},
      {"an id another scene has", [](auto& s) { s[2].id = s[0].id; }},
      {"a new block", [](auto& s) { s[1].blocks.push_back(s[2].blocks[0]); }},
      {"a block gone", [](auto& s) { s[1].blocks.pop_back(); }},
      {"scenes swapped", [](auto& s) { std::swap(s[0], s[1]); }},
      {"a scene gone", [](auto& s) { s.erase(s.begin() + 1); }},
      {"a scene added", [](auto& s) { s.push_back(scene_of(8)); }},
      {"lines before the first heading",
       [](auto& s) {
         // Turns the first scene into lines that stand under no heading: the heading is emptied
         // and the id becomes the one such lines go by.
         s[0].heading.clear();
         s[0].id = "unheaded";
       }},
  };
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // The text and its line records go into the row in one UPDATE, so no read can see the new text
  // with the old records. The ASSERT leaves just this lambda, not the test around it.
  const auto store = [&](db::Connection& conn, const std::vector<script::Scene>& s) {
    const auto text = script::script_lines_text(s);
    ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            text.text, script::write_script_lines(text.lines), id));
  };
  for (const bool elsewhere : {false, true})
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what + (elsewhere ? " (another connection)" : ""));
      // Puts the unchanged scenes back through the fixture's connection before each case, so a
      // case never builds on the one before it, even where that one wrote through the other
      // connection.
      store(draft, scenes);
      const auto before = answer(draft, id);
      // The edit is made on a copy, since the original scenes are stored again for the next case.
      auto changed = scenes;
      change(changed);
      store(elsewhere ? *other : draft, changed);
      const auto now = answer(draft, id);
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, fresh(id));
    }
}

// An episode as its stored lines: one text line and one record each.
struct Rows {
  // Entry i here belongs to entry i of the records, so both lists must keep the same length. The
  // edits go through erase() and insert() when they change the number of lines.
  std::vector<std::string> text;
  std::vector<script::ScriptLine> records;
  // n counts down at heading records and at no others, because the test on the kind comes first.
  // With headings at rows 0 and 5, heading(1) is 5, and heading(2) is the row count, which can
  // serve as the end of the last scene.
  std::size_t heading(int n) const {  // the line of the n-th heading, from 0
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].k == script::LineKind::Heading && n-- == 0) return i;
    return records.size();
  }
  // The whole range must lie within the rows; nothing is clamped.
  void erase(std::size_t at, std::size_t count) {
    text.erase(text.begin() + at, text.begin() + at + count);
    records.erase(records.begin() + at, records.begin() + at + count);
  }
  // A position equal to the row count appends, which is how a moved scene's rows are gathered in
  // an empty Rows.
  void insert(std::size_t at, std::string line, script::ScriptLine record) {
    text.insert(text.begin() + at, std::move(line));
    records.insert(records.begin() + at, std::move(record));
  }
};

// A heading that carries its own scene id, unlike the bare heading records used elsewhere, which
// are given none.
script::ScriptLine heading_record(std::string sid) {
  auto h = script::ScriptLine::object(script::LineKind::Heading);
  h.sid = std::move(sid);
  return h;
}

// The novel text the episode maps its scenes onto shows each change of
// the chapters it reads, through this connection and another, and of the
// sources the episode gives its scenes and blocks; a change of another
// chapter reads as before.
TEST_F(KeptEpisode, EachChangeOfTheSourceMappingShows) {
  const auto id = episode();
  auto other_novel = db::Connection::open(novel_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other_novel);
  // A novel chapter the episode wasn't made from. The case that edits it isn't required to change
  // the answer, just to agree with a read made anew.
  const auto elsewhere_chapter = add_novel_chapter("第二章", "沈言在山下。");
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 3; ++n) scenes.push_back(scene_of(n));
  // This range must be set before the cases run, because one of them adds 5 to its end through the
  // optional: 40 becomes 45 in the first pass and 50 in the second.
  scenes[1].source = script::SourceRange{0, 40};
  const auto store = [&] {
    const auto text = script::script_lines_text(scenes);
    ASSERT_TRUE(db::execute(draft, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            text.text, script::write_script_lines(text.lines), id));
  };
  store();
  const std::string source = " WHERE id=" + std::to_string(first_novel_chapter);
  struct Change {
    std::string what;
    std::function<void(db::Connection&)> change;
    bool shows;
  };
  // Shared by three cases so that no value comes twice. In the first pass the title takes 1, the
  // block's source is {1, 10} and the hash is h3; in the second they are 4, {4, 13} and h6.
  std::uint64_t turn = 0;
  const std::vector<Change> changes = {
      {"the source chapter's text",
       [&](db::Connection& c) {
         testing::exec_ok(c, "UPDATE chapters SET content=content||'林照走远。'" + source);
       },
       true},
      {"the source chapter's title",
       [&](db::Connection& c) {
         testing::exec_ok(
             c, "UPDATE chapters SET title='第一章 " + std::to_string(++turn) + "'" + source);
       },
       true},
      {"the source chapter deleted",
       [&](db::Connection& c) {
         // This case and the next are a pair and must stay in this order: the next one clears the
         // mark set here, and would change nothing if it ran first.
         testing::exec_ok(c, "UPDATE chapters SET deleted_at='2026-01-01'" + source);
       },
       true},
      {"the source chapter back",
       [&](db::Connection& c) {
         testing::exec_ok(c, "UPDATE chapters SET deleted_at=NULL" + source);
       },
       true},
      {"another chapter's text",
       [&](db::Connection& c) {
         testing::exec_ok(c, "UPDATE chapters SET content=content||'风起。' WHERE id=" +
                                 std::to_string(elsewhere_chapter));
       },
       false},
      {"a scene's source",
       [&](db::Connection&) {
         scenes[1].source->second += 5;
         store();
       },
       true},
      {"a block's source",
       [&](db::Connection&) {
         scenes[2].blocks[1].source = script::SourceRange{turn, turn + 9};
         ++turn;
         store();
       },
       true},
      {"a scene's prose hash",
       [&](db::Connection&) {
         scenes[1].source_prose_hash = "h" + std::to_string(++turn);
         store();
       },
       true},
  };
  for (const bool elsewhere : {false, true})
    for (const auto& [what, change, shows] : changes) {
      SCOPED_TRACE(what + (elsewhere ? " (another connection)" : ""));
      const auto before = beside(id);
      // The cases that change a scene or block ignore this connection and store through the draft,
      // so they run the same way in both passes.
      change(elsewhere ? *other_novel : novel);
      const auto now = beside(id);
      if (shows) {
        EXPECT_NE(now, before) << "the change shows";
      }
      EXPECT_EQ(now, beside_afresh(id));
    }
}

// The duplicate-source answer kept over the episode's own edits shows every
// change of the other episode it overlaps, through this connection and
// another.
TEST_F(KeptEpisode, TheDuplicateSourceShowsEachChangeOfAnotherEpisode) {
  const auto a = episode();
  const auto b = episode();
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // The end isn't part of the range: with one episode at 0 to 100, the steps expect 100 to 200 not
  // to count as a duplicate and 50 to 150 to count.
  const auto range = [](std::int64_t id, int start, int end) {
    return "UPDATE script_adaptations SET source_start_offset=" + std::to_string(start) +
           ",source_end_offset=" + std::to_string(end) + " WHERE chapter_id=" + std::to_string(id);
  };
  const std::string of_a = " WHERE id=" + std::to_string(a);
  const std::string of_b = " WHERE id=" + std::to_string(b);
  // The steps build on each other, and each flag is the answer expected after its SQL and all
  // those before it. Edits of the first episode's own text stand between changes of the second one
  // and must leave the flag as it was, false as well as true. Deleting the second episode, moving
  // it to another draft or removing its source row each ends the overlap.
  const struct {
    std::string sql;
    bool duplicate;
  } steps[] = {
      {"UPDATE chapters SET content=content||'\n林照推门进来。'" + of_a, true},
      {range(a, 0, 100), true},
      {range(b, 100, 200), false},
      {"UPDATE chapters SET content=content||'\n沈言回头。'" + of_a, false},
      {range(b, 50, 150), true},
      {"UPDATE chapters SET content=content||'\n风起。'" + of_a, true},
      {"UPDATE chapters SET deleted_at='2026-01-01'" + of_b, false},
      {"UPDATE chapters SET content=content||'\n雨停。'" + of_a, false},
      {"UPDATE chapters SET deleted_at=NULL" + of_b, true},
      {"UPDATE chapters SET draft_id=1" + of_b, false},
      {"UPDATE chapters SET draft_id=" + std::to_string(draft_id) + of_b, true},
      {"DELETE FROM script_sources WHERE chapter_id=" + std::to_string(b), false},
  };
  for (const bool elsewhere : {false, true}) {
    // The first pass ended by deleting the second episode's source row. It has to be back, with a
    // range overlapping the first episode's 0 to 100, or the first step's expected true would not
    // hold.
    if (elsewhere) {
      testing::exec_ok(draft,
                       "INSERT INTO script_sources(chapter_id, source_draft_id, "
                       "source_chapter_id) VALUES(" +
                           std::to_string(b) + ", 1, " + std::to_string(first_novel_chapter) + ")");
      testing::exec_ok(draft, range(b, 0, 300));
    }
    // Read once before the steps, so that even the first step meets an answer that may have been
    // kept.
    answer(draft, a);
    for (const auto& [sql, duplicate] : steps) {
      SCOPED_TRACE(sql + (elsewhere ? " (another connection)" : ""));
      testing::exec_ok(elsewhere ? *other : draft, sql);
      const auto now = answer(draft, a);
      EXPECT_NE(now.find(duplicate ? "\"duplicateSource\":true" : "\"duplicateSource\":false"),
                std::string::npos);
      EXPECT_EQ(now, fresh(a));
    }
  }
}

// The scenes' text is byte for byte the compact JSON of the episode's scenes
// as read, escapes, cards and sources included.
TEST_F(KeptEpisode, TheScenesAreTheCompactTextOfTheEpisode) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 3; ++n) scenes.push_back(scene_of(n));
  // A quote, a backslash, a tab and a control byte, each of which JSON must escape, next to text
  // outside ASCII.
  scenes[0].blocks[0].text = "他说：\"走\\停\"\t\x01（低声）";
  scenes[0].blocks[1].entity_id = 12;
  scenes[1].blocks[2].source = script::SourceRange{3, 17};
  scenes[2].blocks[0].type = script::BlockType::Flash;
  scenes[2].blocks[1].type = script::BlockType::Transition;
  const auto written = script::script_lines_text(scenes);
  ASSERT_TRUE(db::execute(draft, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                          written.text, script::write_script_lines(written.lines), id));
  // The expected text is built from the episode as loaded back, not from the scenes above, so
  // whatever storing does to them is on both sides of the comparison.
  auto episode = script::load_script_episode(draft, id, false);
  ASSERT_TRUE(episode);
  // A range such as {3, 17} becomes {"start":3,"end":17}; one that isn't set becomes null instead
  // of being left out.
  const auto span = [](const std::optional<script::SourceRange>& r) {
    return r ? json::OrderedJson{{"start", r->first}, {"end", r->second}}
             : json::OrderedJson(nullptr);
  };
  // Indexed by the numeric value of the block type, so the order must follow the enum's. A type
  // added or moved there needs the same change here.
  const char* words[] = {"plain", "action", "speech", "flash", "transition"};
  // The ordered JSON type keeps keys as inserted. The comparison is by bytes, so the keys below
  // must stand in the order the writer uses.
  json::OrderedJson expected = json::OrderedJson::array();
  for (const auto& scene : episode->scenes) {
    json::OrderedJson blocks = json::OrderedJson::array();
    for (const auto& b : scene.blocks)
      blocks.push_back(
          {{"type", words[static_cast<int>(b.type)]},
           {"text", b.text},
           {"entityId", b.entity_id ? json::OrderedJson(*b.entity_id) : json::OrderedJson(nullptr)},
           {"source", span(b.source)}});
    json::OrderedJson cast = json::OrderedJson::array();
    for (const auto& c : scene.cast) std::visit([&](const auto& v) { cast.push_back(v); }, c);
    expected.push_back(
        {{"id", scene.id},
         {"heading", scene.heading},
         {"slug", scene.slug
                      ? json::OrderedJson{{"time", scene.slug->time}, {"place", scene.slug->place}}
                      : json::OrderedJson(nullptr)},
         {"cast", cast},
         {"blocks", blocks},
         {"source", span(scene.source)},
         {"sourceProseHash", scene.source_prose_hash ? json::OrderedJson(*scene.source_prose_hash)
                                                     : json::OrderedJson(nullptr)},
         {"manualEdited", scene.manual_edited}});
  }
  // The second read comes with nothing changed in between, so a kept answer is checked against the
  // same bytes as the first.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read ? "kept" : "first");
    const auto text = answer(draft, id);
    const auto at = text.find("\"scenes\":");
    ASSERT_NE(at, std::string::npos);
    const auto scenes_text = json::compact_text(expected);
    // The 9 is the length of the key with its quotes and colon. As many bytes as the expected text
    // has are compared, so whatever follows the scenes is left out.
    EXPECT_EQ(text.substr(at + 9, scenes_text.size()), scenes_text);
  }
}

// Written behind room for an envelope, the answer is the same text.
TEST_F(KeptEpisode, TheAnswerWithRoomInFrontIsTheSameText) {
  const auto id = episode();
  // Without room and with 16 bytes of it: head() must report the size asked for, and text() must
  // leave that room out.
  for (std::size_t head : {std::size_t{0}, std::size_t{16}}) {
    auto view = load_episode_for_conversion(novel_path.string(), nullptr, draft, id, &novel);
    ASSERT_TRUE(view);
    auto text = write_script_episode(std::move(*view), json::TextWriter(head));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->head(), head);
    EXPECT_EQ(std::string(text->text()), beside(id));
  }
}

// Each edit of the stored lines reads as afresh, though the slices of the
// scenes around it are kept: a kept slice taken for other bytes, or under
// the id it had before, shows.
TEST_F(KeptEpisode, EachSliceEditReadsAsAfresh) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 5; ++n) scenes.push_back(scene_of(n));
  const auto written = script::script_lines_text(scenes);
  Rows rows;
  for (auto line : script::split_lines(written.text)) rows.text.emplace_back(line);
  // The records come in the order of the lines split above, one for each, which is the pairing
  // Rows relies on.
  rows.records = written.lines;
  // Its id taken, the last scene is named by its line, which edits above move.
  rows.records[rows.heading(4)].sid = "scene-1";
  using Edit = std::function<void(Rows&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"a line's text", [](Rows& r) { r.text[r.heading(2) + 1] += "风吹过。"; }},
      {"a line added",
       [](Rows& r) {
         r.insert(r.heading(2) + 1, "林照走远。",
                  script::ScriptLine::bare(script::LineKind::Action));
       }},
      {"a line gone", [](Rows& r) { r.erase(r.heading(2) + 1, 1); }},
      {"a record alone",
       [](Rows& r) {
         // The text stays the same and just the record changes, so a slice recognised by its text
         // alone would be taken for the old one.
         auto& record = r.records[r.heading(2) + 1];
         record.detail = true;
         record.e = 7;
       }},
      {"the last byte of a slice", [](Rows& r) { r.text[r.heading(2) - 1].back() = '\''; }},
      {"the first byte of a slice", [](Rows& r) { r.text[r.heading(2)].front() = 'X'; }},
      {"a scene split",
       [](Rows& r) { r.insert(r.heading(1) + 2, "山门内", heading_record("scene-7")); }},
      {"a bare heading split off",
       [](Rows& r) {
         // This heading brings no id, where the case above gives one, so the scene split off has
         // to get its name some other way.
         r.insert(r.heading(1) + 2, "山门内", script::ScriptLine::bare(script::LineKind::Heading));
       }},
      {"two scenes merged", [](Rows& r) { r.erase(r.heading(2), 1); }},
      {"a scene moved",
       [](Rows& r) {
         // Moves the fourth scene before the second, giving the order 1, 4, 2, 3, 5. Its rows are
         // copied out first because erasing shifts the rows after them.
         const auto at = r.heading(3), past = r.heading(4);
         Rows moved;
         for (auto i = at; i < past; ++i) moved.insert(moved.text.size(), r.text[i], r.records[i]);
         r.erase(at, past - at);
         // heading(1) is looked up again for each row and still gives the same place: the first
         // row put in is itself a heading and becomes heading 1, so the rest land behind it in
         // order.
         for (std::size_t i = 0; i < moved.text.size(); ++i)
           r.insert(r.heading(1) + i, moved.text[i], moved.records[i]);
       }},
      {"a scene repeated",
       [](Rows& r) {
         // The copies go in at or after the end of the scene, so the rows still to be read don't
         // move. The result has two neighbouring scenes with the same id and the same lines.
         const auto at = r.heading(1), past = r.heading(2);
         for (auto i = at; i < past; ++i) r.insert(past + (i - at), r.text[i], r.records[i]);
       }},
      {"an id another scene has, moved",
       [](Rows& r) {
         r.records[r.heading(4)].sid = "scene-1";
         // Taking out the second scene moves the last one up while its own bytes stay the same, so
         // an id that depends on its line has to be worked out again.
         r.erase(r.heading(1), r.heading(2) - r.heading(1));
       }},
      {"lines before the first heading",
       [](Rows& r) {
         // Both rows go in at the front, so they are added in reverse: the empty line ends up
         // below 楔子.
         r.insert(0, "", script::ScriptLine::bare(script::LineKind::Action));
         r.insert(0, "楔子", script::ScriptLine::bare(script::LineKind::Plain));
       }},
      {"a heading named as the lines before it",
       [](Rows& r) {
         r.insert(0, "楔子", script::ScriptLine::bare(script::LineKind::Plain));
         // The row added above isn't a heading, so heading(2) is still the third scene. It now
         // asks for the id that the lines before the first heading go by.
         r.records[r.heading(2)].sid = "unheaded";
       }},
      {"the first heading gone", [](Rows& r) { r.erase(0, 1); }},
  };
  const auto store = [&](const Rows& r) {
    std::string text;
    // Line feeds go between the rows and none after the last, so the text has as many lines as
    // there are records.
    for (std::size_t i = 0; i < r.text.size(); ++i) text += (i ? "\n" : "") + r.text[i];
    ASSERT_TRUE(db::execute(draft, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            text, script::write_script_lines(r.records), id));
  };
  for (const auto& [what, edit] : edits)
    for (const bool again : {false, true}) {
      SCOPED_TRACE(what + (again ? " (from an edited episode)" : ""));
      auto before_rows = rows;
      // In the second round the start is itself an edited episode, so the slices kept by then may
      // come from different reads.
      if (again) edits[0].second(before_rows);
      store(before_rows);
      const auto before = answer(draft, id);
      auto edited = before_rows;
      edit(edited);
      store(edited);
      const auto now = answer(draft, id);
      EXPECT_NE(now, before) << "the edit shows";
      EXPECT_EQ(now, fresh(id));
    }
}

// The lines before the first heading, kept as a slice of their own, read
// as part of the scene whose heading is put above them, or moved before them.
TEST_F(KeptEpisode, LinesBeforeTheFirstHeadingUnderAHeading) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 4; ++n) scenes.push_back(scene_of(n));
  const auto written = script::script_lines_text(scenes);
  Rows rows;
  for (auto line : script::split_lines(written.text)) rows.text.emplace_back(line);
  rows.records = written.lines;
  const auto store = [&](const Rows& r) {
    std::string text;
    for (std::size_t i = 0; i < r.text.size(); ++i) text += (i ? "\n" : "") + r.text[i];
    ASSERT_TRUE(db::execute(draft, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            text, script::write_script_lines(r.records), id));
  };
  auto before = rows;
  before.insert(0, "楔子", script::ScriptLine::bare(script::LineKind::Plain));
  // The loose line gets a heading above it and becomes part of a new first scene, though its own
  // bytes and record are unchanged.
  auto headed = before;
  headed.insert(0, "山门内", heading_record("scene-9"));
  // Here the same line goes in at row 1, just under the first heading, and so becomes the first
  // line of that scene.
  auto moved = rows;
  moved.insert(1, "楔子", script::ScriptLine::bare(script::LineKind::Plain));
  for (const auto* after : {&headed, &moved}) {
    // Stored and read again for each of the two, so the loose line has been read on its own before
    // the change.
    store(before);
    const auto first = answer(draft, id);
    store(*after);
    const auto now = answer(draft, id);
    EXPECT_NE(now, first);
    EXPECT_EQ(now, fresh(id));
  }
}

// After one line's edit only that scene's slice is read again.
TEST_F(KeptEpisode, AnEditReadsOnlyItsSlice) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 4; ++n) scenes.push_back(scene_of(n));
  auto written = script::script_lines_text(scenes);
  const auto store = [&] {
    ASSERT_TRUE(db::execute(draft, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            written.text, script::write_script_lines(written.lines), id));
  };
  store();
  auto before = kept_written_episode(draft, id);
  ASSERT_TRUE(before);
  ASSERT_EQ((*before)->slices.size(), 4u);
  // A copy of the list, which outlives the episode let go on the next line and is compared with
  // the new one after the edit.
  const auto slices = (*before)->slices;
  before->reset();
  // Finds the third scene's heading and replaces the first 林照 after it. Both names are two
  // characters of 3 bytes in UTF-8, 6 in all, so the text keeps its length and nothing after it
  // moves.
  written.text.replace(written.text.find("林照", written.text.find("山门外 3")), 6, "沈言");
  store();
  auto now = kept_written_episode(draft, id);
  ASSERT_TRUE(now);
  ASSERT_EQ((*now)->slices.size(), 4u);
  // The third slice, at index 2, must differ and the other three must compare equal to those from
  // before the edit.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*now)->slices[i] == slices[i], i != 2) << i;
  // Reused slices must also add up to the right whole, so the full answer is compared with one
  // read anew.
  EXPECT_EQ(*serialize_script_episode(
                *load_episode_for_conversion(novel_path.string(), nullptr, draft, id)),
            fresh(id));
}

}  // namespace
}  // namespace kept_episode_test
}  // namespace quillstead::convert
