// Taking back a relation scan batch's automatic writes: newest first, a
// relation changed since, or whose person card is gone, is kept and counted
// as skipped.
#include <gtest/gtest.h>

#include "commands/relations/scan_commands.h"
#include "lore/card_delete.h"
#include "relations/links.h"
#include "relations/roster.h"
#include "relations/scan_book.h"

namespace quillstead::commands {
namespace {

namespace rel = quillstead::relations;
using testing::exec_ok;

class RelationScanUndo : public testing::ScanBook {
 protected:
  void SetUp() override {
    ScanBook::SetUp();
    lin = person("林远");
    su = person("苏青");
    wang = person("王五");
    c1 = chapter("第一章", "林远见到苏青。");
    c2 = chapter("第二章", "王五也来了。");
  }

  rel::RelationPair pair(std::int64_t a, std::int64_t b) {
    auto roster = rel::load_person_roster(conn, false);
    EXPECT_TRUE(roster.has_value());
    auto x = rel::resolve_person_ref(**roster, {"", a});
    auto y = rel::resolve_person_ref(**roster, {"", b});
    return rel::make_relation_pair(*x, *y);
  }

  rel::PairRowsAtChapter rows(const rel::RelationPair& p, std::int64_t chapter) {
    auto roster = rel::load_person_roster(conn, false);
    auto got = rel::capture_pair_rows(conn, **roster, p, chapter);
    EXPECT_TRUE(got.has_value());
    return *got;
  }

  // A write as the scan's automatic writing makes it: the pair's rows at the
  // chapter before and after inserting one link.
  work::ScanUndoEntry write(std::int64_t owner, std::int64_t target, std::int64_t chapter,
                            std::string_view label) {
    const auto p = pair(owner, target);
    work::ScanUndoEntry entry;
    entry.key_text = p.key;
    entry.key_chapter = chapter;
    entry.undo.actors = {rel::RelationPersonRef{p.a.name, p.a.entity_id},
                         rel::RelationPersonRef{p.b.name, p.b.entity_id}};
    entry.undo.before = {rows(p, chapter)};
    exec_ok(conn,
            "INSERT INTO entity_links(entity_id, field, target_id, label, sort, "
            "from_chapter) VALUES (" +
                std::to_string(owner) + ", '关系', " + std::to_string(target) + ", '" +
                std::string(label) + "', 0, " + std::to_string(chapter) + ")");
    entry.undo.after = {rows(p, chapter)};
    return entry;
  }

  std::string links() {
    return one(
        "SELECT coalesce(group_concat(label, ','), '') FROM (SELECT label FROM "
        "entity_links WHERE field = '关系' ORDER BY id)");
  }

  std::int64_t lin = 0, su = 0, wang = 0, c1 = 0, c2 = 0;
};

TEST_F(RelationScanUndo, RestoresTheBatchAndKeepsWhatTheAuthorChanged) {
  std::vector<work::ScanUndoEntry> undo;
  undo.push_back(write(lin, su, c1, "师父"));
  undo.push_back(write(lin, wang, c1, "同门"));
  undo.push_back(write(su, wang, c2, "旧识"));
  // The author re-labels one written relation.
  exec_ok(conn, "UPDATE entity_links SET label = '仇人' WHERE label = '同门'");
  auto counts = undo_scan_batch(conn, undo);
  ASSERT_TRUE(counts.has_value()) << counts.error().debug();
  EXPECT_EQ(*counts, (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  EXPECT_EQ(links(), "仇人");
  EXPECT_TRUE(undo.empty());
}

TEST_F(RelationScanUndo, TwoWritesOfOneRelationCountOnceAndGoNewestFirst) {
  std::vector<work::ScanUndoEntry> undo;
  undo.push_back(write(lin, su, c1, "师父"));
  // The second write rewrote the first's row at the same chapter.
  const auto p = pair(lin, su);
  work::ScanUndoEntry second;
  second.key_text = p.key;
  second.key_chapter = c1;
  second.undo.actors = undo[0].undo.actors;
  second.undo.before = {rows(p, c1)};
  exec_ok(conn, "UPDATE entity_links SET label = '恩师' WHERE label = '师父'");
  second.undo.after = {rows(p, c1)};
  undo.push_back(std::move(second));
  auto counts = undo_scan_batch(conn, undo);
  ASSERT_TRUE(counts.has_value()) << counts.error().debug();
  EXPECT_EQ(*counts, (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
  EXPECT_EQ(links(), "");
}

// A person card deleted after the scan: its pair no longer resolves, so its
// write stays and counts as skipped, the others are taken back; a card put
// back before the undo resolves again.
TEST_F(RelationScanUndo, AWriteOfADeletedPersonIsSkippedAndCounted) {
  struct Case {
    bool restored_card;
    std::pair<std::uint64_t, std::uint64_t> counts;
    std::string links;
  };
  const Case cases[] = {{false, {1, 1}, "同门"}, {true, {2, 0}, ""}};
  for (const Case& c : cases) {
    exec_ok(conn, "DELETE FROM entity_links");
    std::vector<work::ScanUndoEntry> undo;
    undo.push_back(write(lin, su, c1, "师父"));
    undo.push_back(write(lin, wang, c2, "同门"));
    ASSERT_TRUE(lore::delete_entity(conn, wang, std::nullopt).has_value());
    if (c.restored_card) {
      ASSERT_TRUE(lore::restore_entity(conn, wang).has_value());
    }
    auto counts = undo_scan_batch(conn, undo);
    ASSERT_TRUE(counts.has_value()) << counts.error().debug();
    EXPECT_EQ(*counts, c.counts) << c.restored_card;
    EXPECT_EQ(links(), c.links) << c.restored_card;
    EXPECT_TRUE(undo.empty());
    if (!c.restored_card) {
      ASSERT_TRUE(lore::restore_entity(conn, wang).has_value());
    }
  }
}

}  // namespace
}  // namespace quillstead::commands
