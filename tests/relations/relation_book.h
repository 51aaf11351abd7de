// A small book for the relation state: five chapters of the novel draft,
// person cards made by the card code, and evidence rows as the scan stores
// them, each quote placed where it stands in its chapter's text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chapters/insert_chapter.h"
#include "json/writer.h"
#include "lore/create_card.h"
#include "relations/observations.h"
#include "relations/state.h"
#include "relations/state_json.h"
#include "relations/storage/scan_chapters.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "text/utf8.h"

namespace quillstead::testing {

// {"name":…,"entityId":…}
inline std::string person_ref(std::string_view name, std::optional<std::int64_t> id) {
  // The name goes in without escaping, so a quote mark or backslash must arrive already escaped
  // for JSON.
  std::string out = "{\"name\":\"" + std::string(name) + "\",\"entityId\":";
  out += id ? std::to_string(*id) : "null";
  return out + "}";
}

// A "change" object; `extra` is appended inside it (",\"wordings\":{…}").
inline std::string change_json(const std::string& from, const std::string& to,
                               std::string_view label, std::string_view kind = "interaction",
                               std::string_view direction = "mutual", std::string_view extra = "") {
  // `from` and `to` are finished JSON objects, as person_ref() makes them, and so go in without
  // quotes of their own.
  return "{\"from\":" + from + ",\"to\":" + to + ",\"label\":\"" + std::string(label) +
         "\",\"kind\":\"" + std::string(kind) + "\",\"direction\":\"" + std::string(direction) +
         "\"" + std::string(extra) + "}";
}

// A payload of `change` with the members in `members` (",\"overview\":\"state\"").
inline std::string payload_json(const std::string& change, std::string_view members = "") {
  return "{\"change\":" + change + std::string(members) + "}";
}

// A plain object rather than a gtest fixture, so a test can create it where needed. The usual
// order is person(), write(), evidence(), then state(), since evidence is placed by the text
// already stored.
class RelationBook {
 public:
  RelationBook() : path_(dir_.path() / "关系.dirad"), conn(make_book(path_)) {
    // The new book already has a chapter, which becomes index 0; the loop adds four more.
    chapters.push_back(int_of(conn, "SELECT min(id) FROM chapters"));
    for (int i = 1; i < 5; ++i) {
      auto c = chapters::insert_chapter(conn, 1, std::nullopt);
      EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().debug());
      // A failed insert leaves the list shorter, so later indexes must not be relied on after that
      // failure.
      if (c) chapters.push_back(c->id);
    }
  }

  // Returns the card's id, or 0 on failure. EXPECT is used because gtest's ASSERT macros need a
  // function returning void.
  std::int64_t person(std::string_view name) {
    auto card = lore::create_entity(conn, "person", name);
    EXPECT_TRUE(card.has_value()) << (card ? "" : card.error().debug());
    return card ? card->id : 0;
  }

  // The text of chapter `i` (0-based), scanned on it when `scanned`.
  void write(std::size_t i, const std::string& text, bool scanned = true) {
    // Only the text changes here. Evidence added earlier keeps its old hash and offset, which is
    // how a test gets evidence for a changed chapter.
    exec_ok(conn, "UPDATE chapters SET content = " + quoted(text) +
                      " WHERE id = " + std::to_string(chapters[i]));
    // The stamp is made from the hash of this same text. With `scanned` false an earlier scan row
    // is left alone and still carries the stamp of the previous text.
    if (scanned)
      exec_ok(conn, "INSERT OR REPLACE INTO relation_scan_chapters VALUES (" +
                        std::to_string(chapters[i]) + ", " +
                        quoted(relations::scan_stamp_text(relations::chapter_source_hash(text))) +
                        ")");
  }

  // An evidence row of chapter `i` quoting `quote` where it first stands in
  // the chapter's current text (offset 0 when it does not).
  std::int64_t evidence(std::size_t i, std::string_view quote, const std::string& payload,
                        std::optional<std::string> decision = std::nullopt, bool observed = true,
                        std::optional<std::size_t> stored_start = std::nullopt) {
    // The text is read back from the book, so the hash and offset below describe what is stored at
    // this moment.
    const std::string content =
        text_of(conn, "SELECT content FROM chapters WHERE id = " + std::to_string(chapters[i]));
    const auto at = content.find(quote);
    // find() counts bytes but offsets are stored in UTF-16 units, so the text before the quote is
    // measured again. In 他说：来吧 the quote 来吧 starts at byte 9 and gets offset 3. A given
    // `stored_start` is taken as it is, which allows a wrong place to be stored.
    const auto start = stored_start ? *stored_start
                       : at == std::string::npos
                           ? 0
                           : text::utf16_length(std::string_view(content).substr(0, at));
    exec_ok(conn,
            "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, "
            "payload, decision, observed) VALUES (" +
                std::to_string(chapters[i]) + ", " +
                quoted(relations::chapter_source_hash(content)) + ", " + std::to_string(start) +
                ", " + quoted(std::string(quote)) + ", " + quoted(payload) + ", " +
                (decision ? quoted(*decision) : std::string("NULL")) + ", " +
                (observed ? "1" : "0") + ")");
    return int_of(conn, "SELECT max(id) FROM relation_observations");
  }

