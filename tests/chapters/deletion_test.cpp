// Deleting chapters with a decision on their dated settings, and restoring
// them, on a real book file. "Exactly back" is checked on whole rows.
#include "chapters/deletion.h"

#include <gtest/gtest.h>

#include <functional>

#include "facts/setting_fixture.h"

namespace quillstead::chapters {
namespace {

using facts::Item;
using facts::ItemKind;
using testing::exec_ok;
using testing::int_of;
using testing::kSqlLiterals;
using testing::optional_int_of;
using testing::rows_of;

// The tests drive delete_chapters and restore_chapters through remove and restore, then compare
// settings_state() taken before with the state after. A deletion needs a Decision holding the
// setting list as it stands, which decide reads just before the call. The rows of
// chapter_setting_undo show what a later restore will work from.
class ChapterDeletion : public testing::SettingBook {
 protected:
  // A failed listing marks the test as failed and gives an empty list, so the caller carries on
  // without reading a missing value.
  std::vector<Item> impact(std::vector<std::int64_t> ids) {
    auto items = facts::list_chapter_setting_impact(conn, ids);
    EXPECT_TRUE(items.has_value());
    return items ? *items : std::vector<Item>{};
  }
  // Each call is one transaction, committed only on success, as the commands do.
  std::expected<void, AppError> remove(std::vector<std::int64_t> ids,
                                       std::optional<Decision> decision) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx.has_value());
    auto r = delete_chapters(conn, ids, decision);
    if (r) {
      EXPECT_TRUE(tx->commit().has_value());
    }
    // Without a commit the transaction is rolled back when tx goes out of scope, so after an error
    // the book is as it was before the call.
    return r;
  }
  // The ids go down in one call and one transaction, so one chapter that cannot be restored holds
  // back the others in the list.
  std::expected<void, AppError> restore(std::vector<std::int64_t> ids) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx.has_value());
    auto r = restore_chapters(conn, ids);
    if (r) {
      EXPECT_TRUE(tx->commit().has_value());
    }
    return r;
  }
  // The list is read when decide is called. A test that wants an outdated decision keeps the
  // result, changes the book, and only then passes it to remove. An empty target means the
  // settings are not moved to another chapter.
  Decision decide(std::vector<std::int64_t> ids, std::optional<std::int64_t> target) {
    return {impact(std::move(ids)), target};
  }
  // Deletion with the current list, expected to succeed.
  void remove_ok(std::vector<std::int64_t> ids, std::optional<std::int64_t> target) {
    // The ASSERT below leaves only this helper, not the test that called it, so a failed deletion
    // is reported here and the test's later checks still run.
    auto r = remove(ids, decide(ids, target));
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
  // The state is compared after the failed call's transaction was dropped, so this proves what is
  // left in the book, not that the call wrote nothing before failing. Take `before` after the last
  // set-up write, or the set-up itself shows up as a difference.
  void expect_refused(const std::expected<void, AppError>& r, const std::string& text,
                      const std::vector<std::string>& before) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), text);
    EXPECT_EQ(settings_state(), before);
  }
  // The order is fixed by the query, so tests can compare the whole vector. Text columns come back
  // in SQL quotes and an empty target as NULL, the form key() builds.
  std::vector<std::string> undo_keys() {
    return rows_of(conn,
                   "SELECT chapter_id, kind, item_id, target FROM chapter_setting_undo "
                   "ORDER BY chapter_id, kind, item_id",
                   kSqlLiterals);
  }
  // Spells one row as undo_keys() returns it: chapter 5, kind "field", item 10 and no target give
  // 5|'field'|10|NULL, and with target 7 the last part is 7.
  std::string key(std::int64_t chapter, const char* kind, std::int64_t item,
                  std::optional<std::int64_t> target = std::nullopt) {
    return std::to_string(chapter) + "|'" + kind + "'|" + std::to_string(item) + "|" +
           (target ? std::to_string(*target) : "NULL");
  }
  std::string s(std::int64_t id) { return std::to_string(id); }
};

TEST_F(ChapterDeletion, ChapterWithoutSettingsComesBackInItsPlace) {
  auto before = settings_state();
  // With no setting dated to the chapter, no decision is needed. A decision with an empty list is
  // accepted too, as remove_ok passes in later tests.
  ASSERT_TRUE(remove({ch[2]}, std::nullopt).has_value());
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM live_chapters WHERE id=" + s(ch[2])), 0);
  EXPECT_TRUE(undo_keys().empty());
  // Read before the restore, so the flag is seen to be set once the deletion alone has been
  // committed.
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM meta WHERE key='ai_changes_dirty' AND value='1'"),
            1);
  ASSERT_TRUE(restore({ch[2]}).has_value());
  EXPECT_EQ(settings_state(), before);
}

