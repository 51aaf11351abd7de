/*
 * Exercises saving, updating and loading frameworks in a store that is opened by the first save.
 * An insert dates the labelled nodes, gives the nodes new ids, makes a backup and writes the rows.
 * An update also compares the revision the caller last read, and adds the replaced version to a
 * history on success. The fixture holds the mutex, the store pointer, the history and counting
 * clocks, which makes ids, times and backup numbers predictable. Many checks count backups,
 * because a refusal that comes early must not make one.
 */
#include "materials/framework_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "materials/author_backup.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::materials {
namespace {

namespace fs = std::filesystem;

FrameworkNode node(std::string id, NodeKind kind, std::optional<std::string> label = std::nullopt) {
  FrameworkNode n;
  n.id = std::move(id);
  n.kind = kind;
  n.role = "起";
  // Reads n.id and not id, because the parameter has already been moved from.
  n.title = "节点" + n.id;
  n.tension = 3;
  n.ai_text = "史实";
  n.fiction_text = "虚构";
  n.payload.author_title = "作者题";
  n.payload.members = {"甲", "乙"};
  n.payload.time_label = std::move(label);
  // The citation lists title, url, grade, passage id and clue id in that order. One piece of
  // evidence per node makes the row counts in the tests easy to follow.
  n.evidence = {{"引文", {"史记", std::nullopt, "A", 12, std::nullopt}, "史", "起因", 77}};
  return n;
}

Framework sample() {
  Framework f;
  f.title = "赤壁之战";
  f.fiction_title = "江上火";
  f.source_kind = "chronicle";
  f.direction = "以少胜多";
  f.source.id = "event:208";
  f.source.title = "赤壁";
  f.source.source_kind = "chronicle";
  f.source.source = {"三国志", std::nullopt};
  f.sensitivity = 1;
  f.structure = "三幕";
  f.truncated = true;
  f.nodes = {node("a", NodeKind::Turn), node("b", NodeKind::Person), node("c", NodeKind::Relation)};
  // The relation names its ends by the temporary ids given above. "b" is the second node, while
  // "nowhere" matches none, so one sample covers a reference that is resolved and one that is
  // dropped.
  f.nodes[2].payload.relation = Relation{"甲", "乙", "盟友", "b", "nowhere"};
  f.maps = {{"人物", "曹操", "曹公", "化名"}};
  f.deidentify = {"换地名"};
  f.extra = {"备注"};
  return f;
}

class FrameworkStore : public ::testing::Test {
 protected:
  // store_ is null until a save opens it, and the caller sees the opened store through this
  // reference.
  MaterialsStoreRef ref() { return {mutex_, store_}; }
  // Dereferences store_, so a test has to insert something before it uses the connection.
  db::Connection& conn() { return store_->conn; }
  fs::path backups() { return dir_.path() / "现实素材" / "备份"; }
  std::size_t backup_count() {
    // Before the first backup there is no folder to list, and that counts as zero.
    if (!fs::exists(backups())) return 0;
    return list_author_backups(backups()).value().size();
  }
  Framework insert(Framework f) {
    auto saved = insert_framework(ref(), dir_.path(), std::move(f), clocks_);
    EXPECT_TRUE(saved.has_value()) << saved.error().text();
    return saved.value_or(Framework{});
  }

