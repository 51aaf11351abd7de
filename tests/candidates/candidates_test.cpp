// The review list of candidate cards on a real book, through the command the
// page calls: what is left out (hidden, rejected, adding nothing, named
// nowhere in the main draft), counts and quotes, what a candidate would add
// to or contradict in an existing card, and the review order.
#include "candidates/candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/book_commands.h"
#include "text/utf8.h"

namespace quillstead::ai {
namespace {

// decode_utf8 moves pos past each character it reads, which is what ends the loop. Working in code
// points makes positions and the forty-character limit count characters, not bytes.
std::u32string chars(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(text::decode_utf8(text, pos));
  return out;
}

// A quote around the first "林默" of each text.
std::string quote_of(const std::string& text) {
  const auto c = chars(text);
  const auto at = c.find(U"林默");
  // The name is two code points long, so at + 2 is just past it. The text must contain 林默, or at
  // would be no position.
  return quote_around(c, at, at + 2);
}

TEST(CandidateQuote, CutsAtTheNearestSentenceEndsWithinFortyCharacters) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "字";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "一";
  std::string forty_after;
  // Only 38 characters, so that the cases can add two or three more and land on either side of the
  // limit of forty.
  for (int i = 0; i < 38; ++i) forty_after += "后";
  struct Case {
    std::string text;
    std::string quote;
  };
  std::string forty_before;
  for (int i = 0; i < 40; ++i) forty_before += "字";
  // With 38 + 2 characters after the name, the full stop comes right after the fortieth and is
  // still taken. With 38 + 3 the quote is cut after forty and has no stop. A line break ends a
  // sentence but is not kept, a comma or colon does not end one, and outer spaces are trimmed.
  for (const auto& c : std::vector<Case>{
           {"前文。" + ten + "林默走了。后文", ten + "林默走了。"},
           {fifty + "林默", forty_before + "林默"},
           {"林默" + forty_after + "了了。多", "林默" + forty_after + "了了。"},
           {"林默" + forty_after + "了了了。", "林默" + forty_after + "了了"},
           {"  林默来了\n下一行", "林默来了"},
           {"他说：林默！好", "他说：林默！"},
           {"是谁?林默? 对", "林默?"},
           {"\n  林默  ", "林默"},
       })
    EXPECT_EQ(quote_of(c.text), c.quote) << c.text;
}

class CandidateList : public testing::BookCommandsTest {
 protected:
  // The id serves as the sort value too, so chapters are read in id order. Values are pasted into
  // the SQL, so they must not contain single quotes.
  void chapter(int id, const std::string& title, const std::string& content) {
    const std::string n = std::to_string(id);
    side("INSERT INTO chapters (id, title, sort, content) VALUES (" + n + ", '" + title + "', " +
         n + ", '" + content + "')");
  }
  // aliases, fields and links are JSON text stored as given. Only candidate 1 gets a same_group
  // value; the others get NULL.
  void candidate(int id, const std::string& type, const std::string& name,
                 const std::string& aliases = "[]", const std::string& fields = "[]",
                 const std::string& status = "pending", const std::string& links = "[]") {
    side(
        "INSERT INTO ai_candidates (id, type, name, aliases, brief, status, fields, links, "
        "same_group) VALUES (" +
        std::to_string(id) + ", '" + type + "', '" + name + "', '" + aliases + "', '简介', '" +
        status + "', '" + fields + "', '" + links + "', " + (id == 1 ? "4" : "NULL") + ")");
  }
  std::vector<std::int64_t> listed_ids(const nlohmann::json& list) {
    std::vector<std::int64_t> ids;
    for (const auto& c : list) ids.push_back(c["id"].get<std::int64_t>());
    return ids;
  }
  // Points into the list it was given, so the list must outlive the result; null when the id is
  // not listed.
  const nlohmann::json* find(const nlohmann::json& list, std::int64_t id) {
    for (const auto& c : list)
      if (c["id"] == id) return &c;
    return nullptr;
  }
};

TEST_F(CandidateList, ListsWhatTheAuthorStillHasToDecideInReviewOrder) {
  chapter(70, "第一章", "林默走进山门。他看见林默的影子，林默笑了。林默说：\n林默来了。青石镇");
  std::string town;
  for (int i = 0; i < 8; ++i) town += "青石镇，";
  chapter(80, "第二章", town + "云岭云岭云岭。剑。");
  chapter(90, "第三章", "远处传来钟声。山上有人喊林默，林默没有回头");
  // A deleted chapter's text counts for nothing.
  side(
      "INSERT INTO chapters (id, title, sort, content, deleted_at) VALUES "
      "(95, '删掉的', 95, '林默林默青云宗', '2026-01-01')");

  candidate(1, "person", "林默", "[\"阿默\"]", R"([["年龄","十七岁"],["势力","青云宗"]])");
  candidate(2, "place", "云岭");
  candidate(3, "place", "青石镇");
  // Shares its name with candidate 1, so only its status can keep it out.
  candidate(4, "person", "林默", "[]", "[]", "rejected");
  candidate(5, "faction", "青云宗");  // only in the deleted chapter
  candidate(6, "item", "剑");         // one character: never searched
  // 青石镇 stands in the chapters nine times, so the count cannot be what removes this one.
  candidate(7, "person", "青石镇");   // hidden: only an empty chapter-less source
  side("INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES (7, NULL, '')");
  // A chapter-less placeholder with a live payload beside it stays visible.
  candidate(8, "other", "钟声");
  side(
      "INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES "
      "(8, NULL, ''), (8, 80, '{}')");

  auto listed = call("ai_candidates");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // person first, then the places by count (9 before 3), then "other".
  EXPECT_EQ(listed_ids(listed.value), (std::vector<std::int64_t>{1, 3, 2, 8}));

  const auto& lin = *find(listed.value, 1);
  // Five mentions in chapter 70 and two in chapter 90; the two in the deleted chapter are left
  // out.
  EXPECT_EQ(lin["count"], 7);
  EXPECT_EQ(lin["sameGroup"], 4);
  // No card has been created in this book, so there is nothing to compare with.
  EXPECT_EQ(lin["existing"], nullptr);
  EXPECT_EQ(lin["aliases"], (nlohmann::json{"阿默"}));
  // Only the plain fields of the type; the link field 势力 is left out.
  EXPECT_EQ(lin["fields"], nlohmann::json::parse(R"([{"key":"年龄","value":"十七岁",)"
                                                 R"("fromChapter":null,"untilChapter":null,)"
                                                 R"("fromTitle":""}])"));
  // Each chapter gives one quote, taken around its first mention: chapter 70 names 林默 five times
  // but appears once. The second quote runs across the comma, since only sentence ends cut it.
  EXPECT_EQ(
      lin["evidence"],
      nlohmann::json::parse(R"([{"chapterId":70,"chapterTitle":"第一章","quote":"林默走进山门。"},)"
                            R"({"chapterId":90,"chapterTitle":"第三章",)"
                            R"("quote":"山上有人喊林默，林默没有回头"}])"));
  EXPECT_EQ((*find(listed.value, 3))["count"], 9);
  EXPECT_EQ((*find(listed.value, 2))["count"], 3);
  EXPECT_EQ((*find(listed.value, 2))["evidence"].size(), 1u);
  EXPECT_EQ((*find(listed.value, 8))["fields"], nlohmann::json::array());

  // The filtered list counts and quotes in the given chapters only.
  side(
      "INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES "
      "(1, 90, '{}'), (2, 80, '{}')");
  auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(conn);
  // Only candidate 1 has a source row for chapter 90. Candidate 8's name 钟声 also stands in that
  // chapter, but its sources are chapter 80 and none, so the source rows and not the text decide
  // who is listed.
  auto only = list_pending_candidates(*conn, std::string("[90]"));
  ASSERT_TRUE(only) << only.error().debug();
  ASSERT_EQ(only->size(), 1u);
  EXPECT_EQ((*only)[0].id, 1);
  // Two of the seven mentions are in chapter 90.
  EXPECT_EQ((*only)[0].count, 2);
  ASSERT_EQ((*only)[0].evidence.size(), 1u);
  EXPECT_EQ((*only)[0].evidence[0].chapter_id, 90);
}

TEST_F(CandidateList, ComparesWithTheCardOfTheSameName) {
  chapter(70, "第一章", "苏晴和晴儿是一个人，苏晴。晴。");
  const auto su = create("person", "苏晴");
  const std::string id = std::to_string(su);
  side("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + id + ", '晴儿')");
  // The stored values carry stray and blank spaces on purpose, to show what is trimmed before
  // comparing.
  side("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + id +
       ", '年龄', '十八岁 ', 1), (" + id + ", '外貌', '  ', 2), (" + id +
       ", '角色定位', '', 3), (" + id + ", '身份', '弟子', 4)");

  candidate(1, "person", "晴儿");              // named like an alias, adds nothing
  candidate(2, "person", "晴儿", "[\"晴\"]");  // a one-character alias is never new
  candidate(3, "person", "晴儿", "[\"小晴\", \"晴\"]");
  // Against the card, 年龄 differs, 身份 is equal once trimmed, 外貌 fills a blank, 角色定位 is left alone
  // and 性格 has no row yet.
  candidate(
      4, "person", "苏晴", "[]",
      R"([["年龄"," 十九岁 "],["身份"," 弟子 "],["外貌","清秀"],["角色定位","女主"],["性格",""]])");
  auto listed = call("ai_candidates");
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  // Candidates 1 and 2 add nothing and drop out. 4 comes before 3: the chapter has 苏晴 twice and 晴儿
  // once.
  EXPECT_EQ(listed_ids(listed.value), (std::vector<std::int64_t>{4, 3}));

  // Matched through the alias 晴儿, yet the answer shows the card's own name.
  const auto& alias = (*find(listed.value, 3))["existing"];
  EXPECT_EQ(alias["id"], su);
  EXPECT_EQ(alias["name"], "苏晴");
  EXPECT_EQ(alias["type"], "person");
  EXPECT_EQ(alias["newAliases"], (nlohmann::json{"小晴"}));
  EXPECT_EQ(alias["conflicts"], nlohmann::json::array());

  const auto& fields = (*find(listed.value, 4))["existing"];
  EXPECT_EQ(fields["newAliases"], nlohmann::json::array());
  // The blank 外貌 counts as missing; the blank 角色定位 of a person is the
  // author's own answer; an empty offered value contradicts nothing.
  EXPECT_EQ(fields["newFields"],
            nlohmann::json::parse(R"([{"key":"外貌","value":"清秀","fromChapter":null,)"
                                  R"("untilChapter":null,"fromTitle":""},)"
                                  R"({"key":"性格","value":"","fromChapter":null,)"
                                  R"("untilChapter":null,"fromTitle":""}])"));
  // The old value is shown as stored, with its trailing space, while the new one is trimmed.
  EXPECT_EQ(fields["conflicts"],
            nlohmann::json::parse(R"([{"key":"年龄","old":"十八岁 ","new":"十九岁"}])"));
}

TEST_F(CandidateList, AnswersWithKeysInTheOrderThePageReads) {
  PendingCandidate c;
  c.id = 3;
  c.type = "place";
  c.name = "云岭";
  c.count = 1;
  c.evidence.push_back({80, "第二章", "云岭。"});
  // Filled by position, so reordering the struct's fields would shift these values: a link is
  // field, name, label and a conflict is key, old, new.
  c.existing = results::ExistingCardMatch{
      9, "云岭山", "place", {"云岭"}, {}, {{"所在", "云岭山", "山"}}, {{"位置", "北", "南"}}};
  // Compared as text because comparing parsed JSON objects would not notice a changed key order.
  // Unset parts still appear, as empty strings, empty arrays or null.
  EXPECT_EQ(pending_candidate_json(c).dump(),
            R"({"id":3,"type":"place","name":"云岭","aliases":[],"brief":"","fields":[],)"
            R"("links":[],"parentName":"","count":1,)"
            R"("evidence":[{"chapterId":80,"chapterTitle":"第二章","quote":"云岭。"}],)"
            R"("sameGroup":null,"existing":{"id":9,"name":"云岭山","type":"place",)"
            R"("newAliases":["云岭"],"newFields":[],)"
            R"("newLinks":[{"field":"所在","name":"云岭山","label":"山"}],)"
            R"("conflicts":[{"key":"位置","old":"北","new":"南"}]}})");
}

// A book path or draft id that does not match what is open gives the same error, so a page that
// has fallen behind gets no list meant for another book or draft.
TEST_F(CandidateList, RefusesAnotherBookOrDraft) {
  auto other = app.call("main", "ai_candidates",
                        {{"bookPath", (books / "别的.dirad").string()}, {"activeDraftId", 1}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, AppError::book_changed().text());
  auto draft = call("ai_candidates", nlohmann::json::object(), 2);
  EXPECT_FALSE(draft.ok);
  EXPECT_EQ(draft.value, AppError::book_changed().text());
}

}  // namespace
}  // namespace quillstead::ai
