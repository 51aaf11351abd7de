#include "materials/variant_fold.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/utf8.h"

namespace quillstead::materials {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  text::append_utf8(s, c);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view table) {
  std::vector<std::string_view> lines;
  while (!table.empty()) {
    auto end = table.find('\n');
    lines.push_back(table.substr(0, end));
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
  }
  return lines;
}

// The generated table has the form the folding expects of OpenCC's
// traditional-to-simplified characters: size, order and the rows that tell.
TEST(VariantTable, IsTheOneToOneCharacterTableInCodePointOrder) {
  const std::string_view table = variant_table();
  EXPECT_EQ(table.size(), 34627u);
  ASSERT_TRUE(table.ends_with('\n'));
  const auto lines = lines_of(table);
  ASSERT_EQ(lines.size(), 4113u);
  EXPECT_EQ(lines.front(), "㑮\t𫝈");
  EXPECT_EQ(lines.back(), "𫜦\t𫜫");
  char32_t previous = 0;
  int outside_bmp = 0, two = 0, three = 0, to_itself = 0;
  for (auto line : lines) {
    std::size_t pos = 0;
    const char32_t key = text::decode_utf8(line, pos);
    ASSERT_EQ(line.substr(pos, 1), "\t") << line;
    ASSERT_GT(key, previous) << line;
    previous = key;
    outside_bmp += key > 0xFFFF;
    const auto candidates = text::char_count(line.substr(pos + 1));
    two += candidates == 3;  // two characters and a space
    three += candidates == 5;
    to_itself += line.substr(pos + 1).starts_with(utf8(key));
  }
  EXPECT_EQ(outside_bmp, 354);
  EXPECT_EQ(two, 55);
  EXPECT_EQ(three, 1);
  EXPECT_EQ(to_itself, 8);
  for (const char* row : {"乾\t干 乾", "於\t于 於", "彷\t彷 仿", "鍊\t炼 链 𫔀", "閏\t闰", "臘\t腊",
                          "國\t国", "萬\t万", "薴\t苧"}) {
    bool found = false;
    for (auto line : lines) found = found || line == row;
    EXPECT_TRUE(found) << row;
  }
}

TEST(VariantFold, FoldsWidthCaseVariantsAndDropsPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ＡＢＣ１２３", "abc123"},
      {"Hello, World!", "helloworld"},
      {"乾隆", "干隆"},
      {"臘月", "腊月"},
      {"閏", "闰"},
      {"鍊", "炼"},
      {"彷", "彷"},
      {"薴", "苧"},  // one replacement only, although 苧 has a simplified form of its own
      {"𫜦", "𫜫"},
      {"\u3000，。 ", ""},
      {"É ß ①", "Éß①"},  // only ASCII letters change case; a circled digit is numeric
      {"清朝·康熙\t元年", "清朝康熙元年"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_text_chars(c.in), c.out) << c.in;
  EXPECT_EQ(fold_char(U'\u3000'), std::nullopt);
  EXPECT_EQ(fold_char(U'Ｑ'), U'q');
}

TEST(VariantFold, TheFoldOfATextIsTheFoldOfItsCharacters) {
  const std::string text = "「乾隆」三十年，ＡＢ c 國萬…𫜦\xFF";
  std::string joined;
  for (std::size_t pos = 0; pos < text.size();)
    if (auto c = fold_char(text::decode_utf8(text, pos))) joined += utf8(*c);
  EXPECT_EQ(map_text_chars(text), joined);
  EXPECT_EQ(joined, "干隆三十年abc国万𫜫");
}

TEST(VariantFold, TableLinesThatAreNotOneCharacterToOneAreSkipped) {
  const auto map = load_variant_table(
      "# 甲\t乙\n"  // a comment, even with a tab
      "丙丁\t戊\n"  // two-character key
      "己\n"        // no tab
      "X\t  Y Z\n"  // first token after leading spaces
      "庚\t辛壬\n"  // two-character value
      "癸\t\r\n"    // no token
      "子\t丑\r\n"  // carriage return of a CRLF line
      "X\tW\n"      // a later line wins
      "\n");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(U'X'), U'W');
  EXPECT_EQ(map.at(U'子'), U'丑');
  EXPECT_EQ(load_variant_table("X\t  Y Z").at(U'X'), U'Y');  // no final line feed
}

}  // namespace
}  // namespace quillstead::materials
