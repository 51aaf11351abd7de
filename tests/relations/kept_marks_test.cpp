// The relation state from a draft's rows keeps each chapter's blank check and
// text hash between calls; whatever changes a text, the state must be the
// one a full read of every text gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "reading_order/reading_order.h"
#include "relations/relation_book.h"
#include "relations/state.h"
#include "relations/state_json.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations::kept_marks_test {
namespace {

using testing::exec_ok;
using testing::RelationBook;

std::string state_text(const RelationState& s) {
  json::TextWriter w;
  w.begin_array();
  write_chapter_ref(w, s.chapters);
  for (const auto& p : s.pairs) write_relation_pair_state(w, p);
  for (const auto& p : s.pending) write_pending_evidence(w, p);
  w.end_array();
  return std::string(w.text());
}

class KeptMarks : public ::testing::Test {
 protected:
  RelationBook book;
  std::string lin, su;
  void SetUp() override {
    lin = testing::person_ref("林远", book.person("林远"));
    su = testing::person_ref("苏晚", book.person("苏晚"));
    book.write(0, "林远对苏晚冷笑一声。");
    book.write(1, "苏晚替林远挡了一刀。");
    book.write(2, "第三章的正文。");
    book.write(3, "还没扫描。", false);
    book.evidence(0, "林远对苏晚冷笑",
                  testing::payload_json(testing::change_json(lin, su, "冷眼相对"),
                                        ",\"overview\":\"state\",\"affinity\":\"strained\""));
    book.evidence(1, "苏晚替林远挡了一刀",
                  testing::payload_json(testing::change_json(su, lin, "舍身相护"),
                                        ",\"overview\":\"state\",\"affinity\":\"close\""));
  }

  // The state at chapter `cutoff` from the rows as the prompt reads them,
  // and from the same list with every text read; both as text.
  std::pair<std::string, std::string> states(db::Connection& conn, std::int64_t cutoff) {
    auto rows = chapters::read_draft_chapter_rows(conn, 1, chapters::RowTexts::TitlesOnly);
    EXPECT_TRUE(rows.has_value());
    if (!rows) return {};
    std::vector<std::int64_t> order;
    for (const auto& row : *rows) order.push_back(row.id);
    auto kept = load_scan_chapters(conn, *rows);
    auto full = load_scan_chapters(conn, 1, order, ScanText::Stamped);
    EXPECT_TRUE(kept.has_value() && full.has_value());
    if (!kept || !full) return {};
    for (const auto& c : *kept) EXPECT_FALSE(c.text_loaded) << c.id;
    auto a = relation_state_as_of(conn, std::move(*kept), cutoff, false, 1);
    auto b = relation_state_as_of(conn, std::move(*full), cutoff, false, 1);
    EXPECT_TRUE(a.has_value() && b.has_value());
    if (!a || !b) return {};
    return {state_text(*a), state_text(*b)};
  }
};

// Each step changes the book in its own way, then the state is compared
// at the last chapter, read once before the step so that marks are kept.
TEST_F(KeptMarks, TheStateFollowsEveryWayATextChanges) {
  db::Connection& conn = book.conn;
  const auto id = [&](std::size_t i) { return std::to_string(book.chapters[i]); };
  auto other = db::Connection::open(book.path(), db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other.has_value());
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"nothing", [] {}},
      {"an edit after the scan",
       [&] {
         exec_ok(conn, "UPDATE chapters SET content = '林远对苏晚笑了笑。' WHERE id = " + id(0));
       }},
      {"the text put back as scanned",
       [&] {
         exec_ok(conn, "UPDATE chapters SET content = '林远对苏晚冷笑一声。' WHERE id = " + id(0));
       }},
      {"an edit rolled back",
       [&] {
         exec_ok(conn, "BEGIN IMMEDIATE");
         exec_ok(conn, "UPDATE chapters SET content = '改了又撤回。' WHERE id = " + id(1));
         auto inside = states(conn, book.chapters[3]);
         EXPECT_EQ(inside.first, inside.second);
         exec_ok(conn, "ROLLBACK");
       }},
      {"an edit by another connection",
       [&] { exec_ok(*other, "UPDATE chapters SET content = '别处改的。' WHERE id = " + id(1)); }},
      {"a text made blank",
       [&] { exec_ok(conn, "UPDATE chapters SET content = ' \u3000' WHERE id = " + id(2)); }},
      {"an ignore entry on the current text",
       [&] {
         exec_ok(conn,
                 "INSERT INTO ai_chapter_ignores(chapter_id, source_text) SELECT id, content "
                 "FROM chapters WHERE id = " +
                     id(0));
       }},
      {"a chapter deleted and its id written again",
       [&] {
         exec_ok(conn, "DELETE FROM chapters WHERE id = " + id(3));
         exec_ok(conn, "INSERT INTO chapters(id, title, sort, content, draft_id) VALUES (" + id(3) +
                           ", '新', 9, '苏晚替林远挡了一刀。', 1)");
       }},
  };
  const auto before = states(conn, book.chapters[3]);
  EXPECT_EQ(before.first, before.second);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    (void)states(conn, book.chapters[3]);
    step.change();
    const auto after = states(conn, book.chapters[3]);
    EXPECT_EQ(after.first, after.second);
  }
  // The edits show: the first chapter's evidence no longer stands as scanned.
  EXPECT_NE(states(conn, book.chapters[3]).first, before.first);
}

}  // namespace
}  // namespace quillstead::relations::kept_marks_test
