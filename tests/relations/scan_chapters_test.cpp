/*
 * Checks how the chapters of a draft are loaded for a relation scan: their order and ordinals,
 * their state as judged from the stored stamp and the current text, and whether an ignore applies.
 * A stamp joins a rule version with a hash of the text, so the tests first pin down the parser and
 * the hash, then write stamps into a book and compare the loaded states. Further tests cover
 * loading without text and filling it in later, and the conditions under which one chapter may
 * serve as the basis of the next.
 */
#include "relations/storage/scan_chapters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "relations/scan_book.h"

namespace quillstead::relations {
namespace {

// A stamp is v, a decimal number with an optional plus sign, and a colon; the hash is what follows
// the first colon, so v3:a:b gives a:b. The version may reach 65535. With 65536, or no digits, the
// whole text becomes the hash and the version is 1.
TEST(ScanStamp, ReadsVersionsAndTakesAnythingElseForTheOldBareHash) {
  const struct {
    const char* text;
    int version;
    const char* hash;
  } cases[] = {
      {"v8:00ff", 8, "00ff"},
      {"v+3:ab", 3, "ab"},
      {"v2:ab", 2, "ab"},
      {"v65535:h", 65535, "h"},
      {"v65536:h", 1, "v65536:h"},
      {"v:ab", 1, "v:ab"},
      {"v+:ab", 1, "v+:ab"},
      {"v8x:ab", 1, "v8x:ab"},
      {"v8", 1, "v8"},
      {"cbf29ce484222325", 1, "cbf29ce484222325"},
      {"v3:a:b", 3, "a:b"},
  };
  for (const auto& c : cases) {
    const ScanStamp s = parse_scan_stamp(c.text);
    EXPECT_EQ(s.version, c.version) << c.text;
    EXPECT_EQ(s.hash, c.hash) << c.text;
  }
  // New stamps are written with version 8, so raising the rule version means changing this literal
  // too.
  EXPECT_EQ(scan_stamp_text("0123456789abcdef"), "v8:0123456789abcdef");
}

// The empty text gives the 64-bit FNV offset basis itself. Stored stamps are compared with this
// value, so a different hash would make scanned chapters look changed.
TEST(ScanStamp, SourceHashIsPlainFnv1aOfTheBytes) {
  EXPECT_EQ(chapter_source_hash(""), "cbf29ce484222325");
  EXPECT_EQ(chapter_source_hash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(chapter_source_hash("林").size(), 16u);
}

// Inside quillstead, testing means quillstead::testing; GoogleTest's own namespace has to be
// written ::testing.
class ScanChapters : public testing::ScanBook {};

TEST_F(ScanChapters, StatesFollowStampsAndTextInReadingOrder) {
  // The ideographic space counts as blank, so this chapter is Empty and not Pending, yet it still
  // takes an ordinal.
  const auto blank = chapter("空", " \u3000\n");
  const auto fresh = chapter("新", "林照来了。");
  const auto ready = chapter("旧", "阿秀走了。");
  const auto stale = chapter("改", "原文");
  const auto old_rule = chapter("老", "旧规则");
  stamp(ready, scan_stamp_text(chapter_source_hash("阿秀走了。")));
  stamp(stale, scan_stamp_text(chapter_source_hash("别的文字")));
  // The hash matches and only the version is old, so the chapter stays Ready and is marked with
  // rule_update.
  stamp(old_rule, "v2:" + chapter_source_hash("旧规则"));
  // Put the last chapter first: the order is the catalogue's, not the ids'.
  testing::exec_ok(conn, "UPDATE chapters SET sort = -1 WHERE id = " + std::to_string(old_rule));

  auto loaded = load_scan_chapters(conn, 1);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().debug();
  ASSERT_EQ(loaded->size(), 5u);
  const std::vector<std::int64_t> ids{old_rule, blank, fresh, ready, stale};
  const std::vector<ScanState> states{ScanState::Ready, ScanState::Empty, ScanState::Pending,
                                      ScanState::Ready, ScanState::Stale};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ScanChapter& ch = (*loaded)[i];
    EXPECT_EQ(ch.id, ids[i]);
    EXPECT_EQ(ch.ordinal, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(ch.state, states[i]) << ch.title;
    EXPECT_EQ(ch.rule_update, ch.id == old_rule) << ch.title;
    EXPECT_EQ(ch.source_hash, chapter_source_hash(ch.content));
  }
  EXPECT_FALSE((*loaded)[1].has_text);
  EXPECT_TRUE((*loaded)[2].has_text);
  EXPECT_EQ((*loaded)[2].content, "林照来了。");
}

TEST_F(ScanChapters, TheStampedListKeepsTextOnlyWhereAScanStampIs) {
  const auto blank = chapter("空", " \u3000\n");
  const auto fresh = chapter("新", "林照来了。");
  const auto ready = chapter("旧", "阿秀走了。");
  const auto ignored = chapter("略", "林照，走了。");
  stamp(ready, scan_stamp_text(chapter_source_hash("阿秀走了。")));
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(ignored) + ", '林照走了')");
  auto full = load_scan_chapters(conn, 1);
  // The ids are deliberately not in catalogue order. The light list follows the order given,
  // numbers its entries from 1 in that order, and drops the unknown 999.
  const std::vector<std::int64_t> order{ready, blank, fresh, ignored, 999};
  auto light = load_scan_chapters(conn, 1, order, ScanText::Stamped);
  ASSERT_TRUE(full.has_value() && light.has_value());
  ASSERT_EQ(light->size(), 4u);
  for (std::size_t i = 0; i < light->size(); ++i) {
    const ScanChapter& l = (*light)[i];
    const ScanChapter& f = *std::ranges::find(*full, l.id, &ScanChapter::id);
    EXPECT_EQ(l.id, order[i]);
    EXPECT_EQ(l.ordinal, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(l.title, f.title);
    EXPECT_EQ(l.state, f.state) << l.title;
    EXPECT_EQ(l.has_text, f.has_text) << l.title;
    EXPECT_EQ(l.ignored, f.ignored) << l.title;
    // State, has_text and ignored agree with the full load even where the text was left out; just
    // the stamped chapter keeps its content.
    EXPECT_EQ(l.text_loaded, l.id == ready) << l.title;
    EXPECT_EQ(l.content, l.id == ready ? f.content : "") << l.title;
  }
  EXPECT_TRUE((*light)[3].ignored);

  // One text is missing, one is already loaded and one id is not in the list. The call fills the
  // first, leaves the second intact and passes over the third without an error.
  const std::vector<std::int64_t> wanted{fresh, ready, 12345};
  ASSERT_TRUE(load_missing_texts(conn, *light, wanted).has_value());
  for (const ScanChapter& l : *light) {
    const bool has = l.id == ready || l.id == fresh;
    EXPECT_EQ(l.text_loaded, has) << l.title;
    if (has) {
      EXPECT_EQ(l.content, std::ranges::find(*full, l.id, &ScanChapter::id)->content);
      EXPECT_EQ(l.source_hash, chapter_source_hash(l.content));
    }
  }
}

TEST_F(ScanChapters, ListedIdsLoadOnceAndOnlyFromTheDraft) {
  const auto a = chapter("一", "甲");
  const auto b = chapter("二", "乙");
  const auto deleted = chapter("三", "丙");
  testing::exec_ok(
      conn, "UPDATE chapters SET deleted_at = '2024-01-01' WHERE id = " + std::to_string(deleted));
  // The list names b, a, b and a deleted chapter. The result is a, b: catalogue order, the
  // duplicate merged and the deleted one dropped.
  const std::string list = "[" + std::to_string(b) + "," + std::to_string(a) + "," +
                           std::to_string(b) + "," + std::to_string(deleted) + "]";
  auto loaded = load_scan_chapters(conn, 1, list);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].id, a);
  EXPECT_EQ((*loaded)[1].id, b);
  EXPECT_EQ((*loaded)[1].ordinal, 2);
}

TEST_F(ScanChapters, AnIgnoreAppliesWhileTheLettersAndDigitsAreTheSame) {
  const auto id = chapter("一", "林照，来了。");
  // The stored text has no punctuation, yet it matches 林照，来了。 because letters and digits alone are
  // compared. Replacing 来 with 走 ends the ignore although its row remains.
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(id) + ", '林照来了')");
  auto loaded = load_scan_chapters(conn, 1);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->front().ignored);
  EXPECT_TRUE(*chapter_ignore_applies(conn, id));
  set_text(id, "林照走了。");
  EXPECT_FALSE(load_scan_chapters(conn, 1)->front().ignored);
  EXPECT_FALSE(*chapter_ignore_applies(conn, id));
}

