// Moves of setting cards and their undo on a real book file: conversions
// into another type with what they write and take away, hierarchy drops with
// their mode switch, redo, and undo records that no longer fit the book
// refused with every table left as it was.
#include "lore/entity_move/entity_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chapters/chapter_span.h"
#include "lore/entity_move/move_undo.h"
#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::rows_of;
using testing::text_of;
using D = EntityMoveDestination;
using Mode = EntityMoveMode::Kind;

// Drives real moves and undos through SQL-seeded cards. Tests call move(), read the record in its
// result, hand that record to undo() or back to move() as a redo or switch, and judge the outcome
// by comparing full table dumps taken with state(). The card and link ids are fixed by seed(), so
// the numbers 1 to 8 and 20 to 23 in the tests always mean the rows written there.
class EntityMoveTest : public testing::FixtureBook {
 protected:
  std::int64_t chapter = 0;

  // The chapter id has to be known before seed() runs, because one field and one link are bound to
  // it.
  void SetUp() override {
    chapter = int_of(conn, "SELECT min(id) FROM chapters");
    seed();
  }
  // The same cards again, from empty tables.
  void reseed() {
    // Links and fields go first because they refer to cards. The seed then writes the same
    // explicit card and link ids again, so expectations hold after each reseed.
    exec_ok(conn, "DELETE FROM entity_links; DELETE FROM entity_fields; DELETE FROM entities");
    seed();
  }
  void seed() {
    // The two blanks at the end of card 1's notes matter: a conversion drops them from its text,
    // and an undo has to bring them back for state() to compare equal.
    const std::string c = std::to_string(chapter);
    // 1 林远 (person, below 7) with two fields, an own faction link and an own
    // relation link; 3 points at him with a link a place refuses, 2 with a
    // relation link; 5 and the deleted 6 are his children.
    exec_ok(conn,
            "INSERT INTO entities(id,type,name,notes,parent_id,deleted_at) VALUES "
            "(1,'person','林远','旧笔记  ',7,NULL),(2,'person','苏晚','',NULL,NULL),"
            "(3,'faction','青云门','',NULL,NULL),(4,'place','京城','',NULL,NULL),"
            "(5,'person','林小远','',1,NULL),(6,'person','林幺','',1,'2026-01-01T00:00:00Z'),"
            "(7,'person','林父','',NULL,NULL),(8,'place','城外','',NULL,NULL)");
    // One field is bound to the chapter and one is plain, so a conversion has to write both forms
    // into the notes. Their sort values differ, which also keeps the order of rows in state()
    // fixed.
    exec_ok(conn,
            "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) VALUES "
            "(1,'身份','剑客',0," +
                c + "),(1,'年龄','十七',1,NULL)");
    exec_ok(conn,
            "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,"
            "affinity,relation_basis) VALUES "
            "(20,1,'势力',3,'外门弟子',0,NULL,NULL,NULL),"
            "(21,1,'关系',2,'师妹',1,NULL,'friendly','stated'),"
            "(22,3,'首领',1,'',0," +
                c +
                ",NULL,NULL),"
                "(23,2,'关系',1,'师兄',0,NULL,NULL,NULL)");
  }
  // Links are dumped with every column, so a restored link must have its old id to compare equal.
  // Fields are dumped by chosen columns, ordered by card and sort.
  std::vector<std::string> state() {
    return testing::dump_tables(
        conn, {"SELECT id,type,name,notes,parent_id,deleted_at FROM entities ORDER BY id",
               "SELECT entity_id,key,value,sort,from_chapter,until_chapter FROM "
               "entity_fields ORDER BY entity_id,sort",
               "SELECT * FROM entity_links ORDER BY id"});
  }
  // Without a mode this is an ordinary move. A redo or switch passes its kind together with the
  // record of the earlier move.
  std::expected<EntityMoveResult, AppError> move(std::vector<EntityMoveSource> sources,
                                                 D destination, EntityMoveMode mode = {}) {
    return apply_entity_move(conn, sources, destination, mode);
  }
  std::expected<std::vector<std::int64_t>, AppError> undo(const EntityMoveUndo& record) {
    return undo_entity_move(conn, record, &chapters::check_chapter_span);
  }
  static D to_type(std::string type) {
    D d;
    d.kind = D::Kind::Type;
    d.type = std::move(type);
    return d;
  }
  // The type is the parent's type as the caller last saw it. If the parent now has another type
  // the move is refused. With allow left false a source of a different type is refused too, and
  // with true it is converted on the way.
  static D to_parent(std::int64_t id, std::string type, bool allow = false) {
    D d;
    d.kind = D::Kind::Parent;
    d.parent_id = id;
    d.type = std::move(type);
    d.allow_type_change = allow;
    return d;
  }
  // With solo false the card takes its subordinates along. With solo true it moves alone and they
  // pass to the parent it had before, as the hierarchy test below traces.
  static D drop(HierarchyPlacement placement, bool solo) {
    D d;
    d.kind = D::Kind::Hierarchy;
    d.placement = placement;
    d.solo = solo;
    return d;
  }
  // Take the earlier dump after any edits of the test and before the refused call. A failed ASSERT
  // here leaves only this helper, so the calling test runs on.
  void expect_refused(const std::expected<std::vector<std::int64_t>, AppError>& r,
                      const std::vector<std::string>& before, const std::string& text) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), text);
    EXPECT_EQ(state(), before);
  }
};

