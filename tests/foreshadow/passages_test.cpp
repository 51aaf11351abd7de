/*
 * Checks that a passage of a chapter is found by exact UTF-16 offsets and refused when the text no
 * longer bears it out. On the fixture book, a map of chapter positions feeds a chapter cache, and
 * the passage checks read their text through that cache. Registered anchors also use source hashes
 * to decide whether stored offsets still apply. Map and cached texts are snapshots, so it matters
 * whether a chapter was read before a test changes it.
 */
#include "foreshadow/passages.h"

#include <gtest/gtest.h>

#include <limits>

#include "foreshadow/registry_base.h"
#include "support/fixture_book.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

// Book order of draft 1: the new book's chapter 1 in its volume 1, the
// chapters of volume 5 (11, then 13), then the chapter in no volume (12);
// then draft 2 (21). Chapter 14 is deleted.
class PassageBook : public testing::FixtureBook {
 protected:
  // Neither id nor sort alone gives the reading order: 12 is smaller than 13 in both, yet comes
  // after it because it has no volume. Later tests count offsets in these exact texts.
  void SetUp() override {
    testing::exec_ok(conn,
                     "INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1);"
                     "INSERT INTO volumes (id, title, sort, draft_id) VALUES (5, '卷一', 0, 1);"
                     "INSERT INTO chapters (id, draft_id, volume_id, title, sort, content) VALUES "
                     "(12, 1, NULL, '二', 0, '钥匙打开了地窖。'),"
                     "(11, 1, 5, '一', 0, '林照推门。她握着钥匙𠀀钥'),"
                     "(13, 1, 5, '三', 1, '啊啊啊　 '),"
                     "(21, 2, NULL, '剧一', 0, '剧本里的钥匙。');"
                     "INSERT INTO chapters (id, draft_id, title, sort, content, deleted_at) VALUES "
                     "(14, 1, '删', 2, '钥匙', '2026-01-01T00:00:00Z');");
  }
  // If loading fails, the expectation records the error and the cache gets an empty map. An ASSERT
  // could not stand here, because it returns without a value.
  ChapterCache cache(bool main_only = false) {
    auto positions = load_chapter_positions(conn, main_only);
    EXPECT_TRUE(positions) << positions.error().debug();
    return new_chapter_cache(conn, positions ? std::move(*positions) : ChapterPositions{});
  }
};

TEST_F(PassageBook, PositionsFollowBookOrderAndTheDraftFilter) {
  auto all = load_chapter_positions(conn, false);
  ASSERT_TRUE(all) << all.error().debug();
  EXPECT_EQ(all->order, (std::vector<std::int64_t>{1, 11, 13, 12, 21}));
  EXPECT_EQ(all->index.at(12).position, 3u);
  EXPECT_EQ(all->index.at(21).draft_id, 2);
  EXPECT_FALSE(all->index.contains(14));
  auto main = load_chapter_positions(conn, true);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->order, (std::vector<std::int64_t>{1, 11, 13, 12}));
}

TEST_F(PassageBook, ReadingOrder) {
  auto positions = load_chapter_positions(conn, false);
  ASSERT_TRUE(positions);
  // Asks whether place b stands at or after place a, so a is the earlier or the same place when
  // want is true.
  struct Case {
    std::int64_t a;
    std::uint64_t a_off;
    std::int64_t b;
    std::uint64_t b_off;
    bool want;
  };
  // Offsets decide only within one chapter; across chapters the map decides, so 13 at 0 counts as
  // after 11 at 99. Chapters of different drafts have no order, hence false in both directions.
  const std::vector<Case> cases = {
      {7, 40, 7, 40, true},    // same place; even a chapter the map lacks
      {7, 40, 7, 39, false},   // earlier in the same chapter
      {11, 99, 13, 0, true},   // volume order
      {13, 0, 11, 99, false},  // backwards
      {13, 5, 12, 0, true},    // a volume's chapters come before those in none
      {12, 0, 21, 0, false},   // two drafts, either way round
      {21, 0, 12, 0, false},  {11, 0, 14, 0, false},  // a deleted chapter is not in the map
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_at_or_after(*positions, c.a, c.a_off, c.b, c.b_off), c.want)
        << c.a << ":" << c.a_off << " → " << c.b << ":" << c.b_off;
  }
}

