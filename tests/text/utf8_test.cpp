#include "text/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "text/hash.h"

namespace quillstead::text {
namespace {

// "a😀b": a is one byte/unit, the emoji four bytes and two UTF-16 units.
constexpr std::string_view kMixed =
    "a\xF0\x9F\x98\x80"
    "b";

TEST(Utf8Offsets, ConvertBetweenUnitsAndRefuseInsideACharacter) {
  struct Case {
    std::size_t utf16;
    std::optional<std::size_t> byte;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, std::nullopt}, Case{3, 5}, Case{4, 6},
                       Case{5, std::nullopt}}) {
    const auto byte = byte_of_utf16(kMixed, Utf16Offset{c.utf16});
    EXPECT_EQ(byte ? std::optional(byte->value) : std::nullopt, c.byte) << "utf16 " << c.utf16;
  }
  EXPECT_EQ(utf16_of_byte(kMixed, ByteOffset{5})->value, 3u);
  EXPECT_FALSE(utf16_of_byte(kMixed, ByteOffset{2}).has_value());
  EXPECT_FALSE(char_of_byte(kMixed, ByteOffset{3}).has_value());
  EXPECT_EQ(char_of_byte(kMixed, ByteOffset{5})->value, 2u);
  EXPECT_EQ(byte_of_char(kMixed, CharOffset{2})->value, 5u);
  EXPECT_FALSE(byte_of_char(kMixed, CharOffset{4}).has_value());
  EXPECT_EQ(utf16_length(kMixed), 4u);
  EXPECT_EQ(char_count(kMixed), 3u);
}

TEST(Utf8Offsets, MalformedBytesCountAsOneCharacterEach) {
  const std::string bad =
      "a\xE4\xB8"
      "b";  // a truncated three-byte sequence
  EXPECT_EQ(char_count(bad), 4u);
}

// The counts follow the full decoder at every lead byte that the quick
// path of common characters must leave to it: overlong and surrogate
// three-byte forms, broken and cut-off sequences, four-byte characters.
TEST(Utf8Offsets, CountsAgreeWithDecodingCharacterByCharacter) {
  const std::string_view cases[] = {
      "\xE4\xB8\xAD\xE6\x96\x87\n\xE3\x80\x82",  // 中文, a line feed, 。
      "\xE0\xA4\x85\xE0\x80\x80",                // a valid E0 form, then an overlong one
      "\xED\x9F\xBF\xED\xA0\x80",          // the last character before the surrogates, then one
      "\xEF\xBF\xBD\xE1\x80",              // U+FFFD, then a sequence cut off at the end
      "\xE4\x41\x42\xE4\xB8",              // a lead byte followed by ASCII
      "\xF0\x9F\x98\x80\xC3\xA9\x80\xFF",  // four bytes, two bytes, stray bytes
  };
  for (const std::string_view text : cases) {
    std::size_t chars = 0;
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size(); ++chars)
      units += utf16_units(decode_utf8(text, pos));
    EXPECT_EQ(char_count(text), chars) << ::testing::PrintToString(std::string(text));
    EXPECT_EQ(utf16_length(text), units) << ::testing::PrintToString(std::string(text));
  }
}

// The sixteen-bytes-at-a-time count takes plain texts of every length and
// gives char_count's figure; a byte out of place anywhere around a block's
// edges, or a character cut short at the end, leaves it to char_count.
TEST(PlainCharCount, IsCharCountOrNothing) {
  std::string plain;
  for (int i = 0; plain.size() < 400; ++i) plain += i % 7 == 0 ? "a\n" : (i % 2 ? "山" : "河，");
  for (std::size_t n = 0; n < plain.size(); ++n) {
    const std::string_view head = std::string_view(plain).substr(0, n);
    if (!is_char_boundary(plain, n)) {
      EXPECT_FALSE(plain_char_count(head)) << n;
      continue;
    }
    std::vector<std::size_t> blocks;
    EXPECT_EQ(plain_char_count(head, &blocks), char_count(head)) << n;
    EXPECT_EQ(blocks.size(), (n + kPlainBlock - 1) / kPlainBlock) << n;
  }
  for (const std::string fault :
       {"\x80", "\xC3\xA9", "\xE0\xA4\x80", "\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD\x80"})
    for (std::size_t at = 0; at < 140; ++at) {
      const std::string t = plain.substr(0, at / 3 * 3) + fault + plain.substr(at / 3 * 3);
      EXPECT_FALSE(plain_char_count(t)) << at;
    }
}