TEST_F(EntityMoveTest, AConversionKeepsTheCardInItsNotesAndItsUndoPutsAllBack) {
  const auto before = state();
  auto moved = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  EXPECT_EQ(moved->moved_ids, std::vector<std::int64_t>{1});
  EXPECT_EQ(moved->changed_types, 1);
  EXPECT_EQ(moved->backlinks_removed, 1);  // 22; the relation link 23 stays
  // The title is read from the book because the notes name the chapter by title, not by id.
  const std::string title =
      text_of(conn, "SELECT title FROM chapters WHERE id=" + std::to_string(chapter));
  // Old notes lose their trailing blanks, then one new line lists fields in sort order and then
  // the own link: the chapter in brackets after the key, the link's label in brackets after the
  // target's name. Relation link 21 is not written because it stays a link. The parent becomes
  // null, since 7 is a person and the card is now a place.
  EXPECT_EQ(
      text_of(conn, "SELECT type||'|'||notes||'|'||ifnull(parent_id,'-') FROM entities WHERE id=1"),
      "place|旧笔记\n身份（" + title + "起）：剑客；年龄：十七；势力：青云门（外门弟子）|-");
  // Link 20 now lives in the notes and 22 points at a type its field refuses, so both rows are
  // gone. The relation links survive in both directions.
  EXPECT_EQ(rows_of(conn, "SELECT id FROM entity_links ORDER BY id"),
            (std::vector<std::string>{"21", "23"}));
  // The count is raised by one, so a result of 1 means that card 1 has no field left.
  EXPECT_EQ(int_of(conn, "SELECT count(*)+1 FROM entity_fields WHERE entity_id=1"), 1);
  // The person children are detached, the deleted one too.
  EXPECT_EQ(rows_of(conn, "SELECT id||':'||ifnull(parent_id,'-') FROM entities WHERE id IN (5,6)"),
            (std::vector<std::string>{"5:-", "6:-"}));
  // This refers into the result of the move, which must outlive it. Each detached entry pairs a
  // child with the parent it lost.
  const auto& record = *moved->undo;
  EXPECT_EQ(record.detached, (std::vector<DetachedChild>{{5, 1}, {6, 1}}));
  // The size is asserted first because the next lines index the list. Entry 1 is link 22, and its
  // end types are those from before the conversion: card 1 still counts as a person there.
  ASSERT_EQ(record.links.size(), 2u);
  EXPECT_EQ(record.links[1].source_type, "faction");
  EXPECT_EQ(record.links[1].target_type, "person");

  auto undone = undo(record);
  ASSERT_TRUE(undone.has_value()) << undone.error().debug();
  EXPECT_EQ(*undone, std::vector<std::int64_t>{1});
  // Equality covers the trailing blanks of the notes, the parents of 5 and 6, and links 20 and 22
  // under their old ids.
  EXPECT_EQ(state(), before);
  const auto restored = state();
  // The card is a person again, so the record no longer describes the book and a second undo must
  // not write.
  expect_refused(undo(record), restored, "相关设定已有新改动，无法撤销这次拖放");

  // Redo converts again while the book is where the undo left it.
  auto again = move({{1, "person"}}, to_type("place"), {Mode::Redo, record});
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  // Undoing the redo returns the book to its state before the conversion, so the edit below is the
  // only difference the next redo meets.
  ASSERT_TRUE(undo(*again->undo).has_value());
  // A redo looks at more than type and parent: one changed field value is enough to refuse it.
  exec_ok(conn, "UPDATE entity_fields SET value='刀客' WHERE entity_id=1 AND key='身份'");
  const auto edited = state();
  auto stale = move({{1, "person"}}, to_type("place"), {Mode::Redo, record});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "相关设定已有新改动，无法重做这次调整");
  EXPECT_EQ(state(), edited);
}