TEST_F(PassageBook, CacheReadsAChapterOnceAndOnlyLiveChaptersOfTheMap) {
  auto c = cache();
  // The result has two layers: the outer one fails on an error, the inner pointer is null when the
  // chapter is not available. Both need a check before a field is read.
  auto first = cached_live_chapter(c, 12);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->title, "二");
  EXPECT_EQ((*first)->source_hash, text::source_hash("钥匙打开了地窖。"));
  // A later change of the chapter is not seen by the same command.
  testing::exec_ok(conn, "UPDATE chapters SET content = '改了' WHERE id = 12");
  auto again = cached_live_chapter(c, 12);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ((*again)->content, "钥匙打开了地窖。");

  auto deleted = cached_live_chapter(c, 14);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, nullptr);
  // In the map when the command began, deleted since.
  testing::exec_ok(conn, "UPDATE chapters SET deleted_at = 'x' WHERE id = 13");
  // This is the first request for 13 in this cache, so the read goes to the database and meets the
  // deletion. Being in the map is not enough.
  auto gone = cached_live_chapter(c, 13);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, nullptr);

  auto main_only = cache(true);
  auto other_draft = cached_live_chapter(main_only, 21);
  ASSERT_TRUE(other_draft);
  EXPECT_EQ(*other_draft, nullptr);
}

TEST_F(PassageBook, PreloadedChaptersAreHashedAndNotReadAgain) {
  auto positions = load_chapter_positions(conn, false);
  ASSERT_TRUE(positions);
  // The title and text given for chapter 12 differ from its database row, so a second read would
  // show. Chapter 99 is handed over too, but that does not make up for its absence from the map.
  auto c =
      new_chapter_cache(conn, std::move(*positions), {{12, "手头的", "abc"}, {99, "图外", ""}});
  auto got = cached_live_chapter(c, 12);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->title, "手头的");
  // A literal value pins the hash of abc; expectations computed with text::source_hash would
  // follow a change of that function unnoticed.
  EXPECT_EQ((*got)->source_hash, "c11ab6d2519bc2b2");
  auto outside = cached_live_chapter(c, 99);
  ASSERT_TRUE(outside);
  EXPECT_EQ(*outside, nullptr);
}

