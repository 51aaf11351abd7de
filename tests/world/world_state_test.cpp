// The world board state read from a real book: the stored document and
// draft, the board's cards, and the two stamps over stable bytes, checked
// against digests computed outside the program.
#include "world/world_state.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "support/fixture_book.h"

namespace quillstead::world {
namespace {

using testing::exec_ok;

class WorldState : public testing::FixtureBook {
 protected:
  json::Json state() {
    auto s = load_world_context(conn);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().debug());
    return s ? *s : json::Json("failed");
  }
};

constexpr const char* kDigestOfNull =
    "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b";

TEST_F(WorldState, AnEmptyBookReadsAsNoBoard) {
  EXPECT_EQ(json::compact_text(state()),
            std::string(R"({"cards":[],"draftStamp":")") + kDigestOfNull +
                R"(","nextId":1,"revision":0,"sim":null,"stamp":")"
                // SHA-256 of "[]" and no card rows.
                R"(4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945",)"
                R"("world":null})");
}

TEST_F(WorldState, CardsStampAndDraftFromTheStoredRows) {
  exec_ok(
      conn,
      "INSERT INTO entities(id,type,name,notes,source) VALUES (1,'place','京城','城记','manual'),"
      "(2,'person','旧人','','manual'),(3,'faction','青云门','','ai'),(4,'item','残片','','manual')"
      ";"
      "UPDATE entities SET parent_id=1 WHERE id=3;"
      "UPDATE entities SET deleted_at='x' WHERE id IN (2,4);"
      "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'帝都');"
      R"(INSERT INTO world VALUES(1,7,'{"version":4, "eras":[]}');)"
      R"(INSERT INTO world_sims VALUES('s1','{"version":1,"id":"s1","change":{"ops":[]},)"
      R"("branches":[],"title":"推演"}'))");
  const auto s = state();
  EXPECT_EQ(json::compact_text(s["cards"]),
            R"([{"aliases":["帝都"],"id":1,"name":"京城","parentId":null,"source":"manual",)"
            R"("type":"place"},{"aliases":[],"id":3,"name":"青云门","parentId":1,"source":"ai",)"
            R"("type":"faction"}])");
  EXPECT_EQ(s["nextId"], 5);  // deleted cards keep their ids
  EXPECT_EQ(s["revision"], 7);
  EXPECT_EQ(json::compact_text(s["world"]), R"({"eras":[],"version":4})");
  // Over the sorted compact text, not the stored bytes.
  EXPECT_EQ(s["draftStamp"], "711b5b76b8a9dc7c8ee42f232f7c124c6058757c2a76980a82844a57926e8a45");
  EXPECT_EQ(s["stamp"], "5c1606679737eb75daf9b670ce8d3c9593db2d3e394fddc7fd22cd01f15fbda9");

  // Notes count, fields do not.
  exec_ok(conn, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES (1,'地位','都城',0)");
  EXPECT_EQ(state()["stamp"], s["stamp"]);
  exec_ok(conn, "UPDATE entities SET notes='城记二' WHERE id=1");
  EXPECT_NE(state()["stamp"], s["stamp"]);
}

TEST_F(WorldState, ADraftThatDoesNotReadIsNoneAndAnUnreadableBoardFails) {
  // Stamped over the stored bytes (SHA-256 of the SQL text's contents), in
  // both forms of the state.
  struct Case {
    const char* stored;
    const char* stamp;
  };
  const Case cases[] = {
      {"'{oops'", "935aaf3a54c0648c74df48a8025f20086019843f5b9fbffe5540b9cba0edcc97"},
      {R"('{"a":1,"a":2}')", "1c53ee0df7b12fd4d65b976120c7fa6b847dc41dffd7f0331c3237a1ceab1756"},
      {R"('{"a":{"b":1,"b":2}}')",
       "193179e03522e6a46c057edc9ffe5a9945bbb25d9f02e657256936640d92ec52"},
      // Valid JSON, but no draft is anything but an object.
      {"'[1]'", "080a9ed428559ef602668b4c00f114f1a11c3f6b02a435f0bdc154578e4d7f22"},
      {R"('"draft"')", "6ae048f08fcab44bfbc8463f074bfdb40f94c6bdf56d3aad9a7e1c05e5d5b5c1"},
      {"'5'", "ef2d127de37b942baad06145e54b0c619a1f22327b2ebbcfbec78f5564afe39d"},
  };
  exec_ok(conn, "PRAGMA ignore_check_constraints=1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    exec_ok(conn, std::string("DELETE FROM world_sims; INSERT INTO world_sims VALUES('s',") +
                      c.stored + ")");
    const auto s = state();
    EXPECT_TRUE(s["sim"].is_null());
    EXPECT_EQ(s["draftStamp"], c.stamp);
    auto text = load_world_context_text(conn);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(json::parse_strict(text->text()).value_or(nullptr), s);
    auto stamps = load_world_stamps(conn);
    ASSERT_TRUE(stamps.has_value());
    EXPECT_TRUE(stamps->sim.is_null());
    EXPECT_EQ(stamps->draft_stamp, c.stamp);
  }
  exec_ok(conn, "INSERT INTO world VALUES(1,1,'[1,')");
  auto doc = load_world_context(conn);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().text(), "地图无法读取，请检查书籍备份。");
}

