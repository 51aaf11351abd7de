/*
 * Writes chapter infos as a JSON array, reads them back and checks which deviations the reader
 * accepts. Unknown keys and the positional form pass, while a single bad entry refuses the whole
 * list.
 */
#include "script/chapter_info.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace chapter_info_test {
namespace {

TEST(ChapterInfos, WrittenInKeyOrderAndReadBack) {
  // The last number is the largest unsigned 64-bit value, which would lose digits if it passed
  // through a double.
  const std::vector<ChapterInfo> infos = {{3, "第一章 \"雨\"", "07ee9607b4b1baeb", 12, 0},
                                          {4, "", "", 0, 18446744073709551615u}};
  json::TextWriter out;
  out.begin_array();
  for (const auto& info : infos) write_chapter_info(info, out);
  out.end_array();
  EXPECT_EQ(
      out.text(),
      R"([{"id":3,"title":"第一章 \"雨\"","hash":"07ee9607b4b1baeb","paragraphs":12,"startPara":0},)"
      R"({"id":4,"title":"","hash":"","paragraphs":0,"startPara":18446744073709551615}])");
  EXPECT_EQ(read_chapter_infos(out.text()).value_or(std::vector<ChapterInfo>{}), infos);
  // The second entry is positional: its values are taken in the order in which the keys are
  // written.
  auto extra = read_chapter_infos(
      R"( [{"id":3,"x":[1],"title":"t","hash":"h","paragraphs":1,"startPara":0},[4,"u","g",2,1]] )");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->size(), 2u);
  EXPECT_EQ((*extra)[1].title, "u");
}

TEST(ChapterInfos, AnyFaultRefusesTheList) {
  // Among the faults are a missing last member in both forms, a repeated key, a negative count and
  // an id one past the signed 64-bit maximum.
  for (const char* bad :
       {R"([{"id":3,"title":"t","hash":"h","paragraphs":1}])", R"([[4,"u","g",2]])",
        R"([{"id":3,"id":4,"title":"t","hash":"h","paragraphs":1,"startPara":0}])",
        R"([{"id":3,"title":"t","hash":"h","paragraphs":-1,"startPara":0}])",
        R"([{"id":9223372036854775808,"title":"t","hash":"h","paragraphs":1,"startPara":0}])",
        R"({"id":3})", "[] x"}) {
    EXPECT_FALSE(read_chapter_infos(bad)) << bad;
  }
  auto missing = read_chapter_infos(R"([{"title":"t","hash":"h"}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `id`"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace chapter_info_test
}  // namespace quillstead::script