TEST_F(PassageBook, SelectedPassageChecks) {
  // Chapter 11: 林照推门。她握着钥匙𠀀钥 — 𠀀 takes two UTF-16 units, 10 and 11.
  struct Case {
    const char* name;
    std::int64_t chapter;
    std::uint64_t start;
    std::string quote;
    std::uint64_t end;  // when accepted
    bool unique;
    std::optional<AppError> error;
  };
  const auto changed = text_error(kPassageChanged);
  const auto no_chapter = AppError::chapter_not_found();
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Offsets count UTF-16 units: 她握着 starts at 5 and ends at 5 + 3 = 8, while 𠀀钥 runs from 10 to 10
  // + 2 + 1 = 13. The last 钥 is character 11 but unit 12, so a start counted in characters must
  // fail. With the largest start, adding one unit would wrap to 0 and look like a small end.
  const std::vector<Case> cases = {
      {"unique quote", 11, 5, "她握着", 8, true, std::nullopt},
      {"a quote whose first character repeats", 11, 8, "钥匙", 10, true, std::nullopt},
      {"a character outside the BMP", 11, 10, "𠀀钥", 13, true, std::nullopt},
      {"the quote occurs twice", 11, 12, "钥", 13, false, std::nullopt},
      {"another character at start", 11, 9, "钥", 0, false, changed},
      {"start counted in characters: inside a surrogate pair", 11, 11, "钥", 0, false, changed},
      {"another quote at the offsets", 11, 5, "她拿着", 0, false, changed},
      {"empty quote", 11, 0, "", 0, false, changed},
      {"white space only, U+3000 included", 13, 3, "　 ", 0, false, changed},
      {"end overflows", 11, max, "林", 0, false, changed},
      {"deleted chapter", 14, 0, "钥匙", 0, false, no_chapter},
      {"no such chapter", 77, 0, "钥匙", 0, false, no_chapter},
  };
  auto c = cache();
  for (const auto& t : cases) {
    auto got = check_selected_passage(c, SourceInput{t.chapter, t.start, t.quote});
    if (t.error) {
      ASSERT_FALSE(got) << t.name;
      EXPECT_EQ(got.error(), *t.error) << t.name;
      continue;
    }
    ASSERT_TRUE(got) << t.name << ": " << got.error().debug();
    EXPECT_EQ(got->end_offset, t.end) << t.name;
    EXPECT_EQ(got->unique, t.unique) << t.name;
    EXPECT_EQ(got->chapter_title, "一") << t.name;
    EXPECT_EQ(got->source_hash, text::source_hash("林照推门。她握着钥匙𠀀钥")) << t.name;
  }
  // Overlapping repeats count: 啊啊 stands twice in 啊啊啊.
  auto overlapping = check_selected_passage(c, {13, 0, "啊啊"});
  ASSERT_TRUE(overlapping);
  EXPECT_FALSE(overlapping->unique);
}

TEST_F(PassageBook, RegisteredPassageMustStandAtItsOwnOffsets) {
  auto c = cache();
  auto chapter = cached_live_chapter(c, 11);
  ASSERT_TRUE(chapter && *chapter);
  EXPECT_TRUE(relocate_registered_passage(**chapter, {"旧题", "𠀀钥", 11, 10, 13}));
  // The title comes from the chapter as it is now, not from the record, which still holds 旧题.
  EXPECT_EQ(relocate_registered_passage(**chapter, {"旧题", "𠀀钥", 11, 10, 13})->chapter_title,
            "一");
  // Start and quote are right, but the quote needs three units, 10 to 13, so an end of 12 is
  // refused.
  EXPECT_FALSE(relocate_registered_passage(**chapter, {"旧题", "𠀀钥", 11, 10, 12}));
  // The confirmation treats a chapter gone as a changed passage.
  auto gone = confirm_registry_passage(c, {"删", "钥匙", 14, 0, 2});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), text_error(kPassageChanged));
  auto ok = confirm_registry_passage(c, {"", "她握着", 11, 5, 8});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->unique);
}

