// Editing, the trash and the one list query, on a real store: the note
// reconciled with text added meanwhile, tags normalised and bounded, and
// the list's scopes, filters, order and page.
#include <gtest/gtest.h>

#include "inspiration/edit.h"
#include "inspiration/intake.h"
#include "inspiration/list.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::inspiration {
namespace edit_list_test {

using testing::rows_of;

// The store's clock reads `now` through the captured `this`, so a Library has to stay where it was
// built. `dir` is declared before `store` and so is destroyed after it, which lets the store go
// before its folder does.
struct Library {
  testing::TempDir dir;
  // Tests move this forward by hand, so each expected stamp is a sum: 1'700'000'000 plus the
  // seconds added so far.
  std::int64_t now = 1'700'000'000;
  std::shared_ptr<InspirationStore> store;
  Library() {
    store = *open_inspiration_store(dir.path(), [this] { return now; });
    // The database enforces the link from items to books, so an item can be filed under A or C
    // only because these two rows exist.
    EXPECT_TRUE(
        store->conn.exec("INSERT INTO books VALUES('A','甲书','/a','[]'),"
                         "('C','丙书','/c','[]')"));
  }
  std::int64_t add(std::string_view body, bool note = false) {
    auto id = insert_text_item(*store, body, note, {}, std::nullopt);
    EXPECT_TRUE(id) << id.error().text();
    return *id;
  }
  // ASSERT_TRUE leaves only the function it stands in, so a failed statement ends this helper and
  // is reported, while the test that called it runs on.
  void sql(const std::string& s) { ASSERT_TRUE(store->conn.exec(s)) << s; }
  // The whole item becomes one string, its columns joined by '|' and a missing book shown as '-'.
  // The tags are sorted in an inner select so that group_concat meets them in a fixed order, which
  // makes two snapshots comparable with ==.
  std::vector<std::string> row(std::int64_t id) {
    return rows_of(store->conn,
                   "SELECT note,coalesce(book_uid,'-'),starred,private,updated_at,"
                   "(SELECT coalesce(group_concat(tag,','),'') FROM (SELECT tag FROM tags "
                   "WHERE item_id=items.id ORDER BY tag)) FROM items WHERE id=" +
                       std::to_string(id));
  }
  // The ids a query lists, in order.
  std::string ids(const json::Json& q, std::optional<std::string> current = std::nullopt) {
    // The query takes the path from JSON through read_query to list_items, so the cases cover
    // parsing and SQL together. An empty page gives an empty string.
    auto query = read_query(q);
    EXPECT_TRUE(query) << query.error();
    auto text = list_items(*store, *query, current);
    EXPECT_TRUE(text) << text.error().text();
    std::string out;
    for (auto& item : json::Json::parse(text->text())) {
      if (!out.empty()) out += ",";
      out += std::to_string(item["id"].get<std::int64_t>());
    }
    return out;
  }
};

// When the stored note still begins with the base, what follows the base counts as added meanwhile
// and is put after the edit. Stored "旧补充" with base "旧" leaves "补充", and the edit "新" gives
// "新\n补充": a line break is put in when there is none, but not doubled when the addition brings its
// own, and left out when the edit is empty.
TEST(InspirationEdit, TheNoteIsReconciledWithTextAddedMeanwhile) {
  struct Case {
    std::string stored, base, edited;
    // nullopt stands for a conflict: the stored note no longer starts with the base. The
    // comparison is exact, so "Old" does not start with "old", and a base longer than the stored
    // note fails as well.
    std::optional<std::string> written;
  };
  const Case cases[] = {
      {"旧", "旧", "新", "新"},
      {"旧\n补充", "旧", "旧", "旧\n补充"},
      {"旧\n补充", "旧", "新", "新\n补充"},
      {"旧补充", "旧", "新", "新\n补充"},
      {"旧补充", "旧", "", "补充"},
      {"全是后加的", "", "我的", "我的\n全是后加的"},
      {"全是后加的", "", "", "全是后加的"},
      {"改过了", "旧", "新", std::nullopt},
      {"旧", "旧的", "新", std::nullopt},
      {"Old", "old", "x", std::nullopt},
  };
  for (auto& c : cases)
    EXPECT_EQ(rebase_note(c.stored, c.base, c.edited), c.written)
        << c.stored << " / " << c.base << " / " << c.edited;
}

TEST(InspirationEdit, AnUpdateWritesTheEditAndItsTagsOrNothing) {
  Library lib;
  auto id = lib.add("正文");
  // The other writer is played by plain SQL, which leaves updated_at alone; the stamp checked
  // below can therefore come only from the save.
  lib.sql("UPDATE items SET note='旧\n补充',book_uid='C' WHERE id=" + std::to_string(id));
  lib.now += 10;
  // Eight entries become five tags. Blanks and leading ASCII '#' signs are stripped, so " #甲 " and
  // "甲" fall together and "##乙" becomes "乙"; " # " has nothing left and is dropped. The full-width
  // "＃" is kept as part of the tag, and "Aa" and "aa" stay two tags because case counts.
  Edit edit{"新正文", "新", true, true, {" #甲 ", "甲", "##乙", "＃丙", "Aa", "aa", " # ", ""},
            "A"};
  // The book moved from A to C meanwhile; an edit still on A keeps C.
  ASSERT_TRUE(update_item(*lib.store, id, edit, EditBase{"旧", std::string("A")}));
  // The tags sort by their bytes: capitals before small letters, then the Chinese characters, and
  // the full-width sign last.
  EXPECT_EQ(lib.row(id), std::vector<std::string>{"新\n补充|C|1|1|1700000010|Aa,aa,乙,甲,＃丙"});

  // A note changed in another way refuses the whole save.
  lib.sql("UPDATE items SET note='别处改了' WHERE id=" + std::to_string(id));
  // The snapshot holds the flags, book and tags too, so comparing it afterwards shows that a
  // refused note also kept the other fields from being written.
  auto before = lib.row(id);
  Edit other{"x", "y", false, false, {}, std::nullopt};
  // The base is the note exactly as the first save left it, but the stored "别处改了" does not begin
  // with it, so there is no addition to carry over.
  auto refused = update_item(*lib.store, id, other, EditBase{"新\n补充", std::string("C")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "备注已有改动，请核对后再保存。");
  EXPECT_EQ(lib.row(id), before);

  // Without a base the edit is written as sent: an empty tag list clears them.
  ASSERT_TRUE(update_item(*lib.store, id, other, std::nullopt));
  EXPECT_EQ(lib.row(id), std::vector<std::string>{"y|-|0|0|1700000010|"});
  // A book the registry lacks is the database's refusal, rolled back.
  other.book_uid = "";
  auto fk = update_item(*lib.store, id, other, std::nullopt);
  ASSERT_FALSE(fk);
  EXPECT_EQ(fk.error().text(), "无法读写灵感库：FOREIGN KEY constraint failed");
}

TEST(InspirationEdit, LimitsAndMissingItemsAreRefusedBeforeAnythingIsWritten) {
  Library lib;
  auto id = lib.add("正文");
  auto before = lib.row(id);
  // The limit applies to the tags as sent: 61 entries are refused although they are all equal and
  // would collapse into one or none when saved.
  std::vector<std::string> sixty(60, ""), sixty_one(61, "");
  // Lengths are counted in characters, not bytes: 60 of these take 180 bytes and pass, and one
  // more is refused.
  std::string cjk60, cjk61;
  for (int i = 0; i < 60; ++i) cjk60 += "字";
  cjk61 = cjk60 + "字";
  // 59 characters of three bytes each, plus a blank on either side, make 61. The refusal shows
  // that a tag is measured before its blanks are trimmed.
  std::string padded = " " + cjk60.substr(0, 59 * 3) + " ";
  struct Case {
    std::string what;
    Edit edit;
    std::string error;
  };
  const std::string tags_text = "每条灵感最多 60 个标签，每个标签最多 60 个字。";
  const Case cases[] = {
      {"body over 2 MiB",
       {std::string(kMaxTextBytes + 1, 'a'), "", false, false, {}, {}},
       "灵感文字超过 2 MB，无法收录。"},
      {"note over 2 MiB",
       {"", std::string(kMaxTextBytes + 1, 'a'), false, false, {}, {}},
       "灵感文字超过 2 MB，无法收录。"},
      {"61 tags", {"", "", false, false, sixty_one, {}}, tags_text},
      {"a tag of 61 characters", {"", "", false, false, {cjk61}, {}}, tags_text},
      {"59 characters with blanks", {"", "", false, false, {padded}, {}}, tags_text},
  };
  // All these edits are sent without a base, so the refusals come from the limits and not from a
  // note conflict.
  for (auto& c : cases) {
    auto r = update_item(*lib.store, id, c.edit, std::nullopt);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
  EXPECT_EQ(lib.row(id), before);
  // Exactly at the limits, the same kinds of edit go through: a body of kMaxTextBytes and 60 tags
  // here, a tag of 60 characters next.
  EXPECT_TRUE(update_item(*lib.store, id,
                          {std::string(kMaxTextBytes, 'a'), "", false, false, sixty, {}},
                          std::nullopt));
  EXPECT_TRUE(update_item(*lib.store, id, {"", "", false, false, {cjk60}, {}}, std::nullopt));

  // Trashed: with a base the read finds no row, without one the update none.
  ASSERT_TRUE(trash_item(*lib.store, id, false));
  auto with_base = update_item(*lib.store, id, {}, EditBase{"", {}});
  EXPECT_EQ(with_base.error().text(), "无法读写灵感库：Query returned no rows");
  auto without = update_item(*lib.store, id, {}, std::nullopt);
  EXPECT_EQ(without.error().text(), "找不到这条灵感，它可能已被删除。");
  EXPECT_EQ(assign_item(*lib.store, id, std::string("A")).error().text(),
            "找不到这条灵感，它可能已被删除。");
  // An id that never existed gets the same answer as an item in the trash.
  EXPECT_EQ(trash_item(*lib.store, 999, false).error().text(), "找不到这条灵感，它可能已被删除。");
}

TEST(InspirationEdit, TrashingStampsTheTimeAndRestoringBringsTheItemBack) {
  Library lib;
  auto id = lib.add("正文");
  ASSERT_TRUE(assign_item(*lib.store, id, std::string("A")));
  // A lambda, so that every call reads the row afresh. Only deleted_at is coalesced; a missing
  // book shows as NULL.
  auto stamps = [&] {
    return rows_of(lib.store->conn,
                   "SELECT coalesce(deleted_at,'-'),updated_at,book_uid "
                   "FROM items WHERE id=" +
                       std::to_string(id));
  };
  lib.now += 5;
  ASSERT_TRUE(trash_item(*lib.store, id, false));
  // Trashing leaves the book in place, which is what lets a restored item return to where it was.
  EXPECT_EQ(stamps(), std::vector<std::string>{"1700000005|1700000005|A"});
  lib.now += 5;
  ASSERT_TRUE(trash_item(*lib.store, id, false));  // stamped again
  EXPECT_EQ(stamps(), std::vector<std::string>{"1700000010|1700000010|A"});
  lib.now += 5;
  // The last argument picks the direction: true restores and clears deleted_at, false trashes.
  ASSERT_TRUE(trash_item(*lib.store, id, true));
  EXPECT_EQ(stamps(), std::vector<std::string>{"-|1700000015|A"});
  ASSERT_TRUE(trash_item(*lib.store, id, true));  // restoring a live item
  ASSERT_TRUE(assign_item(*lib.store, id, std::nullopt));
  // The clock has not moved since the restore, so the stamp stays at 15 although two more writes
  // succeeded.
  EXPECT_EQ(stamps(), std::vector<std::string>{"-|1700000015|NULL"});
}

TEST(InspirationList, ScopesFiltersOrderAndPages) {
  Library lib;
  auto a = lib.add("Alpha 第一");                        // inbox
  auto b = lib.add("第二");                              // book A, starred, used
  auto c = lib.add("第三");                              // book C, private
  auto d = lib.add("第四\n\n");                          // trashed
  // All four items were added at one clock reading. Adding the id spreads their times, so newest
  // first means c, b, a.
  lib.sql("UPDATE items SET created_at=created_at+id");  // distinct times, a oldest
  // The word is in a's body and in b's window title, in different case, so one search has to find
  // both.
  lib.sql("UPDATE items SET book_uid='A',starred=1,source_title='窗口 ALPHA' WHERE id=" +
          std::to_string(b));
  lib.sql("UPDATE items SET book_uid='C',private=1 WHERE id=" + std::to_string(c));
  // The tag goes in by SQL with its trailing blank, which a save through update_item would have
  // trimmed. That lets the cases tell the exact tag filter from the looser text search.
  lib.sql("INSERT INTO tags(item_id,tag) VALUES(" + std::to_string(c) + ",'人物'),(" +
          std::to_string(a) + ",'Beta ')");
  lib.sql("INSERT INTO uses(item_id,book_uid,target,label,draft_id,at) VALUES(" +
          std::to_string(b) + ",'A','chapter:1','第一章',1,1)");
  ASSERT_TRUE(trash_item(*lib.store, d, false));
  auto s = [](auto id) { return std::to_string(id); };
  struct Case {
    json::Json query;
    std::optional<std::string> current;
    std::string ids;
  };
  // The "current" scope joins the current book's items with the inbox, and without a current book
  // only the inbox is left. Text is trimmed and matched without regard to ASCII case over body,
  // title and tags, but full-width letters do not match ASCII ones. Both forAssistant and forPlan
  // are laid over the scope, so the trash can still be listed for a plan. A limit of 0 is raised
  // to 1, and an offset past the end gives an empty page.
  const Case cases[] = {
      {json::Json::object(), {}, s(c) + "," + s(b) + "," + s(a)},
      {{{"scope", "trash"}}, {}, s(d)},
      {{{"scope", "inbox"}}, {}, s(a)},
      {{{"scope", "current"}}, std::string("A"), s(b) + "," + s(a)},
      {{{"scope", "current"}}, {}, s(a)},
      {{{"scope", "book"}, {"bookUid", "C"}}, {}, s(c)},
      {{{"scope", "book"}}, {}, ""},
      {{{"scope", "used"}}, {}, s(b)},
      {{{"scope", "unused"}}, {}, s(c) + "," + s(a)},
      {{{"scope", "starred"}}, {}, s(b)},
      {{{"text", "  ALPHA "}}, {}, s(b) + "," + s(a)},
      {{{"text", "ＡＬＰＨＡ"}}, {}, ""},
      {{{"text", "beta"}}, {}, s(a)},
      {{{"tag", "Beta"}}, {}, ""},
      {{{"tag", "Beta "}}, {}, s(a)},
      {{{"kind", "note"}}, {}, ""},
      {{{"forAssistant", true}}, {}, s(b) + "," + s(a)},
      {{{"forPlan", true}, {"scope", "trash"}}, {}, s(d)},
      {{{"limit", 0}}, {}, s(c)},
      {{{"limit", 1}, {"offset", 1}}, {}, s(b)},
      {{{"offset", 10}}, {}, ""},
  };
  // Inside this loop `c` is the case and hides the item id of the same name.
  for (auto& c : cases) EXPECT_EQ(lib.ids(c.query, c.current), c.ids) << c.query.dump();
}

TEST(InspirationList, PagesAreCappedAndItemsComeWhole) {
  Library lib;
  // 205 items are more than the cap of 200, so a page cut at the cap can be told from one that ran
  // out of items.
  for (int i = 0; i < 205; ++i) lib.add("条目 " + std::to_string(i));
  // The ids are counted by their commas plus one, so the empty string needs its own branch or it
  // would count as one item.
  auto count = [&](const json::Json& q) {
    auto ids = lib.ids(q);
    return ids.empty() ? 0 : std::count(ids.begin(), ids.end(), ',') + 1;
  };
  EXPECT_EQ(count(json::Json::object()), 60);
  EXPECT_EQ(count({{"limit", 500}}), 200);
  // A null limit is taken as absent and gets the default of 60.
  EXPECT_EQ(count({{"limit", nullptr}}), 60);

  auto id = lib.add("https://example.org");
  lib.sql("INSERT INTO tags(item_id,tag) VALUES(" + std::to_string(id) + ",'b'),(" +
          std::to_string(id) + ",'B'),(" + std::to_string(id) + ",'甲')");
  // All 206 items share one created_at, so finding the last one added in first place shows that
  // ties go to the higher id.
  auto text = list_items(*lib.store, *read_query({{"limit", 1}}), std::nullopt);
  auto item = json::Json::parse(text->text())[0];
  // Both sides pass through parse and dump, so spacing cannot matter, while every member has to be
  // there, nulls and empty lists included.
  EXPECT_EQ(item.dump(),
            json::Json::parse(R"({"id":)" + std::to_string(id) +
                              R"(,"kind":"link","body":"https://example.org","note":"",)"
                              R"("imagePath":null,"thumbnailPath":null,"width":null,)"
                              R"("height":null,"ocr":"","source":{"app":"","title":"",)"
                              R"("url":"https://example.org"},"bookUid":null,"starred":false,)"
                              R"("private":false,"createdAt":1700000000,"deletedAt":null,)"
                              R"("tags":["B","b","甲"],"uses":[]})")
                .dump());
}

TEST(InspirationList, BadQueriesAreRefused) {
  // A null is refused for "text" and "forPlan", although "limit" and "bookUid" accept one. An
  // array is refused because a query has to be an object.
  for (auto q :
       {json::Json{{"text", nullptr}}, json::Json{{"offset", -1}}, json::Json{{"forPlan", nullptr}},
        json::Json{{"scope", "everything"}}, json::Json::array()})
    EXPECT_FALSE(read_query(q)) << q.dump();
  // Keys the reader does not know are ignored, not refused.
  EXPECT_TRUE(read_query({{"unknown", 1}, {"bookUid", nullptr}}));
}

}  // namespace edit_list_test
}  // namespace quillstead::inspiration
