// The term completion index and mention finding through the running
// application on a real book file: terms cut from the stored spans by
// characters, the facts that rank cards, and hits in UTF-16 units.
#include "overview/term_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;
using overview::MentionSpan;

// Spans are half-open ranges of characters: in the first text {3, 5} is 阿远, the fourth and fifth
// characters. A span lying inside the one before is dropped, while one that starts exactly where
// the last ended still counts, as {3, 4} does after {0, 3}. Offsets past the text are clipped, not
// refused: {1, 9} over two characters leaves 远, and {5, 7} leaves the empty term, which is counted
// too.
TEST(TermCounts, AreCutFromTheSpansByCharacters) {
  struct Case {
    const char* name;
    std::string text;
    // The text 𝄞𝄞林远 tells the units apart: 𝄞 is four bytes in UTF-8 and two units in UTF-16, so
    // {2, 4} lands on 林远 only when whole characters are counted.
    std::vector<MentionSpan> spans;
    overview::TermCounts counts;
  } cases[] = {
      {"a name twice and an alias once",
       "林远见阿远，林远笑",
       {{0, 2}, {3, 5}, {6, 8}},
       {{"林远", 2}, {"阿远", 1}}},
      {"a span inside the one before is skipped",
       "林远山在",
       {{0, 3}, {1, 3}, {3, 4}},
       {{"林远山", 1}, {"在", 1}}},
      {"an empty span is skipped", "林远", {{1, 1}, {0, 2}}, {{"林远", 1}}},
      {"characters beyond the plane count once", "𝄞𝄞林远", {{2, 4}}, {{"林远", 1}}},
      {"a span past the end gives what is there", "林远", {{1, 9}}, {{"远", 1}}},
      {"a span wholly past the end gives an empty term", "林远", {{5, 7}}, {{"", 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(overview::count_terms(c.text, c.spans), c.counts) << c.name;
}

// Works on one book file from two sides: the application answers the commands, while rows the
// commands would not write, such as mentions and deletion marks, go in through a connection of the
// fixture's own.
class TermIndex : public testing::BookCommandsTest {
 protected:
  db::Connection db;
  std::int64_t named = 0, plain = 0, elsewhere = 0;
  std::int64_t lin = 0, su = 0;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    // Two connections share the file, so a lock held by the application is waited for up to five
    // seconds instead of failing the statement at once.
    db.set_busy_timeout(5000);
    // The index is compared whole, so chapters the book already had must go before the fixture
    // adds its own.
    exec("DELETE FROM chapters");
    lin = create("person", "林远");
    su = create("person", "苏晚");
    // The leading 𝄞 moves the offsets on by one character: 林远 is 1 to 3, 阿远 is 4 to 6 and the
    // second 林远 is 7 to 9.
    named = chapter("𝄞林远见阿远，林远笑", 1);
    plain = chapter("无人", 1);
    exec("INSERT INTO drafts (id, kind, title, sort) VALUES (7, 'novel', '外传', 2)");
    // Draft 7 exists beside the current draft 1, so this chapter and its mention must stay out of
    // the counts.
    elsewhere = chapter("苏晚", 7);
    // The spans as an index would hold them, in characters.
    exec("PRAGMA foreign_keys = OFF");
    mention(lin, named, 1, 3);
    // This span covers 阿远 although its card is named 林远. The counts must therefore come from the
    // words in the text, not from the card's name.
    mention(lin, named, 4, 6);
    mention(lin, named, 7, 9);
    mention(su, elsewhere, 0, 2);
  }
  void exec(const std::string& sql) { testing::exec_ok(db, sql); }
  // Returns the new row's id, which SQLite keeps per connection, so inserts made by the
  // application cannot disturb it. The text is bound as a parameter and may hold any character.
  std::int64_t chapter(const std::string& text, std::int64_t draft) {
    auto st = db.prepare(
        "INSERT INTO chapters (title, sort, content, draft_id) VALUES ('章', 0, ?1, ?2)");
    EXPECT_TRUE(st);
    st->bind(1, text).bind(2, draft);
    EXPECT_TRUE(st->run());
    return db.last_insert_rowid();
  }
  // Stores the offsets as given, without comparing them to the chapter's text, so a test can plant
  // ranges that do not fit.
  void mention(std::int64_t entity, std::int64_t chapter, int start, int end) {
    exec("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (" +
         std::to_string(entity) + ", " + std::to_string(chapter) + ", " + std::to_string(start) +
         ", " + std::to_string(end) + ")");
  }
  Json index(Json extra = Json::object()) {
    auto a = call("term_completion_index", std::move(extra));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
};

// Counts are keyed by the chapter id written as a string. A chapter without mentions has no key at
// all, so the expected answer for it is an empty object, not an id with an empty value.
TEST_F(TermIndex, CountsTheTermsOfTheCurrentDraftsNamedChapters) {
  auto whole = index();
  EXPECT_EQ(whole["counts"], Json({{std::to_string(named), {{"林远", 2}, {"阿远", 1}}}}));
  struct Case {
    const char* name;
    // Held as Json so that one column can carry both an id and null.
    Json chapter;
    Json counts;
  } cases[] = {
      {"the named chapter", named, {{std::to_string(named), {{"林远", 2}, {"阿远", 1}}}}},
      {"a chapter without mentions", plain, Json::object()},
      {"a chapter of another draft", elsewhere, Json::object()},
      {"null is every chapter", nullptr, whole["counts"]},
  };
  for (const auto& c : cases) {
    auto one = index({{"chapterId", c.chapter}});
    EXPECT_EQ(one["counts"], c.counts) << c.name;
    if (!c.chapter.is_null()) {
      EXPECT_EQ(one["facts"], Json::array()) << c.name;
    }
  }
  // The mark is not a date: being non-null is enough to make the chapter deleted. With it gone,
  // neither the chapter without mentions nor the one in draft 7 fills the counts.
  exec("UPDATE chapters SET deleted_at = 'x' WHERE id = " + std::to_string(named));
  EXPECT_EQ(index()["counts"], Json::object());
}

// Rows planted here but absent from the expected list must be filtered out: the field 年龄, the link
// 朋友 and both rows with moved_unimplemented set. A fact from a field has a null target and
// affinity, and a link without a label keeps the empty string.
TEST_F(TermIndex, FactsAreRolesAndTheSixLinkFieldsOfEveryCard) {
  const auto l = std::to_string(lin), s = std::to_string(su), c = std::to_string(named);
  // A deleted card still gives its role: the expected facts include 配角 for it.
  const auto gone = create("person", "旧人");
  exec("UPDATE entities SET deleted_at = 'x' WHERE id = " + std::to_string(gone));
  exec("INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) VALUES (" + l +
       ", '角色定位', '男主', 0, " + c + "), (" + std::to_string(gone) +
       ", '角色定位', '配角', 0, NULL), (" + s + ", '年龄', '十八', 1, NULL)");
  // The same field counts for 林远 above, so the flag alone keeps this row out.
  exec("INSERT INTO entity_fields (entity_id, key, value, sort, moved_unimplemented) VALUES (" + s +
       ", '角色定位', '女主', 0, 1)");
  exec(
      "INSERT INTO entity_links (entity_id, field, target_id, label, sort, affinity, "
      "until_chapter) VALUES (" +
      l + ", '关系', " + s + ", '师妹', 0, 'close', " + c + "), (" + s + ", '势力', " + l +
      ", '', 1, NULL, NULL), (" + s + ", '朋友', " + l + ", '', 2, NULL, NULL)");
  exec(
      "INSERT INTO entity_links (entity_id, field, target_id, label, sort, moved_unimplemented) "
      "VALUES (" +
      l + ", '首领', " + s + ", '', 3, 1)");
  std::vector<Json> facts = index()["facts"];
  // The order of the facts is not part of the check, so both lists are sorted by their dumped text
  // before they are compared.
  std::ranges::sort(facts, {}, [](const Json& f) { return f.dump(); });
  std::vector<Json> expected = {
      {{"source", lin},
       {"field", "角色定位"},
       {"label", "男主"},
       {"target", nullptr},
       {"affinity", nullptr},
       {"from", named},
       {"until", nullptr}},
      {{"source", gone},
       {"field", "角色定位"},
       {"label", "配角"},
       {"target", nullptr},
       {"affinity", nullptr},
       {"from", nullptr},
       {"until", nullptr}},
      {{"source", lin},
       {"field", "关系"},
       {"label", "师妹"},
       {"target", su},
       {"affinity", "close"},
       {"from", nullptr},
       {"until", named}},
      {{"source", su},
       {"field", "势力"},
       {"label", ""},
       {"target", lin},
       {"affinity", nullptr},
       {"from", nullptr},
       {"until", nullptr}},
  };
  std::ranges::sort(expected, {}, [](const Json& f) { return f.dump(); });
  EXPECT_EQ(facts, expected);

  // Keys in their order.
  quillstead::json::TextWriter out;
  // Called directly for draft 1 and no single chapter, so that the order of members can be looked
  // up in the raw text.
  ASSERT_TRUE(overview::write_term_completion_index(db, 1, std::nullopt, out));
  const std::string ordered(out.text());
  EXPECT_NE(ordered.find(R"({"source":)" + l + R"(,"field":"关系","label":"师妹","target":)" + s +
                         R"(,"affinity":"close","from":null,"until":)" + c + "}"),
            std::string::npos)
      << ordered;
  EXPECT_TRUE(ordered.starts_with(R"({"counts":{)"));
}

TEST_F(TermIndex, AnOffsetBeyondRangeFailsTheWholeIndex) {
  // The other mentions of this chapter start at 1, 4 and 7, so the start of 0 marks this row for
  // the update below. The large offset has to be set by SQL because the helper takes an int, and
  // 5000000000 is beyond 32 bits.
  mention(su, named, 0, 0);
  exec("UPDATE mentions SET start_offset = 5000000000 WHERE start_offset = 0 AND chapter_id = " +
       std::to_string(named));
  auto a = call("term_completion_index");
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("读写书籍文件时出错：")) << a.value.dump();
}

TEST_F(TermIndex, FindMentionsAnswersHitsInUtf16Units) {
  const auto lin_yuan_shan = create("person", "林远山");
  const auto a_yuan = create("item", "阿远");
  create("person", "林");
  exec("INSERT INTO entity_excludes (entity_id, text) VALUES (" + std::to_string(a_yuan) +
       ", '阿远镇')");
  // Inserted by SQL to fix the id at 500, above that of the first 苏晚, so the tie has a known
  // winner.
  exec("INSERT INTO entities (id, type, name) VALUES (500, 'place', '苏晚')");  // same as 苏晚
  // Writes a hit as id@start-end, so a failed comparison shows the lists readably.
  auto hits = [&](const std::string& text) {
    auto a = call("find_mentions", {{"text", text}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    std::vector<std::string> out;
    for (const auto& h : a.value)
      out.push_back(std::to_string(h["entityId"].get<std::int64_t>()) + "@" +
                    std::to_string(h["start"].get<int>()) + "-" +
                    std::to_string(h["end"].get<int>()));
    return out;
  };
  auto at = [](std::int64_t id, int start, int end) {
    return std::to_string(id) + "@" + std::to_string(start) + "-" + std::to_string(end);
  };
  // In 𝄞林远 the first character takes two UTF-16 units, so the hit is 2 to 4 where characters would
  // give 1 to 3. In 阿远镇的阿远 the exclude phrase covers units 0 to 3 and suppresses the name there,
  // while the second 阿远 at 4 to 6 still hits.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> hits;
  } cases[] = {
      {"nothing", "", {}},
      {"no card named", "风起了。", {}},
      {"beyond the plane counts two units", "𝄞林远", {at(lin, 2, 4)}},
      {"the longer name at the same start", "林远山来了", {at(lin_yuan_shan, 0, 3)}},
      {"equal names go to the smaller id", "苏晚", {at(su, 0, 2)}},
      {"an exclude phrase of its own card", "阿远镇的阿远", {at(a_yuan, 4, 6)}},
      {"a one-character name never hits", "林中", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hits(c.text), c.hits) << c.name;

  // The text sent is matched, not the stored chapter, and nothing is written.
  const auto before = bytes();
  EXPECT_EQ(hits("林远"), std::vector<std::string>{at(lin, 0, 2)});
  EXPECT_EQ(bytes(), before);
  auto missing = call("find_mentions");
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("text"), std::string::npos);
  // The last argument is the draft the caller believes is current. Draft 1 is, so 3 is refused
  // before any matching.
  EXPECT_EQ(call("find_mentions", {{"text", "林远"}}, 3).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(call("term_completion_index", Json::object(), 3).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
}

}  // namespace
}  // namespace quillstead::commands