TEST(SourceInputReader, ObjectOrArray) {
  struct Case {
    const char* json;
    bool ok;
    const char* problem_part = "";
  };
  // An array is read by position: chapterId, start, quote. An object may carry extra keys, but a
  // missing start or a chapterId given as a string is refused, not filled in or converted.
  const std::vector<Case> cases = {
      {R"({"chapterId": 3, "start": 4, "quote": "钥匙", "extra": true})", true},
      {R"([3, 4, "钥匙"])", true},
      {R"({"chapterId": 3, "quote": "钥匙"})", false, "missing field `start`"},
      {R"({"chapterId": 3, "start": -1, "quote": "钥匙"})", false, "u64"},
      {R"({"chapterId": "3", "start": 4, "quote": "钥匙"})", false, "i64"},
      {R"([3, 4])", false, "struct SourceInput"},
      {R"("钥匙")", false, "struct SourceInput"},
  };
  for (const auto& c : cases) {
    auto got = read_source_input(json::Json::parse(c.json));
    ASSERT_EQ(got.has_value(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(got->chapter_id, 3);
      EXPECT_EQ(got->start, 4u);
      EXPECT_EQ(got->quote, "钥匙");
    } else {
      EXPECT_NE(got.error().find(c.problem_part), std::string::npos) << got.error();
    }
  }
}

TEST_F(PassageBook, LocatingAnAnchorQuote) {
  // In UTF-16 units, 握着 stands once, from 1 to 3, and 钥匙 twice, at 3 and at 6.
  const std::string text = "她握着钥匙。钥匙";
  const std::string now = text::source_hash(text);
  const CachedChapter chapter{5, "今题", text, now};
  AnchorRow anchor;
  anchor.id = 1;
  anchor.chapter_id = 5;
  anchor.chapter_title = "旧题";
  anchor.quote = "握着";
  anchor.start_offset = 0;
  anchor.end_offset = 2;
  anchor.source_hash = "old";
  anchor.unique_quote = true;

  struct Case {
    const char* name;
    std::optional<AnchorPosition> position;
    std::string registered_hash;
    std::string quote;
    std::uint64_t start;
    std::optional<std::uint64_t> want_start;
  };
  // A stored position comes first if its hash is that of the present text: the first case gives 3,
  // from 钥匙, although the anchor's own quote stands at 1. When it is stale or empty, the
  // registered offsets count under the same condition. With no position and an old registration
  // the text is searched, and a single match is needed: 握着, registered at 0, is found at 1. A
  // stale position rules that search out.
  const std::vector<Case> cases = {
      {"stored position on this text", AnchorPosition{"钥匙", 3, 5, now, {}}, "old", "握着", 0, 3},
      {"stale position, stale registration, quote still there",
       AnchorPosition{"握着", 0, 2, "older", {}}, "old", "握着", 1, std::nullopt},
      {"stale position, registration on this text", AnchorPosition{"握着", 7, 9, "older", {}}, now,
       "握着", 1, 1},
      {"empty stored span falls back to the registration", AnchorPosition{"", 1, 1, now, "握着"},
       now, "握着", 1, 1},
      {"no position, unique quote found in a changed text", std::nullopt, "old", "握着", 0, 1},
      {"no position, quote now twice", std::nullopt, "old", "钥匙", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    anchor.position = c.position;
    anchor.source_hash = c.registered_hash;
    anchor.quote = c.quote;
    anchor.start_offset = c.start;
    anchor.end_offset = c.start + 2;
    auto got = locate_anchor_quote(anchor, chapter);
    ASSERT_EQ(got.has_value(), c.want_start.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->start_offset, *c.want_start) << c.name;
    EXPECT_EQ(got->end_offset, *c.want_start + 2) << c.name;
    EXPECT_EQ(got->chapter_title, "今题") << c.name;
    EXPECT_EQ(got->chapter_id, 5) << c.name;
  }
}

TEST_F(PassageBook, RegistryAnchorsAreLocatedOnlyInTheirIntactLiveChapter) {
  const std::string h11 = text::source_hash("林照推门。她握着钥匙𠀀钥");
  testing::exec_ok(conn,
                   "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                   "chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) "
                   "VALUES (1, 11, 11, '一', '她握着', 5, 8, '" +
                       h11 +
                       "', 1), (2, 14, 14, '删', '钥匙', 0, 2, 'h', 1),"
                       " (3, NULL, 11, '一', '她握着', 5, 8, '" +
                       h11 + "', 1), (4, 12, 11, '一', '她握着', 5, 8, '" + h11 +
                       "', 1);"
                       "INSERT INTO foreshadow_registry_anchor_positions (anchor_id, quote, "
                       "start_offset, end_offset, source_hash) VALUES (2, '钥匙', 0, 2, 'h');");
  auto c = cache();
  // Rows 1, 3 and 4 carry the same correct quote, offsets and hash for chapter 11; only
  // chapter_ref sets them apart, and it must equal chapter_id. Row 2 fails because its chapter is
  // deleted, even with a stored position.
  const std::pair<std::int64_t, bool> cases[] = {{1, true}, {2, false}, {3, false}, {4, false}};
  for (const auto& [id, found] : cases) {
    auto row = load_registry_anchor(conn, id);
    ASSERT_TRUE(row) << id;
    auto located = locate_registry_anchor(*row, c);
    ASSERT_TRUE(located) << id;
    EXPECT_EQ(located->has_value(), found) << id;
  }
  EXPECT_EQ(load_registry_anchor(conn, 2)->position->quote, "钥匙");

  auto missing = load_registry_anchor(conn, 99);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), text_error(kRegistryStale));

  const std::string all =
      "SELECT " + std::string(kAnchorRowColumns) + std::string(kAnchorRowsFrom) + " ORDER BY a.id";
  auto rows = load_all_anchor_rows(conn, all);
  ASSERT_TRUE(rows) << rows.error().debug();
  EXPECT_EQ(rows->size(), 4u);
  // Cuts off the 14 characters of the ORDER BY clause and adds a parameter. The loader is given no
  // value for ?1 and must report a database error instead of returning an empty list.
  auto with_parameter =
      load_all_anchor_rows(conn, all.substr(0, all.size() - 14) + " WHERE a.id = ?1");
  ASSERT_FALSE(with_parameter);
  EXPECT_EQ(with_parameter.error().kind(), AppError::Kind::Database);
}

}  // namespace
}  // namespace quillstead::foreshadow

