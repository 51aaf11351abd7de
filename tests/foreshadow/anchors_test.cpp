/*
 * Checks how a quoted passage is tied to a chapter's text and found again after the text changes.
 * The first tests cover the building blocks: hashing the source, searching for a quote that occurs
 * once, matching a quote at given offsets, and converting between UTF-8 bytes and UTF-16 units.
 * Relocation then combines them, trusting stored offsets while the hash still fits and otherwise
 * searching for the quote. The last tests store positions in a real book and read them back
 * through queries whose columns are taken by place. Offsets in anchors and positions count UTF-16
 * units, while the search and the raw text work in bytes.
 */
#include "foreshadow/anchors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "support/fixture_book.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

// FNV-1a 64, written out here so the test does not lean on the hashing code
// it checks. The anchor hash feeds the length as 8 little-endian bytes first,
// the text fingerprint "4" and a line feed.
std::string fnv_hex(const std::string& bytes) {
  // The hash starts from the FNV offset basis, and each byte is XORed in before the
  // multiplication; the other order would be plain FNV-1. The unsigned product wraps modulo 2^64,
  // which the algorithm relies on.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // char may be signed, and then a UTF-8 byte such as 0xE5 would widen to 0xFFFFFFFFFFFFFFE5 and
    // disturb the upper bits of the hash. The cast keeps it at 0xE5.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // Sixteen hex digits and the closing null; %016llx pads with zeros, so a small hash keeps the
  // full width.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string reference_hash(std::string_view text) {
  std::string bytes;
  // The lowest byte goes first: "abc" is preceded by 03 and seven zero bytes. The shift reaches 56
  // bits, so this needs a 64-bit size_t.
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return fnv_hex(bytes + std::string(text));
}

TEST(AnchorSourceHash, FixedValues) {
  // The two literals pin the reference itself, so that it and the tested function cannot drift
  // together unnoticed.
  EXPECT_EQ(reference_hash(""), "a8c7f832281a39c5");
  EXPECT_EQ(reference_hash("abc"), "c11ab6d2519bc2b2");
  for (const std::string_view t : {"", "abc", "林照\n又迟了？", "😀"}) {
    EXPECT_EQ(anchor_source_hash(t), reference_hash(t)) << t;
    EXPECT_EQ(text::text_fingerprint(t), fnv_hex("4\n" + std::string(t))) << t;
    // The different prefixes must keep the two hashes of one text apart, so a stored hash of one
    // kind never matches the other for these texts.
    EXPECT_NE(anchor_source_hash(t), text::text_fingerprint(t));
  }
}

TEST(FindUniqueOccurrence, OverlappingRepeatsCount) {
  // The result is a byte offset: 甲 takes three bytes in UTF-8, so 乙 is found at 3, where UTF-16
  // units would give 1.
  EXPECT_EQ(find_unique_occurrence("甲乙丙", "乙"), 3u);
  // The matches lie at bytes 0 and 3. A search that resumed behind the first match, at byte 6,
  // would miss the second and call the quote unique.
  EXPECT_FALSE(find_unique_occurrence("啊啊啊", "啊啊"));  // overlaps itself
  EXPECT_FALSE(find_unique_occurrence("乙甲乙", "乙"));
  EXPECT_FALSE(find_unique_occurrence("甲", "乙"));
  // An empty quote would fit at any offset, so it names no place and gives no result.
  EXPECT_FALSE(find_unique_occurrence("甲", ""));
}

TEST(QuoteMatchesAt, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string quote;
    std::uint64_t start;
    std::uint64_t end;
    bool want;
  };
  // Offsets are UTF-16 units with the end exclusive. In "😀走吧" the emoji takes units 0 and 1, so
  // the quote lies at 2..4. The text at the offsets must equal the quote, and the end must be the
  // start plus the quote's length. The white space case does match its text at 1..3 and is refused
  // all the same, because such a quote marks nothing.
  const std::vector<Case> cases = {
      {"at its offsets", "甲走吧", "走吧", 1, 3, true},
      {"after a character outside the BMP", "😀走吧", "走吧", 2, 4, true},
      {"start counted in characters, not units", "😀走吧", "走吧", 1, 3, false},
      {"start inside a surrogate pair", "😀走吧", "走吧", 1, 2, false},
      {"end not start plus the quote's length", "甲走吧", "走吧", 1, 4, false},
      {"white space only, U+3000 included", "甲　 乙", "　 ", 1, 3, false},
      {"start at the end of the text", "甲", "甲", 1, 2, false},
      {"other text at the offsets", "甲走吧", "走了", 1, 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_matches_at(c.text, LocatedQuote{"章", c.quote, 1, c.start, c.end}), c.want)
        << c.name;
  }
}