TEST_F(EntityMoveTest, AConvertedCardChangedSinceIsNotUndone) {
  struct Case {
    const char* what;
    const char* edit;
    bool undone;
  };
  // Every edit is made after card 1 became a place. The refused ones would be lost or made invalid
  // by turning it back: new notes, fields or own links, a place left below a person, or a link
  // whose field does not take a person. A relation link fits both types, so it blocks nothing.
  const Case cases[] = {
      {"notes edited", "UPDATE entities SET notes='新' WHERE id=1", false},
      {"a field added",
       "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'面积','大',0)", false},
      {"an own link added",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (1,'势力',3,'',0)",
       false},
      {"a card of the new type put below it", "UPDATE entities SET parent_id=1 WHERE id=8", false},
      {"a backlink its old type refuses",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES (3,'所在地',1,'',0)",
       false},
      {"a relation link added",
       "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES "
       "(1,'关系',7,'父子',5)",
       true},
  };
  for (const auto& c : cases) {
    // Each case needs the seeded cards back, since the one before leaves its conversion or edit
    // behind.
    reseed();
    auto moved = move({{1, "person"}}, to_type("place"));
    ASSERT_TRUE(moved.has_value()) << c.what;
    exec_ok(conn, c.edit);
    const auto before = state();
    auto r = undo(*moved->undo);
    if (c.undone) {
      EXPECT_TRUE(r.has_value()) << c.what;
      // No seeded link points at 7, so the one row counted is the link added by the edit, which
      // the undo left in place.
      EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_links WHERE entity_id=1 AND target_id=7"),
                1);
    } else {
      expect_refused(r, before, "相关设定已有新改动，无法撤销这次拖放");
    }
  }
}

TEST_F(EntityMoveTest, RemovedLinksComeBackOnceAndUnderANewIdWhenTheirsIsTaken) {
  auto moved = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(moved);
  // 20 is taken by another link since; 22 was made again with its label.
  exec_ok(conn,
          "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort) VALUES "
          "(20,7,'关系',2,'旧识',0),(40,3,'首领',1,'',0)");
  // Link 22 was bound to the chapter, so 40 gets the same binding and differs from it only in its
  // id.
  exec_ok(conn, "UPDATE entity_links SET from_chapter=" + std::to_string(chapter) + " WHERE id=40");
  ASSERT_TRUE(undo(*moved->undo).has_value());
  // Link 40 stands for 22 and no second copy is made, hence the 0 in the first column. Link 20
  // comes back under an id above 40, because its own now belongs to the link from 7 to 2, which
  // the field filter leaves out.
  EXPECT_EQ(rows_of(conn,
                    "SELECT id>40,entity_id,field,target_id FROM entity_links WHERE "
                    "field IN ('势力','首领') ORDER BY id"),
            (std::vector<std::string>{"0|3|首领|1", "1|1|势力|3"}));

  // With another label the same link stands in the way.
  auto again = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(again);
  // Source, field, target and chapter equal those of the removed link, but the label is 掌门 instead
  // of empty. It is neither the same link nor an unrelated one, so the undo refuses and does not
  // choose between them.
  exec_ok(conn,
          "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter) VALUES "
          "(3,'首领',1,'掌门',0," +
              std::to_string(chapter) + ")");
  const auto before = state();
  expect_refused(undo(*again->undo), before, "相关设定已有新改动，无法撤销这次拖放");
}

TEST_F(EntityMoveTest, ALinkLeftByACardWhoseRowIsGoneBlocksNoTypeChange) {
  // Written while foreign keys were off: its source card has no row.
  exec_ok(
      conn,
      "PRAGMA foreign_keys=OFF; INSERT INTO entity_links(id,entity_id,field,target_id,label,sort)"
      " VALUES (50,99,'首领',1,'',0); PRAGMA foreign_keys=ON");
  // The dump includes stray link 50, so the last comparison also proves that it is still there
  // after the undo.
  const auto before = state();
  auto moved = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  // Only link 22 is counted. Link 50 also points at card 1, but its source has no row.
  EXPECT_EQ(moved->backlinks_removed, 1);
  auto undone = undo(*moved->undo);
  ASSERT_TRUE(undone.has_value()) << undone.error().debug();
  EXPECT_EQ(state(), before);
}

