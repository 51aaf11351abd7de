// Inspiration items made ready for a plan prompt: the contact numbers masked
// in their texts, and the items that may never reach a model.
#include "inspiration/plan.h"

#include <gtest/gtest.h>

#include "inspiration/plan_patterns.h"
#include "support/temp_dir.h"

namespace quillstead::inspiration {
namespace plan_test {

// The views point at string literals, which live as long as the program.
struct RedactCase {
  std::string_view text;
  std::string_view redacted;
};

TEST(RedactContactNumbers, MasksEachNumberAndKeepsTheWordsAround) {
  // A run of 20 digits loses its first 19 and keeps the last, while 12 digits that start like no
  // phone number stay. One blank or hyphen between groups is bridged, two blanks are not. An
  // address is masked whole, so the phone number before "@qq.com" leaves no domain behind, but it
  // needs a dot and an ending of more than one letter. A landline needs a leading 0 and seven or
  // eight digits after the hyphen: nine leave it untouched.
  const RedactCase cases[] = {
      {"请拨13812345678联系", "请拨〔号码〕联系"},
      {"电话 +86 138 1234 5678 找我", "电话 〔号码〕 找我"},
      {"86-13912345678", "〔号码〕"},
      {"证号11010519491231002X。", "证号〔号码〕。"},
      {"证号110105194912310021", "证号〔号码〕"},
      {"12345678901234567890", "〔号码〕0"},
      {"6222 0212-3456 7890 123", "〔号码〕"},
      {"编号 234567890123 未动", "编号 234567890123 未动"},
      {"13812345678@qq.com 发信", "〔号码〕 发信"},
      {"Lin.Yu+book@Mail-1.Example.CN", "〔号码〕"},
      {"a@b.c 与 a@localhost", "a@b.c 与 a@localhost"},
      {"1234567  123456789", "1234567  123456789"},
      {"没有号码的一句话", "没有号码的一句话"},
      {"", ""},
      // Full-width forms count as their ASCII letters, digits and signs.
      {"手机１３８１２３４５６７８。", "手机〔号码〕。"},
      {"ｌｉｎ＠ｍａｉｌ．ｃｎ 见", "〔号码〕 见"},
      {"＋８６ 13812345678", "〔号码〕"},
      // Landlines with their area code; no longer runs around them.
      {"座机010-12345678，或0755-1234567", "座机〔号码〕，或〔号码〕"},
      {"０１０－１２３４５６７８", "〔号码〕"},
      {"010-123456789", "010-123456789"},
      {"号码12-12345678", "号码12-12345678"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_contact_numbers(c.text), c.redacted) << c.text;
}

TEST(RedactContactNumbers, ThePatternIsTheOneLineOfItsTable) {
  EXPECT_EQ(kPrivacyPattern.size(), 154u);
  // Sizes are in bytes: the mark's four characters take three each in UTF-8.
  EXPECT_EQ(kNumberMark.size(), 12u);
  // Case folding reaches the Kelvin sign and the long s.
  EXPECT_EQ(redact_contact_numbers("\u212Aai@\u017Fite.cn"), "〔号码〕");
}

class PrepareInspiration : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Opened by a member initialiser that uses `dir`, so `dir` has to stay declared above it.
  std::shared_ptr<InspirationStore> store = *open_inspiration_store(dir.path() / "灵感");

  // `values` is raw SQL for the first six columns, kind to deleted_at; both times are filled in as
  // 1. Writing the row directly allows states that intake would not produce, such as an item that
  // starts out trashed.
  std::int64_t add(std::string_view values) {
    auto r = store->conn.exec(
        "INSERT INTO items(kind,body,note,ocr,private,deleted_at,created_at,updated_at) VALUES(" +
        std::string(values) + ",1,1)");
    EXPECT_TRUE(r);
    return store->conn.last_insert_rowid();
  }
};

TEST_F(PrepareInspiration, SendsTheTrimmedMainTextAndNoteRedacted) {
  struct Case {
    std::string_view values;
    std::string_view text;
  };
  // The main text is the body, except for an image, where it is the recognised text and the body
  // is passed over. Both parts are trimmed, U+3000 included, and joined by a line break only when
  // neither is blank: a body of "   " with a note sends the note alone.
  const Case cases[] = {
      {"'text','  雨夜的车站　','打13812345678','',0,NULL", "雨夜的车站\n打〔号码〕"},
      {"'link','https://a.cn/x','','',0,NULL", "https://a.cn/x"},
      {"'note','   ','只有备注','',0,NULL", "只有备注"},
      {"'image','不读正文','图注','图里的字',0,NULL", "图里的字\n图注"},
      {"'image','','只有图注','',0,NULL", "只有图注"},
  };
  for (const auto& c : cases) {
    const auto id = add(c.values);
    auto prepared = prepare_plan_inspiration(*store, id);
    ASSERT_TRUE(prepared) << c.values;
    EXPECT_EQ(*prepared, (PlanInspiration{id, std::string(c.text)})) << c.values;
  }
}

TEST_F(PrepareInspiration, RefusesWhatMayNotReachTheModelWithOneText) {
  // In order: private, trashed, a plain file even with a note, an image whose only text is in its
  // body, a text with nothing but blanks, and an id that does not exist. All get one message, so
  // the reason for the refusal is not told.
  const std::int64_t ids[] = {
      add("'text','私密',' ','',1,NULL"),    add("'text','在回收站','','',0,5"),
      add("'file','附件','备注','',0,NULL"), add("'image','正文不算','　','',0,NULL"),
      add("'text',' ','','',0,NULL"),        999,
  };
  for (auto id : ids)
    EXPECT_EQ(prepare_plan_inspiration(*store, id),
              std::unexpected(std::string("所选灵感已不可用于 AI，请重新选择。")))
        << id;
}

}  // namespace plan_test
}  // namespace quillstead::inspiration