// Marks fall every 64 characters; a text of several hundred, with surrogate
// pairs across the mark boundaries, converts every offset as the plain walk does,
// inside a pair and past the end included, on one set of marks reused.
TEST(Utf16Text, MarkedConversionsEqualThePlainWalk) {
  std::string text;
  // The mix gives characters of four, one and three bytes, so byte, unit and character counts all
  // drift apart: 300 characters make 343 units and 773 bytes.
  for (int i = 0; i < 300; ++i) text += i % 7 == 0 ? "😀" : (i % 3 == 0 ? "a" : "字");
  // `marks` starts empty and is filled through `marked`, as the check at the end shows. `plain`
  // gets none, so both ways of converting are held to the same answers.
  std::optional<Utf16Marks> marks;
  const Utf16Text marked(text, marks);
  const Utf16Text plain(text);
  const std::size_t units = text::utf16_length(text);
  // The end of the text, at `units`, is itself a valid offset to ask for; the two further steps go
  // past it.
  for (std::uint64_t at = 0; at <= units + 2; ++at) {
    const auto walked = text::byte_of_utf16(text, text::Utf16Offset{at});
    const auto want = walked ? std::optional<std::size_t>(walked->value) : std::nullopt;
    EXPECT_EQ(marked.byte_of_units(at), want) << at;
    EXPECT_EQ(plain.byte_of_units(at), want) << at;
  }
  // Going byte by byte also asks about offsets inside a multi-byte character, where both objects
  // must answer as the walk does.
  for (std::size_t at = 0; at <= text.size() + 2; ++at) {
    const auto walked = text::utf16_of_byte(text, text::ByteOffset{at});
    const auto want = walked ? std::optional<std::uint64_t>(walked->value) : std::nullopt;
    EXPECT_EQ(marked.units_of_byte(at), want) << at;
    EXPECT_EQ(plain.units_of_byte(at), want) << at;
  }
  ASSERT_TRUE(marks.has_value());
  // Five marks suit 300 characters at one per 64: those at 0, 64, 128, 192 and 256.
  EXPECT_EQ(marks->units.size(), 5u);
}

TEST(RelocateAnchor, StoredOffsetsWhenTheHashFitsElseAUniqueQuote) {
  AnchorRow anchor;
  anchor.quote = "走吧";
  anchor.chapter_title = "第一章";
  anchor.chapter_id = 7;
  anchor.start_offset = 3;  // after 😀 (two units) and 甲
  anchor.end_offset = 5;
  const std::string text = "😀甲走吧";
  anchor.source_hash = anchor_source_hash(text);
  auto place = relocate_anchor(anchor, text, anchor.source_hash);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->start_offset, 3u);
  EXPECT_EQ(place->chapter_title, "第一章");
  EXPECT_EQ(place->chapter_id, 7);

  anchor.start_offset = 2;  // stale offsets under a matching hash: not searched
  // Units 2..4 now cover 甲走 instead of 走吧. The quote does occur once in the text, but a matching
  // hash rules out the search, so nothing is returned.
  anchor.end_offset = 4;
  anchor.unique_quote = true;
  EXPECT_FALSE(relocate_anchor(anchor, text, anchor.source_hash));

  const std::string edited = "乙😀甲走吧";
  // The new hash differs from the stored one, so the offsets 2..4 are ignored and the quote is
  // searched for. 乙, the emoji and 甲 take 1 + 2 + 1 units, which puts it at 4..6.
  place = relocate_anchor(anchor, edited, anchor_source_hash(edited));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->start_offset, 4u);
  EXPECT_EQ(place->end_offset, 6u);
  // The quote still occurs once in the edited text, but an anchor not marked unique is not
  // searched for.
  anchor.unique_quote = false;
  EXPECT_FALSE(relocate_anchor(anchor, edited, anchor_source_hash(edited)));
  anchor.unique_quote = true;
  // The mark alone is not enough either: the quote must also be unique in the present text, and
  // here it occurs twice.
  EXPECT_FALSE(relocate_anchor(anchor, "走吧走吧", anchor_source_hash("走吧走吧")));
}

TEST(AnchorPositionAt, ConvertsBytesToUtf16Units) {
  const std::string text = "😀甲走吧";
  // The emoji takes four bytes and 甲 three, so 走吧 fills bytes 7 to 13. In units that is 3..5, and
  // the quote is cut from the text itself.
  const auto p = anchor_position_at(text, 7, 13, "h");
  EXPECT_EQ(p, (AnchorPosition{"走吧", 3, 5, "h", std::nullopt}));
}

class AnchorBook : public testing::FixtureBook {
 protected:
  // Anchor 1 is stored as a unique quote and anchor 2 is not; neither has a position yet, so each
  // test starts with an empty positions table.
  void SetUp() override {
    testing::exec_ok(conn,
                     "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
                     "(5, 1, '一', 0, '甲乙');"
                     "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, "
                     "chapter_title, quote, start_offset, end_offset, source_hash, unique_quote) "
                     "VALUES (1, 5, 5, '一', '甲', 0, 1, 'h0', 1), (2, 5, 5, '一', '乙', 1, 2, "
                     "'h0', 0);");
  }
  std::string positions() {
    // IFNULL is needed because joining text with NULL gives NULL, and group_concat skips NULLs: a
    // position without a removed quote would vanish from the result.
    auto t = db::query_text(
        conn,
        "SELECT group_concat(anchor_id || ':' || quote || ':' || start_offset || '..' || "
        "end_offset || ':' || source_hash || ':' || IFNULL(removed_quote, '-'), ' ') FROM "
        "(SELECT * FROM foreshadow_registry_anchor_positions ORDER BY anchor_id)");
    // group_concat over no rows is NULL, which becomes an empty string here; the refusal test
    // compares with that.
    return t && *t ? **t : std::string();
  }
};

