// A real book for the relations model's tests: person cards made by the card
// code, chapters of draft 1 in the order they are added, and a few readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lore/create_card.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::relations::relation_testing {

class RelationFixture : public quillstead::testing::FixtureBook {
 protected:
  RelationFixture() {
    // The starter chapter would shift every ordinal the tests name.
    quillstead::testing::exec_ok(conn, "DELETE FROM chapters");
  }

  std::int64_t card(std::string_view name, std::string_view type = "person") {
    auto made = lore::create_entity(conn, type, name);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().debug());
    return made ? made->id : 0;
  }

  // A chapter of draft 1, after every other.
  std::int64_t chapter(std::string_view content = "", std::string_view title = "章") {
    auto r = db::execute(conn,
                         "INSERT INTO chapters (draft_id, title, sort, content) VALUES (1, ?1, "
                         "(SELECT COALESCE(MAX(sort)+1,0) FROM chapters), ?2)",
                         title, content);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
    return conn.last_insert_rowid();
  }

  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    auto r = db::execute(conn, sql, args...);
    ASSERT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().debug());
  }

  std::vector<std::string> rows(std::string_view sql) {
    return quillstead::testing::rows_of(conn, sql);
  }

  // An evidence row of `chapter_id` whose quote stands where it first occurs
  // in the chapter's current text, stamped with that text's hash.
  std::int64_t observe(std::int64_t chapter_id, std::string_view quote, const std::string& payload,
                       std::optional<std::string> decision = std::nullopt, bool observed = true) {
    const std::string content =
        one("SELECT content FROM chapters WHERE id = " + std::to_string(chapter_id));
    const auto at = content.find(quote);
    EXPECT_NE(at, std::string::npos) << quote;
    run("INSERT INTO relation_observations (chapter_id, source_hash, start_offset, quote, "
        "payload, decision, observed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        chapter_id, text::source_hash(content),
        static_cast<std::int64_t>(text::utf16_length(content.substr(0, at))), quote, payload,
        decision, observed ? 1 : 0);
    return conn.last_insert_rowid();
  }

  std::string one(std::string_view sql) {
    auto r = rows(sql);
    return r.empty() ? std::string("<none>") : r.front();
  }
};

// The actors JSON of two people; an id of 0 writes no entityId.
inline std::string actors(std::string_view a, std::int64_t a_id, std::string_view b,
                          std::int64_t b_id) {
  const auto one = [](std::string_view name, std::int64_t id) {
    std::string s = "{\"name\":\"" + std::string(name) + "\"";
    if (id) s += ",\"entityId\":" + std::to_string(id);
    return s + "}";
  };
  return "[" + one(a, a_id) + "," + one(b, b_id) + "]";
}

// A person reference; an id of 0 writes "entityId": null.
inline std::string ref(std::string_view name, std::int64_t id = 0) {
  return "{\"name\":\"" + std::string(name) +
         "\",\"entityId\":" + (id ? std::to_string(id) : std::string("null")) + "}";
}

// A payload whose change goes from `from` to `to` (references as ref()
// writes them); `members` are further members, each with its leading comma.
inline std::string payload(const std::string& from, const std::string& to, std::string_view label,
                           std::string_view members = "", std::string_view kind = "interaction",
                           std::string_view direction = "mutual") {
  return "{\"change\":{\"from\":" + from + ",\"to\":" + to + ",\"label\":\"" + std::string(label) +
         "\",\"kind\":\"" + std::string(kind) + "\",\"direction\":\"" + std::string(direction) +
         "\"}" + std::string(members) + "}";
}

}  // namespace quillstead::relations::relation_testing