  // The hash of the text stored now; it changes with the next write() of different text.
  std::string hash_of(std::size_t i) {
    return relations::chapter_source_hash(
        text_of(conn, "SELECT content FROM chapters WHERE id = " + std::to_string(chapters[i])));
  }

  // Builds the state from the book and, for a whole book without a cutoff, also checks that the
  // route over loaded rows agrees. A load error is both reported to the test and returned.
  db::Result<relations::RelationState> state(std::optional<std::int64_t> cutoff = std::nullopt,
                                             bool whole_book = true,
                                             std::optional<std::int64_t> draft = 1) {
    auto loaded = relations::load_scan_chapters(conn, 1);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().debug());
    if (!loaded) return std::unexpected(loaded.error());
    auto whole = relations::relation_state_as_of(conn, *loaded, cutoff, whole_book, draft);
    // The other route takes neither a cutoff nor the whole-book flag, so other states have no
    // counterpart to compare. The chapters can be moved because the state has already been built
    // from them.
    if (whole && !cutoff && whole_book)
      expect_same_pairs_from_loaded(std::move(*loaded), *whole, draft);
    return whole;
  }

  // The pairs, people and chapters a caller holding the rows gets match the
  // state's, with the rows reversed when no revelation makes their order
  // count.
  void expect_same_pairs_from_loaded(std::vector<relations::ScanChapter> chapters,
                                     const relations::RelationState& whole,
                                     std::optional<std::int64_t> draft) {
    std::vector<std::int64_t> ids;
    for (const auto& c : chapters) ids.push_back(c.id);
    auto rows =
        relations::load_relation_observations(conn, relations::ObservationKey::Chapter, ids);
    // A failed ASSERT leaves only this function; state() still returns its result to the test.
    ASSERT_TRUE(rows.has_value());
    if (std::ranges::none_of(*rows, [](const auto& r) { return r.payload.revelation.has_value(); }))
      std::ranges::reverse(*rows);
    auto carried = relations::relation_state_of_loaded(conn, chapters, *rows, draft);
    ASSERT_TRUE(carried.has_value()) << carried.error().debug();
    // Pending entries are expected to be empty on this route and are not compared with those of
    // `whole`.
    EXPECT_TRUE(carried->pending.empty());
    // Both states are turned into JSON text, so a mismatch prints readably. The outer array holds
    // the chapter reference, the people and the pairs in one document, and their order counts.
    const auto text = [](const relations::RelationState& s) {
      json::TextWriter w;
      w.begin_array();
      relations::write_chapter_ref(w, s.chapters);
      for (const auto& p : s.people) relations::write_cast_entry(w, p);
      for (const auto& p : s.pairs) relations::write_relation_pair_state(w, p);
      w.end_array();
      return std::string(w.text());
    };
    EXPECT_EQ(text(*carried), text(whole));
  }

  const std::filesystem::path& path() const { return path_; }

  // The state, failing the test when it cannot be had.
  relations::RelationState must_state(std::optional<std::int64_t> cutoff = std::nullopt,
                                      bool whole_book = true,
                                      std::optional<std::int64_t> draft = 1) {
    // On failure the test is marked as failed and gets an empty state, so the caller can go on
    // without testing for a value.
    auto s = state(cutoff, whole_book, draft);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().debug());
    return s ? std::move(*s) : relations::RelationState{};
  }

  // Makes an SQL string literal by doubling single quotes: it's becomes 'it''s'.
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    return out + "'";
  }

 private:
  // Members are built in the order they are declared, so the directory comes first, then the path
  // in it, then the connection. Destruction runs the other way, and the connection goes before its
  // directory.
  TempDir dir_;
  std::filesystem::path path_;

 public:
  db::Connection conn;
  // The helpers take an index into this list, not a chapter id.
  std::vector<std::int64_t> chapters;  // in reading order
};

}  // namespace quillstead::testing