  testing::TempDir dir_;
  std::mutex mutex_;
  std::shared_ptr<MaterialsDb> store_;
  FrameworkHistory history_;
  std::int64_t seconds_ = 1000;
  std::int64_t ns_ = 1;
  // Each call moves a counter on, so every save gets a later time and every backup a new number.
  // The lambdas read the fixture's members, so a test can replace one clock and leave the other.
  FrameworkClocks clocks_{[this] { return seconds_++; }, [this] { return ns_++; }};
};

TEST_F(FrameworkStore, InsertNumbersTheNodesAndAnswersWhatItStored) {
  const Framework saved = insert(sample());
  ASSERT_TRUE(store_) << "the store is opened on first use";
  EXPECT_EQ(saved.id, 1);
  EXPECT_EQ(saved.revision, 1);
  EXPECT_EQ(saved.updated_at, 1000);
  ASSERT_EQ(saved.nodes.size(), 3u);
  // An id consists of the framework id, the revision at insertion and the position. The new ids
  // let sample() be inserted repeatedly although its nodes always start out as a, b and c.
  EXPECT_EQ(saved.nodes[0].id, "1:1:0");
  EXPECT_EQ(saved.nodes[1].id, "1:1:1");
  EXPECT_EQ(saved.nodes[2].id, "1:1:2");
  EXPECT_EQ(saved.nodes[2].payload.relation->from, std::optional<std::string>("1:1:1"));
  EXPECT_EQ(saved.nodes[2].payload.relation->to, std::nullopt);
  // kind is stored as JSON text, so the quotation marks belong to the column's value.
  EXPECT_EQ(
      testing::rows_of(conn(), "SELECT id,ord,kind FROM framework_nodes ORDER BY ord"),
      (std::vector<std::string>{"1:1:0|0|\"turn\"", "1:1:1|1|\"person\"", "1:1:2|2|\"relation\""}));
  EXPECT_EQ(testing::rows_of(conn(),
                             "SELECT revision,created_at,updated_at,source_ref,fiction_title,"
                             "deidentify,extra FROM frameworks"),
            std::vector<std::string>{"1|1000|1000|event:208|江上火|[\"换地名\"]|[\"备注\"]"});
  auto loaded = load_framework(conn(), 1);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  // What insert returned must equal what a fresh read gives, including the new ids and the dropped
  // relation end.
  EXPECT_EQ(*loaded, saved);
  EXPECT_EQ(backup_count(), 1u);

  const auto form = write_framework(saved);
  EXPECT_EQ(
      json::compact_text(write_framework_summary({1, "赤壁之战", "江上火", 1000, "chronicle"})),
      R"({"id":1,"title":"赤壁之战","fictionTitle":"江上火","updatedAt":1000,)"
      R"("sourceKind":"chronicle"})");
  // The full form begins with the same five keys as the summary, in the same order, and the
  // revision follows them.
  EXPECT_TRUE(json::compact_text(form).starts_with(
      R"({"id":1,"title":"赤壁之战","fictionTitle":"江上火","updatedAt":1000,"sourceKind":"chronicle",)"
      R"("revision":1,"direction":"以少胜多","source":{"id":"event:208",)"));
  EXPECT_EQ(form["nodes"][0]["kind"], "turn");
  EXPECT_EQ(json::compact_text(form["nodes"][0]["evidence"][0]),
            R"({"quote":"引文","citation":{"title":"史记","url":null,"grade":"A","passageId":12,)"
            R"("clueId":null},"layer":"史","field":"起因","checkedAt":77})");
  EXPECT_EQ(
      json::compact_text(form["nodes"][2]["payload"]),
      R"({"authorTitle":"作者题","fictionTitle":"","fictionSuggestion":"","members":["甲","乙"],)"
      R"("relation":{"a":"甲","b":"乙","kind":"盟友","from":"1:1:1","to":null},"year":null,)"
      R"("timeLabel":null})");
}

TEST(FrameworkNodes, ARelationToASharedIdMeansTheLaterNode) {
  std::vector<FrameworkNode> nodes = {node("x", NodeKind::Person), node("x", NodeKind::Person),
                                      node("r", NodeKind::Relation)};
  nodes[2].payload.relation = Relation{"a", "b", "k", "x", "r"};
  // Two nodes share the id x, at positions 0 and 1, and the reference goes to position 1. The
  // relation may also point at its own node: r becomes 7:1:2.
  renumber_framework_nodes(nodes, "7:1");
  EXPECT_EQ(nodes[2].payload.relation->from, std::optional<std::string>("7:1:1"));
  EXPECT_EQ(nodes[2].payload.relation->to, std::optional<std::string>("7:1:2"));
}

TEST_F(FrameworkStore, InsertDatesLabelledNodesAndWidensTheEra) {
  Framework f = sample();
  f.era_from = -200;
  f.nodes = {node("a", NodeKind::Turn, "公元1644年"), node("b", NodeKind::Turn),
             node("c", NodeKind::Turn, "甲元年"), node("d", NodeKind::Turn, "民国元年")};
  // The dated nodes give 1644 and 1912. The given start of -200 is earlier than both and stays,
  // while the open end becomes 1912. The label 甲元年 cannot be dated, and it neither fails the
  // insert nor affects the era.
  const Framework saved = insert(f);
  EXPECT_EQ(saved.nodes[0].payload.year, std::optional<std::int32_t>(1644));
  EXPECT_EQ(saved.nodes[1].payload.year, std::nullopt);
  EXPECT_EQ(saved.nodes[2].payload.year, std::nullopt);  // no calendar holds 甲
  EXPECT_EQ(saved.nodes[3].payload.year, std::optional<std::int32_t>(1912));
  EXPECT_EQ(saved.era_from, std::optional<std::int32_t>(-200));
  EXPECT_EQ(saved.era_to, std::optional<std::int32_t>(1912));
  EXPECT_EQ(testing::rows_of(conn(), "SELECT era_from,era_to FROM frameworks"),
            std::vector<std::string>{"-200|1912"});

  Framework unlabelled = sample();
  // Without a dated node there is nothing to widen, so an era that was unset stays unset.
  const Framework kept = insert(unlabelled);
  EXPECT_EQ(kept.era_from, std::nullopt);
  EXPECT_EQ(kept.era_to, std::nullopt);
}

TEST_F(FrameworkStore, AnUnreadableCalendarOrRecordWritesNothing) {
  insert(sample());  // opens the store
  ASSERT_TRUE(
      conn().exec("INSERT INTO packs VALUES('chronicle','t',NULL,NULL,0,0,0);"
                  "INSERT INTO chronicle_calendar VALUES('chronicle','{oops','[]')"));
  Framework dated = sample();
  // A single label is enough to make the insert read the calendar, although this one is Gregorian.
  dated.nodes[0].payload.time_label = "公元1644年";
  auto refused = insert_framework(ref(), dir_.path(), dated, clocks_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "时空坐标资料的数据格式无法读取");
  // Still the one backup from the first insert: the labels are dated before a backup is made.
  EXPECT_EQ(backup_count(), 1u);

  // This framework has no labels, so the broken calendar is not read and the refusal comes from
  // the record itself. A lone \xC3 byte is not valid UTF-8 and cannot be written as JSON text.
  Framework broken = sample();
  broken.extra = {std::string("\xC3")};
  refused = insert_framework(ref(), dir_.path(), broken, clocks_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "保存框架的资料格式出错");
  EXPECT_EQ(backup_count(), 1u);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM frameworks"), 1);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM framework_nodes"), 3);
}