// The board's text in the answer: the stored bytes when they already are
// what a rewrite would give, the rewrite otherwise, and the same refusals.
TEST_F(WorldState, TheBoardTextIsTheStoredBytesOrTheirRewrite) {
  struct Case {
    const char* stored;  // SQL text
    const char* answered;
  };
  const Case cases[] = {
      {R"('{"eras":[],"map":{"width":1000},"version":4}')",
       R"({"eras":[],"map":{"width":1000},"version":4})"},
      {"'null'", "null"},
      {R"('{"version":4, "eras":[]}')", R"({"eras":[],"version":4})"},
      {R"('{"a":[1.50,-0,"A"]}')", R"({"a":[1.5,0,"A"]})"},
      {R"('{"a":1e+20,"b\n":2}')", R"({"a":1e+20,"b\n":2})"},
  };
  exec_ok(conn, "PRAGMA ignore_check_constraints=1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    exec_ok(conn, std::string("DELETE FROM world; INSERT INTO world VALUES(1,3,") + c.stored + ")");
    auto document = load_world_document_text(conn);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->first, 3);
    EXPECT_EQ(document->second, c.answered);
    auto text = load_world_context_text(conn, 5);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->text().ends_with(std::string(R"("world":)") + c.answered + "}"));
    EXPECT_EQ(json::parse_strict(text->text()).value_or(nullptr), state());
  }

  const char* unreadable[] = {
      R"('{"a":1,"a":2}')",
      R"('{"a":{"b":1,"b":1}}')",
      "'[1]'",
      R"('"board"')",
      R"('{"a":1} x')",
      R"('{"a":')",
      "CAST(X'7B2261223A22FF227D' AS TEXT)",  // {"a":"\xff"}
  };
  for (const char* stored : unreadable) {
    SCOPED_TRACE(stored);
    exec_ok(conn, std::string("DELETE FROM world; INSERT INTO world VALUES(1,3,") + stored + ")");
    auto document = load_world_document_text(conn);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().text(), "地图无法读取，请检查书籍备份。");
    auto text = load_world_context_text(conn);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().text(), "地图无法读取，请检查书籍备份。");
  }
  exec_ok(conn, "DELETE FROM world");
  EXPECT_EQ(load_world_document_text(conn).value_or(std::pair{-1, ""}),
            (std::pair<std::int64_t, std::string>{0, "null"}));
}

TEST_F(WorldState, ARememberedBoardIsKnownByItsBytesOnly) {
  // The same board spelled by hand (keys out of order, a space, 1.50, a key twice)
  // is still read the long way.
  const std::string written = R"({"a":[1.5,2],"b":"京"})";
  note_canonical_world_text(written);
  const struct {
    const char* stored;
    const char* answered;
  } cases[] = {
      {R"('{"a":[1.5,2],"b":"京"}')", R"({"a":[1.5,2],"b":"京"})"},
      {R"('{"b":"京","a":[1.5,2]}')", R"({"a":[1.5,2],"b":"京"})"},
      {R"('{"a":[1.50,2], "b":"京"}')", R"({"a":[1.5,2],"b":"京"})"},
      {R"('{"a":[1.5,2],"a":[1.5,2],"b":"京"}')", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    exec_ok(conn, std::string("DELETE FROM world; INSERT INTO world VALUES(1,4,") + c.stored + ")");
    // Twice: a proved text is remembered, and the second read answers the same.
    for (int read = 0; read < 2; ++read) {
      auto document = load_world_document_text(conn);
      if (!c.answered) {
        ASSERT_FALSE(document.has_value());
        continue;
      }
      ASSERT_TRUE(document.has_value());
      EXPECT_EQ(document->second, c.answered);
    }
  }
}

TEST(WorldInvalid, FailsOnlyWhenTheCheckFails) {
  EXPECT_TRUE(world_invalid_error(true).has_value());
  auto bad = world_invalid_error(false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Lore);
  EXPECT_EQ(bad.error().text(), "世界观数据不完整或超出范围，原来的地图和设定都已保留。");
}

}  // namespace
}  // namespace quillstead::world
