/*
 * Checks how citations, references and candidates pass between JSON text and their record types.
 * Tables of cases feed text to parse_citation and compare either the whole record or a piece of
 * the error message. The writing tests compare exact compact text, so member order and explicit
 * nulls count as part of the format. One test reads citations out of a database row, and the last
 * has stored_json_text return an error for bytes that are not UTF-8.
 */
#include "materials/material_records.h"

#include <gtest/gtest.h>

#include "materials/materials_db.h"
#include "support/temp_dir.h"

namespace quillstead::materials {
namespace {

// Comparing text rather than parsed values makes a change in member order or spacing fail a test.
std::string text_of(const json::OrderedJson& v) { return json::compact_text(v); }

TEST(Citation, ReadsTheObjectAndArrayForms) {
  struct Case {
    const char* text;
    // Filled by position as title, url, grade, passageId, clueId, which is also the element order
    // of the array form.
    Citation want;
  };
  const Case cases[] = {
      // Missing optional members read as null.
      {R"({"title":"史记","grade":"A"})", {"史记", std::nullopt, "A", std::nullopt, std::nullopt}},
      // Any key order; an unknown key of any shape is skipped.
      {R"({"clueId":3,"layer":{"a":[1,{"b":null}]},"grade":"甲","url":"http://x","title":"t",
          "passageId":-1})",
       {"t", "http://x", "甲", -1, 3}},
      {R"({"title":"t","grade":"B","passageId":9223372036854775807,"clueId":null})",
       {"t", std::nullopt, "B", 9223372036854775807, std::nullopt}},
      // A surrogate-pair escape is one character.
      {R"({"title":"t","grade":"\ud83d\ude00"})",
       {"t", std::nullopt, "\xF0\x9F\x98\x80", std::nullopt, std::nullopt}},
      {" \t\r\n[\"t\",null,\"C\",5,null] \n", {"t", std::nullopt, "C", 5, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto got = parse_citation(c.text);
    // A failed assertion ends the whole test, so the cases after the first unreadable text are not
    // tried.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(Citation, RefusesWhatIsNotOneCitation) {
  struct Case {
    const char* text;
    const char* says;  // part of the reader's message
  };
  // The numbers sit on the edges: 9223372036854775808 is one more than a signed 64-bit integer
  // holds, and 1.0 is refused although its value is whole. A repeated key is refused even when
  // both values are null. Null is no substitute for a title or a grade, and arrays of 4 and 6
  // elements fail where five are read.
  const Case cases[] = {
      {R"({"title":"t","grade":"A","url":null,"url":null})", "duplicate field `url`"},
      {R"({"title":"t","title":"t","grade":"A"})", "duplicate field `title`"},
      {R"({"title":"t","grade":""})", "expected a character"},
      {R"({"title":"t","grade":"AB"})", "expected a character"},
      {R"({"title":"t","grade":1})", "expected a character"},
      {R"({"title":"t","grade":null})", "expected a character"},
      {R"({"title":null,"grade":"A"})", "expected a string"},
      {R"({"title":"t","grade":"A","passageId":9223372036854775808})", "expected i64"},
      {R"({"title":"t","grade":"A","passageId":1.0})", "floating point"},
      {R"({"title":"t","grade":"A","clueId":1e3})", "floating point"},
      {R"({"title":"t","grade":"A","clueId":"1"})", "string"},
      {R"({"url":null})", "missing field `title`"},
      {R"({"title":"t"})", "missing field `grade`"},
      {R"(["t",null,"A",null])", "invalid length 4"},
      {R"(["t",null,"A",null,null,null])", "invalid length 6"},
      {R"({"title":"t","grade":"A"} x)", ""},
      {R"({"title":"t","grade":"A"}{})", ""},
      {"", ""},
      {"  \n", ""},
      {"5", "expected struct Citation"},
  };
  for (const auto& c : cases) {
    auto got = parse_citation(c.text);
    // The error may be read only when there is no value, so this check has to stop the test before
    // the next line.
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_NE(got.error().find(c.says), std::string::npos) << c.text << " said " << got.error();
  }
}

TEST(Citation, WritesAllFiveMembersInOrderAndReadsBack) {
  Citation only_title{"《资治通鉴》卷一", std::nullopt, "A", std::nullopt, std::nullopt};
  EXPECT_EQ(
      text_of(write_citation(only_title)),
      R"({"title":"《资治通鉴》卷一","url":null,"grade":"A","passageId":null,"clueId":null})");
  // The quote, backslash and line feed need escaping on the way out and unescaping on the way
  // back; the ids cover a negative number and the largest signed 64-bit value.
  Citation full{"a\"b\\c\n", "https://e.org/?q=1", "甲", -7, 9223372036854775807};
  const std::string written = text_of(write_citation(full));
  EXPECT_EQ(written,
            R"({"title":"a\"b\\c\n","url":"https://e.org/?q=1","grade":"甲","passageId":-7,)"
            R"("clueId":9223372036854775807})");
  auto back = parse_citation(written);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, full);
}

// A stored citation read from its column: a damaged one is the failed
// conversion of that column, shown with the database text.
TEST(Citation, ReadsFromAStoredColumn) {
  testing::TempDir dir;
  auto store = open_materials_db(dir.path());
  ASSERT_TRUE(store.has_value()) << store.error().text();
  // The second row has a citation without a grade. The insert still succeeds, and the damage shows
  // only when the column is converted.
  ASSERT_TRUE(store->conn.exec(
      "INSERT INTO saved(kind,ref,quote,citation,created_at) VALUES"
      "('passage','p1','引文','{\"title\":\"史记\",\"grade\":\"A\",\"layer\":[1]}',1),"
      "('web','w1','摘录','{\"title\":\"网页\"}',2)"));
  // Ordering by id puts the readable row first. Columns count from zero, so index 3 below is the
  // citation.
  auto st = store->conn.prepare("SELECT s.id,s.kind,s.quote,s.citation FROM saved s ORDER BY s.id");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->step().value());
  auto good = citation_column(*st, 3);
  ASSERT_TRUE(good.has_value()) << good.error().text();
  // The stored text also had a "layer" member; it is skipped on reading and therefore absent when
  // written again.
  EXPECT_EQ(text_of(write_citation(*good)),
            R"({"title":"史记","url":null,"grade":"A","passageId":null,"clueId":null})");
  ASSERT_TRUE(st->step().value());
  auto bad = citation_column(*st, 3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Database);
  // The text nests three parts: the database prefix, the column's index, name and type, and then
  // the same missing-field message that parse_citation gives.
  EXPECT_EQ(bad.error().text(),
            "读写书籍文件时出错：conversion failed for column 3 `citation` (text): missing field "
            "`grade`");
}

