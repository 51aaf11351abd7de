// Relation plans and edits keep their people when a person card is renamed:
// actors known by name only are pinned to the card beforehand, on a real
// book file.
#include "relations/relation_actors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"
#include "support/rows.h"

namespace quillstead::relations::relation_actors_test {
namespace {

using testing::exec_ok;
using testing::rows_of;

// Each test stores actors JSON as plans or edits, renames card 1 in them, and reads the stored
// text back.
class RelationActors : public testing::FixtureBook {
 protected:
  // The cards cover the ways a name can fail to lead to card 1: 小七 belongs to two people, 青锋剑 is
  // an item and 旧人 is deleted. 阿远 reaches card 1 by its alias.
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'person','苏晚'),"
            "(3,'person','小七'),(4,'person','小七'),(5,'item','青锋剑');"
            "INSERT INTO entities(id,type,name,deleted_at) VALUES (6,'person','旧人','2024');"
            "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'阿远')");
  }
  // The JSON stands between single quotes in the SQL, so it must not contain one itself.
  void plan(const std::string& actors) {
    exec_ok(conn, "INSERT INTO relation_plans(actors,label) VALUES ('" + actors + "','转折')");
  }
  void edit(const std::string& actors) {
    exec_ok(conn, "INSERT INTO relation_edits(actors,label) VALUES ('" + actors + "','师徒')");
  }
  // Gives the plans first and then the edits, each in id order, as "plan|json" or "edit|json".
  std::vector<std::string> actors() {
    auto all = rows_of(conn, "SELECT 'plan', actors FROM relation_plans ORDER BY id");
    for (auto& r : rows_of(conn, "SELECT 'edit', actors FROM relation_edits ORDER BY id"))
      all.push_back(r);
    return all;
  }
};

TEST_F(RelationActors, PinsOnlyTheActorsThatResolveToTheRenamedCard) {
  plan(R"([{"name":"阿远"},{"name":"苏晚","entityId":2,"note":"x"}])");
  plan(R"([{"name":"小七","entityId":null},{"name":" 林远 "}])");
  plan(R"([{"name":"旧人"},{"name":"苏晚"}])");
  // An id already written wins over the name: 林远 stays with card 2 although card 1 bears that
  // name.
  plan(R"([{"name":"青锋剑"},{"name":"林远","entityId":2}])");
  edit(R"([{"name":"林远"},{"name":"阿远"}])");  // one person twice: left alone
  edit(R"([{"name":"他"},{"name":"林远"}])");
  ASSERT_TRUE(rename_in_relation_actors(conn, 1).has_value());
  // A row with a pinned actor is written anew from the fields that were read, so the extra "note"
  // disappears and 他 gains a null entityId. Rows without a pin keep their text unchanged.
  EXPECT_EQ(actors(),
            (std::vector<std::string>{
                R"(plan|[{"name":"阿远","entityId":1},{"name":"苏晚","entityId":2}])",
                R"(plan|[{"name":"小七","entityId":null},{"name":" 林远 ","entityId":1}])",
                R"(plan|[{"name":"旧人"},{"name":"苏晚"}])",
                R"(plan|[{"name":"青锋剑"},{"name":"林远","entityId":2}])",
                R"(edit|[{"name":"林远"},{"name":"阿远"}])",
                R"(edit|[{"name":"他","entityId":null},{"name":"林远","entityId":1}])",
            }));
}

TEST_F(RelationActors, FoldsTheEditsIntoTheCardLinksEvenWhenNothingIsPinned) {
  edit(R"([{"name":"苏晚","entityId":2},{"name":"林远","entityId":1}])");
  ASSERT_TRUE(rename_in_relation_actors(conn, 1).has_value());
  // The smaller id is selected first because the link may run in either direction. The single
  // result also shows that only one link was made.
  EXPECT_EQ(rows_of(conn,
                    "SELECT min(entity_id,target_id), max(entity_id,target_id), label FROM "
                    "entity_links"),
            std::vector<std::string>{"1|2|师徒"});
  EXPECT_TRUE(actors().empty()) << "a folded edit lives on in the link";
}

TEST_F(RelationActors, AnUnreadableActorsTextFailsBeforeAnythingIsWritten) {
  plan(R"([{"name":"阿远"},{"name":"苏晚"}])");
  // One actor is too few to be read. The plan before it could be pinned, so its unchanged text
  // shows that nothing was written before the failure.
  plan(R"([{"name":"林远"}])");
  auto before = actors();
  auto r = rename_in_relation_actors(conn, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("读写书籍文件时出错：")) << r.error().text();
  EXPECT_EQ(actors(), before);
}

}  // namespace
}  // namespace quillstead::relations::relation_actors_test