TEST_F(FrameworkStore, UpdateChangesOnlyTheAuthorsPartsUnderTheRevision) {
  const Framework first = insert(sample());
  Framework edit = first;
  edit.title = "别的标题";  // not the update's to change
  edit.fiction_title = "新虚构名";
  edit.deidentify = {"改人名", "改年代"};
  edit.nodes.pop_back();
  edit.nodes[0].fiction_text = "改写";
  edit.maps.clear();
  // The 1 is the revision the edit was based on. It has to match the stored one for the update to
  // go ahead.
  auto saved = update_framework(ref(), dir_.path(), edit, 1, history_, clocks_);
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  EXPECT_EQ(saved->revision, 2);
  // The stored title wins over the edited one, so the returned framework is not simply the
  // caller's copy with a higher revision.
  EXPECT_EQ(saved->title, "赤壁之战");
  EXPECT_EQ(saved->fiction_title, "新虚构名");
  auto loaded = load_framework(conn(), first.id);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(*loaded, *saved);
  // The removed node's evidence went with it.
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM framework_evidence"), 2);
  ASSERT_EQ(history_.versions.size(), 1u);
  // History receives the version that was replaced, as it stood before the edit.
  EXPECT_EQ(history_.versions[0], first);
  EXPECT_EQ(backup_count(), 2u);

  // A second update made from the first read is refused before any backup.
  auto stale = update_framework(ref(), dir_.path(), edit, 1, history_, clocks_);
  // The stored revision is now 2 and the caller still says 1. The counts below show that neither
  // the history nor the backups grew.
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().text(), "框架刚被修改，请重新打开后再操作");
  EXPECT_EQ(history_.versions.size(), 1u);
  EXPECT_EQ(backup_count(), 2u);
}

