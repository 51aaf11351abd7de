// The review list of detected changes read from a real book file.
#include "results/changes/review_list.h"

#include <gtest/gtest.h>

#include "results/changes_book.h"

namespace quillstead::ai::results {
namespace {

// Fills a real book with detected changes and checks which of them the review list shows, in what
// order and under which subject. The volumes get ids that disagree with their sort values, so
// sorting by id would be noticed. change() stores a row without an owner, owned() then ties it to
// a card or candidate, and listed() prints each entry as id:card/candidate name type chapter, with
// a dash for a missing owner. Expected strings use literal change ids, so the order of inserts
// within a test matters.
class ReviewListTest : public ChangesBook {
 protected:
  void SetUp() override {
    run("INSERT INTO volumes (id, title, sort, draft_id) VALUES (10, '卷二', 2, 1), "
        "(11, '卷三', 3, 1), (12, '卷一', 1, 1)");
    run("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '另一稿', 2)");
    chapter(1, "正文。", "11");  // first chapter of the third volume
    chapter(2, "正文。", "10");  // the second volume
    chapter(3, "正文。", "12");  // the first volume
    chapter(4, "正文。", "NULL", 2);
  }
  // A pending change under the stored name `name`, with no card or candidate yet.
  std::int64_t change(const std::string& name, std::int64_t chapter_id,
                      const std::string& field = "年龄") {
    run("INSERT INTO ai_changes (name, kind, field, old_value, new_value, chapter_id) VALUES "
        "(?1, 'person', '" +
            field + "', '十七岁', '十八岁', " + std::to_string(chapter_id) + ")",
        name);
    return conn.last_insert_rowid();
  }
  void owned(std::int64_t change_id, const std::string& column, std::int64_t owner) {
    run("UPDATE ai_changes SET " + column + " = " + std::to_string(owner) +
        " WHERE id = " + std::to_string(change_id));
  }
  std::string listed() {
    auto list = list_ai_changes(conn);
    EXPECT_TRUE(list) << list.error().debug();
    std::string out;
    for (const auto& e : list.value_or(std::vector<ChangeReview>{})) {
      if (!out.empty()) out += ";";
      out += std::to_string(e.id) + ":" + (e.entity_id ? std::to_string(*e.entity_id) : "-") + "/" +
             (e.candidate_id ? std::to_string(*e.candidate_id) : "-") + " " + e.name + " " +
             e.type + " " + e.chapter_title;
    }
    return out;
  }
};

// The list is empty both with no rows at all and with a single row that has already been accepted.
TEST_F(ReviewListTest, NothingPendingIsAnEmptyList) {
  EXPECT_EQ(listed(), "");
  const auto lin = card("person", "林默");
  run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id, "
      "status) VALUES (" +
      std::to_string(lin) + ", '林默', 'person', '年龄', 'a', 'b', 1, 'accepted')");
  EXPECT_EQ(listed(), "");
}

// Rows are numbered in the order they are put, 1 to 5, and must come out as 4, 3, 5, 2, 1: by
// draft, then volume, then id within a chapter. They are stored under 旧名 but listed as 林默, the
// card's present name.
TEST_F(ReviewListTest, ReadingOrderAcrossVolumesAndDrafts) {
  const auto lin = card("person", "林默");
  auto put = [&](std::int64_t chapter_id) {
    run("INSERT INTO ai_changes (entity_id, name, kind, field, old_value, new_value, chapter_id) "
        "VALUES (" +
        std::to_string(lin) + ", '旧名', 'person', '年龄', 'a', 'b', " +
        std::to_string(chapter_id) + ")");
  };
  put(4);  // 1: another draft, last
  put(1);  // 2: third volume
  put(2);  // 3: second volume
  put(3);  // 4: first volume
  put(2);  // 5: second volume, after 3 by id
  const std::string l = std::to_string(lin);
  EXPECT_EQ(listed(), "4:" + l + "/- 林默 person 第3章;3:" + l + "/- 林默 person 第2章;5:" + l +
                          "/- 林默 person 第2章;2:" + l + "/- 林默 person 第1章;1:" + l +
                          "/- 林默 person 第4章");
}

// All the rows sit in chapter 3, so the listing order is simply by id and the test is about owners
// alone. Each row shows one way a subject is found or lost.
TEST_F(ReviewListTest, SubjectsArePointedAtWhatTheyConcernNow) {
  const auto lin = card("person", "林默");
  const auto gone = card("person", "苏青");
  run("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + std::to_string(lin) + ", '小默')");
  const auto accepted = candidate("person", "小默", "accepted");
  const auto rejected = candidate("person", "路人", "rejected");
  const auto pending = candidate("person", "阿七");
  const auto orphan_pending = candidate("person", "无名");
  const auto kept = candidate("person", "林默", "accepted");

  // Accepted candidate whose card bears its name as an alias: listed on the card.
  owned(change("x", 3), "candidate_id", accepted);
  // A rejected candidate takes its changes out of the list, even though the row itself is still
  // pending.
  owned(change("x", 3), "candidate_id", rejected);  // 2: dropped
  owned(change("x", 3), "candidate_id", pending);   // 3: the pending candidate
  // No owner is set on this row; the stored name alone ties it to the pending candidate, whose id
  // the list then shows.
  change("无名", 3);                                // 4: a pending candidate of that name
  change("谁也不是", 3);                            // 5: nobody: dropped
  change("林默", 3, "外貌");                        // 6: a field that does not change: dropped
  const auto on_gone = change("苏青", 3);           // 7: deleted card: dropped until restored
  owned(on_gone, "entity_id", gone);
  // This row also points at an accepted candidate named 林默, whose card is alive. It still
  // disappears while 苏青 is deleted, so the card link decides and the candidate is no fallback.
  owned(on_gone, "candidate_id", kept);
  run("UPDATE entities SET deleted_at = '2026-01-01' WHERE id = " + std::to_string(gone));

  const std::string l = std::to_string(lin);
  const std::string expected = "1:" + l + "/- 林默 person 第3章;3:-/" + std::to_string(pending) +
                               " 阿七 person 第3章;4:-/" + std::to_string(orphan_pending) +
                               " 无名 person 第3章";
  EXPECT_EQ(listed(), expected);
  // Restoring the card is enough to bring row 7 back, with both its owners, which shows that the
  // earlier listing hid the row without deleting or closing it.
  run("UPDATE entities SET deleted_at = NULL WHERE id = " + std::to_string(gone));
  EXPECT_EQ(listed(), expected + ";7:" + std::to_string(gone) + "/" + std::to_string(kept) +
                          " 苏青 person 第3章");
  // Listing never writes the re-pointing back.
  EXPECT_EQ(text("SELECT COALESCE(entity_id, '-') FROM ai_changes WHERE id = 1"), "-");
}

// Comparing the dumped text fixes the order of the keys as well as their values. Optional members
// left unset, here the card id and the verdict, appear as null and are not left out, while unset
// strings appear as empty ones.
TEST_F(ReviewListTest, AnswerObjectKeysAndNulls) {
  ChangeReview e;
  e.id = 4;
  e.candidate_id = 9;
  e.name = "阿七";
  e.type = "person";
  e.field = "年龄";
  e.chapter_id = 3;
  e.chapter_title = "第3章";
  EXPECT_EQ(
      change_review_json(e).dump(),
      R"({"id":4,"entityId":null,"candidateId":9,"name":"阿七","type":"person","field":"年龄",)"
      R"("target":"","old":"","new":"","chapterId":3,"chapterTitle":"第3章","oldQuote":"",)"
      R"("newQuote":"","verdict":null,"reason":""})");
}

}  // namespace
}  // namespace quillstead::ai::results
