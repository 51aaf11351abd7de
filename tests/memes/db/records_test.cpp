/*
 * Stores JSON documents as raw text in a real catalogue and reads the rows back, to fix which
 * forms decode, which make a row unreadable and what the error then says. Each case fills a Row,
 * insert() writes it past the record writers, and load_meme_row decodes it. The documents differ
 * in strictness: an unknown key is refused in fields but ignored in site and author. The last test
 * goes the other way, checking the exact text the writers produce and that parsing it gives the
 * same record.
 */
#include "memes/db/records.h"

#include <gtest/gtest.h>

#include "memes/db/store.h"
#include "support/temp_dir.h"

namespace quillstead::memes {
namespace {

// The defaults are the smallest documents that decode, so a test sets just the column it is about.
// An unset site or detail reads back as absent.
struct Row {
  std::string fields = "{}";
  std::optional<std::string> site;
  std::optional<std::string> detail;
  std::string author = "{}";
};

class MemeRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_memes_db(dir_.path() / "梗词库");
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
  }
  // Takes the text as it is, with no check of the JSON, which is how unreadable documents get into
  // the table. The id comes from the same connection, so it is that of the row just written.
  std::int64_t insert(const Row& r, int deleted = 0) {
    auto ran = db::execute(store_->conn,
                           "INSERT INTO memes(fields, site, detail, author, deleted) "
                           "VALUES(?1, ?2, ?3, ?4, ?5)",
                           r.fields, r.site, r.detail, r.author, deleted);
    EXPECT_TRUE(ran) << ran.error().debug();
    return store_->conn.last_insert_rowid();
  }
  db::Result<MemeEntry> load(const Row& r) { return load_meme_row(store_->conn, insert(r)); }

  testing::TempDir dir_;
  // Declared after dir_ so that the connection is closed before the folder object is destroyed.
  std::optional<MemeStore> store_;
};

TEST_F(MemeRecordsTest, DefaultsFillWhatADocumentLeavesOut) {
  auto e = load({});
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_EQ(e->fields, Fields{});
  EXPECT_EQ(e->author, AuthorState{});
  EXPECT_FALSE(e->author.risk);
  EXPECT_FALSE(e->site);
  EXPECT_FALSE(e->detail);
  EXPECT_FALSE(e->gone);
}

TEST_F(MemeRecordsTest, AWholeWikiRowReads) {
  Row r;
  r.fields = R"({"title":"yyds","aliases":["永远的神"],"tags":["夸奖"],"era":"2019"})";
  // "extra" is not a known key and is skipped here. The null bvid reads as an empty string, and
  // the video's missing author and date do too.
  r.site =
      R"({"slug":"yyds","title":"YYDS","keywords":["k"],"extra":1,)"
      R"("source_video":{"bvid":null,"title":"t"},"updated_at":"r2"})";
  r.detail = R"({"revision":"r2","summary":"s","origin":"o","usage":"u","other":""})";
  r.author = R"({"edits":{"title":"改"},"note":"n","risk":2,"starred":true,"hidden":false,"x":[]})";
  auto e = load(r);
  ASSERT_TRUE(e) << e.error().debug();
  // The fields column wins over the site's "YYDS", and the edit "改" is kept apart in author.edits:
  // decoding a row does not apply edits.
  EXPECT_EQ(e->fields.title, "yyds");
  EXPECT_EQ(e->fields.aliases, std::vector<std::string>{"永远的神"});
  EXPECT_EQ(e->fields.era, "2019");
  ASSERT_TRUE(e->site);
  EXPECT_EQ(e->site->slug, "yyds");
  EXPECT_EQ(e->site->keywords, std::vector<std::string>{"k"});
  EXPECT_EQ(e->site->updated_at, "r2");
  EXPECT_EQ(e->site->source_video, (Video{"", "t", "", ""}));
  ASSERT_TRUE(e->detail);
  // The detail document has no etag key, which reads as absent and not as an error.
  EXPECT_FALSE(e->detail->etag);
  EXPECT_EQ(e->detail->origin, "o");
  EXPECT_EQ(e->author.edits.at("title"), "改");
  EXPECT_EQ(e->author.risk, 2);
  EXPECT_TRUE(e->author.starred);
}

