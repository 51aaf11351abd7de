// The relations page's commands on one real book: two person cards and a
// name-only person, chapters with text (scanned on it when asked), relation
// evidence rows as the scan stores them, and the relations read that hands
// out the pair tokens and evidence ids the commands take.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relations/relation_book.h"
#include "relations/storage/scan_chapters.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/utf8.h"

namespace quillstead::testing {

class RelationsPageTest : public BookCommandsTest {
 protected:
  std::int64_t lin = 0, su = 0;
  std::vector<std::int64_t> ch;  // in reading order

  void SetUp() override {
    BookCommandsTest::SetUp();
    lin = create("person", "林远");
    su = create("person", "苏晚");
    ch.push_back(std::stoll(rows_of(book, "SELECT min(id) FROM chapters").at(0)));
    for (int i = 0; i < 3; ++i) {
      auto a = call("create_chapter");
      ASSERT_TRUE(a.ok) << a.value.dump();
      ch.push_back(a.value["id"].get<std::int64_t>());
    }
  }

  static std::string quoted(const std::string& text) { return RelationBook::quoted(text); }
  // Chapter `i` gets `text`, and the scan's stamp on it when `scanned`.
  void write(std::size_t i, const std::string& text, bool scanned = true) {
    side("UPDATE chapters SET content = " + quoted(text) + " WHERE id = " + std::to_string(ch[i]));
    if (scanned)
      side("INSERT OR REPLACE INTO relation_scan_chapters VALUES (" + std::to_string(ch[i]) + ", " +
           quoted(relations::scan_stamp_text(relations::chapter_source_hash(text))) + ")");
  }
  // An evidence row of chapter `i` whose quote stands where it first occurs.
  std::int64_t evidence(std::size_t i, const std::string& quote, const std::string& payload,
                        const std::string& decision = "NULL") {
    const auto text =
        rows_of(book, "SELECT content FROM chapters WHERE id = " + std::to_string(ch[i])).at(0);
    const auto at = text.find(quote);
    EXPECT_NE(at, std::string::npos) << quote;
    const auto start = text::utf16_length(std::string_view(text).substr(0, at));
    side(
        "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, "
        "payload, decision, observed) VALUES (" +
        std::to_string(ch[i]) + ", " + quoted(relations::chapter_source_hash(text)) + ", " +
        std::to_string(start) + ", " + quoted(quote) + ", " + quoted(payload) + ", " + decision +
        ", 1)");
    return std::stoll(rows_of(book, "SELECT max(id) FROM relation_observations").at(0));
  }
  nlohmann::json person(const std::string& name, std::optional<std::int64_t> id) const {
    return {{"name", name}, {"entityId", id ? nlohmann::json(*id) : nlohmann::json()}};
  }
  nlohmann::json cards() const {
    return nlohmann::json::array({person("林远", lin), person("苏晚", su)});
  }
  // A payload between the two cards, offered for adoption.
  std::string offered(const std::string& label, const std::string& members = "") const {
    return "{\"change\":{\"from\":" + person("林远", lin).dump() +
           ",\"to\":" + person("苏晚", su).dump() + ",\"label\":\"" + label +
           "\",\"kind\":\"interaction\",\"direction\":\"mutual\"},\"overview\":\"state\","
           "\"affinity\":\"friendly\",\"suggest_adoption\":true" +
           members + "}";
  }
  nlohmann::json read(nlohmann::json extra = nlohmann::json::object()) {
    auto a = call("relations_read", std::move(extra));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The public id the last read gave the pending evidence quoting `quote`.
  static std::int64_t pending_id(const nlohmann::json& read, const std::string& quote) {
    for (const auto& p : read["pending"])
      if (p["evidence"]["quote"] == quote) return p["evidence"]["id"].get<std::int64_t>();
    ADD_FAILURE() << "no pending evidence quoting " << quote << " in " << read.dump();
    return -1;
  }
  std::vector<std::string> relation_rows() {
    return dump_tables(
        book, {"SELECT * FROM entity_links ORDER BY id", "SELECT * FROM relation_edits ORDER BY id",
               "SELECT * FROM relation_plans ORDER BY id",
               "SELECT id, decision FROM relation_observations ORDER BY id"});
  }
  // A refusal with `text` that leaves the file byte for byte as it was.
  void expect_refused(const std::string& cmd, const nlohmann::json& args, const std::string& text) {
    const auto before = bytes();
    auto a = call(cmd, args);
    EXPECT_FALSE(a.ok) << cmd << " " << args.dump() << " answered " << a.value.dump();
    EXPECT_EQ(a.value, text) << cmd << " " << args.dump();
    EXPECT_EQ(bytes(), before) << cmd << " " << args.dump();
  }
};

inline const std::string kBookChanged = "当前打开的作品或稿件已经切换，这次操作已取消";

}  // namespace quillstead::testing