TEST_F(FrameworkStore, HistoryKeepsTheTwentyLatestReplacedVersions) {
  Framework current = insert(sample());
  for (int i = 0; i < 25; ++i) {
    current.fiction_title = "版本" + std::to_string(i);
    auto saved = update_framework(ref(), dir_.path(), current, current.revision, history_, clocks_);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    // The next round needs the new revision. With the old one it would be refused as stale.
    current = *saved;
  }
  EXPECT_EQ(current.revision, 26);
  ASSERT_EQ(history_.versions.size(), 20u);
  // Twenty-five updates replace revisions 1 to 25. Dropping the oldest five leaves 6 to 25, with
  // the oldest at the front.
  EXPECT_EQ(history_.versions.front().revision, 6);
  EXPECT_EQ(history_.versions.back().revision, 25);
  // Of 26 backups three remain: the newest and the two before it.
  EXPECT_EQ(backup_count(), 3u);
}

TEST_F(FrameworkStore, AFailedRewriteRollsTheUpdateBack) {
  const Framework first = insert(sample());
  Framework edit = first;
  edit.fiction_title = "不会留下";
  // The byte \xFF cannot occur in UTF-8, so this node's payload cannot be written and the update
  // fails.
  edit.nodes[1].payload.author_title = std::string("\xFF");
  auto saved = update_framework(ref(), dir_.path(), edit, 1, history_, clocks_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "保存框架的资料格式出错");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(load_framework(conn(), first.id).value(), first);
  // A version enters the history when its replacement has been stored, so a failed update leaves
  // no entry.
  EXPECT_TRUE(history_.versions.empty());

  // A node id that another framework already uses is a database failure.
  const Framework second = insert(sample());
  edit = second;
  // An update keeps the node ids it is given, unlike an insert. Here 1:1:0 still belongs to the
  // first framework, so the write collides with an existing row.
  edit.nodes[0].id = first.nodes[0].id;
  saved = update_framework(ref(), dir_.path(), edit, 1, history_, clocks_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Database);
  EXPECT_EQ(load_framework(conn(), second.id).value(), second);
}

// The backup runs without the store's lock, so the spend meter can book
// meanwhile; an update that lands in that time still wins over this one.
TEST_F(FrameworkStore, TheBackupRunsWithoutTheStoresLock) {
  const Framework first = insert(sample());
  bool lock_was_free = false;
  // The backup asks this clock for its number, which gives the test a way to act in the middle of
  // an update, after the first revision check and before the write.
  clocks_.backup_ns = [&] {
    lock_was_free = mutex_.try_lock();
    // Given back at once, because the update still needs the lock for its write after the backup.
    if (lock_was_free) mutex_.unlock();
    // Someone else saves the framework while the backup is written.
    EXPECT_TRUE(conn().exec("UPDATE frameworks SET revision=revision+1"));
    return ns_++;
  };
  Framework edit = first;
  edit.fiction_title = "晚到的修改";
  auto saved = update_framework(ref(), dir_.path(), edit, 1, history_, clocks_);
  EXPECT_TRUE(lock_was_free);
  // The first check saw revision 1 and let the backup start. The clock then raised it to 2, so the
  // refusal shows that the revision is compared again before writing.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "框架刚被修改，请重新打开后再操作");
  // Revision 2 comes from the other writer, and the fiction title is still the sample's: nothing
  // of the late edit was stored.
  EXPECT_EQ(testing::rows_of(conn(), "SELECT revision,fiction_title FROM frameworks"),
            std::vector<std::string>{"2|江上火"});
  EXPECT_TRUE(history_.versions.empty());
  EXPECT_EQ(backup_count(), 2u);  // the new backup stays
}