TEST(MaterialRecords, WriteReferencesAndCandidatesWithNullsAndEmptyLists) {
  EXPECT_EQ(text_of(write_reference({"地方志", std::nullopt})), R"({"title":"地方志","url":null})");
  // Members left unset here must still appear in the output, optional ones as null and lists as
  // [].
  Candidate bare;
  bare.id = "c1";
  bare.title = "赤壁";
  bare.source_kind = "chronicle";
  bare.source = {"三国志", "http://s"};
  bare.sensitivity = 2;
  const std::string written = text_of(write_material_candidate(bare));
  EXPECT_EQ(written, R"({"id":"c1","title":"赤壁","era":null,"year":null,"dateLabel":null,)"
                     R"("sourceKind":"chronicle","source":{"title":"三国志","url":"http://s"},)"
                     R"("atlas":null,"references":[],"preview":[],"atlasSummary":null,"motifs":[],)"
                     R"("sensitivity":2})");

  // Starts from the bare record, so id, title, source and sensitivity carry over while the
  // optional members and lists are filled. The atlas and the second reference keep an absent url,
  // which must come back as absent and not as empty text.
  Candidate full = bare;
  full.era = "东汉";
  full.year = -208;
  full.date_label = "建安十三年";
  full.atlas = Reference{"图集", std::nullopt};
  full.references = {{"r1", "u1"}, {"r2", std::nullopt}};
  full.preview = {"第一行", "第二行"};
  full.atlas_summary = "概要";
  full.motifs = {"火攻"};
  auto back = read_material_candidate(json::Json::parse(text_of(write_material_candidate(full))));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, full);
}

TEST(MaterialRecords, AStoredTextThatIsNotUtf8CannotBeWritten) {
  // The bytes FF and FE never occur in UTF-8. One bad element is enough to refuse the whole list,
  // although "ok" could be written.
  json::OrderedJson list = json::OrderedJson::array({"ok", std::string("\xFF\xFE")});
  auto text = stored_json_text(list);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(), "保存框架的资料格式出错");
  EXPECT_EQ(stored_json_text(json::OrderedJson::array({"好"})).value(), R"(["好"])");
}

}  // namespace
}  // namespace quillstead::materials
