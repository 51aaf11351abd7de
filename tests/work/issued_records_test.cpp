#include "work/issued_records.h"

#include <gtest/gtest.h>

namespace quillstead::work {
namespace {

json::OrderedJson issued_record() {
  json::OrderedJson r;
  r["card"] = 7;
  r["name"] = "林远";
  r["weight"] = 2.0;
  r["rows"] = json::OrderedJson::array({json::OrderedJson{{"id", 1}, {"text", "甲"}}});
  return r;
}

TEST(IssuedRecords, TakesBackOnlyWhatItIssuedAndEachOnce) {
  IssuedRecords journal;
  journal.issue("rename", issued_record());
  // The page sends it back with its keys reordered and whole numbers without a fraction.
  const auto back =
      json::Json::parse(R"({"rows":[{"text":"甲","id":1}],"weight":2,"name":"林远","card":7})");
  auto altered = back;
  altered["name"] = "任意的名字";
  EXPECT_FALSE(journal.holds("rename", altered));
  EXPECT_FALSE(journal.holds("merge", back));  // another command's kind
  EXPECT_TRUE(journal.holds("rename", back));
  EXPECT_TRUE(journal.spend("rename", back));
  EXPECT_FALSE(journal.holds("rename", back));
  EXPECT_FALSE(journal.spend("rename", back));  // used twice
}

TEST(IssuedRecords, ForgetsTheOldestPastItsBoundAndOnClear) {
  IssuedRecords journal;
  for (std::size_t i = 0; i <= kMaxIssuedRecords; ++i)
    journal.issue("k", json::OrderedJson{{"n", i}});
  EXPECT_FALSE(journal.holds("k", json::Json{{"n", 0}}));
  EXPECT_TRUE(journal.holds("k", json::Json{{"n", 1}}));
  EXPECT_TRUE(journal.holds("k", json::Json{{"n", kMaxIssuedRecords}}));
  journal.clear();
  EXPECT_FALSE(journal.holds("k", json::Json{{"n", 1}}));
}

TEST(IssuedRecords, KeepsANoteOnlyWhileTheRecordIsHeld) {
  IssuedRecords journal;
  const json::Json input{{"reject", {5}}};
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
  journal.issue("confirm", input, "first");
  EXPECT_EQ(journal.note("confirm", input), "first");
  EXPECT_EQ(journal.note("other", input), std::nullopt);
  journal.issue("confirm", input, "second");
  EXPECT_EQ(journal.note("confirm", input), "second");
  journal.issue("undo", json::OrderedJson{{"n", 1}});
  EXPECT_EQ(journal.note("undo", json::Json{{"n", 1}}), "");

  // Spent, forgotten past the bound or cleared: the note goes with the record.
  EXPECT_TRUE(journal.spend("confirm", input));
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
  journal.issue("confirm", input, "third");
  for (std::size_t i = 0; i < kMaxIssuedRecords; ++i)
    journal.issue("k", json::OrderedJson{{"n", i}});
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
  journal.issue("confirm", input);
  EXPECT_EQ(journal.note("confirm", input), "");
  journal.issue("confirm", input, "fourth");
  journal.clear();
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
}

}  // namespace
}  // namespace quillstead::work
