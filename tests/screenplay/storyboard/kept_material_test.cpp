// The episode material kept per connection: shared while nothing it reads
// changed, and equal to a fresh read after each kind of change.
#include "screenplay/storyboard/kept_material.h"

#include <gtest/gtest.h>

#include <functional>

#include "screenplay/storyboard/markdown.h"
#include "screenplay/storyboard/store.h"
#include "screenplay/storyboard/view.h"
#include "support/fixture_book.h"
#include "support/storyboard_book.h"
#include "text/hash.h"

namespace quillstead::screenplay::storyboard {
namespace kept_material_test {
namespace {

// Everything the material holds, as one text.
std::string material_text(const EpisodeMaterial& m) {
  // Builds one string so that a failed comparison prints the differing content. The hash and the
  // serialized text cover what the source hash is made from; the parts below add the numbers,
  // kinds, speakers and names, so a stale one shows even where the hash agrees.
  std::string out = m.label + "|" + m.source_hash + "|" + std::to_string(m.chapter_id) + "|" +
                    serialize_episode_material(m.label, m.scenes);
  for (const auto& s : m.scenes) {
    out += "|" + s.number + "/" + s.heading;
    for (const auto& b : s.blocks) {
      out += "|" + std::to_string(b.number) + std::string(block_kind_word(b.kind)) + b.text +
             (b.memory ? "*" : "");
      // A block without a line adds only its own number, kind and text, since there is no speaker
      // or cue to read.
      if (b.line) out += b.line->speaker + ":" + b.line->text + "/" + b.line->cue;
    }
  }
  // The name table is compared too, so a new alias can show even when no scene's lines use it.
  for (const auto& [key, name] : m.names.canonical) out += "|" + key + "=" + name;
  return out;
}

// Pairs each kept read with a fresh one over the same connection and the same seeded episode. The
// tests change rows in between and compare the two; a kept read that misses a change then differs
// from the fresh one.
class KeptMaterialBook : public testing::FixtureBook {
 protected:
  KeptMaterialBook() : FixtureBook("剧.dirad", "剧", true) {}
  void SetUp() override { episode = testing::seed_storyboard_episode(conn); }
  // Hands out the shared pointer itself, so a test can ask whether two reads gave the same object
  // and not just equal content. A failed read is reported and gives an empty material, never null,
  // so callers may dereference the result.
  std::shared_ptr<const EpisodeMaterial> kept() {
    auto m = kept_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m) << (m ? "" : m.error().data());
    return m ? *m : std::make_shared<const EpisodeMaterial>();
  }
  // Loads without going through the kept material. On failure it gives an empty string, which no
  // result of material_text can equal, since that text holds its separators even for an empty
  // material.
  std::string fresh() {
    auto m = load_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m) << (m ? "" : m.error().data());
    return m ? material_text(*m) : std::string();
  }
  // storyboard_read's answer, through the kept parts.
  std::string answer() {
    // Copies the text out, so the string a test holds as the answer before a change does not
    // depend on what is kept later.
    auto kept = kept_storyboard_answer(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(kept);
    return kept ? std::string(kept->text()) : std::string();
  }
  // The answer and the export's Markdown (or its refusal), written afresh.
  std::pair<std::string, std::string> fresh_view() {
    // Goes through load, build and write from the stored rows, with nothing kept in between. One
    // view feeds both halves of the pair, so answer and Markdown speak of the same state.
    auto m = load_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m);
    // EXPECT_TRUE records a failure but goes on, so this return is what keeps the dereference
    // below from reading a missing material.
    if (!m) return {};
    auto view = build_storyboard_view(conn, *m);
    EXPECT_TRUE(view);
    if (!view) return {};
    auto md = render_storyboard_markdown(*view);
    // A refused export is compared by its error data, so the kept view must be refused for the
    // same reason as the fresh one.
    return {std::string(write_storyboard_view(*view).text()),
            md ? *md : std::string(md.error().data())};
  }
  // The export's Markdown (or its refusal) from the kept view.
  std::string kept_markdown() {
    auto view = kept_storyboard_view(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(view);
    if (!view) return {};
    // The first star opens the result, the second the kept view it points to.
    auto md = render_storyboard_markdown(**view);
    return md ? *md : std::string(md.error().data());
  }
  // Filled in SetUp, after the fixture has its book; the helpers above take the draft and chapter
  // ids from here.
  testing::StoryboardEpisode episode;
};

// Checks sharing by comparing pointers: equal pointers mean that the second read built nothing
// new.
TEST_F(KeptMaterialBook, SharedWhileNothingChangedAndFreshInsideAWrite) {
  // Held to the end of the test, so the first material stays alive and a later one cannot get its
  // address and pass for it.
  const auto first = kept();
  EXPECT_EQ(kept(), first);
  EXPECT_EQ(material_text(*first), fresh());
  // BEGIN IMMEDIATE opens a write transaction at once, so the reads below happen inside a write
  // although no row has changed.
  testing::exec_ok(conn, "BEGIN IMMEDIATE");
  const auto writing = kept();
  // The content would be equal here; only the object must be another, because the read inside the
  // transaction is not served from what was kept before it.
  EXPECT_NE(writing, first);
  EXPECT_NE(kept(), writing) << "nothing read inside a write is kept";
  testing::exec_ok(conn, "ROLLBACK");
}

// A plain TEST without the fixture: each case gets a new book for each of the two routes, so no
// change builds on an earlier one and a failing case does not disturb the next.
TEST(KeptMaterial, EachChangeItReadsIsSeenThroughThisConnectionAndAnother) {
  const struct {
    std::string name;
    std::string sql;  // ?C: the episode's id, ?D: its draft's
    std::string setup = {};
  } cases[] = {
      {"card field", "UPDATE entity_fields SET value='消瘦' WHERE key='外貌'"},
      {"alias", "INSERT INTO entity_aliases(entity_id,alias) VALUES(6,'老四')"},
      {"card name", "UPDATE entities SET name='林昭' WHERE id=4"},
      {"card gone", "UPDATE entities SET deleted_at=1 WHERE id=5"},
      {"script lines", "UPDATE chapters SET script_lines=replace(script_lines,'\"夜\"','\"日\"')"},
      {"episode text",
       "UPDATE chapters SET content=replace(content,'推门进来','推窗望去') WHERE id=?C"},
      {"title", "UPDATE chapters SET title='第1集 晴天' WHERE id=?C"},
      {"place among episodes",
       "INSERT INTO chapters(title,sort,content,draft_id,volume_id) "
       "SELECT '序',sort-1,'',draft_id,volume_id FROM chapters WHERE id=?C"},
      {"volume order", "UPDATE volumes SET sort=-100 WHERE title='后卷'",
       "INSERT INTO volumes(id,title,sort,draft_id) VALUES(90,'本卷',1,?D),(91,'后卷',2,?D);"
       "UPDATE chapters SET volume_id=90 WHERE id=?C;"
       "INSERT INTO chapters(title,sort,content,draft_id,volume_id) VALUES('序',0,'',?D,91)"},
      {"draft kind", "UPDATE drafts SET kind='novel' WHERE id=?D"},
      // The episode keeps its place; the card texts dated by the two
      // episodes before it trade which is the later.
      {"order of the episodes before", "UPDATE chapters SET sort=sort-5 WHERE title='前二'",
       "INSERT INTO chapters(title,sort,content,draft_id,volume_id) "
       "SELECT '前一',sort-2,'',draft_id,volume_id FROM chapters WHERE id=?C;"
       "INSERT INTO chapters(title,sort,content,draft_id,volume_id) "
       "SELECT '前二',sort-1,'',draft_id,volume_id FROM chapters WHERE id=?C;"
       "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) "
       "SELECT 4,'身份','镖师',5,id FROM chapters WHERE title='前一';"
       "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) "
       "SELECT 4,'身份','剑客',6,id FROM chapters WHERE title='前二'"},
  };
  // Runs the whole table twice, first writing through the reading connection, then through a
  // second one.
  for (const bool other : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (other ? " (another connection)" : ""));
      // Declared before the connection, so it is destroyed after it: the book is closed before its
      // directory goes away.
      testing::TempDir dir;
      const auto path = dir.path() / "剧.dirad";
      auto conn = testing::make_book(path, "剧", true);
      const auto episode = testing::seed_storyboard_episode(conn);
      // Puts the ids in place of the marks; with a chapter id of 12, "id=?C" becomes "id=12". Each
      // search starts again from the front and ends because the digits put in never form a mark.
      const auto filled = [&](std::string sql) {
        for (auto [mark, value] : {std::pair{"?C", episode.chapter}, {"?D", episode.draft}})
          for (auto at = sql.find(mark); at != sql.npos; at = sql.find(mark))
            sql.replace(at, 2, std::to_string(value));
        return sql;
      };
      const std::string sql = filled(c.sql);
      // The setup runs before the first kept read, so its rows belong to the state before. Only
      // the case's own statement is the change under test.
      if (!c.setup.empty()) testing::exec_ok(conn, filled(c.setup));
      // This read fills what is kept; without it the later read would have nothing old to give
      // back and the case would prove nothing.
      auto before = kept_episode_material(conn, episode.draft, episode.chapter);
      ASSERT_TRUE(before);
      if (other) {
        // The second connection opens the same file and is closed at the end of this block, so the
        // reading connection can learn of the change only from the database.
        auto c2 = db::Connection::open(path, db::Connection::Mode::ReadWrite);
        ASSERT_TRUE(c2);
        testing::exec_ok(*c2, sql);
      } else {
        testing::exec_ok(conn, sql);
      }
      auto now = kept_episode_material(conn, episode.draft, episode.chapter);
      auto fresh = load_episode_material(conn, episode.draft, episode.chapter);
      // A change may leave an episode that no longer loads. The kept read must then fail as well,
      // with the same error data, and must not go on serving the earlier material.
      ASSERT_EQ(now.has_value(), fresh.has_value());
      if (!fresh) {
        EXPECT_EQ(now.error().data(), fresh.error().data());
        // Without a fresh material there is nothing further to compare, so the loop goes on to the
        // next case.
        continue;
      }
      // Without this check a statement that matched no row would pass unnoticed, since the old
      // material would still equal the fresh one.
      EXPECT_NE(material_text(**now), material_text(**before)) << "the change shows";
      EXPECT_EQ(material_text(**now), material_text(*fresh));
    }
  }
}

