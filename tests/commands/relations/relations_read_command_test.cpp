// The relations page's read on a real book: the cutoff it chooses, the pair
// tokens and evidence ids it hands out (the same for the same data, new for
// changed adoption data), the alignment count reported once, and its
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "commands/relations/relations_page_book.h"
#include "json/value.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::kBookChanged;

class RelationsReadCommand : public testing::RelationsPageTest {};

TEST_F(RelationsReadCommand, CutoffFollowsTheScannedChapters) {
  auto empty = read();
  EXPECT_EQ(empty["latestChapterId"], nullptr);
  EXPECT_EQ(empty["lastWrittenOrdinal"], nullptr);
  EXPECT_EQ(empty["cutoffChapterId"], ch[3]);  // none scanned: the last chapter
  EXPECT_FALSE(empty.contains("alignedCount"));

  write(0, "林远与苏晚初见。");
  write(1, "林远与苏晚再见。");
  write(2, "林远独行。", false);
  auto r = read();
  EXPECT_EQ(r["cutoffChapterId"], ch[1]);
  EXPECT_EQ(r["latestChapterId"], ch[1]);
  EXPECT_EQ(r["lastWrittenOrdinal"], 3);
  ASSERT_EQ(r["chapters"].size(), 4u);
  EXPECT_EQ(r["chapters"][1]["status"], "ready");
  EXPECT_EQ(r["chapters"][2]["status"], "pending");
  EXPECT_EQ(read({{"wholeBook", true}})["cutoffChapterId"], ch[3]);
  EXPECT_EQ(read({{"cutoffChapterId", ch[0]}})["cutoffChapterId"], ch[0]);

  expect_refused("relations_read", {{"cutoffChapterId", 999999}}, "找不到这一章，它可能已被删除");
  auto other = call("relations_read", Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}

TEST_F(RelationsReadCommand, IdsAndTokensStayForTheSameData) {
  write(0, "林远与苏晚结为盟友，从此并肩。");
  const auto row = evidence(0, "林远与苏晚结为盟友", offered("盟友"));
  side("INSERT INTO relation_plans(actors, target_ordinal, label) VALUES (" +
       quoted(cards().dump()) + ", 9, '决裂')");
  auto first = read();
  auto second = read();
  ASSERT_EQ(first["plannedPairs"].size(), 1u) << first.dump();
  EXPECT_EQ(first["plannedPairs"], second["plannedPairs"]);
  EXPECT_EQ(first["pending"], second["pending"]);
  const auto id = pending_id(first, "林远与苏晚结为盟友");
  // Any other cutoff shows no planned pairs.
  EXPECT_EQ(read({{"cutoffChapterId", ch[1]}})["plannedPairs"], Json::array());

  // Changed adoption data: a new id, and the old one adopts nothing.
  side("UPDATE relation_observations SET payload = " + quoted(offered("挚友")) +
       " WHERE id = " + std::to_string(row));
  const auto renewed = pending_id(read(), "林远与苏晚结为盟友");
  EXPECT_NE(renewed, id);
  auto a = call("relations_adopt_pending", {{"evidenceIds", {id}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value[0]["reason"], "这条待核对关系已变化，请重新查看");
}

// The columns read back into the chapters of the whole read, member by member.
Json columns_as_chapters(const Json& c) {
  const auto runs = [](const Json& pairs) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
      out.insert(out.end(), pairs[i + 1].get<std::size_t>(), pairs[i].get<std::int64_t>());
    return out;
  };
  const auto volumes = runs(c["volumeRuns"]), arcs = runs(c["arcRuns"]),
             flags = runs(c["flagRuns"]);
  const char* words[] = {"empty", "pending", "stale", "ready"};
  Json out = Json::array();
  std::int64_t id = 0, ordinal = 0;
  for (std::size_t i = 0; i < c["titles"].size(); ++i) {
    id += c["ids"][i].get<std::int64_t>();
    ordinal += c["ordinals"][i].get<std::int64_t>();
    const auto arc = arcs.at(i) < 0 ? Json() : c["arcs"][arcs[i]];
    out.push_back({{"id", id},
                   {"title", c["titles"][i]},
                   {"volumeTitle", volumes.at(i) < 0 ? Json() : c["volumes"][volumes[i]]},
                   {"arcId", arc.is_null() ? Json() : arc[0]},
                   {"arcTitle", arc.is_null() ? Json() : arc[1]},
                   {"ordinal", ordinal},
                   {"hasContent", (flags.at(i) & 4) != 0},
                   {"status", words[flags[i] & 3]},
                   {"ruleUpdate", (flags[i] & 8) != 0},
                   {"contextUpdate", (flags[i] & 16) != 0},
                   {"ignored", (flags[i] & 32) != 0}});
  }
  return out;
}

TEST_F(RelationsReadCommand, TheColumnsReadAnswersTheSameChaptersAndNetwork) {
  side("INSERT INTO volumes(id, title, sort) VALUES (70, '第一卷', 1), (71, '第二卷', 2)");
  side("INSERT INTO arcs(id, title) VALUES (80, '入京')");
  side("UPDATE chapters SET volume_id = 70 WHERE id IN (" + std::to_string(ch[0]) + ", " +
       std::to_string(ch[1]) + ")");
  side("UPDATE chapters SET volume_id = 71, arc_id = 80 WHERE id = " + std::to_string(ch[3]));
  write(0, "林远与苏晚初见。");
  write(1, "林远与苏晚再见。", false);
  write(3, "林远独行。");
  side("UPDATE chapters SET content = '林远独行，改过。' WHERE id = " + std::to_string(ch[3]));
  evidence(0, "林远与苏晚初见", offered("盟友"));
  for (const auto& args :
       {Json::object(), Json{{"wholeBook", true}}, Json{{"cutoffChapterId", ch[1]}}}) {
    auto whole = read(args);
    auto a = call("relations_read_columns", args);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_FALSE(a.value.contains("chapters"));
    EXPECT_EQ(columns_as_chapters(a.value["chapterColumns"]), whole["chapters"]) << a.value.dump();
    a.value.erase("chapterColumns");
    // Each pair names its people by their index in "people".
    ASSERT_FALSE(a.value["pairs"].empty()) << a.value.dump();
    for (auto& pair : a.value["pairs"])
      for (const char* side : {"a", "b"}) {
        ASSERT_TRUE(pair[side].is_number_integer()) << pair.dump();
        pair[side] = a.value["people"].at(pair[side].get<std::size_t>());
      }
    whole.erase("chapters");
    EXPECT_EQ(a.value, whole);
  }
  expect_refused("relations_read_columns", {{"cutoffChapterId", 999999}},
                 "找不到这一章，它可能已被删除");
  expect_refused("relations_read_columns", {{"wholeBook", "yes"}},
                 "invalid args `wholeBook` for command `relations_read_columns`: invalid type: "
                 "string \"yes\", expected a boolean");
  auto other = call("relations_read_columns", Json::object(), 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, kBookChanged);
}

TEST_F(RelationsReadCommand, TheAlignedCountIsReportedOnce) {
  side("INSERT OR REPLACE INTO meta(key, value) VALUES ('relation_links_aligned_count', '+3')");
  EXPECT_EQ(read()["alignedCount"], 3);
  EXPECT_FALSE(read().contains("alignedCount"));
  side("INSERT OR REPLACE INTO meta(key, value) VALUES ('relation_links_aligned_count', '-1')");
  EXPECT_FALSE(read().contains("alignedCount"));
  EXPECT_EQ(testing::rows_of(book,
                             "SELECT count(*) FROM meta WHERE key = "
                             "'relation_links_aligned_count'"),
            (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace quillstead::commands