TEST(Utf8Validity, RefusesEveryMalformedSequence) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"memes-1.db", true},
      {"备份/\xEF\xBF\xBD😀", true},  // U+FFFD written as itself is valid
      {"\xFF", false},
      {"a\x80"
       "b",
       false},                      // stray continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xE6\xA2", false},          // cut at the end
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(WhiteSpace, EveryListedCodePointAndNothingNearby) {
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                      0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x08, 0x0E, 0x1F, 0x21, 0x200B, 0x180E, 0xFEFF, 0x3001, 0x1F600}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white("\u3000 张三\u00A0\n"), "张三");
  EXPECT_EQ(trim_white("  "), "");
  EXPECT_EQ(trim_white_end("a b "), "a b");
}

// Broken bytes count as characters that are not white space, exactly as
// they decode; a white character only counts when it decodes whole.
TEST(Trim, EndKeepsWhatDecodesAsNonWhite) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {" \n\t", 0},
      {"张三\u3000\u3000", 6},
      {"张三\u3000x", 10},
      {"a\xC2\x85", 1},  // U+0085 whole is white space
      {"a\x85", 2},      // a stray continuation byte is not
      {"a\x85\x85 ", 3},
      {"\xE3\x80", 2},          // U+3000 cut short
      {"\xE3\x80\x80\x80", 4},  // U+3000 and a stray byte
      {"\x80\x80\xE3\x80\x80", 2},
      {"x\xF0\x9F\x98\x80 \xE2\x80\xA8", 5},  // an emoji, a space, U+2028
      {"\xF0\x80\x80\x80\u3000", 4},          // an overlong form stays four broken bytes
      {"\xC0\xA0", 2},
  };
  for (const auto& [text, kept] : cases)
    EXPECT_EQ(trim_white_end(text).size(), kept) << ::testing::PrintToString(std::string(text));
  EXPECT_TRUE(is_blank("\u3000 \xC2\xA0\n"));
  EXPECT_FALSE(is_blank(" \x80 "));
}

// The start keeps what decodes as non-white in the same way.
TEST(Trim, StartKeepsWhatDecodesAsNonWhite) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\u3000 \u3000张三", "张三"},
      {"\xE3\x80", "\xE3\x80"},                      // U+3000 cut short
      {" \xE3\x80\x80", ""},                         // U+3000 whole at the very end
      {"\xE3\x80\x80\x80x", "\x80x"},                // U+3000 and a stray byte
      {"\xE2\x80\xA8\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+2028 white, U+200B not
      {"\xC2\xA0\xC2\x85"
       "a",
       "a"},
      {"\xED\xA0\x80 ", "\xED\xA0\x80"},  // a surrogate stays three broken bytes
  };
  for (const auto& [text, kept] : cases)
    EXPECT_EQ(trim_white(text), kept) << ::testing::PrintToString(std::string(text));
}

TEST(LettersAndDigits, UnicodeAlphabeticOrNumeric) {
  EXPECT_TRUE(has_letter_or_digit("，。张"));
  EXPECT_TRUE(has_letter_or_digit("……Ⅻ"));  // a letter number
  EXPECT_FALSE(has_letter_or_digit("，。！？ \n…—"));
}

TEST(Hashes, FixedValuesFromTheDefinitions) {
  // FNV-1a 64 over 8 little-endian length bytes then the text.
  EXPECT_EQ(source_hash(""), "a8c7f832281a39c5");
  EXPECT_EQ(source_hash("abc"), "c11ab6d2519bc2b2");
  // FNV-1a 64 over "4", a line feed, then the text.
  EXPECT_EQ(text_fingerprint(""), "07ee9607b4b1baeb");
  EXPECT_EQ(text_fingerprint("abc"), "5d6e54b7833838b5");
  EXPECT_EQ(text_fingerprint("长江"), "b53a6101480375a8");
  EXPECT_EQ(hex16(0x1), "0000000000000001");
}

}  // namespace
}  // namespace quillstead::text

namespace quillstead::text {
namespace {

// The quick answers for ASCII and the common ideographs agree with the
// Unicode properties they stand for.
TEST(LetterOrDigit, QuickRangesAgreeWithTheProperties) {
  auto by_properties = [](char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    const auto type = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  };
  for (char32_t cp = 0; cp < 0x80; ++cp)
    EXPECT_EQ(is_letter_or_digit(cp), by_properties(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp = 0x4E00; cp <= 0x9FFF; ++cp)
    ASSERT_EQ(is_letter_or_digit(cp), by_properties(cp)) << static_cast<std::uint32_t>(cp);
  for (char32_t cp : {U'々', U'〇', U'Ⅻ', U'①', U'，', U'。', U'Ａ', U'٣'})
    EXPECT_EQ(is_letter_or_digit(cp), by_properties(cp)) << static_cast<std::uint32_t>(cp);
}

}  // namespace
}  // namespace quillstead::text