// After a card's field changed, the scenes whose people or places read it are
// built again and the rest are kept: each read equals the fresh one, and a
// field no scene reads changes nothing.
TEST_F(KeptMaterialBook, AfterACardEditTheScenesThatReadItAreBuiltAgain) {
  // 王五 speaks in the second scene only; 城门 is its place.
  testing::exec_ok(conn,
                   "UPDATE chapters SET content=content||'\n王五：好。', "
                   "script_lines=substr(script_lines,1,length(script_lines)-1)||',\"s\"]'");
  // Gives the new speaker and the second scene's place a card with one field each. The ids 7 and 8
  // are the ones the cases below address.
  testing::exec_ok(
      conn,
      "INSERT INTO entities(id,type,name) VALUES(7,'person','王五'),(8,'place','城门');"
      "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES"
      "(7,'外貌','魁梧',0),(8,'特点','青砖',0)");
  // The cases run in order on one book, so each kept read starts from the material of the case
  // before. `shows` is false where the material's text must stay as it was.
  const struct {
    std::string name;
    std::string sql;
    bool shows = true;
  } cases[] = {
      {"a person of one scene", "UPDATE entity_fields SET value='瘦小' WHERE entity_id=7"},
      {"a person of both scenes", "UPDATE entity_fields SET value='十八' WHERE key='年龄'"},
      {"a field added",
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(7,'身份','兵',1)"},
      {"a place", "UPDATE entity_fields SET value='石砌' WHERE entity_id=8"},
      {"a place of the other scene", "UPDATE entity_fields SET value='三层' WHERE entity_id=5"},
      {"a field gone", "DELETE FROM entity_fields WHERE entity_id=7 AND key='外貌'"},
      {"a card in no scene",
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(6,'外貌','高',0)", false},
      {"a field no scene reads",
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(4,'性格','倔',5)", false},
  };
  std::string before = material_text(*kept());
  ASSERT_EQ(before, fresh());
  // Makes sure the new card's field is really read by a scene; otherwise the cases on card 7 could
  // not show a change.
  ASSERT_NE(before.find("魁梧"), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::exec_ok(conn, c.sql);
    const auto m = kept();
    const auto now = material_text(*m);
    // Checked in both directions: a change that is read must alter the text, and one that no scene
    // reads must leave it alone.
    EXPECT_EQ(now != before, c.shows);
    EXPECT_EQ(now, fresh());
    // Works the hash out again from the material's own scenes, so a rebuilt scene under a hash
    // carried over from the material before is caught.
    EXPECT_EQ(m->source_hash, "card-fields-v1:" + text::text_fingerprint(serialize_episode_material(
                                                      m->label, m->scenes)));
    before = now;
  }
}

// The answer kept beside the material is the one written afresh after each
// change of the stored rows or the material, through either connection.
TEST_F(KeptMaterialBook, TheKeptAnswerIsTheFreshAnswer) {
  // Stays open for the whole test, so the changes can switch between the two connections without
  // reopening the book.
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // Loaded once and used as the argument of every store below, even after later changes have
  // altered the rows it was read from.
  const auto m = load_episode_material(conn, episode.draft, episode.chapter);
  ASSERT_TRUE(m);
  Clip clip;
  clip.shot = "中景";
  clip.seconds = 5;
  clip.people = {"林照"};
  // Both scenes get this same result, with the first scene's people. What tells the stored rows
  // apart at first is the scene they are saved for.
  const SceneResult scene{"夜/内 客栈", m->scenes[0].people, "木楼两层", {clip}, 0, 0, {}};
  const Assets assets{"冷", "起伏", {{"林照", "瘦", "青衫", "", "", "", ""}}, {}, {}};
  // Applied in order on one book, each on top of the last: the replacement of 青衫 needs the assets
  // saved just before it, and the updates of s2 need the second store. The lambdas return nothing
  // because ASSERT_TRUE leaves its function with a bare return.
  const std::function<void()> changes[] = {
      [&] { ASSERT_TRUE(save_scene_result(conn, episode.chapter, m->scenes[0], scene)); },
      [&] { ASSERT_TRUE(save_scene_result(*other, episode.chapter, m->scenes[1], scene)); },
      [&] { ASSERT_TRUE(save_storyboard_assets(conn, *m, assets)); },
      [&] {
        // Edits the stored JSON in place from the other connection, without going through
        // save_storyboard_assets.
        testing::exec_ok(*other,
                         "UPDATE script_storyboard_assets SET assets_json="
                         "replace(assets_json,'青衫','白衣')");
      },
      [&] { testing::exec_ok(conn, "UPDATE entity_fields SET value='消瘦' WHERE key='外貌'"); },
      // Each thing one scene's part is written from, alone.
      [&] {
        testing::exec_ok(*other,
                         "UPDATE script_storyboards SET created_at='2020-01-01' WHERE "
                         "scene_id='s2'");
      },
      [&] {
        // Changes the shot inside the stored clips and leaves created_at alone, so a kept part
        // told apart by its date only would be given back stale.
        testing::exec_ok(
            *other,
            "UPDATE script_storyboards SET clips_json=replace(clips_json,'中景','近景')"
            " WHERE scene_id='s2'");
      },
      [&] {
        // A lone brace is not complete JSON. Whatever the fresh view makes of such a row, the kept
        // answer must make the same of it.
        testing::exec_ok(conn,
                         "UPDATE script_storyboards SET clips_json='{' WHERE "
                         "scene_id='s2'");
      },
      [&] {
        // Changes the cast in the script records and leaves the storyboard rows as they are, so
        // the change must be noticed from the script's side.
        testing::exec_ok(conn,
                         "UPDATE chapters SET script_lines=replace(script_lines,"
                         "'\"cs\":[\"林照\"]','\"cs\":[\"李四\"]')");
      },
      [&] { testing::exec_ok(*other, "UPDATE chapters SET title='第1集 晴天'"); },
      [&] { testing::exec_ok(*other, "UPDATE script_storyboard_assets SET created_at='2020'"); },
      // The two scenes' rows trade places, then the file is rebuilt with new
      // rowids: each part goes by its scene and its row's content.
      [&] {
        // The trade goes by way of s0, an id the other rows do not use here. Renaming s1 straight
        // to s2 would leave two rows under one id, and the next update could not tell them apart.
        // VACUUM comes as a statement of its own because SQLite refuses it inside a transaction.
        for (const char* sql :
             {"UPDATE script_storyboards SET scene_id='s0' WHERE scene_id='s1'",
              "UPDATE script_storyboards SET scene_id='s1' WHERE scene_id='s2'",
              "UPDATE script_storyboards SET scene_id='s2' WHERE scene_id='s0'", "VACUUM"})
          testing::exec_ok(*other, sql);
      },
      [&] { testing::exec_ok(*other, "DELETE FROM script_storyboards WHERE scene_id='s1'"); },
      [&] { testing::exec_ok(conn, "DELETE FROM script_storyboard_assets"); },
  };
  // Fills the kept answer, and the export below the kept view, before the first change, so that
  // even the first step has something old to go wrong with.
  std::string before = answer();
  EXPECT_EQ(before, fresh_view().first);
  EXPECT_EQ(kept_markdown(), fresh_view().second);
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    // The trace shows the index counted from 0; a failure at 7, for instance, belongs to the
    // change that stores the lone brace.
    SCOPED_TRACE(i);
    changes[i]();
    const auto [want, markdown] = fresh_view();
    // Every other step exports before it reads, so the answer joins a kept view.
    if (i % 2) {
      // At odd steps the view is brought up to date by the export and the answer follows; at even
      // steps the answer comes first.
      EXPECT_EQ(kept_markdown(), markdown);
    }
    const auto now = answer();
    EXPECT_NE(now, before) << "the change shows";
    EXPECT_EQ(now, want);
    // A second read with nothing changed in between must repeat the text, so serving the answer
    // does not spoil it.
    EXPECT_EQ(answer(), now);
    EXPECT_EQ(kept_markdown(), markdown);
    before = now;
  }
}

// A store through this connection names its scene to the next read; any
// other write beside it, a store taken back, or several stores still give
// the answer written afresh.
TEST_F(KeptMaterialBook, AnAnswerAfterAStoreIsTheFreshAnswer) {
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  const auto m = load_episode_material(conn, episode.draft, episode.chapter);
  ASSERT_TRUE(m);
  // Captured by reference and raised before each use: the two stores ahead of the cases write 2
  // and 3, the first case 4. The count goes on after a rollback too, so no later store repeats the
  // value taken back.
  int seconds = 1;
  // A result that differs from every one stored before.
  const auto store = [&](db::Connection& c, std::size_t scene) {
    Clip clip;
    clip.shot = "中景";
    clip.seconds = ++seconds;
    clip.people = {"林照"};
    const SceneResult result{"夜/内 客栈", m->scenes[scene].people, "木楼", {clip}, 0, 0, {}};
    ASSERT_TRUE(save_scene_result(c, episode.chapter, m->scenes[scene], result));
  };
  // Appends a character to the date, so each call really changes the row, however often it runs.
  const auto touch_s2 = [&](db::Connection& c) {
    testing::exec_ok(c,
                     "UPDATE script_storyboards SET created_at=created_at||'0' WHERE "
                     "scene_id='s2'");
  };
  const struct {
    std::string name;
    std::function<void()> change;
    bool shows = true;
  } cases[] = {
      {"a store", [&] { store(conn, 0); }},
      {"a store, then a write here", [&] { store(conn, 0), touch_s2(conn); }},
      {"a store, then a write elsewhere", [&] { store(conn, 0), touch_s2(*other); }},
      {"a store of the other scene", [&] { store(conn, 1); }},
      {"a store taken back",
       [&] {
         // The store succeeds inside the transaction and is then undone. If the store's note of
         // its scene is still there at the next read, the answer must nevertheless be the one from
         // before.
         testing::exec_ok(conn, "BEGIN IMMEDIATE");
         store(conn, 0);
         testing::exec_ok(conn, "ROLLBACK");
       },
       false},
      {"two stores", [&] { store(conn, 0), store(conn, 1); }},
      {"a store, then the script",
       [&] {
         // Two different sources change between reads: one scene's row, then the title. Acting on
         // the named scene alone would miss the second.
         store(conn, 1);
         testing::exec_ok(conn, "UPDATE chapters SET title='第1集 晴天'");
       }},
      {"a store elsewhere, then one here", [&] { store(*other, 0), store(conn, 1); }},
  };
  // Gives both scenes a row before the first case, so touch_s2 has one to change and the first
  // kept answer shows both.
  store(conn, 0);
  store(conn, 1);
  std::string before = answer();
  // Compares answer and Markdown as one pair against a single fresh view.
  EXPECT_EQ(std::pair(before, kept_markdown()), fresh_view());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // The export first: the view kept from before the change is built on.
    const auto md = kept_markdown();
    const auto now = answer();
    EXPECT_EQ(now != before, c.shows);
    EXPECT_EQ(std::pair(now, md), fresh_view());
    before = now;
  }
}

// After one scene's row changed, the other scene's part is the one written
// before; the assets part stands while its row and the card texts do.
TEST_F(KeptMaterialBook, AnAnswerAfterAChangeWritesOnlyThePartsThatChanged) {
  // Calls write_storyboard_answer directly and passes the earlier parts by hand, so the parts can
  // be compared by pointer, which the text of an answer would not reveal.
  const auto m = load_episode_material(conn, episode.draft, episode.chapter);
  ASSERT_TRUE(m);
  Clip clip;
  clip.shot = "中景";
  clip.seconds = 5;
  clip.people = {"林照"};
  const SceneResult scene{"夜/内 客栈", m->scenes[0].people, "木楼两层", {clip}, 0, 0, {}};
  for (const auto& s : m->scenes) ASSERT_TRUE(save_scene_result(conn, episode.chapter, s, scene));
  ASSERT_TRUE(save_storyboard_assets(conn, *m, Assets{"冷", "起伏", {}, {}, {}}));
  // With no earlier parts to take from, this answer writes each part itself and is the base for
  // the comparisons below.
  auto first = write_storyboard_answer(conn, *m, nullptr);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->parts->scenes.size(), m->scenes.size());
  testing::exec_ok(conn, "UPDATE script_storyboards SET created_at='2020' WHERE scene_id='s1'");
  // Only a plain pointer is passed. `first` lives on to the end of the test, so the old parts stay
  // alive and a new part cannot appear at an old one's address.
  auto next = write_storyboard_answer(conn, *m, first->parts.get());
  ASSERT_TRUE(next);
  const auto& was = first->parts->scenes;
  const auto& now = next->parts->scenes;
  ASSERT_EQ(now.size(), was.size());
  // The right side is what sharing should be: true for a scene other than s1, whose part must be
  // the same object, and false for s1, whose row changed.
  for (std::size_t i = 0; i < now.size(); ++i)
    EXPECT_EQ(now[i] == was[i], now[i]->id != "s1") << now[i]->id;
  EXPECT_EQ(next->parts->assets, first->parts->assets);
  auto view = build_storyboard_view(conn, *m);
  ASSERT_TRUE(view);
  // Sharing parts must not show in the text: the joined answer equals the one written from a view
  // built from the rows.
  EXPECT_EQ(next->text.text(), write_storyboard_view(*view).text());
  // New assets: every scene's prompts may anchor on them.
  testing::exec_ok(conn,
                   "UPDATE script_storyboard_assets SET assets_json=replace(assets_json,"
                   "'冷','暖')");
  auto after = write_storyboard_answer(conn, *m, next->parts.get());
  ASSERT_TRUE(after);
  // Here no scene part may be shared, although the scenes' own rows did not change.
  for (std::size_t i = 0; i < now.size(); ++i) EXPECT_NE(after->parts->scenes[i], now[i]);
  view = build_storyboard_view(conn, *m);
  ASSERT_TRUE(view);
  EXPECT_EQ(after->text.text(), write_storyboard_view(*view).text());
}

}  // namespace
}  // namespace kept_material_test
}  // namespace quillstead::screenplay::storyboard