// load_anchor_rows reads columns by place, so their order matters: nine of the anchor, then five
// of its position. The LEFT JOIN keeps an anchor without a position, with NULL in the last five.
constexpr std::string_view kRows =
    "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
    "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
    "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id "
    "WHERE a.chapter_ref = ?1 ORDER BY a.id";

TEST_F(AnchorBook, WritesAndReadsPositionsOfEveryKind) {
  ASSERT_TRUE(write_anchor_position({"甲", 0, 1, "h1", std::nullopt}, conn, 1));
  // A removed passage is stored as an empty quote with equal offsets, 1..1, and the lost text in
  // the last member.
  ASSERT_TRUE(write_anchor_position({"", 1, 1, "h1", "乙"}, conn, 2));
  EXPECT_EQ(positions(), "1:甲:0..1:h1:- 2::1..1:h1:乙");
  // The upsert replaces every column, the removed quote included.
  ASSERT_TRUE(write_anchor_position({"乙", 1, 2, "h2", std::nullopt}, conn, 2));
  EXPECT_EQ(positions(), "1:甲:0..1:h1:- 2:乙:1..2:h2:-");

  auto rows = load_anchor_rows(conn, kRows, 5);
  ASSERT_TRUE(rows) << rows.error().debug();
  ASSERT_EQ(rows->size(), 2u);
  const auto& first = (*rows)[0];
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.chapter_ref, 5);
  EXPECT_EQ(first.quote, "甲");
  EXPECT_TRUE(first.unique_quote);
  EXPECT_FALSE((*rows)[1].unique_quote);
  EXPECT_EQ((*rows)[1].position, (AnchorPosition{"乙", 1, 2, "h2", std::nullopt}));
}

TEST_F(AnchorBook, OffsetBeyondTheSignedRangeIsRefusedAndNothingWritten) {
  // SQLite integers are signed 64-bit. The end offset here is 2^63, one more than fits, and would
  // turn negative if it were merely cast.
  const auto r = write_anchor_position(
      {"甲", 0, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1, "h", {}},
      conn, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::ai("报告上的原文位置超出了可保存的范围"));
  EXPECT_EQ(positions(), "");
}

TEST_F(AnchorBook, RowWithoutPositionIgnoresTheOtherPositionColumns) {
  auto rows = load_anchor_rows(conn,
                               "SELECT id, chapter_ref, chapter_id, chapter_title, quote, "
                               "start_offset, end_offset, source_hash, unique_quote, NULL, "
                               "'x', -4, 7, X'00' FROM foreshadow_registry_anchors WHERE id = ?1",
                               1);
  ASSERT_TRUE(rows) << rows.error().debug();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_FALSE((*rows)[0].position);
}

TEST_F(AnchorBook, UnreadableRowsAndMalformedQueriesAreDatabaseFailures) {
  const std::string head = "SELECT id, chapter_ref, chapter_id, chapter_title, quote, ";
  const std::string tail = " FROM foreshadow_registry_anchors WHERE chapter_ref = ?1";
  // Each query departs from a readable one in a single way. Offsets may not be negative, and types
  // are not converted: the text '3' is no offset and the number 12 no quote. The column count must
  // be exactly fourteen, and the one bound value must fill all the parameters.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"negative registered offset",
       head + "-1, end_offset, source_hash, unique_quote, NULL, NULL, NULL, NULL, NULL" + tail},
      {"negative position offset",
       head + "start_offset, end_offset, source_hash, unique_quote, 'q', 0, -2, 'h', NULL" + tail},
      {"text where an offset belongs",
       head + "'3', end_offset, source_hash, unique_quote, NULL, NULL, NULL, NULL, NULL" + tail},
      {"integer where the quote belongs",
       "SELECT id, chapter_ref, chapter_id, chapter_title, 12, start_offset, end_offset, "
       "source_hash, unique_quote, NULL, NULL, NULL, NULL, NULL" +
           tail},
      {"thirteen columns",
       head + "start_offset, end_offset, source_hash, unique_quote, NULL, NULL, NULL, NULL" + tail},
      {"two parameters",
       head + "start_offset, end_offset, source_hash, unique_quote, NULL, NULL, NULL, NULL, ?2" +
           tail},
      {"not SQL", "SELEKT"},
  };
  for (const auto& [name, query] : cases) {
    const auto rows = load_anchor_rows(conn, query, 5);
    ASSERT_FALSE(rows) << name;
    EXPECT_EQ(rows.error().kind(), AppError::Kind::Database) << name;
  }
}

}  // namespace
}  // namespace quillstead::foreshadow
