/*
 * Seeds chapter, card, field, link, change and plan rows through the FactsBook helpers, lets
 * commands::write_facts_timeline build its JSON from them, and checks the answer.
 * FactsTimelineTest calls the writer directly on the fixture's connection and looks at the raw
 * text where the bytes matter, or at the parsed value where a few members do.
 * FactsTimelineCommandTest sends the request through the command layer, which adds the argument
 * parsing and the check of which draft is open. Rows must be in place before a call, since the
 * answer reflects what the tables hold at that moment.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/facts/facts_timeline.h"
#include "facts/facts_book.h"
#include "support/book_commands.h"

namespace quillstead::testing {
namespace {

class FactsTimelineTest : public FactsBook {
 protected:
  // Without ids the writer answers for every card, with an empty list for none, so the two must
  // stay distinct on the way down. The error text is streamed only when the expectation fails, so
  // r.error() is not touched on success.
  std::string timeline(std::int64_t draft = 1,
                       std::optional<std::vector<std::int64_t>> ids = std::nullopt) {
    json::TextWriter w;
    std::optional<std::span<const std::int64_t>> list;
    // The span only views the vector. It stays valid through the call because ids is a by-value
    // parameter that lives until the return.
    if (ids) list = *ids;
    auto r = commands::write_facts_timeline(conn, draft, list, w);
    EXPECT_TRUE(r.has_value()) << r.error().data();
    return std::string(w.text());
  }
  nlohmann::json parsed(std::int64_t draft = 1,
                        std::optional<std::vector<std::int64_t>> ids = std::nullopt) {
    // parse throws on text that is not JSON, so an answer cut off halfway ends the test here.
    return nlohmann::json::parse(timeline(draft, std::move(ids)));
  }
  // "value:start-stop" of each segment of the card's lane `key`.
  static std::vector<std::string> spans(const nlohmann::json& t, std::size_t entity,
                                        std::size_t lane) {
    std::vector<std::string> out;
    for (const auto& s : t["entities"][entity]["lanes"][lane]["segments"]) {
      // An open segment has a null stop, on which get<int> would throw, so it is spelled out: a
      // value that holds from chapter 7 on reads 逃犯:7-null.
      out.push_back(s["value"].get<std::string>() + ":" + std::to_string(s["start"].get<int>()) +
                    "-" + (s["stop"].is_null() ? "null" : std::to_string(s["stop"].get<int>())));
    }
    return out;
  }
  void plan(std::int64_t id, std::int64_t entity, const std::string& key,
            std::optional<std::int64_t> chapter, std::optional<std::int64_t> ordinal) {
    ok(db::execute(conn,
                   "INSERT INTO setting_plans(id,draft_id,entity_id,key,value,action,chapter_id,"
                   "ordinal,note) VALUES (?1,1,?2,?3,'新值','set',?4,?5,'')",
                   id, entity, key, chapter, ordinal));
  }
};

// Compared as text, not as parsed JSON, so the order of the keys and the absence of optional ones
// such as color, note and relationAffinity are held as well.
TEST_F(FactsTimelineTest, AnswerBytes) {
  volume(1, 0);
  chapter(1, 1, 0, "林远回到城里。");
  chapter(2, 1, 1, "");
  // The expected wordCount is 10: three characters, the CR and the LF, then five, so the line
  // break counts as two.
  chapter(3, 1, 2, "他说：\r\n我回来了。");
  // Arc 2 has color -1 and is answered with 3, the color of its parent. Arc 1 has no chapter of
  // its own, so its count is 0, yet its firstIndex is 2, the zero-based place of chapter 3,
  // reached through arc 2.
  exec_ok(conn,
          "INSERT INTO arcs(id,parent_id,title,color,source) VALUES (1,NULL,'归来',3,'manual'),"
          "(2,1,'夜行',-1,'ai');"
          "UPDATE chapters SET arc_id=2 WHERE id=3;");
  card(1, "person", "林远");
  card(2, "person", "苏晚");
  // The undated row starts at 0 and is closed at 3, where the next value of this single-valued key
  // begins. Its sort of 2 puts the lane before 关系, whose link has 3.
  field(1, 1, "身份", "捕快", std::nullopt, std::nullopt, 2);
  field(2, 1, "身份", "逃犯", 3, std::nullopt, 5);
  exec_ok(conn,
          "UPDATE entity_fields SET timeline_color='#6489cc', timeline_note='转折' WHERE id=2");
  // Agrees with field 2 in chapter, key and new value, so that segment is answered as verified
  // with this quote as evidence, while the undated row keeps the origin author.
  change(1, 1, 3, "身份", "捕快", "逃犯", "我回来了");
  // Still pending, so it becomes a conflict and no segment. The lane exists through that conflict
  // alone and comes last; the empty quote leaves the evidence null.
  change(2, 1, 3, "住处", "城南", "城北", "", "pending", "unsure");
  // The segment shows the target's name joined with the label, 苏晚 · 师妹, while its row keeps the
  // bare label and the target id.
  link(3, 1, "关系", 2, "师妹", 1, std::nullopt, "close");
  // Ordinal 6 lies past the three written chapters and raises totalChapters to 6; the frontier
  // stays at 3.
  plan(1, 1, "身份", std::nullopt, 6);
  EXPECT_EQ(
      timeline(),
      R"({"chapters":[)"
      R"({"id":1,"volumeId":1,"title":"第1章","wordCount":7,"changeStatus":"new","arcId":null},)"
      R"({"id":2,"volumeId":1,"title":"第2章","wordCount":0,"changeStatus":"new","arcId":null},)"
      R"({"id":3,"volumeId":1,"title":"第3章","wordCount":10,"changeStatus":"new","arcId":2}],)"
      R"("frontier":3,"totalChapters":6,)"
      R"("arcs":[{"id":1,"parentId":null,"title":"归来","color":3,"source":"manual","chapters":0,"firstIndex":2},)"
      R"({"id":2,"parentId":1,"title":"夜行","color":3,"source":"ai","chapters":1,"firstIndex":2}],)"
      R"("entities":[{"id":1,"name":"林远","kind":"person","lanes":[)"
      R"({"key":"身份","multi":false,"segments":[)"
      R"({"row":{"entityId":1,"key":"身份","value":"捕快","targetId":null,"fromChapter":null,"untilChapter":null,"sort":2,"moved":false},)"
      R"("value":"捕快","start":0,"stop":3,"origin":"author","evidence":null,"terminal":false,"warning":null},)"
      R"({"row":{"entityId":1,"key":"身份","value":"逃犯","targetId":null,"fromChapter":3,"untilChapter":null,"sort":5,"moved":false,"color":"#6489cc","note":"转折"},)"
      R"("value":"逃犯","start":3,"stop":null,"origin":"verified",)"
      R"("evidence":{"chapterId":3,"chapterTitle":"第3章","quote":"我回来了","startOffset":null},"terminal":false,"warning":null}],)"
      R"("conflicts":[],"plans":[{"id":1,"entityId":1,"key":"身份","value":"新值","targetId":null,"action":"set","chapterId":null,"ordinal":6,"note":"","weaveRef":null}]},)"
      R"({"key":"关系","multi":true,"segments":[)"
      R"({"row":{"entityId":1,"key":"关系","value":"师妹","targetId":2,"fromChapter":1,"untilChapter":null,"sort":3,"moved":false,"relationAffinity":"close"},)"
      R"("value":"苏晚 · 师妹","start":1,"stop":null,"relationAffinity":"close","origin":"author","evidence":null,"terminal":false,"warning":null}],)"
      R"("conflicts":[],"plans":[]},)"
      R"({"key":"住处","multi":false,"segments":[],"conflicts":[)"
      R"({"id":2,"chapterId":3,"ordinal":3,"current":"城南","proposed":"城北","evidence":null}],"plans":[]}],)"
      R"("otherCount":0},)"
      R"({"id":2,"name":"苏晚","kind":"person","lanes":[],"otherCount":0}]})");
}

TEST_F(FactsTimelineTest, StopsOfSingleAndMultiValuedKeys) {
  chapters(9);
  card(1, "person", "林远");
  card(2, "person", "苏晚");
  card(3, "person", "周衡");
  // Added only to be deleted, so that a field can name a start that no longer has a place in the
  // reading order.
  chapter(20, 1, 20);
  delete_chapter(20);
  // A segment stops at its own end or at the next start, whichever is earlier: 游侠 runs 2 to 4 and
  // is cut at 3, 捕快 runs 3 to 9 and is cut at 7, 逃犯 has nothing after it and stays open.
  field(1, 1, "身份", "逃犯", 7);
  field(2, 1, "身份", "捕快", 3, 9);
  field(3, 1, "身份", "书生", 20, 5);  // lost start: cuts nothing, keeps its end
  field(4, 1, "身份", "游侠", 2, 4);
  // 关系 holds several values at once, so the link starting at 7 does not close the one open since
  // 3.
  link(5, 1, "关系", 2, "师妹", 3);
  link(6, 1, "关系", 3, "师兄", 7, 8);
  const auto t = parsed();
  EXPECT_EQ(spans(t, 0, 0),
            (std::vector<std::string>{"书生:0-5", "游侠:2-3", "捕快:3-7", "逃犯:7-null"}));
  EXPECT_EQ(spans(t, 0, 1), (std::vector<std::string>{"苏晚 · 师妹:3-null", "周衡 · 师兄:7-8"}));
}

TEST_F(FactsTimelineTest, OtherDraftsLanesAndTotals) {
  exec_ok(conn, "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1)");
  chapters(3);
  chapters(1, 2, 11);
  card(1, "person", "林远");
  field(1, 1, "住处", "城北", 11, std::nullopt, 1);        // other draft only: the lane goes
  field(2, 1, "身份", "捕快", 11, std::nullopt, 9);        // counted, but the lane stays…
  field(3, 1, "身份", "逃犯", 2, std::nullopt, 8);         // …for this one
  field(4, 1, "外号", "", std::nullopt, std::nullopt, 3);  // declared
  plan(1, 1, "结局", 2, std::nullopt);                     // a chapter id does not raise the total
  const auto t = parsed();
  EXPECT_EQ(t["frontier"], 3);
  EXPECT_EQ(t["totalChapters"], 3);
  const auto& e = t["entities"][0];
  EXPECT_EQ(e["otherCount"], 2);
  // Stops the test on a wrong size, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(e["lanes"].size(), 3u);
  // By the least sort of each lane's rows; lanes without segments last, by key.
  EXPECT_EQ(e["lanes"][0]["key"], "身份");
  // 外号 has sort 3 against 8 and 9 in 身份 but holds no segment, so it goes behind. Between the two
  // lanes without segments the key decides by code point: 外 is U+5916, 结 is U+7ED3.
  EXPECT_EQ(e["lanes"][1]["key"], "外号");
  EXPECT_EQ(e["lanes"][2]["key"], "结局");
  EXPECT_TRUE(e["lanes"][1]["segments"].empty());
  EXPECT_EQ(e["lanes"][2]["plans"].size(), 1u);
}

TEST_F(FactsTimelineTest, EmptyDraftAndCardList) {
  exec_ok(conn, "INSERT INTO arcs(id,title) VALUES (1,'空')");
  card(1, "person", "林远");
  const auto t = parsed();
  EXPECT_TRUE(t["chapters"].empty());
  EXPECT_EQ(t["frontier"], 0);
  EXPECT_EQ(t["totalChapters"], 0);
  EXPECT_EQ(t["arcs"][0]["chapters"], 0);
  EXPECT_TRUE(t["arcs"][0]["firstIndex"].is_null());
  // A list that is present but empty selects no card; in the next line the unknown id 99 is
  // skipped without an error.
  EXPECT_TRUE(parsed(1, std::vector<std::int64_t>{})["entities"].empty());
  EXPECT_EQ(parsed(1, std::vector<std::int64_t>{1, 99})["entities"].size(), 1u);

  // Called directly because timeline() expects success. The refusal has to come before the first
  // byte is written, or the writer would be left with part of an answer.
  json::TextWriter w;
  auto missing = commands::write_facts_timeline(conn, 7, std::nullopt, w);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().data(), "找不到这份稿，它可能已被删除");
  EXPECT_TRUE(w.text().empty());
}

class FactsTimelineCommandTest : public BookCommandsTest {};

TEST_F(FactsTimelineCommandTest, ChecksTheBookAndItsArguments) {
  const auto person = create("person", "林远");
  auto a = call("facts_timeline", {{"draftId", 1}, {"entityIds", {person}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["entities"][0]["name"], "林远");
  // The list of cards does not narrow the chapters: the book's one chapter is still answered.
  EXPECT_EQ(a.value["chapters"].size(), 1u);

  EXPECT_TRUE(call("facts_timeline", {{"draftId", 1}, {"entityIds", nullptr}}).ok);
  // The third argument is the draft the call is made for. 2 is not the open one, so the call is
  // cancelled although draftId names draft 1.
  auto other = call("facts_timeline", {{"draftId", 1}}, 2);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // Draft 5 is looked up and not found, which is a different refusal from that of a switched
  // draft.
  auto missing = call("facts_timeline", {{"draftId", 5}});
  EXPECT_EQ(missing.value, "找不到这份稿，它可能已被删除");
  // A number in quotes is not converted. Only the start of the message is compared, the part that
  // names the argument.
  auto bad = call("facts_timeline", {{"draftId", "1"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `draftId`")) << bad.value;
}

}  // namespace
}  // namespace quillstead::testing