// Documents that read, in object, positional and spaced forms.
TEST_F(MemeRecordsTest, DocumentsThatRead) {
  struct Case {
    const char* name;
    Row row;
  };
  auto with_site = [](std::string site) {
    Row r;
    r.site = std::move(site);
    return r;
  };
  auto with_author = [](std::string author) {
    Row r;
    r.author = std::move(author);
    return r;
  };
  Row spaced;
  spaced.fields = "  \n{\"title\":\"t\"}\t ";
  Row positional;
  // Positional values follow the record's order, and those left off the end take their defaults:
  // "t" is the title and "s" the summary. The author array below gives edits, note, risk and
  // starred, leaving hidden at false.
  positional.fields = R"(["t","s"])";
  positional.author = R"([{},"note",null,true])";
  Row detail_array;
  detail_array.site = R"({"slug":"a","title":"A"})";
  // A detail array needs all six values, in the order revision, etag, summary, origin, usage,
  // other. The null is the etag.
  detail_array.detail = R"(["r",null,"s","o","u","x"])";
  // Risk is held to 0 to 255, not to a smaller scale: 255 reads here, while 256 and -1 are refused
  // in the next test. Values inside edits are not checked against the field's type, so tags may
  // hold a string.
  const Case cases[] = {
      {"white space around the value", spaced},
      {"positional fields and author", positional},
      {"site without updated_at", with_site(R"({"slug":"a","title":"A"})")},
      {"site in array form, two values", with_site(R"(["a","A"])")},
      {"source_video null", with_site(R"({"slug":"a","title":"A","source_video":null})")},
      {"detail as six values", detail_array},
      {"risk 7", with_author(R"({"risk":7})")},
      {"risk null", with_author(R"({"risk":null})")},
      {"risk 255", with_author(R"({"risk":255})")},
      {"tags edit holding a string", with_author(R"({"edits":{"tags":"x"}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = load(c.row);
    EXPECT_TRUE(e) << e.error().debug();
  }
}

TEST_F(MemeRecordsTest, DocumentsThatMakeTheRowUnreadable) {
  struct Case {
    const char* name;
    Row row;
    const char* in_message;
  };
  auto fields = [](std::string f) {
    Row r;
    r.fields = std::move(f);
    return r;
  };
  auto site = [](std::string s) {
    Row r;
    r.site = std::move(s);
    return r;
  };
  // The site is valid, so a failure can come from the detail document alone.
  auto detail = [](std::string d) {
    Row r;
    r.site = R"({"slug":"a","title":"A"})";
    r.detail = std::move(d);
    return r;
  };
  auto author = [](std::string a) {
    Row r;
    r.author = std::move(a);
    return r;
  };
  // Where a message names a column, it counts from id as 0: fields is 1, site 2 and detail 3. The
  // positional case gives nine values to the eight fields, and the message must speak of the
  // length although the sixth value, a string, would not fit aliases either.
  const Case cases[] = {
      {"unknown fields key", fields(R"({"title":"t","colour":"red"})"), "unknown field `colour`"},
      {"null title", fields(R"({"title":null})"), "title"},
      {"number in aliases", fields(R"({"aliases":["a",1]})"), "aliases"},
      {"text after the value", fields(R"({"title":"t"}x)"), "column 1"},
      {"repeated key", fields(R"({"title":"a","title":"b"})"), "duplicate field `title`"},
      {"too many positional values", fields(R"(["","","","","","",[],"",""])"), "length"},
      {"site without title", site(R"({"slug":"a"})"), "missing field `title`"},
      {"site array of one", site(R"(["a"])"), "column 2"},
      {"video with a number", site(R"({"slug":"a","title":"A","source_video":{"bvid":3}})"),
       "bvid"},
      {"detail without summary",
       detail(R"({"revision":"r","origin":"o","usage":"u","other":"x"})"), "summary"},
      {"detail array of five", detail(R"(["r",null,"s","o","u"])"), "column 3"},
      {"risk -1", author(R"({"risk":-1})"), "risk"},
      {"risk 256", author(R"({"risk":256})"), "risk"},
      {"risk 1.5", author(R"({"risk":1.5})"), "risk"},
      {"starred as text", author(R"({"starred":"yes"})"), "starred"},
      {"repeated author key", author(R"({"note":"a","note":"b"})"), "duplicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = load(c.row);
    ASSERT_FALSE(e);
    // A bad document is reported as a database error, with the cause in its data, so the test
    // looks for the telling part and not the whole message.
    EXPECT_EQ(e.error().kind(), AppError::Kind::Database);
    EXPECT_NE(e.error().data().find(c.in_message), std::string::npos) << e.error().data();
  }
}

TEST_F(MemeRecordsTest, TheEditsMapKeepsTheLastOfARepeatedKey) {
  Row r;
  r.author = R"({"edits":{"title":"first","era":"e","title":"last"},"note":"n"})";
  auto e = load(r);
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_EQ(e->author.edits.at("title"), "last");
  // Three keys were written but two remain, because the second title replaced the first.
  EXPECT_EQ(e->author.edits.size(), 2u);
  // The same rule holds when the author is positional, where the map is the first value.
  r.author = R"([{"usage":"a","usage":"b"}])";
  e = load(r);
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_EQ(e->author.edits.at("usage"), "b");
  // Only the map itself: a key repeated inside an edit's value is refused.
  r.author = R"({"edits":{"x":{"a":1,"a":2}}})";
  EXPECT_FALSE(load(r));
}

TEST_F(MemeRecordsTest, NullDocumentsAndMissingRows) {
  Row r;
  auto deleted = insert(r, 1);
  // A deleted row gives the same error as an id that was never used, so callers cannot tell the
  // two apart.
  EXPECT_EQ(load_meme_row(store_->conn, deleted).error(), AppError::meme("找不到这个词条"));
  EXPECT_EQ(load_meme_row(store_->conn, 999).error(), AppError::meme("找不到这个词条"));

  // A NULL author, written past the column's constraint by another program.
  auto st = store_->conn.prepare(
      "SELECT id, fields, site, detail, detail_error, gone, NULL, edited_revision FROM memes "
      "WHERE id=?1");
  // The literal NULL stands seventh in the select, in the author's place, and so is column 6
  // counting from 0. The other columns come from a row that would decode.
  auto id = insert(r);
  st->bind(1, id);
  // The statement must stand on a row before decode_meme_entry reads its columns.
  ASSERT_TRUE(*st->step());
  auto e = decode_meme_entry(*st);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().data().find("column 6"), std::string::npos);
}

TEST(MemeRecordWriters, WriteCompactObjectsInRecordOrder) {
  Fields f{"t", "s", "o", "u", "x", {"a"}, {"涉黄"}, "e"};
  EXPECT_EQ(fields_text(f),
            R"({"title":"t","summary":"s","origin":"o","usage":"u","other":"x",)"
            R"("aliases":["a"],"tags":["涉黄"],"era":"e"})");
  AuthorState a;
  a.edits["title"] = "b";
  // Set after title but written before it: the edits come out in key order, not in the order they
  // were made.
  a.edits["era"] = 3;
  EXPECT_EQ(author_text(a), R"({"edits":{"era":3,"title":"b"},"note":"","risk":null,)"
                            R"("starred":false,"hidden":false})");
  // Zero is a risk of its own. A writer that took it for "not set" would put null, and the parsed
  // state would differ.
  a.risk = 0;
  EXPECT_EQ(*parse_author(author_text(a)), a);
  EXPECT_EQ(*parse_fields(fields_text(f)), f);
}

}  // namespace
}  // namespace quillstead::memes