TEST_F(ScanChapters, PreviousChapterBasisHoldsOnlyJustBeforeUnchangedAndNotIgnored) {
  const auto one = chapter("一", "前文");
  const auto two = chapter("二", "后文");
  const auto three = chapter("三", "再后");
  const std::string hash = chapter_source_hash("前文");
  // The result is a yes or no: whether the first chapter stands immediately before the second. One
  // before three fails because two lies between them.
  EXPECT_TRUE(*main_previous_chapter_id(conn, one, two));
  EXPECT_FALSE(*main_previous_chapter_id(conn, one, three));
  EXPECT_FALSE(*main_previous_chapter_id(conn, two, one));
  // This too answers yes or no. It holds when the chapter directly precedes the other, its current
  // text has the given hash, and it is not ignored; the lines below break each condition in turn.
  EXPECT_TRUE(*chapter_text_and_hash(conn, one, hash, two));
  EXPECT_FALSE(*chapter_text_and_hash(conn, one, hash, three));
  EXPECT_FALSE(*chapter_text_and_hash(conn, one, chapter_source_hash("别的"), two));
  testing::exec_ok(conn, "INSERT INTO ai_chapter_ignores(chapter_id, source_text) VALUES (" +
                             std::to_string(one) + ", '前文')");
  EXPECT_FALSE(*chapter_text_and_hash(conn, one, hash, two));

  auto ordinals = list_main_chapter_ids(conn);
  ASSERT_TRUE(ordinals.has_value());
  // The map leads from chapter id to its ordinal, counted from 1.
  EXPECT_EQ(ordinals->at(one), 1);
  EXPECT_EQ(ordinals->at(three), 3);
}

}  // namespace
}  // namespace quillstead::relations