TEST_F(EntityMoveTest, AnOwnLinkToACardWhoseRowIsGoneBlocksNoTypeChange) {
  exec_ok(conn,
          "PRAGMA foreign_keys=OFF; INSERT INTO entity_links(id,entity_id,field,target_id,label,"
          "sort) VALUES (51,1,'势力',98,'旧部',3); PRAGMA foreign_keys=ON");
  auto moved = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  // A target without a row has no name to print, so its entry is the label in brackets alone,
  // joined to the link before it.
  EXPECT_NE(text_of(conn, "SELECT notes FROM entities WHERE id=1")
                .find("势力：青云门（外门弟子）、（旧部）"),
            std::string::npos);
  // The undo brings back what has both ends, and leaves the stray row out.
  ASSERT_TRUE(undo(*moved->undo).has_value());
  // Link 51 is missing here, so this test checks single values and does not compare with the dump
  // from before the move.
  EXPECT_EQ(rows_of(conn, "SELECT id FROM entity_links WHERE entity_id=1 ORDER BY id"),
            (std::vector<std::string>{"20", "21"}));
  EXPECT_EQ(text_of(conn, "SELECT type FROM entities WHERE id=1"), "person");
}

TEST_F(EntityMoveTest, AlteredRecordsAreRefusedBeforeAnythingIsWritten) {
  auto moved = move({{1, "person"}}, to_type("place"));
  ASSERT_TRUE(moved);
  // The state to preserve is the converted one: a refused undo must leave card 1 a place.
  const auto before = state();
  struct Case {
    const char* what;
    void (*alter)(EntityMoveUndo&);
    const char* text;
  };
  // Each case spoils one part of an otherwise valid record. An unknown old type is reported by
  // name, while the others give the general message that the cards have changed.
  const Case cases[] = {
      {"no members", [](EntityMoveUndo& r) { r.members.clear(); },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a card twice", [](EntityMoveUndo& r) { r.members.push_back(r.members[0]); },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a conversion dropped", [](EntityMoveUndo& r) { r.members[0].conversion.reset(); },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"an unknown old type", [](EntityMoveUndo& r) { r.members[0].before_type = "custom:无"; },
       "不认识的设定类型：custom:无"},
      {"a field of a chapter that is gone",
       [](EntityMoveUndo& r) { r.members[0].conversion->fields[0].from_chapter = 999; },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a link of no converted card",
       [](EntityMoveUndo& r) {
         // The source type is set to match card 7, also a person, so the ends still agree with the
         // book. What remains wrong is that neither end, 7 or 3, is a converted card.
         r.links[0].row.entity_id = 7;
         r.links[0].source_type = "person";
       },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a relation link to restore", [](EntityMoveUndo& r) { r.links[0].row.field = "关系"; },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a detached card of an unconverted parent",
       [](EntityMoveUndo& r) { r.detached[0].parent_id = 7; },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"a link of another card that the new type takes",
       [](EntityMoveUndo& r) { r.links[1].row.field = "所在地"; },
       "相关设定已有新改动，无法撤销这次拖放"},
      {"ends of other types", [](EntityMoveUndo& r) { r.links[0].target_type = "place"; },
       "相关设定已有新改动，无法撤销这次拖放"},
  };
  for (const auto& c : cases) {
    // Each case alters its own copy, so the changes do not add up and the original stays valid for
    // the check after the loop.
    EntityMoveUndo record = *moved->undo;
    c.alter(record);
    auto r = undo(record);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_EQ(state(), before) << c.what;
  }
  // The record is unaltered this time, but its card is deleted, which gives the message for a card
  // that cannot be found.
  exec_ok(conn, "UPDATE entities SET deleted_at='2026-02-02T00:00:00Z' WHERE id=1");
  auto gone = undo(*moved->undo);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "找不到这个设定，它可能已被删除");
}

