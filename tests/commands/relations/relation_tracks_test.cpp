// The relation band's answer, byte for byte, from a real book: the tracks
// of pairs known from card links, keyframes and plans, and their marks.
#include "commands/relations/relation_tracks.h"

#include <gtest/gtest.h>

#include <string>

#include "relations/relation_book.h"

namespace quillstead::commands::continuity {
namespace {

using testing::person_ref;
using testing::RelationBook;

// Goes through the JSON writer instead of comparing structs, so member order, explicit nulls and
// left-out members all count in the comparison. The expectation is non-fatal: a failed build
// returns an empty string, the error pointer is never dereferenced, and the caller's own
// comparison then fails as well.
std::string answer_of(RelationBook& book) {
  auto tracks = build_relation_tracks(book.conn, 1);
  EXPECT_TRUE(tracks.has_value()) << (tracks ? "" : tracks.error().debug());
  if (!tracks) return "";
  json::TextWriter w;
  write_relation_tracks(w, *tracks);
  return std::string(w.text());
}

TEST(RelationTracks, NoRelationDataAnswersNothingEvenWithChapters) {
  RelationBook book;
  book.person("林远");
  book.write(0, "林远独行。");
  // The book has a written chapter, yet "chapters" is empty and "lastWrittenOrdinal" is null:
  // without a link, keyframe or plan the answer carries no chapter list at all.
  EXPECT_EQ(answer_of(book), R"({"chapters":[],"lastWrittenOrdinal":null,"tracks":[]})");
  // An argument of 9 in place of 1 must give an error, not the empty answer above.
  EXPECT_FALSE(build_relation_tracks(book.conn, 9).has_value());
}

TEST(RelationTracks, MarksOfLinksKeyframesAndPlansInOrder) {
  RelationBook book;
  const auto lin = book.person("林远");
  const auto su = book.person("苏晚");
  // Indexes count from 0 and ordinals from 1, so these two writes fill chapters 1 and 3. The false
  // leaves them unscanned, which is why both are expected as "pending" and not "ready".
  book.write(0, "林远遇见苏晚。", false);
  book.write(2, "苏晚离去。", false);
  const auto c = [&](int i) { return std::to_string(book.chapters[i]); };
  const auto l = std::to_string(lin), s = std::to_string(su);
  const std::string pair_actors =
      "[" + person_ref("林远", lin) + "," + person_ref("苏晚", su) + "]";
  // The second person has no card id, so the expected key is "name:路人" and the entityId null.
  const std::string stranger = "[" + person_ref("林远", lin) + "," + person_ref("路人", {}) + "]";
  // One row of each source a mark can come from: link 70 dated to chapter 2, keyframe 80 without a
  // chapter, and four plans. Plan 91 at place 9 is inserted before plan 94 at place 2, so marks in
  // insertion order would fail; 93 has no place and must leave no mark.
  testing::exec_ok(
      book.conn,
      "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,from_chapter,affinity,"
      "relation_basis) VALUES (70," +
          l + ",'关系'," + s + ",'师妹',0," + c(1) +
          ",'friendly','stated');"
          "INSERT INTO relation_edits(id,actors,chapter_id,label,affinity) VALUES (80,'" +
          pair_actors +
          "',NULL,'旧识',NULL);"
          "INSERT INTO relation_plans(id,draft_id,actors,target_ordinal,label,trigger,affinity) "
          "VALUES (91,1,'" +
          pair_actors + "',9,'决裂','雨夜','hostile'),(92,1,'" + stranger +
          "',2,'同行','',NULL),(93,1,'" + stranger + "',NULL,'未定','',NULL),(94,1,'" +
          pair_actors + "',2,'和好','',NULL)");
  const std::string got = answer_of(book);
  // Chapters 2, 4 and 5 have no text; the scan has read none of them.
  const auto chapter = [](int id, const char* title, bool text) {
    // One number serves as id and ordinal. That holds only while the fixture numbers its chapters
    // 1 to 5 in reading order.
    return std::string(R"({"id":)") + std::to_string(id) + R"(,"title":")" + title +
           R"(","volumeTitle":"正文","arcId":null,"arcTitle":null,"ordinal":)" +
           std::to_string(id) + R"(,"hasContent":)" + (text ? "true" : "false") + R"(,"status":")" +
           (text ? "pending" : "empty") +
           R"(","ruleUpdate":false,"contextUpdate":false,"ignored":false})";
  };
  const std::string link =
      R"({"id":70,"entityId":1,"field":"关系","targetId":2,"label":"师妹","relationBasis":"stated",)"
      R"("sort":0,"fromChapter":2,"untilChapter":null,"moved":false,"affinity":"friendly",)"
      R"("replacesChapter":null,"fromDirad":null})";
  // The pair's key is itself a JSON array written as a string, hence the escaped quotes. The
  // fragment is shared because the pair and its history must name the same two people.
  const std::string lin_su =
      R"("key":"[\"person:1\",\"person:2\"]","a":{"key":"person:1","entityId":1,"name":"林远"},)"
      R"("b":{"key":"person:2","entityId":2,"name":"苏晚"})";
  // Used twice below, since the dated link must appear both as the "edit" of its mark and among
  // the history's "authorEdits".
  const std::string linked_edit =
      R"({"chapterId":2,"label":"师妹","affinity":"friendly","links":[)" + link + "]}";
  // "lastWrittenOrdinal" is 3 because chapters 4 and 5 are empty. The second track's marks must
  // stand at 0, 2, 2 and 9; the plan at 9 is kept although the book ends at chapter 5.
  EXPECT_EQ(
      got,
      R"({"chapters":[)" + chapter(1, "第一章", true) + "," + chapter(2, "第二章", false) + "," +
          chapter(3, "第三章", true) + "," + chapter(4, "第四章", false) + "," +
          chapter(5, "第五章", false) +
          // A written name sorts before every card; a plan alone has no history,
          // an empty trigger no note, and a plan without a place no mark.
          R"(],"lastWrittenOrdinal":3,"tracks":[{"pair":{"key":"[\"name:路人\",\"person:1\"]",)"
          R"("a":{"key":"name:路人","entityId":null,"name":"路人"},"b":{"key":"person:1",)"
          R"("entityId":1,"name":"林远"}},"marks":[{"at":2,"label":"同行","planned":true,)"
          R"("affinity":null,"chapterId":null,"planId":92,"edit":null}]},{"pair":{)" +
          lin_su +
          // The undated keyframe first; at one chapter the unplanned mark first.
          R"(},"marks":[{"at":0,"label":"旧识","planned":false,"affinity":null,"chapterId":null,)"
          R"("planId":null,"edit":{"chapterId":null,"label":"旧识"}},{"at":2,"label":"师妹",)"
          R"("planned":false,"affinity":"friendly","chapterId":2,"planId":null,"edit":)" +
          linked_edit +
          R"(},{"at":2,"label":"和好","planned":true,"affinity":null,"chapterId":null,"planId":94,)"
          R"("edit":null},{"at":9,"label":"决裂","planned":true,"note":"雨夜","affinity":"hostile",)"
          R"("chapterId":null,"planId":91,"edit":null}],"history":{)" +
          lin_su + R"(,"changes":[],"authorEdits":[{"chapterId":null,"label":"旧识"},)" +
          linked_edit + "]}}]}");
}

}  // namespace
}  // namespace quillstead::commands::continuity