// The decision must equal the current list in values, order, length and moved flag. Having no
// decision at all counts as a mismatch as soon as the list is not empty.
TEST_F(ChapterDeletion, RefusesADecisionThatDoesNotMatchTheCurrentList) {
  field(10, 1, "身份", "剑客", ch[1]);
  field(11, 2, "身份", "医者", ch[1]);
  auto before = settings_state();
  const std::string changed = "受影响的设定已变化，请重新查看后删除";
  expect_refused(remove({ch[1]}, std::nullopt), changed, before);

  // The four copies below each differ from this matching list in one way, down to a single
  // trailing space, so a refusal can be put down to that one difference.
  auto seen = decide({ch[1]}, std::nullopt);
  auto other_value = seen;
  other_value.items[0].value = "剑客 ";
  auto swapped = seen;
  std::swap(swapped.items[0], swapped.items[1]);
  auto shorter = seen;
  shorter.items.pop_back();
  auto moved_flag = seen;
  moved_flag.items[1].moved = true;
  for (auto* d : {&other_value, &swapped, &shorter, &moved_flag})
    expect_refused(remove({ch[1]}, *d), changed, before);

  // Read before another setting was dated to the chapter.
  plan(30, 1, "身份", "掌门", "set", std::nullopt, ch[1]);
  // The plan just added is part of the state, so the earlier snapshot would no longer match.
  // `seen` still holds two items while the chapter now has three.
  before = settings_state();
  expect_refused(remove({ch[1]}, seen), changed, before);
}

// Both dates of the field fall in deleted chapters, but a removed row can be brought back only
// once, so it gets one undo row. That row belongs to ch[1] although the call names ch[3] first.
TEST_F(ChapterDeletion, RemovedFieldSpanningTwoDeletedChaptersIsKeptOnceUnderTheFirst) {
  field(10, 1, "身份", "剑客", ch[1], ch[3]);
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  exec_ok(conn,
          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES "
          "(10,1,'close'),(10,2,'hostile')");
  auto before = settings_state();
  remove_ok({ch[3], ch[1]}, std::nullopt);
  EXPECT_EQ(undo_keys(), std::vector<std::string>{key(ch[1], "field", 10)});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_fields"), 0);
  // The affinities go with the field they hang on, for both drafts, so the restore has to bring
  // them back as well.
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_note_affinities"), 0);
  // B alone brings nothing back; A then brings the whole row back.
  ASSERT_TRUE(restore({ch[3]}).has_value());
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM entity_fields"), 0);
  ASSERT_TRUE(restore({ch[1]}).has_value());
  EXPECT_EQ(settings_state(), before);
}

TEST_F(ChapterDeletion, FieldEndingInTheLowerChapterIsKeptAsItsEnd) {
  // Start in ch[3], end in ch[1]: the list puts ch[1] first.
  field(10, 1, "身份", "剑客", ch[3], ch[1]);
  auto before = settings_state();
  remove_ok({ch[1], ch[3]}, std::nullopt);
  // The kind records which date tied the field to the chapter holding the undo row: here ch[1] is
  // its end, so the row is a fieldEnd, though the whole field was removed.
  EXPECT_EQ(undo_keys(), std::vector<std::string>{key(ch[1], "fieldEnd", 10)});
  ASSERT_TRUE(restore({ch[1], ch[3]}).has_value());
  EXPECT_EQ(settings_state(), before);
}

