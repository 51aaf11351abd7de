// The relation helpers on a real book: the word limit, the written chapters
// of a draft, and the rewriting of a pair's card links.
#include "commands/relations/relation_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "relations/relation_book.h"

namespace quillstead::commands::continuity {
namespace {

using testing::RelationBook;

// Each 字 takes three bytes in UTF-8, so a limit that counted bytes would already refuse chars(48)
// with its 144 bytes.
std::string chars(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "字";
  return out;
}

TEST(RelationLabel, CountsCharactersInsideTheWhiteSpace) {
  // The input has 51 characters with its white space, and 48 once the plain space, the full-width
  // space and the line break are trimmed. Trimming comes before counting, and the trimmed word is
  // returned.
  EXPECT_EQ(check_relation_label(" \u3000" + chars(48) + "\n"), chars(48));
  // Empty is a valid label at this level; callers that need a word have to check for one
  // themselves.
  EXPECT_EQ(check_relation_label(""), "");
  auto long_word = check_relation_label(chars(49));
  ASSERT_FALSE(long_word.has_value());
  EXPECT_EQ(long_word.error().text(), "关系说法最多 48 字");
}

TEST(WrittenChapters, EndAtTheLastChapterWithText) {
  RelationBook book;
  // With no text anywhere the list is empty, not a list of blank chapters.
  EXPECT_EQ(written_chapter_ids(book.conn, 1), std::vector<std::int64_t>{});
  book.write(1, "有字", false);
  book.write(3, " 有字 ", false);
  book.write(4, " \n\t", false);
  // The indexes count from 0. Chapters 0 and 2 are blank but lie before chapter 3, the last with
  // text, so they are included; chapter 4 holds only white space and doesn't extend the list.
  EXPECT_EQ(written_chapter_ids(book.conn, 1),
            (std::vector<std::int64_t>{book.chapters[0], book.chapters[1], book.chapters[2],
                                       book.chapters[3]}));
}

TEST(RelationLinkUpdate, RewritesListedLinksAndRefusesOthers) {
  RelationBook book;
  const auto lin = book.person("林远");
  const auto su = book.person("苏晚");
  const auto c2 = book.chapters[1];
  // Two links at the same chapter, one on each card and with different bases, so the test can tell
  // which row an update touched.
  testing::exec_ok(book.conn,
                   "INSERT INTO entity_links(id,entity_id,field,target_id,label,sort,"
                   "from_chapter,relation_basis) VALUES (70," +
                       std::to_string(lin) + ",'关系'," + std::to_string(su) + ",'师妹',0," +
                       std::to_string(c2) + ",'stated'),(71," + std::to_string(su) + ",'关系'," +
                       std::to_string(lin) + ",'师兄',0," + std::to_string(c2) + ",'inferred')");
  auto roster = relations::load_person_roster(book.conn, false);
  ASSERT_TRUE(roster.has_value());
  auto persons = relations::resolve_edit_actors(**roster, {"林远", lin}, {"苏晚", su});
  ASSERT_TRUE(persons.has_value());
  const auto pair = relations::make_relation_pair((*persons)[0], (*persons)[1]);
  auto links = relations::find_pair_link_at_chapter(book.conn, pair, c2);
  ASSERT_TRUE(links.has_value());
  ASSERT_EQ(links->size(), 2u);

  const auto before = testing::rows_of(book.conn, "SELECT * FROM entity_links ORDER BY id");
  // Link 99 isn't among the links passed in. One such id refuses the whole update, so the affinity
  // isn't written to 70 and 71 either.
  LinkUpdateOptions stranger{std::nullopt, std::nullopt, {{"知己", 99}}};
  auto refused = update_relation_link(book.conn, pair, c2, *links, std::nullopt,
                                      relations::Affinity::Close, stranger);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "这条关系刚在人物卡里改过，请刷新后再试。");
  EXPECT_EQ(testing::rows_of(book.conn, "SELECT * FROM entity_links ORDER BY id"), before);

  // Names a new word for link 70 only. The general word "不用" in the call isn't used, since the
  // options carry words for single links.
  LinkUpdateOptions one{book.chapters[0], std::nullopt, {{" 知己 ", 70}}};
  ASSERT_TRUE(
      update_relation_link(book.conn, pair, c2, *links, "不用", relations::Affinity::Close, one)
          .has_value());
  // Both rows get the affinity and the replaced chapter. Only 70 gets a new word, trimmed, and
  // loses its basis, which belonged to the old wording; 71 keeps 师兄 and inferred.
  EXPECT_EQ(testing::rows_of(
                book.conn, "SELECT id,label,affinity,relation_basis,replaces_chapter=" +
                               std::to_string(book.chapters[0]) + " FROM entity_links ORDER BY id"),
            (std::vector<std::string>{"70|知己|close|NULL|1", "71|师兄|close|inferred|1"}));

  // Without links, a new one between the two cards, its word possibly empty.
  auto added = update_relation_link(book.conn, pair, book.chapters[2], {}, std::nullopt,
                                    std::nullopt, LinkUpdateOptions{});
  ASSERT_TRUE(added.has_value()) << added.error().debug();
  // The seeded ids end at 71, so a higher id is the new row. With no word given its label is
  // stored as empty text, not NULL.
  EXPECT_EQ(testing::rows_of(book.conn, "SELECT field,label FROM entity_links WHERE id>71"),
            (std::vector<std::string>{"关系|"}));
}

}  // namespace
}  // namespace quillstead::commands::continuity
