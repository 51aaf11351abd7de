/*
 * Checks the facts known about cards at a chapter, first as JSON text and then as answers of the
 * commands. The writer test fills the structures by hand and compares the exact output, with no
 * book involved. The command tests run on a real book, whose SetUp plants a chapter text,
 * mentions, a field and an accepted change that agree with each other. The expected cards, origins
 * and quote offsets all follow from those rows, so changing one of them usually means changing the
 * checks too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/facts/chapter_facts_commands.h"
#include "commands/facts/fact_writers.h"
#include "support/book_commands.h"
#include "support/rows.h"

namespace quillstead::testing {
namespace {

using facts::FactSince;

TEST(FactWriters, ChapterFactsBytes) {
  // One evidence has a start offset and the other has none, so both the number and the null form
  // of startOffset are written.
  facts::FactEvidence found{3, "第3章", "他回来了", 12};
  facts::FactEvidence lost{4, "第4章", "旧句", std::nullopt};
  facts::EntityFacts lin;
  lin.entity_id = 1;
  lin.name = "林远";
  lin.kind = "person";
  lin.ordinal = 5;
  lin.items.push_back({"状态", "阵亡", FactSince::chapter(3, 2, "第3章"), facts::Origin::Verified,
                       found, true, std::nullopt});
  lin.excluded.push_back({"住处", "城南", FactSince::of(FactSince::Kind::Lost),
                          facts::Origin::Author, std::nullopt, false, "起始章已删除，请重新指定"});
  // The quotation marks inside the value check that the writer escapes them.
  lin.excluded.push_back({"外号", "\"夜鸦\"", FactSince::of(FactSince::Kind::OtherDraft),
                          facts::Origin::Author, std::nullopt, false, "其他稿"});
  lin.future_count = 2;
  lin.conflicts.push_back({"林远", "身份", "捕快", "逃犯", lost});
  facts::ChapterFacts all;
  all.draft_id = 1;
  all.ordinal = 5;
  // The same conflicts are set on the card and on the chapter, so the expected text contains that
  // fragment twice.
  all.conflicts = lin.conflicts;
  all.terminal.push_back({"林远", lin.items[0].since});
  all.relations.push_back({"林远", "苏晚", "苏晚是林远的师妹", facts::Affinity::Close, 2,
                           facts::Origin::Author, std::nullopt});
  // No affinity and a position of 0: the first must be written as null, the second as a plain 0
  // and not left out.
  all.relations.push_back(
      {"林远", "周衡", "师兄", std::nullopt, 0, facts::Origin::Verified, found});
  all.entities.push_back(lin);
  json::TextWriter w;
  commands::write_chapter_facts(w, all);
  const std::string evidence_found =
      R"({"chapterId":3,"chapterTitle":"第3章","quote":"他回来了","startOffset":12})";
  const std::string conflicts =
      R"("conflicts":[{"entity":"林远","key":"身份","current":"捕快","proposed":"逃犯",)"
      R"("evidence":{"chapterId":4,"chapterTitle":"第4章","quote":"旧句","startOffset":null}}])";
  // Comparing the text instead of parsed JSON also fixes the order of the keys and the presence of
  // null fields. A since of kind chapter carries id, ordinal and title, while lost and otherDraft
  // carry only their kind.
  EXPECT_EQ(
      w.text(),
      R"({"draftId":1,"ordinal":5,"entities":[{"entityId":1,"name":"林远","kind":"person",)"
      R"("ordinal":5,"items":[{"key":"状态","value":"阵亡",)"
      R"("since":{"kind":"chapter","id":3,"ordinal":2,"title":"第3章"},"origin":"verified",)"
      R"("evidence":)" +
          evidence_found +
          R"(,"terminal":true,"omitted":null}],)"
          R"("excluded":[{"key":"住处","value":"城南","since":{"kind":"lost"},"origin":"author",)"
          R"("evidence":null,"terminal":false,"omitted":"起始章已删除，请重新指定"},)"
          R"({"key":"外号","value":"\"夜鸦\"","since":{"kind":"otherDraft"},"origin":"author",)"
          R"("evidence":null,"terminal":false,"omitted":"其他稿"}],"futureCount":2,)" +
          conflicts + R"(}],)" + conflicts +
          R"(,"terminal":[{"name":"林远","since":{"kind":"chapter","id":3,"ordinal":2,)"
          R"("title":"第3章"}}],"relations":[)"
          R"({"a":"林远","b":"苏晚","label":"苏晚是林远的师妹","affinity":"close","at":2,)"
          R"("origin":"author","evidence":null},)"
          R"({"a":"林远","b":"周衡","label":"师兄","affinity":null,"at":0,)"
          R"("origin":"verified","evidence":)" +
          evidence_found + R"(}]})");
  json::TextWriter base;
  // write_since adds a key with its value, so it needs an object already open around it.
  base.begin_object();
  commands::write_since(base, "since", FactSince::of(FactSince::Kind::Base));
  base.end_object();
  EXPECT_EQ(base.text(), R"({"since":{"kind":"base"}})");
}

class ChapterFactsCommandTest : public BookCommandsTest {
 protected:
  std::int64_t chapter = 0;
  std::int64_t lin = 0, su = 0, sword = 0;
  void SetUp() override {
    // Has to come first, because create and side work on the book that the base class prepares.
    BookCommandsTest::SetUp();
    lin = create("person", "林远");
    su = create("person", "苏晚");
    sword = create("item", "青锋剑");
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    chapter = int_of(*c, "SELECT min(id) FROM chapters");
    const auto id = std::to_string(chapter);
    // The line end is two characters in the stored text but counts as one position in the offsets
    // tested below.
    side("UPDATE chapters SET content='林远出城。\r\n林远握剑。' WHERE id=" + id);
    // Lin and the sword are mentioned, Su is not. The default choice of cards depends on this.
    side("INSERT INTO mentions(entity_id,chapter_id,start_offset,end_offset) VALUES (" +
         std::to_string(lin) + "," + id + ",0,2),(" + std::to_string(sword) + "," + id + ",0,1)");
    side("INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) VALUES (" +
         std::to_string(lin) + ",'状态','握剑',0," + id + ")");
    // Agrees with the field row above in card, key, value and chapter. Its quote is the second
    // sentence of the chapter, which the checks on evidence rely on.
    side(
        "INSERT INTO ai_changes(entity_id,name,kind,field,old_value,new_value,chapter_id,"
        "new_quote,verdict,status) VALUES (" +
        std::to_string(lin) + ",'','field','状态','','握剑'," + id +
        ",'林远握剑','changed',"
        "'accepted')");
  }
};

TEST_F(ChapterFactsCommandTest, ChapterPeopleChoosesTheCards) {
  auto a = call("facts_chapter_people", {{"chapterId", chapter}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  ASSERT_EQ(a.value["entities"].size(), 1u);  // mentioned people only: not the sword
  EXPECT_EQ(a.value["entities"][0]["name"], "林远");
  EXPECT_EQ(a.value["entities"][0]["items"][0]["origin"], "verified");
  EXPECT_EQ(a.value["draftId"], 1);
  EXPECT_EQ(a.value["ordinal"], 1);

  // An empty list is not the same as a missing one: it asks for no cards, and then no relations
  // come either.
  a = call("facts_chapter_people",
           {{"chapterId", chapter}, {"entityIds", nlohmann::json::array()}});
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.value["entities"].empty());
  EXPECT_TRUE(a.value["relations"].empty());

  // all takes precedence over the list, so the empty entityIds does not reduce the answer.
  a = call("facts_chapter_people",
           {{"chapterId", chapter}, {"all", true}, {"entityIds", nlohmann::json::array()}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["entities"].size(), 3u);

  // Su is not mentioned and the sword is not a person, so neither is in the default answer. Naming
  // them brings in both.
  a = call("facts_chapter_people", {{"chapterId", chapter}, {"entityIds", {su, sword}}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["entities"][0]["name"], "苏晚");
  EXPECT_EQ(a.value["entities"][1]["kind"], "item");

  // A repeated id and an unknown id get the same refusal, and one bad entry refuses the whole
  // request although the other id is valid.
  for (const auto& ids : {nlohmann::json{lin, lin}, nlohmann::json{lin, 999}}) {
    auto bad = call("facts_chapter_people", {{"chapterId", chapter}, {"entityIds", ids}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "找不到这个设定，它可能已被删除");
  }
}

TEST_F(ChapterFactsCommandTest, EntityAsOfWithAndWithoutCursor) {
  // Without a cursor the whole chapter counts, so the field that starts in it is included.
  auto a = call("facts_entity_as_of", {{"entityId", lin}, {"chapterId", chapter}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["items"].size(), 1u);
  // "林远出城。" and a line end: the quote runs from 6 to 10.
  EXPECT_EQ(a.value["items"][0]["evidence"]["startOffset"], 6);
  EXPECT_EQ(a.value["items"][0]["since"]["kind"], "chapter");

  // The quote ends at 10, so at cursor 9 it is not yet complete and the field moves to excluded.
  // At cursor 10, exactly the end, it counts.
  a = call("facts_entity_as_of", {{"entityId", lin}, {"chapterId", chapter}, {"cursor", 9}});
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.value["items"].empty());
  EXPECT_EQ(a.value["excluded"][0]["omitted"], "本章内");
  a = call("facts_entity_as_of", {{"entityId", lin}, {"chapterId", chapter}, {"cursor", 10}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value["items"].size(), 1u);

  // The sword's row still exists with only deleted_at set, and it is answered like a card that was
  // never there.
  side("UPDATE entities SET deleted_at='2026-01-01' WHERE id=" + std::to_string(sword));
  auto gone = call("facts_entity_as_of", {{"entityId", sword}, {"chapterId", chapter}});
  EXPECT_EQ(gone.value, "找不到这个设定，它可能已被删除");
  // A negative cursor is refused as an invalid argument, not treated as the start of the chapter.
  auto bad =
      call("facts_entity_as_of", {{"entityId", lin}, {"chapterId", chapter}, {"cursor", -1}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("invalid args `cursor`")) << bad.value;
  auto missing = call("facts_entity_as_of", {{"entityId", lin}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("chapterId"), std::string::npos) << missing.value;
}

TEST_F(ChapterFactsCommandTest, BookCheckAndDeletedChapters) {
  // The chapter is valid here; only the trailing 2 differs from the calls that succeed.
  auto other = call("facts_chapter_people", {{"chapterId", chapter}}, 2);
  EXPECT_EQ(other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  side("UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(chapter));
  for (const auto* cmd : {"facts_chapter_people", "facts_entity_as_of"}) {
    // Both commands get the same arguments. A deleted chapter is answered with the text for a
    // switched book or draft, not with the one for a missing card.
    auto a = call(cmd, {{"chapterId", chapter}, {"entityId", lin}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "当前打开的作品或稿件已经切换，这次操作已取消") << cmd;
  }
}

}  // namespace
}  // namespace quillstead::testing
