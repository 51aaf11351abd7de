/*
 * Checks the small helpers a scan leans on: matching words in labels and text, walking a model's
 * reply, picking chapters by status and posting progress messages. They need no database, so each
 * test builds its own input in memory. The reply walk and the message helper are given local types
 * and callbacks, which shows how little they ask of their callers.
 */
#include "relations/storage/scan_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillstead::relations {
namespace {

// An end of the needle is checked when it is an ASCII letter or digit; its neighbour must then be
// neither. In "allyally" the first match runs into "a" and the second follows "y", so both fail.
// An empty needle is found.
TEST(ContainsBounded, AsciiEndsMustNotRunIntoLettersOrDigits) {
  const struct {
    const char* text;
    const char* needle;
    bool found;
  } cases[] = {
      {"really", "ally", false},
      {"an ally", "ally", true},
      {"ally's", "ally", true},
      {"x2y", "2", false},
      {"xa-b", "a-b", false},
      {"x a-b", "a-b", true},
      {"两人反目成仇之后", "反目成仇", true},
      {"anything", "", true},
      {"rally ally", "ally", true},  // the first occurrence does not count, the second does
      {"allyally", "ally", false},
      {"林ally", "ally", true},  // a CJK byte is no letter here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_bounded(c.text, c.needle), c.found) << c.text << " / " << c.needle;
  }
}

// Spaces and the middle dot are dropped before the lookup, so " 敌·对 " counts as 敌对. The whole
// label must then be known: 亲密无间 merely starts with 亲密 and gets no grade.
TEST(LabelAffinityGrade, OnlyWholeWordsAfterNormalising) {
  EXPECT_EQ(label_affinity_grade("亲密"), Affinity::Close);
  EXPECT_EQ(label_affinity_grade(" 敌·对 "), Affinity::Hostile);
  EXPECT_EQ(label_affinity_grade("不信任"), Affinity::Strained);
  EXPECT_EQ(label_affinity_grade("和解"), Affinity::Neutral);
  EXPECT_EQ(label_affinity_grade("结为盟友"), Affinity::Friendly);
  EXPECT_FALSE(label_affinity_grade("亲密无间"));
  EXPECT_FALSE(label_affinity_grade(""));
  EXPECT_FALSE(label_affinity_grade("！"));
}

// A reply item read the way the scan's reader would: a quote and a support
// that must be the quote itself.
struct Item {
  std::string quote;
  std::string support;
};

TEST(ReplyWalk, SkipsUnreadableAndUnsupportedItemsInOrder) {
  const auto items = nlohmann::json::parse(
      R"([{"quote":"甲"},{"bad":1},{"quote":"乙","support":"cooccurrence"},
          {"quote":"不在文中"},{"quote":"丙"}])");
  std::vector<nlohmann::json> list(items.begin(), items.end());
  // The cursor points into list and keeps its position between calls, so list must outlive it.
  ReplyCursor<nlohmann::json> cursor{&list, 0};
  const auto read = [](const nlohmann::json& j) -> std::optional<Item> {
    if (!j.contains("quote")) return std::nullopt;
    Item it{j["quote"], j.value("support", "quote")};
    if (it.support == "cooccurrence") return std::nullopt;
    return it;
  };
  const auto check = [](std::string_view text,
                        const Item& it) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const auto at = text.find(it.quote);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{at, at + it.quote.size()};
  };
  const std::string text = "甲乙丙";
  std::vector<std::string> seen;
  while (auto next = next_accepted_reply_observation(cursor, text, read, check)) {
    seen.push_back(next->first.quote + "@" + std::to_string(next->second.first));
  }
  // Positions are UTF-8 bytes here, three for each character, so 丙 is at 6. The item without a
  // quote, the cooccurrence and the quote that is not in the text are passed over without ending
  // the walk.
  EXPECT_EQ(seen, (std::vector<std::string>{"甲@0", "丙@6"}));
  EXPECT_FALSE(next_accepted_reply_observation(cursor, text, read, check));
}

TEST(StateChapters, OrdinalsAndReadyChapters) {
  std::vector<ChapterRef> chapters(4);
  const ChapterStatus statuses[] = {ChapterStatus::Ready, ChapterStatus::Stale,
                                    ChapterStatus::Ready, ChapterStatus::Pending};
  for (int i = 0; i < 4; ++i) {
    chapters[i].id = 10 + i;
    chapters[i].ordinal = i + 1;
    chapters[i].status = statuses[i];
  }
  // Chapter 12 is Ready but ignored, so 10 alone remains in the ready set; the ordinal map still
  // holds all four.
  chapters[2].ignored = true;
  const auto ordinals = chapter_ordinal_map(chapters);
  EXPECT_EQ(ordinals.size(), 4u);
  EXPECT_EQ(ordinals.at(13), 4);
  EXPECT_EQ(ready_chapter_set(chapters), (std::unordered_set<std::int64_t>{10}));
}

struct Registry {
  struct Entry {
    std::string key;
    std::string message;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
};

TEST(ScanMessage, ReplacesTheEntryOfTheKeyOrDropsTheText) {
  Registry registry;
  registry.entries = {{"a", "旧"}, {"b", "旧"}};
  record_scan_message(registry, std::string("b"), "第 3 章已整理");
  record_scan_message(registry, std::string("z"), "无人接收");
  EXPECT_EQ(registry.entries[0].message, "旧");
  EXPECT_EQ(registry.entries[1].message, "第 3 章已整理");
  EXPECT_EQ(registry.entries.size(), 2u);
  // Shows that the lock was released. The test now holds it and must unlock, as destroying a
  // locked mutex is undefined.
  EXPECT_TRUE(registry.mutex.try_lock());
  registry.mutex.unlock();
}

}  // namespace
}  // namespace quillstead::relations
