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

// The bound holds per kind: a long run of one command's records (card moves,
// say) leaves another command's one record undoable.
TEST(IssuedRecords, ForgetsTheOldestOfAKindPastItsBoundAndAllOnClear) {
  IssuedRecords journal;
  journal.issue("rename", issued_record());
  for (std::size_t i = 0; i <= kMaxIssuedRecords; ++i)
    journal.issue("k", json::OrderedJson{{"n", i}});
  EXPECT_FALSE(journal.holds("k", json::Json{{"n", 0}}));
  EXPECT_TRUE(journal.holds("k", json::Json{{"n", 1}}));
  EXPECT_TRUE(journal.holds("k", json::Json{{"n", kMaxIssuedRecords}}));
  EXPECT_TRUE(journal.holds("rename", json::Json(issued_record())));
  journal.clear();
  EXPECT_FALSE(journal.holds("k", json::Json{{"n", 1}}));
  EXPECT_FALSE(journal.holds("rename", json::Json(issued_record())));
}

// Another command changed what the noted records stand on: those records
// go, each once, the others of the kind and of other kinds stay.
TEST(IssuedRecords, SpendsTheRecordsWhoseNotesAreStale) {
  IssuedRecords journal;
  const json::Json a{{"n", 1}}, b{{"n", 2}}, c{{"n", 3}};
  journal.issue("merge", a, "[2]");
  journal.issue("merge", b, "[4,5]");
  journal.issue("other", c, "[4,5]");
  const auto naming_5 = [](std::string_view note) { return note.find('5') != note.npos; };
  EXPECT_EQ(journal.spend_if("merge", naming_5), 1u);
  EXPECT_FALSE(journal.holds("merge", b));
  EXPECT_TRUE(journal.holds("merge", a));
  EXPECT_TRUE(journal.holds("other", c));
  EXPECT_EQ(journal.spend_if("merge", naming_5), 0u);
  EXPECT_EQ(journal.spend_if("unknown", naming_5), 0u);
  // A spent record issued again is held again.
  journal.issue("merge", b, "[4,5]");
  EXPECT_TRUE(journal.holds("merge", b));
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
    journal.issue("confirm", json::OrderedJson{{"n", i}});
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
  journal.issue("confirm", input);
  EXPECT_EQ(journal.note("confirm", input), "");
  journal.issue("confirm", input, "fourth");
  journal.clear();
  EXPECT_EQ(journal.note("confirm", input), std::nullopt);
}

}  // namespace
}  // namespace quillstead::work