TEST_F(EntityMoveTest, ParentAndTopMovesAndTheirChecks) {
  // 1 and its child 5 under 2: one member, 5 travels below 1.
  auto under = move({{5, "person"}, {1, "person"}}, to_parent(2, "person"));
  ASSERT_TRUE(under.has_value()) << under.error().debug();
  EXPECT_EQ(under->moved_ids, std::vector<std::int64_t>{1});
  EXPECT_EQ(text_of(conn, "SELECT parent_id FROM entities WHERE id=1"), "2");
  // A card already in place is a success with no moved ids and no undo record, so callers must
  // check the record before using it.
  auto same = move({{1, "person"}}, to_parent(2, "person"));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->moved_ids.empty());
  EXPECT_FALSE(same->undo);

  const auto before = state();
  struct Case {
    const char* what;
    std::vector<EntityMoveSource> sources;
    D destination;
    const char* text;
  };
  // The message shows which check answers. A deleted target reads as not found even when it lies
  // below the source. For a parent of another type, the text depends on whether the caller named
  // its present type.
  const Case cases[] = {
      {"no source", {}, to_parent(2, "person"), "请先选中要移动的设定"},
      {"an outdated type", {{1, "place"}}, to_type("place"), "拖动的设定类型已经变了，请重新拖放"},
      {"a deleted source", {{6, "person"}}, to_type("place"), "找不到这个设定，它可能已被删除"},
      {"below itself", {{1, "person"}}, to_parent(5, "person"), "不能移到所选设定或它的下级下面"},
      {"below its deleted child",
       {{1, "person"}},
       to_parent(6, "person"),
       "找不到这个设定，它可能已被删除"},
      {"a parent of another type",
       {{1, "person"}},
       to_parent(4, "place"),
       "上级只能是同一类的设定"},
      {"a parent's type as seen",
       {{1, "person"}},
       to_parent(4, "person"),
       "目标设定的类型已经变了，请重新拖放"},
      {"an unknown type", {{1, "person"}}, to_type("custom:无"), "不认识的设定类型：custom:无"},
      {"two sources of one drop",
       {{1, "person"}, {1, "person"}},
       drop({}, false),
       "请一次调整一个层级节点"},
  };
  for (const auto& c : cases) {
    auto r = move(c.sources, c.destination);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_EQ(state(), before) << c.what;
  }

  // Under a person of another tree through a deleted card still counts.
  exec_ok(conn, "UPDATE entities SET parent_id=6 WHERE id=7");
  // The chain is now 1 above 6 above 7, with 6 deleted. Placing 1 below 7 would close a ring, so
  // the search for ancestors has to pass through deleted cards.
  exec_ok(conn, "UPDATE entities SET parent_id=1 WHERE id=6");
  auto through = move({{1, "person"}}, to_parent(7, "person"));
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().text(), "不能移到所选设定或它的下级下面");

  // A default destination means the top level. The undo then returns card 1 to 2, its parent just
  // before this move, and not to the seeded parent 7.
  auto top = move({{1, "person"}}, D{});
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->moved_ids, std::vector<std::int64_t>{1});
  ASSERT_TRUE(undo(*top->undo).has_value());
  EXPECT_EQ(text_of(conn, "SELECT parent_id FROM entities WHERE id=1"), "2");
  // A mode switch belongs to hierarchy drops only.
  auto wrong = move({{1, "person"}}, D{}, {Mode::Switch, *top->undo});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "相关设定已有新改动，无法撤销这次拖放");
}

TEST_F(EntityMoveTest, MovesThatChangeNothingWriteNothing) {
  // A deleted parent counts as none, so card 2 is already at the top and moving it there changes
  // nothing. Its stored parent_id stays 6, as the dump comparison in the loop shows.
  exec_ok(conn, "UPDATE entities SET parent_id=6 WHERE id=2");  // below a deleted card
  const auto before = state();
  const std::pair<std::vector<EntityMoveSource>, D> cases[] = {
      {{{1, "person"}, {2, "person"}}, to_type("person")},
      {{{2, "person"}}, D{}},
      {{{5, "person"}}, to_parent(1, "person")},
  };
  for (const auto& [sources, destination] : cases) {
    auto r = move(sources, destination);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
    EXPECT_TRUE(r->moved_ids.empty());
    EXPECT_FALSE(r->undo);
    EXPECT_EQ(state(), before);
    // As a redo, a move that changes nothing is a mismatch.
    EntityMoveUndo record{{{1, 7, 2, "person", "person", std::nullopt}}, {}, {}, {}};
    // The same no-op that succeeds as an ordinary move is an error as a redo, because a redo has
    // to repeat the change its record describes.
    auto redo = move(sources, destination, {Mode::Redo, record});
    ASSERT_FALSE(redo);
    EXPECT_EQ(redo.error().text(), "相关设定已有新改动，无法重做这次调整");
  }
  // The same card under a parent: its deleted parent does not hold it.
  auto placed = move({{2, "person"}}, to_parent(7, "person"));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->moved_ids, std::vector<std::int64_t>{2});
}