TEST_F(FrameworkStore, SavesFromSeveralThreadsAllLand) {
  insert(sample());  // opens the store
  std::vector<std::thread> threads;
  // The error is just a filler, since each slot needs some value before its thread assigns the
  // real result.
  std::vector<std::expected<Framework, AppError>> results(
      4, std::unexpected(AppError::no_book_open()));
  // No clocks are passed, because the fixture's counters are plain integers and backups read their
  // clock outside the store's lock. Each thread writes to its own slot, so the vector needs no
  // lock.
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = insert_framework(ref(), dir_.path(), sample()); });
  // All threads are joined before the first assertion. An early return with a thread still
  // joinable would end the program, and the results may not be read while they are being written.
  for (auto& t : threads) t.join();
  for (const auto& r : results) ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM frameworks"), 5);
  // Five frameworks of three nodes each give fifteen distinct ids, so no two saves received the
  // same framework id.
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(DISTINCT id) FROM framework_nodes"), 15);
  EXPECT_EQ(backup_count(), 3u);
  // A file still under a temporary name would show up here with another extension.
  for (const auto& e : fs::directory_iterator(backups()))
    EXPECT_EQ(e.path().extension(), ".db") << e.path();
}

TEST_F(FrameworkStore, LoadRefusesAMissingFrameworkAndDamagedColumns) {
  insert(sample());
  auto missing = load_framework(conn(), 99);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "找不到这份框架");
  struct Case {
    const char* damage;
    const char* names;
  };
  // Each entry pairs a statement that damages stored data with the column name the error has to
  // mention. The value 'turn' fails because it lacks the JSON quotation marks, and 3000000000
  // because it exceeds a signed 32-bit year. The citation '{"title":"t"}' has no grade.
  const Case cases[] = {
      {"UPDATE framework_evidence SET citation='{\"title\":\"t\"}'", "citation"},
      {"UPDATE framework_nodes SET kind='\"plot\"' WHERE ord=0", "kind"},
      {"UPDATE framework_nodes SET kind='turn' WHERE ord=0", "kind"},
      {"UPDATE framework_nodes SET payload='[]' WHERE ord=1", "payload"},
      {"UPDATE framework_nodes SET tension=300", "tension"},
      {"UPDATE frameworks SET source='{}'", "source"},
      {"UPDATE frameworks SET extra='[1]'", "extra"},
      {"UPDATE frameworks SET era_from=3000000000", "era_from"},
      {"UPDATE frameworks SET era_to='元年'", "era_to"},
      {"UPDATE frameworks SET deidentify='{}'", "deidentify"},
      // Of two damaged columns the first in the row is the one told.
      {"UPDATE frameworks SET sensitivity=-1, extra='[1]'", "sensitivity"},
      {"UPDATE framework_nodes SET tension=300, payload='[]' WHERE ord=1", "tension"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn().exec("SAVEPOINT damage"));
    ASSERT_TRUE(conn().exec(c.damage)) << c.damage;
    auto loaded = load_framework(conn(), 1);
    // ROLLBACK TO undoes the damage but leaves the savepoint open, so RELEASE has to follow. Both
    // run before the checks on the result, so a failed assertion does not leave the savepoint
    // behind.
    ASSERT_TRUE(conn().exec("ROLLBACK TO damage; RELEASE damage"));
    ASSERT_FALSE(loaded.has_value()) << c.damage;
    EXPECT_EQ(loaded.error().kind(), AppError::Kind::Database) << c.damage;
    EXPECT_NE(loaded.error().text().find(c.names), std::string::npos) << loaded.error().text();
  }
  // Loads the same framework once more, to show that the failures came from the damage and that
  // all of it was undone.
  EXPECT_TRUE(load_framework(conn(), 1).has_value());
}

TEST_F(FrameworkStore, AStoreThatCannotBeOpenedStaysEmpty) {
  std::ofstream(dir_.path() / "现实素材") << "a file where the folder goes";
  auto refused = insert_framework(ref(), dir_.path(), sample(), clocks_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Io);
  // A failed opening leaves the pointer null, not set to a store that is only half open.
  EXPECT_FALSE(store_);
}

}  // namespace
}  // namespace quillstead::materials