// Unlike a removal, a move changes two dates separately, so it leaves one undo row for each
// deleted chapter, both naming the target. The field row itself stays, and its affinity with it.
TEST_F(ChapterDeletion, MovedFieldGetsBothDatesOfTheTargetAndComesBack) {
  field(10, 1, "身份", "剑客", ch[1], ch[2]);
  exec_ok(conn,
          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES (10,1,'close')");
  auto before = settings_state();
  remove_ok({ch[1], ch[2]}, ch[3]);
  EXPECT_EQ(undo_keys(), (std::vector<std::string>{key(ch[1], "field", 10, ch[3]),
                                                   key(ch[2], "fieldEnd", 10, ch[3])}));
  EXPECT_EQ(
      rows_of(conn, "SELECT from_chapter, until_chapter, moved_unimplemented FROM entity_fields",
              kSqlLiterals),
      std::vector<std::string>{s(ch[3]) + "|" + s(ch[3]) + "|1"});
  EXPECT_EQ(int_of(conn, "SELECT count(*) FROM relation_note_affinities"), 1);
  // The ids are given in the opposite order from the deletion; the result must not depend on it.
  ASSERT_TRUE(restore({ch[2], ch[1]}).has_value());
  EXPECT_EQ(settings_state(), before);
}

// Moving a start date sets the moved flag, while moving an end date leaves it at 0. Without a
// target the setting is removed, except for the two relation link cases, where the link stays and
// loses only the date that pointed at the deleted chapter.
TEST_F(ChapterDeletion, EachKindRemovedOrMovedAndRestoredExactly) {
  // The deleted chapter is D; the setting's other date is A; a move goes to T.
  // `after` is from|until|moved of the field or link, or the plan's chapter;
  // empty when the row is gone.
  struct Case {
    const char* what;
    std::function<void()> make;
    // True passes ch[2] as the target; false passes a decision with the list but no target.
    bool move;
    std::vector<std::string> after;
  } cases[] = {
      {"field removed", [&] { field(10, 1, "身份", "剑客", ch[1]); }, false, {}},
      {"field moved", [&] { field(10, 1, "身份", "剑客", ch[1]); }, true, {"T|N|1"}},
      {"field end removed", [&] { field(10, 1, "身份", "剑客", ch[0], ch[1]); }, false, {}},
      {"field end moved", [&] { field(10, 1, "身份", "剑客", ch[0], ch[1]); }, true, {"A|T|0"}},
      {"link removed", [&] { link(20, 1, "所有者", 3, "佩剑", ch[1]); }, false, {}},
      {"link moved", [&] { link(20, 1, "所有者", 3, "佩剑", ch[1]); }, true, {"T|N|1"}},
      {"link end removed", [&] { link(20, 1, "所有者", 3, "", ch[0], ch[1]); }, false, {}},
      {"link end moved", [&] { link(20, 1, "所有者", 3, "", ch[0], ch[1]); }, true, {"A|T|0"}},
      {"relation link kept", [&] { link(20, 1, "关系", 2, "师妹", ch[1]); }, false, {"N|N|1"}},
      {"relation link moved", [&] { link(20, 1, "角色关系", 2, "", ch[1]); }, true, {"T|N|1"}},
      {"relation link end kept",
       [&] { link(20, 1, "关系", 2, "", ch[0], ch[1]); },
       false,
       {"A|N|0"}},
      {"plan removed", [&] { plan(30, 1, "身份", "掌门", "end", 2, ch[1]); }, false, {}},
      {"plan moved",
       [&] { plan(30, 1, "身份", "掌门", "set", std::nullopt, ch[1]); },
       true,
       {"T|N|N"}},
  };
  // Turns a pattern into the text of a result row. If ch[0] is 1 and ch[2] is 3, "A|T|0" becomes
  // "1|3|0"; digits and bars pass through unchanged.
  auto spell = [&](std::string pattern) {
    std::string out;
    for (char c : pattern)
      out += c == 'A'   ? s(ch[0])
             : c == 'D' ? s(ch[1])
             : c == 'T' ? s(ch[2])
             : c == 'N' ? "NULL"
                        : std::string(1, c);
    return out;
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The restore at the end of the previous case brought its setting back, so it has to go before
    // the next one is made, often under the same id.
    exec_ok(conn,
            "DELETE FROM entity_fields; DELETE FROM entity_links; DELETE FROM setting_plans;");
    c.make();
    auto before = settings_state();
    remove_ok({ch[1]}, c.move ? std::optional<std::int64_t>(ch[2]) : std::nullopt);
    std::vector<std::string> want;
    for (auto& a : c.after) want.push_back(spell(a));
    // Just one of the three tables holds a row in any case, so the union needs no order. Plans
    // have a single date and are padded with NULL to three columns, hence "T|N|N".
    EXPECT_EQ(
        rows_of(
            conn,
            "SELECT from_chapter, until_chapter, moved_unimplemented FROM entity_fields "
            "UNION ALL SELECT from_chapter, until_chapter, moved_unimplemented FROM entity_links "
            "UNION ALL SELECT chapter_id, NULL, NULL FROM setting_plans",
            kSqlLiterals),
        want);
    // The loop does not clear the undo table itself, so a count of one also shows that earlier
    // restores left nothing behind.
    EXPECT_EQ(undo_keys().size(), 1u);
    ASSERT_TRUE(restore({ch[1]}).has_value());
    EXPECT_EQ(settings_state(), before);
  }
}

// The bad targets are the chapter being deleted, one already deleted, one of another draft and an
// id that does not exist. The list passed is current each time, so only the target can be the
// reason.
TEST_F(ChapterDeletion, RefusesABadTargetAndChangesNothing) {
  field(10, 1, "身份", "剑客", ch[1]);
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  auto episode = insert_chapter(conn, 2, std::nullopt).value().id;
  exec_ok(conn, "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" + s(ch[4]));
  auto before = settings_state();
  for (std::int64_t target : {ch[1], ch[4], episode, std::int64_t{999}})
    expect_refused(remove({ch[1]}, decide({ch[1]}, target)), "章节顺序已经变了，请重试", before);
  // A list that mixes drafts fails even with a target of one of them.
  expect_refused(remove({ch[1], episode}, decide({ch[1], episode}, ch[2])),
                 "章节顺序已经变了，请重试", before);
}

// The target is a valid chapter, but only the start moves: the field would run from ch[3] to
// ch[2]. Deleting ch[2] as well would move the end along with it.
TEST_F(ChapterDeletion, MovedStartAfterItsEndFailsTheSpanCheck) {
  field(10, 1, "身份", "剑客", ch[1], ch[2]);
  auto before = settings_state();
  expect_refused(remove({ch[1]}, decide({ch[1]}, ch[3])), "结束章不能早于开始章", before);
}

// A restore must not overwrite a row made since. The old field gives way and takes a free id, and
// its affinity has to follow to that id.
TEST_F(ChapterDeletion, RemovedFieldWhoseIdWasTakenComesBackUnderANewId) {
  field(10, 1, "身份", "剑客", ch[1]);
  exec_ok(conn,
          "INSERT INTO relation_note_affinities(field_id,draft_id,affinity) VALUES (10,1,'close')");
  remove_ok({ch[1]}, std::nullopt);
  field(10, 2, "年龄", "十八", ch[3]);  // the author's new field took the id
  auto newcomer = rows_of(conn, "SELECT * FROM entity_fields WHERE id=10", kSqlLiterals);
  ASSERT_TRUE(restore({ch[1]}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT * FROM entity_fields WHERE id=10", kSqlLiterals), newcomer);
  // The new id cannot be known beforehand, so the field is looked up by its key, which the
  // newcomer does not share.
  auto back = optional_int_of(conn, "SELECT id FROM entity_fields WHERE key='身份'");
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(*back, 10);
  EXPECT_EQ(rows_of(conn,
                    "SELECT entity_id,value,from_chapter,from_dirad FROM entity_fields WHERE id=" +
                        s(*back),
                    kSqlLiterals),
            std::vector<std::string>{"1|'剑客'|" + s(ch[1]) + "|7"});
  EXPECT_EQ(rows_of(conn, "SELECT field_id,draft_id,affinity FROM relation_note_affinities",
                    kSqlLiterals),
            std::vector<std::string>{s(*back) + "|1|'close'"});
}

// A move is undone only while the setting still stands as the move left it. First its date differs
// from the target, then the date is right again but the row belongs to another entity.
TEST_F(ChapterDeletion, RefusesToRestoreASettingRedatedSinceAndKeepsTheChapterDeleted) {
  field(10, 1, "身份", "剑客", ch[1]);
  remove_ok({ch[1]}, ch[2]);
  exec_ok(conn, "UPDATE entity_fields SET from_chapter=" + s(ch[3]) + " WHERE id=10");
  auto before = settings_state();
  expect_refused(restore({ch[1]}), "移入的设定已更改，无法安全撤销删章", before);

  // The same for a row that now belongs to another card.
  exec_ok(conn, "UPDATE entity_fields SET from_chapter=" + s(ch[2]) + ", entity_id=2 WHERE id=10");
  before = settings_state();
  expect_refused(restore({ch[1]}), "移入的设定已更改，无法安全撤销删章", before);
}

// After two moves the field is dated to ch[3], while the undo row of ch[1] expects it in ch[2].
// Restoring ch[2] first puts it back there, and then ch[1] can be restored.
TEST_F(ChapterDeletion, ChainedMovesUndoInReverseOrder) {
  field(10, 1, "身份", "剑客", ch[1]);
  auto before = settings_state();
  remove_ok({ch[1]}, ch[2]);
  remove_ok({ch[2]}, ch[3]);
  auto middle = settings_state();
  expect_refused(restore({ch[1]}), "移入的设定已更改，无法安全撤销删章", middle);
  ASSERT_TRUE(restore({ch[2]}).has_value());
  ASSERT_TRUE(restore({ch[1]}).has_value());
  EXPECT_EQ(settings_state(), before);
}

TEST_F(ChapterDeletion, RefusesChaptersThatAreNotThereAsAsked) {
  auto before = settings_state();
  const std::string gone = "找不到这一章，它可能已被删除";
  expect_refused(remove({ch[1], ch[1]}, std::nullopt), gone, before);  // twice in one list
  expect_refused(remove({ch[1], 999}, std::nullopt), gone, before);
  expect_refused(restore({ch[1]}), gone, before);  // live
  remove_ok({ch[1]}, std::nullopt);
  before = settings_state();
  expect_refused(remove({ch[1]}, std::nullopt), gone, before);  // already deleted
  // One bad id leaves every chapter of the list deleted.
  remove_ok({ch[2]}, std::nullopt);
  before = settings_state();
  // The live chapter stands between two deleted ones, so the refusal must also cover the chapter
  // named before it.
  expect_refused(restore({ch[1], ch[3], ch[2]}), gone, before);
  expect_refused(restore({ch[1], ch[1]}), gone, before);
  // A chapter of a deleted draft is neither deletable nor restorable.
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  auto e1 = insert_chapter(conn, 2, std::nullopt).value().id;
  auto e2 = insert_chapter(conn, 2, std::nullopt).value().id;
  // Deleted while its draft is still live, so that afterwards e1 is a live chapter and e2 a
  // deleted one, and the draft alone makes both calls fail.
  remove_ok({e2}, std::nullopt);
  exec_ok(conn, "UPDATE drafts SET deleted_at='2026-01-01T00:00:00Z' WHERE id=2");
  before = settings_state();
  expect_refused(remove({e1}, std::nullopt), gone, before);
  expect_refused(restore({e2}), gone, before);
}

TEST_F(ChapterDeletion, RestoredChapterWhoseVolumeWentIsInNoVolume) {
  remove_ok({ch[1]}, std::nullopt);
  // A deleted chapter's row still names its volume, which is how the test learns which one to
  // delete.
  auto volume = optional_int_of(conn, "SELECT volume_id FROM chapters WHERE id=" + s(ch[1]));
  // The other chapters leave the volume first, so when it goes only the deleted chapter still
  // names it.
  exec_ok(conn, "UPDATE chapters SET volume_id=NULL WHERE id!=" + s(ch[1]));
  exec_ok(conn, "DELETE FROM volumes WHERE id=" + s(*volume));
  ASSERT_TRUE(restore({ch[1]}).has_value());
  EXPECT_EQ(rows_of(conn, "SELECT volume_id, deleted_at FROM chapters WHERE id=" + s(ch[1]),
                    kSqlLiterals),
            std::vector<std::string>{"NULL|NULL"});
}

TEST_F(ChapterDeletion, CollectsTheCandidatesThatQuoteTheChapters) {
  exec_ok(conn,
          "INSERT INTO ai_candidates(id,type,name) VALUES "
          "(1,'person','甲'),(2,'person','乙'),(3,'person','丙')");
  // Candidate 1 quotes both chapters asked for, candidate 2 only ch[2], and candidate 3 only ch[3]
  // and a source with no chapter.
  exec_ok(conn, "INSERT INTO ai_candidate_sources(candidate_id,chapter_id,payload) VALUES (1," +
                    s(ch[1]) + ",'a'),(2," + s(ch[2]) + ",'b'),(1," + s(ch[2]) + ",'c'),(3," +
                    s(ch[3]) + ",'d'),(3,NULL,'e')");
  std::int64_t ids[] = {ch[2], ch[1]};
  auto got = refresh_chapter_candidates(conn, ids);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  // Candidate 1 is listed once despite its two matching sources, and the ids come in ascending
  // order although the chapters were given in reverse.
  EXPECT_EQ(*got, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(refresh_chapter_candidates(conn, {})->empty());
}

}  // namespace
}  // namespace quillstead::chapters