// The parent move sets type and parent in one step, and one undo takes back both. Without the
// permission a parent of another type is refused, as the checks above show.
TEST_F(EntityMoveTest, AParentMoveMayConvertOnTheWay) {
  // 4 (a place) under the person 2, allowed to change type.
  auto moved = move({{4, "place"}}, to_parent(2, "person", true));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  EXPECT_EQ(moved->changed_types, 1);
  EXPECT_EQ(text_of(conn, "SELECT type||'|'||parent_id FROM entities WHERE id=4"), "person|2");
  ASSERT_TRUE(undo(*moved->undo).has_value());
  EXPECT_EQ(text_of(conn, "SELECT type||'|'||ifnull(parent_id,'-') FROM entities WHERE id=4"),
            "place|-");
}

TEST_F(EntityMoveTest, AHierarchyDropSwitchesItsModeAndIsUndone) {
  // 1 > 5 within persons; drop 1 below 2.
  auto moved = move({{1, "person"}}, drop({HierarchyPlacement::Kind::Below, 2}, false));
  ASSERT_TRUE(moved.has_value()) << moved.error().debug();
  EXPECT_EQ(moved->moved_ids, std::vector<std::int64_t>{1});
  ASSERT_TRUE(moved->can_switch_mode);
  ASSERT_TRUE(moved->undo->mode_alternative);
  // Card 5 keeps 1 as its parent and travels below it, so only card 1 is listed as moved.
  EXPECT_EQ(
      text_of(conn, "SELECT group_concat(id||':'||parent_id) FROM entities WHERE id IN (1,5)"),
      "1:2,5:1");

  // The switch replaces the first drop and does not build on it. Card 5 therefore goes to 7, the
  // parent card 1 had before that drop, and not to 2, where card 1 stands now. Both cards changed
  // parent, so both are listed.
  auto solo = move({{1, "person"}}, drop({HierarchyPlacement::Kind::Below, 2}, true),
                   {Mode::Switch, *moved->undo});
  ASSERT_TRUE(solo.has_value()) << solo.error().debug();
  EXPECT_EQ(solo->moved_ids, (std::vector<std::int64_t>{1, 5}));
  EXPECT_EQ(
      text_of(conn, "SELECT group_concat(id||':'||parent_id) FROM entities WHERE id IN (1,5)"),
      "1:2,5:7");
  // The replaced record no longer fits; the new one is undone.
  const auto before = state();
  auto stale = move({{1, "person"}}, drop({HierarchyPlacement::Kind::Below, 2}, true),
                    {Mode::Switch, *moved->undo});
  ASSERT_FALSE(stale);
  EXPECT_EQ(state(), before);
  // Undoing the switched drop leads back to the book before the first drop, with 1 below 7 and 5
  // below 1, not to the first drop's result.
  ASSERT_TRUE(undo(*solo->undo).has_value());
  EXPECT_EQ(
      text_of(conn, "SELECT group_concat(id||':'||parent_id) FROM entities WHERE id IN (1,5)"),
      "1:7,5:1");
  // Redo does the undone drop again, once.
  auto redone = move({{1, "person"}}, drop({HierarchyPlacement::Kind::Below, 2}, true),
                     {Mode::Redo, *solo->undo});
  ASSERT_TRUE(redone.has_value()) << redone.error().debug();
  // The redo yields an equal record, so undo and redo can alternate. Asking for the redo again
  // while card 1 is already below 2 is refused.
  EXPECT_EQ(redone->undo, solo->undo);
  EXPECT_FALSE(move({{1, "person"}}, drop({HierarchyPlacement::Kind::Below, 2}, true),
                    {Mode::Redo, *solo->undo}));
  // Card 1 has to leave 2 again, or card 2 would have a subordinate and the next drop would offer
  // both modes.
  ASSERT_TRUE(undo(*redone->undo));
  // A card without subordinates of its type has one mode only.
  auto lone = move({{2, "person"}}, drop({HierarchyPlacement::Kind::Below, 7}, false));
  ASSERT_TRUE(lone);
  EXPECT_FALSE(lone->can_switch_mode);
  EXPECT_FALSE(lone->undo->mode_alternative);
}

}  // namespace
}  // namespace quillstead::lore