namespace quillstead::foreshadow {
namespace {

// A chapter long enough for many offset marks, with characters outside the
// BMP spread through it: every start, as every quote length, is judged as
// the plain text functions judge it.
TEST(ChapterOffsets, AgreeWithThePlainConversionsEverywhere) {
  std::string body;
  // The periods 7 and 5 mix the characters irregularly. 𠀀 comes 43 times and takes two units each
  // time, so 300 characters make 343 units, and unit offsets drift ever further from character
  // offsets.
  for (int i = 0; i < 300; ++i) body += i % 7 == 3 ? "𠀀" : (i % 5 == 0 ? "a" : "字");
  const CachedChapter chapter{1, "题", body, anchor_source_hash(body)};
  const std::size_t units = text::utf16_length(body);
  // Goes one past the end and through the middle of each surrogate pair, so starts where nothing
  // can match are compared as well.
  for (std::uint64_t start = 0; start <= units + 1; ++start) {
    for (const std::string quote : {"字", "𠀀字", "a字字", "字a"}) {
      const PassageRecord at{"", quote, 1, start, start + text::utf16_length(quote)};
      EXPECT_EQ(relocate_registered_passage(chapter, at).has_value(), quote_matches_at(body, at))
          << start << " " << quote;
    }
  }
  // A unique quote found anew: the same offsets as relocate_anchor finds.
  AnchorRow anchor;
  anchor.chapter_id = 1;
  anchor.quote = "字字a";
  anchor.source_hash = "other";
  anchor.unique_quote = true;
  for (std::size_t cut = 0; cut + 2 < body.size(); cut += 97) {
    std::string changed = body;
    // The cut counts UTF-8 bytes and can fall inside a character of three or four bytes. Inserting
    // there would break the encoding, so such a round inserts at 0.
    changed.insert(text::is_char_boundary(body, cut) ? cut : 0, "字字a");
    const CachedChapter edited{1, "题", changed, anchor_source_hash(changed)};
    const auto got = locate_anchor_quote(anchor, edited);
    const auto want = relocate_anchor(anchor, changed, edited.source_hash);
    ASSERT_EQ(got.has_value(), want.has_value()) << cut;
    if (got) {
      EXPECT_EQ(got->start_offset, want->start_offset) << cut;
    }
  }
}

}  // namespace
}  // namespace quillstead::foreshadow
