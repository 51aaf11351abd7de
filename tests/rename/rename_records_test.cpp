// The rename records as the page sends them back: read strictly, written in
// one order, and the name check every rename opens with.
#include "rename/rename_records.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace quillstead::rename {
namespace {

using json::Json;

// A text the strict parser refuses is recorded as a failure and comes back as a default Json, so
// the calling test runs on instead of dereferencing an empty result.
Json parse(std::string_view text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

TEST(RenameRecords, ReadObjectsAndArraysAndRefuseWhatIsNotOurs) {
  // Both JSON forms give the same record: an object by key, or an array with its elements in the
  // order chapterId, start. A negative chapterId is read, while the table below refuses a negative
  // start.
  EXPECT_EQ(read_rename_pick(parse(R"({"chapterId":3,"start":7})")), (RenamePick{3, 7}));
  EXPECT_EQ(read_rename_pick(parse("[-3, 7]")), (RenamePick{-3, 7}));
  const UndoChapter full{4, 9, "00ff00ff00ff00ff", {0, 6}};
  EXPECT_EQ(read_undo_chapter(parse(R"([4, 9, "00ff00ff00ff00ff", [0, 6]])")), full);
  // Leaving out replacedAt gives an empty list, both in an object and as the trailing element of
  // an array. A null in its place is refused below, so absent and null are not interchangeable.
  EXPECT_EQ(read_undo_chapter(parse(R"({"chapterId":4,"snapshotId":9,"afterHash":"h"})")),
            (UndoChapter{4, 9, "h", {}}));
  EXPECT_EQ(read_undo_chapter(parse(R"([4, 9, "h"])")), (UndoChapter{4, 9, "h", {}}));
  auto undo = read_rename_undo(
      parse(R"({"chapters":[[4,9,"00ff00ff00ff00ff",[0,6]]],"entityId":2,"from":"张三",)"
            R"("to":"张三丰","workId":"a1b2c3d4e5f6","cardHash":"0011223344556677"})"));
  ASSERT_TRUE(undo) << undo.error();
  EXPECT_EQ(*undo, (RenameUndo{{full}, 2, "张三", "张三丰", "a1b2c3d4e5f6", "0011223344556677"}));

  // The readers return different types, so the table names one by this enum and the lambda below
  // reduces its result to the error text alone.
  enum Reader { Pick, Chapter, Whole, Edit };
  // The reader's refusal text, or none when it read the record.
  auto refusal = [](Reader r, const Json& v) -> std::optional<std::string> {
    switch (r) {
      case Pick:
        if (auto x = read_rename_pick(v); !x) return x.error();
        break;
      case Chapter:
        if (auto x = read_undo_chapter(v); !x) return x.error();
        break;
      case Whole:
        if (auto x = read_rename_undo(v); !x) return x.error();
        break;
      case Edit:
        if (auto x = read_card_edit(v); !x) return x.error();
        break;
    }
    return std::nullopt;
  };
  struct Refusal {
    const char* what;
    Reader read;
    const char* text;
    const char* problem;  // a part of the reader's text
  };
  // Numbers are judged by their form as well as their value: 1.0 is refused although it equals 1,
  // and 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. An array of the
  // wrong length is reported with the struct's full element count, even when it sits inside a
  // larger record.
  const Refusal refusals[] = {
      {"negative start", Pick, R"({"chapterId":3,"start":-1})", "-1"},
      {"fractional start", Pick, R"({"chapterId":3,"start":1.0})", "1.0"},
      {"chapter beyond i64", Pick, R"({"chapterId":9223372036854775808,"start":1})", "i64"},
      {"pick of three", Pick, "[1,2,3]", "struct RenamePick with 2 elements"},
      {"unknown key", Pick, R"({"chapterId":3,"start":1,"x":0})", "unknown field `x`"},
      {"no afterHash", Chapter, R"({"chapterId":4,"snapshotId":9})", "missing field `afterHash`"},
      {"null positions", Chapter,
       R"({"chapterId":4,"snapshotId":9,"afterHash":"h","replacedAt":null})", "null"},
      {"chapter of five", Chapter, R"([4,9,"h",[],1])", "struct UndoChapter with 4 elements"},
      {"no entityId", Whole, R"({"chapters":[],"from":"a","to":"b","workId":"w","cardHash":"h"})",
       "missing field `entityId`"},
      // The record of old, tied to neither its book nor its card, is no longer ours.
      {"no workId", Whole, R"({"chapters":[],"entityId":1,"from":"a","to":"b","cardHash":"h"})",
       "missing field `workId`"},
      {"no cardHash", Whole, R"({"chapters":[],"entityId":1,"from":"a","to":"b","workId":"w"})",
       "missing field `cardHash`"},
      {"undo of four", Whole, R"([[],1,"a","b"])", "struct RenameUndo with 6 elements"},
      {"bad chapter inside", Whole,
       R"({"chapters":[[1,2]],"entityId":1,"from":"a","to":"b","workId":"w","cardHash":"h"})",
       "struct UndoChapter with 4 elements"},
      {"not an object", Whole, R"("undo")", "struct RenameUndo"},
      {"edit of five", Edit, R"([null,"a","",[],[]])", "struct CardEdit with 6 elements"},
  };
  for (const auto& r : refusals) {
    auto got = refusal(r.read, parse(r.text));
    // Guards the dereference below. It ends the test at the first record that was read after all,
    // whereas a wrong wording only marks its row and the loop goes on.
    ASSERT_TRUE(got) << r.what;
    EXPECT_NE(got->find(r.problem), std::string::npos) << r.what << ": " << *got;
  }
  // Repeated keys never reach the record: the strict parser refuses them.
  EXPECT_FALSE(json::parse_strict(R"({"chapterId":1,"chapterId":2,"start":0})"));
}

TEST(RenameRecords, CardEditTakesAnOptionalUndoAndAnyExpectedValue) {
  auto e = read_card_edit(parse(
      R"({"expected":{"id":1},"name":"林远","notes":"","aliases":["阿远"],"picks":[[1,0]]})"));
  ASSERT_TRUE(e) << e.error();
  // The expected value may be any JSON, an object here and null in the array below, so it is
  // compared as a whole.
  EXPECT_EQ(e->expected, parse(R"({"id":1})"));
  EXPECT_EQ(e->picks, (std::vector<RenamePick>{{1, 0}}));
  EXPECT_FALSE(e->undo);
  // The array form needs all six elements ("edit of five" is refused above), so only an object may
  // drop the undo. Here an object sits inside an array: the two forms can be nested.
  auto with_undo = read_card_edit(
      parse(R"([null,"林远","",[],[],{"chapters":[],"entityId":1,"from":"a","to":"b","workId":"w",)"
            R"("cardHash":"h"}])"));
  ASSERT_TRUE(with_undo) << with_undo.error();
  ASSERT_TRUE(with_undo->undo);
  EXPECT_EQ(with_undo->undo->to, "b");
}

TEST(RenameRecords, UndoIsWrittenInItsDeclaredOrderAndReadsBack) {
  // The second chapter has no positions, and the text below must still show "replacedAt":[]: the
  // writer spells out an empty list although the reader accepts its absence.
  const RenameUndo undo{{{3, 11, "0123456789abcdef", {0, 12}}, {7, 12, "fedcba9876543210", {}}},
                        5,
                        "张三",
                        "张三丰",
                        "a1b2c3d4e5f6",
                        "0011223344556677"};
  const auto text = json::compact_text(rename_undo_to_value(undo));
  EXPECT_EQ(text,
            R"({"chapters":[{"chapterId":3,"snapshotId":11,"afterHash":"0123456789abcdef",)"
            R"("replacedAt":[0,12]},{"chapterId":7,"snapshotId":12,"afterHash":)"
            R"("fedcba9876543210","replacedAt":[]}],"entityId":5,"from":"张三","to":"张三丰",)"
            R"("workId":"a1b2c3d4e5f6","cardHash":"0011223344556677"})");
  EXPECT_EQ(read_rename_undo(parse(text)), undo);
}

TEST(RenameRecords, NameCheckTrimsAndRefusesWithTheAuthorsTexts) {
  struct Case {
    const char* from;
    const char* to;
    std::expected<RenameNames, std::string> want;
  };
  // Trimming covers tabs, spaces and the full-width space U+3000, and precedes the sameness and
  // emptiness checks: "张三 " equals "张三" only once trimmed. Both names are refused when empty or
  // holding \n or \r. A new name that merely begins with the old one passes.
  const Case cases[] = {
      {" 张三\u3000", "\t李四 ", RenameNames{"张三", "李四"}},
      {"张三 ", "张三", std::unexpected("新旧叫法是一样的")},
      {"张三", "  \u3000", std::unexpected("名字不能为空")},
      {"", "李四", std::unexpected("名字不能为空")},
      {"张三", "李\n四", std::unexpected("名字不能包含换行")},
      {"张\r三", "李四", std::unexpected("名字不能包含换行")},
      {"张三", "张三丰", RenameNames{"张三", "张三丰"}},
  };
  for (const auto& c : cases) {
    auto got = check_new_name(c.from, c.to);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.from << "→" << c.to;
    } else {
      ASSERT_FALSE(got) << c.from << "→" << c.to;
      EXPECT_EQ(got.error().kind(), AppError::Kind::Lore);
      EXPECT_EQ(got.error().text(), c.want.error());
    }
  }
}

}  // namespace
}  // namespace quillstead::rename
