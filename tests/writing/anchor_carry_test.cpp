/*
 * Checks how the anchors of a chapter, each a quoted passage with UTF-16 offsets and the hash of
 * the text they refer to, follow that passage when the chapter is saved with new text. Most tests
 * go through one helper that registers two anchors, runs the carry-over from old to new text and
 * returns the resulting position row as a short string. Tests of several saves call the carry-over
 * again on the rows left behind. The last test makes random edits and checks only the rules that
 * hold for every row.
 */
#include "writing/anchor_carry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foreshadow/anchors.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "work/book_fixtures.h"

namespace quillstead::writing {
namespace {

using foreshadow::anchor_source_hash;

// What the save says about anchors whose passage was cleared: no list at all, an empty list, a
// list naming only anchor 2, or one naming anchor 1. The first two differ: without a list, a
// replaced quote is stretched over its replacement.
enum class Cleared { Absent, Empty, OtherAnchor, ThisAnchor };

// A position row from an earlier save. When removed is set, the quote is empty, start equals end,
// and the lost passage is kept in removed.
struct Stored {
  std::string quote;
  std::uint64_t start;
  std::uint64_t end;
  std::string hash;  // "old", or a literal hash of some earlier text
  std::optional<std::string> removed;
};

// One save from old_text to new_text. The registered text is where the anchor was first made and
// may differ from both; stored, if set, is a later position that the save starts from.
struct CarryCase {
  const char* name;
  std::string registered_text;  // "" means: the old text
  std::string quote;
  bool unique_quote;
  std::optional<Stored> stored;
  std::string old_text;
  std::string new_text;
  Cleared cleared;
  // "quote|start|end|hash|removed", hashes written as old/new, "" for no row.
  std::string want;
};

// Counts UTF-16 units before the first occurrence, as the stored offsets do: 4 for 林照 in
// "甲乙丙\n林照走了". The quote must occur, since otherwise the length of the whole text comes back.
std::uint64_t units_before(std::string_view text, std::string_view quote) {
  return text::utf16_length(text.substr(0, text.find(quote)));
}

class ChapterAnchorCarry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chapter's stored content stays empty because the carry-over is given the old and new
    // texts as arguments.
    conn = testing::make_book(dir.path() / "书.dirad");
    testing::exec_ok(conn,
                     "INSERT INTO chapters (id, draft_id, title, sort, content) VALUES "
                     "(3, 1, '第一章', 0, '')");
  }

  // Registers anchor 1 (and an unused anchor 2 with the same passage), runs
  // the carry-over in a write transaction and reads anchor 1's position back.
  std::string run(const CarryCase& c, bool used_by_reveal = false) {
    // Lets a test call this more than once. Rows that refer to an anchor go before the anchors
    // themselves.
    testing::exec_ok(
        conn,
        "DELETE FROM foreshadow_registry_clues; DELETE FROM foreshadow_registry_reveals;"
        "DELETE FROM foreshadow_registry_anchor_positions;"
        "DELETE FROM foreshadow_registry_anchors;");
    const std::string& reg = c.registered_text.empty() ? c.old_text : c.registered_text;
    const auto start = units_before(reg, c.quote);
    const auto end = start + text::utf16_length(c.quote);
    // The two anchors share passage and offsets and differ in source hash, so a difference in
    // outcome comes from who uses them.
    for (int id : {1, 2}) {
      auto ins = db::execute(
          conn,
          "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, chapter_id, chapter_title, "
          "quote, start_offset, end_offset, source_hash, unique_quote) "
          "VALUES (?1, 3, 3, '第一章', ?2, ?3, ?4, ?5, ?6)",
          id, c.quote, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end),
          anchor_source_hash(reg) + (id == 2 ? "-" : ""), c.unique_quote ? 1 : 0);
      EXPECT_TRUE(ins) << ins.error().data();
    }
    // Only anchor 1 is put to use, by a reveal or by a clue; anchor 2 stays without either.
    testing::exec_ok(conn, used_by_reveal ? "INSERT INTO foreshadow_registry_reveals (title, kind, "
                                            "anchor_id) VALUES ('真相', 'reveal', 1)"
                                          : "INSERT INTO foreshadow_registry_clues (anchor_id) "
                                            "VALUES (1)");
    // The hash decides whether the stored offsets can be checked against the old text: "old"
    // becomes that text's hash, and a literal stands for some earlier text.
    if (c.stored) {
      const auto& s = *c.stored;
      const std::string hash = s.hash == "old" ? anchor_source_hash(c.old_text) : s.hash;
      for (int id : {1, 2}) {
        EXPECT_TRUE(foreshadow::write_anchor_position({s.quote, s.start, s.end, hash, s.removed},
                                                      conn, id));
      }
    }
    const std::vector<ClearedAnchor> other = {{2, start, c.quote}};
    std::vector<ClearedAnchor> mine;
    // The list names the place the anchor holds before the save, which is the stored position if
    // there is one and the registered one otherwise.
    if (c.cleared == Cleared::ThisAnchor) {
      const std::string q = c.stored ? c.stored->quote : c.quote;
      mine = {{1, c.stored ? c.stored->start : start, q}};
    }
    // Unset and set-but-empty are different inputs. The spans only point into the vectors above,
    // which must live until the call is done.
    std::optional<std::span<const ClearedAnchor>> cleared;
    if (c.cleared == Cleared::Empty) cleared = std::span<const ClearedAnchor>();
    if (c.cleared == Cleared::OtherAnchor) cleared = std::span(other);
    if (c.cleared == Cleared::ThisAnchor) cleared = std::span(mine);

    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    const auto r = reposition_chapter_anchors(conn, 3, c.old_text, c.new_text, cleared);
    EXPECT_TRUE(r) << r.error().debug();
    EXPECT_TRUE(tx->commit());
    // Read in the same run, since the next run deletes the rows.
    unused_anchor_row = position_of(2, c);
    return position_of(1, c);
  }

  // Gives the row as one string, or "" if the anchor has none. Only the texts of the case are
  // used, to turn a hash into a word; a hash of neither text is shown as it is.
  std::string position_of(int id, const CarryCase& c) {
    auto stmt = conn.prepare(
        "SELECT quote, start_offset, end_offset, source_hash, removed_quote "
        "FROM foreshadow_registry_anchor_positions WHERE anchor_id = ?1");
    EXPECT_TRUE(stmt);
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row || !*row) return "";
    std::string hash = stmt->text(3);
    // The new text is tried first, so if both texts were equal the row would read as new.
    if (hash == anchor_source_hash(c.new_text))
      hash = "new";
    else if (hash == anchor_source_hash(c.old_text))
      hash = "old";
    return stmt->text(0) + "|" + std::to_string(stmt->int64(1)) + "|" +
           std::to_string(stmt->int64(2)) + "|" + hash + "|" + stmt->optional_text(4).value_or("-");
  }

  // Declared before the connection and so destroyed after it: the book is closed before its
  // directory goes.
  testing::TempDir dir;
  db::Connection conn;
  std::string unused_anchor_row;
};

// Line two starts at unit 3, so 林照 is at 5 to 7 and 林照来了 at 5 to 9. Most expected offsets below
// are counted from these.
const std::string kLines = "开头\n他说林照来了\n结尾";

TEST_F(ChapterAnchorCarry, Cases) {
  // The passage was already lost in the old text: an empty span at 5 that remembers what stood
  // there.
  const Stored removed_on_old{"", 5, 5, "old", "林照来了"};
  // Insertions shift a span: 林照 at 4 to 6 moves to 9 to 11 behind a new line of four characters
  // and its break. An edit inside the quote stretches it, and a vanished quote leaves an empty
  // span. If the place is in doubt the row stays as it was, with its old hash, as with the emoji
  // case: 😀 takes units 0 and 1, so a span from 1 to 3 starts inside it.
  const std::vector<CarryCase> cases = {
      {"save back to the registered text", "甲乙丙\n林照走了", "林照", false,
       Stored{"林照", 9, 11, "0000000000000000", std::nullopt}, "甲乙丙\n改过的\n林照走了",
       "甲乙丙\n林照走了", Cleared::Empty, "林照|4|6|new|-"},
      {"text typed on an earlier line shifts the span", "", "林照", false, std::nullopt,
       "第一行\n林照走了", "新的一行\n第一行\n林照走了", Cleared::Empty, "林照|9|11|new|-"},
      {"text typed before the quote in its line", "", "林照", false, std::nullopt, kLines,
       "开头\n他小声说林照来了\n结尾", Cleared::Empty, "林照|7|9|new|-"},
      {"words typed inside the quote stretch it", "", "林照来", false, std::nullopt, kLines,
       "开头\n他说林大照来了\n结尾", Cleared::Absent, "林大照来|5|9|new|-"},
      {"quote replaced, no cleared list: stretched over the replacement", "", "林照", false,
       std::nullopt, kLines, "开头\n他说某人来了\n结尾", Cleared::Absent, "某人|5|7|new|-"},
      {"quote replaced, cleared list of others: removed", "", "林照", false, std::nullopt, kLines,
       "开头\n他说某人来了\n结尾", Cleared::OtherAnchor, "|5|5|new|林照"},
      {"quote deleted, nothing replaced it: removed", "", "林照", false, std::nullopt, kLines,
       "开头\n他说来了\n结尾", Cleared::Absent, "|5|5|new|林照"},
      {"cleared anchor moves to the quote's only occurrence", "", "林照", false, std::nullopt,
       kLines, "开头\n他说了\n林照在尾", Cleared::ThisAnchor, "林照|7|9|new|-"},
      {"cleared anchor keeps its old location while the quote repeats", "", "林照", false,
       std::nullopt, kLines, "林照\n开头\n他说林照来了\n结尾", Cleared::ThisAnchor,
       "林照|5|7|old|-"},
      {"cleared anchor whose quote is gone is removed", "", "林照", false, std::nullopt, kLines,
       "开头\n他说来了\n结尾", Cleared::ThisAnchor, "|5|5|new|林照"},
      {"removed passage typed again comes back", "别的文本林照来了", "林照来了", false,
       removed_on_old, "开头\n他说了\n结尾", kLines, Cleared::Empty, "林照来了|5|9|new|-"},
      {"a short removed text does not come back", "别的文本林照", "林照", false,
       Stored{"", 5, 5, "old", "林照"}, "开头\n他说了\n结尾", kLines, Cleared::Empty,
       "|5|5|old|林照"},
      {"a short removed text comes back for a unique anchor", "别的文本林照", "林照", true,
       Stored{"", 5, 5, "old", "林照"}, "开头\n他说了\n结尾", kLines, Cleared::Empty,
       "林照|5|7|new|-"},
      {"removed again when neither text occurs", "别的文本林照来了", "林照来了", false,
       removed_on_old, "开头\n他说了\n结尾", "开头\n结尾", Cleared::Empty, "|5|5|new|林照来了"},
      {"line that lost a copy is not trusted: kept stale", "", "林照", false, std::nullopt,
       "林照来了\n中间\n林照来了", "林照来了\n中间", Cleared::Empty, "林照|0|2|old|-"},
      {"line that lost a copy, quote gone", "", "林照", false, std::nullopt,
       "林照来了\n中间\n林照来了", "中间", Cleared::Empty, "|0|0|new|林照"},
      {"quote over two lines edited inside: removed", "", "林照说\n走吧", false, std::nullopt,
       "前文\n林照说\n走吧\n后文", "前文\n林照说\n快走吧\n后文", Cleared::Empty,
       "|3|3|new|林照说\n走吧"},
      {"quote over two lines edited outside: found again", "", "林照说\n走吧", false, std::nullopt,
       "前文\n林照说\n走吧\n后文", "前文\n林照说\n走吧走\n后文", Cleared::Empty,
       "林照说\n走吧|3|9|new|-"},
      {"position of an earlier text, passage of another: untouched while the quote stays",
       "别的林照", "林照", true, Stored{"林照", 9, 11, "1111111111111111", std::nullopt},
       "开头\n林照", "林照在前\n开头", Cleared::Empty, "林照|9|11|1111111111111111|-"},
      {"position of an earlier text, quote gone: removed at its start", "别的林照", "林照", true,
       Stored{"林照", 9, 11, "1111111111111111", std::nullopt}, "开头\n林照", "开头",
       Cleared::Empty, "|9|9|new|林照"},
      {"offsets splitting a character outside the BMP: not verified", "别的林照", "林照", false,
       Stored{"林照", 1, 3, "old", std::nullopt}, "😀林照", "😀林照了", Cleared::Empty,
       "林照|1|3|old|-"},
      {"CRLF text, earlier line edited", "", "林照", false, std::nullopt,
       "开头\r\n林照来了\r\n结尾", "开头改\r\n林照来了\r\n结尾", Cleared::Empty, "林照|5|7|new|-"},
      {"span reaching into the carriage return keeps the line end", "", "林照\r", false,
       std::nullopt, "开头\r\n他说林照\r\n结尾", "开头\r\n他说林照吧\r\n结尾", Cleared::Empty,
       "林照吧\r|6|10|new|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c), c.want);
  }
}

// The passage moves from 4 to 9 for anchor 1, whether a clue or a reveal uses it, while anchor 2
// gets no position row at all.
TEST_F(ChapterAnchorCarry, AnchorsNoClueOrRevealUsesAreLeftAlone) {
  const CarryCase c{"",
                    "",
                    "林照",
                    false,
                    std::nullopt,
                    "第一行\n林照走了",
                    "新的一行\n第一行\n林照走了",
                    Cleared::Empty,
                    ""};
  EXPECT_EQ(run(c), "林照|9|11|new|-");
  EXPECT_EQ(unused_anchor_row, "") << "anchor 2 has no clue and no reveal";
  EXPECT_EQ(run(c, /*used_by_reveal=*/true), "林照|9|11|new|-");
}

TEST_F(ChapterAnchorCarry, RemovedThenRestoredAcrossSaves) {
  // Three saves in a row: delete the passage, write something else, type it again.
  const std::string v1 = "开头\n他说林照来了山门\n结尾";
  // Deleting the passage leaves an empty span at 5, where it began.
  const std::string v2 = "开头\n他说山门\n结尾";
  const std::string v3 = "开头\n他说的不对\n结尾";
  // The passage returns on a line of its own, at 3 to 7 and not at the remembered 5. Its four
  // characters are enough to restore an anchor that is not marked unique; the two of 林照 in the
  // cases above are not.
  const std::string v4 = "开头\n林照来了\n他说的不对\n结尾";
  const CarryCase first{"", "", "林照来了", false, std::nullopt, v1, v2, Cleared::Absent, ""};
  EXPECT_EQ(run(first), "|5|5|new|林照来了");
  // Unlike run, this keeps the tables, so each save starts from the row the previous one wrote.
  auto carry = [&](const std::string& from, const std::string& to) {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(reposition_chapter_anchors(conn, 3, from, to, std::span<const ClearedAnchor>()));
    ASSERT_TRUE(tx->commit());
  };
  carry(v2, v3);
  // The blank fields are not read; only the two texts matter here, for naming the hash.
  EXPECT_EQ(position_of(1, {"", "", "", false, {}, v2, v3, Cleared::Empty, ""}),
            "|5|5|new|林照来了")
      << "written again with the new text's hash";
  carry(v3, v4);
  EXPECT_EQ(position_of(1, {"", "", "", false, {}, v3, v4, Cleared::Empty, ""}),
            "林照来了|3|7|new|-");
}

TEST_F(ChapterAnchorCarry, FailingPositionWriteFailsTheCall) {
  const CarryCase c{"", "", "林照", true, std::nullopt, kLines, "开头\n结尾", Cleared::Empty, ""};
  // This run has to leave a row behind, because the trigger below fires on updates and not on a
  // first insert.
  EXPECT_EQ(run(c), "|5|5|new|林照");
  testing::exec_ok(conn,
                   "CREATE TRIGGER refuse BEFORE UPDATE ON foreshadow_registry_anchor_positions "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // Bringing 林照 back forces a write: the anchor is marked unique, so its two characters are enough
  // to restore it.
  const auto r =
      reposition_chapter_anchors(conn, 3, "开头\n结尾", "开头\n林照\n结尾", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database("refused"));
}

// Whatever the edit, every position written is consistent: a live one holds
// the text at its offsets of the text its hash names, a removed one is empty.
TEST_F(ChapterAnchorCarry, RandomEditsLeaveConsistentPositions) {
  // Few words, so that lines often repeat a quote. The emoji takes two UTF-16 units, and a
  // carriage return at the end of a line makes a CRLF break once the lines are joined.
  static const std::vector<std::string> words = {"林照", "山门", "走吧", "夜雨", "。",
                                                 "，",   "😀",    "\r",   "灯",   "他说"};
  // Cuts by UTF-16 offsets. Offsets that match no byte position, or that run backwards, give
  // "<split>", which no quote built from the words above can equal, so the comparison fails.
  auto utf16_slice = [](std::string_view t, std::int64_t s, std::int64_t e) -> std::string {
    const auto a = text::byte_of_utf16(t, text::Utf16Offset{static_cast<std::size_t>(s)});
    const auto b = text::byte_of_utf16(t, text::Utf16Offset{static_cast<std::size_t>(e)});
    if (!a || !b || b->value < a->value) return "<split>";
    return std::string(t.substr(a->value, b->value - a->value));
  };
  for (std::uint32_t seed = 1; seed <= 25; ++seed) {
    // Names the seed in a failure, so that the same run can be repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto line = [&] {
      std::string l;
      for (int k = 0; k < 6; ++k) l += words[rng() % words.size()];
      return l;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(line());
    // Puts breaks between lines only, so the last line ends without one.
    auto joined = [](const std::vector<std::string>& ls) {
      std::string t;
      for (std::size_t i = 0; i < ls.size(); ++i) t += (i ? "\n" : "") + ls[i];
      return t;
    };
    std::string text = joined(lines);
    testing::exec_ok(conn,
                     "DELETE FROM foreshadow_registry_clues; DELETE FROM "
                     "foreshadow_registry_anchor_positions; DELETE FROM "
                     "foreshadow_registry_anchors;");
    for (int id = 1; id <= 6; ++id) {
      const std::string& l = lines[rng() % lines.size()];
      // Picks a byte at random and widens outward to whole characters: the start moves back, and
      // the end lies 3 to 11 bytes on, moves forward if it falls inside a character, and stops at
      // the end of the line.
      const std::size_t from = rng() % (l.size() + 1);
      std::size_t s = from;
      while (s > 0 && !text::is_char_boundary(l, s)) --s;
      std::size_t e = std::min(l.size(), s + 3 + rng() % 9);
      while (e < l.size() && !text::is_char_boundary(l, e)) ++e;
      const std::string quote = l.substr(s, e - s);
      // A start at the end of the line gives an empty quote; that id is skipped, so a seed may
      // have fewer than six anchors.
      if (text::is_blank(quote)) continue;
      // Lines can be equal, and then the first copy is found. The quote stands there too, so the
      // offsets are still right for it.
      const auto at = text.find(l) + s;
      const auto start = text::utf16_length(std::string_view(text).substr(0, at));
      ASSERT_TRUE(db::execute(
          conn,
          "INSERT INTO foreshadow_registry_anchors (id, chapter_ref, "
          "chapter_id, chapter_title, quote, start_offset, end_offset, "
          "source_hash, unique_quote) VALUES (?1, 3, 3, '一', ?2, ?3, ?4, ?5, ?6)",
          id, quote, static_cast<std::int64_t>(start),
          static_cast<std::int64_t>(start + text::utf16_length(quote)), anchor_source_hash(text),
          foreshadow::find_unique_occurrence(text, quote) ? 1 : 0));
      testing::exec_ok(conn, "INSERT INTO foreshadow_registry_clues (anchor_id) VALUES (" +
                                 std::to_string(id) + ")");
    }
    // Keeps the text of each save, because a row that could not be followed may still carry the
    // hash of an earlier one.
    std::vector<std::string> versions = {text};
    for (int save = 0; save < 4; ++save) {
      // One edit for each save: a new line, a lost line, a word added at a line's end, or a few
      // bytes cut out of a line.
      switch (rng() % 4) {
        case 0:
          lines.insert(lines.begin() + static_cast<long>(rng() % lines.size()), line());
          break;
        case 1:
          lines.erase(lines.begin() + static_cast<long>(rng() % lines.size()));
          break;
        case 2:
          lines[rng() % lines.size()] += words[rng() % words.size()];
          break;
        default: {
          auto& l = lines[rng() % lines.size()];
          std::size_t cut_at = rng() % (l.size() + 1);
          while (cut_at > 0 && !text::is_char_boundary(l, cut_at)) --cut_at;
          l.erase(cut_at, std::min<std::size_t>(l.size() - cut_at, 6));
          while (!l.empty() && !text::is_char_boundary(l, l.size())) l.pop_back();
        }
      }
      // The random picks divide by the number of lines, so the next round needs at least one.
      if (lines.empty()) lines.push_back(line());
      const std::string next = joined(lines);
      const std::vector<ClearedAnchor> none;
      // Even saves pass no list and odd ones an empty list, so both ways of treating a replaced
      // quote are exercised.
      const auto r = reposition_chapter_anchors(
          conn, 3, versions.back(), next, save % 2 ? std::optional(std::span(none)) : std::nullopt);
      ASSERT_TRUE(r) << r.error().debug();
      // Added before the rows are read, since rows written by this save carry this text's hash.
      versions.push_back(next);
      auto stmt = conn.prepare(
          "SELECT quote, start_offset, end_offset, source_hash, removed_quote FROM "
          "foreshadow_registry_anchor_positions");
      ASSERT_TRUE(stmt);
      while (*stmt->step()) {
        const std::string quote = stmt->text(0);
        const std::string hash = stmt->text(3);
        // A row is judged against the text its hash names, not the newest one, so a row left stale
        // must still be right for its own text.
        const auto version = std::ranges::find_if(
            versions, [&](const std::string& v) { return anchor_source_hash(v) == hash; });
        ASSERT_NE(version, versions.end()) << "a hash of no version";
        // A removed row must have no quote and an empty span; its offset is not checked further.
        if (stmt->optional_text(4)) {
          EXPECT_EQ(quote, "");
          EXPECT_EQ(stmt->int64(1), stmt->int64(2));
        } else {
          EXPECT_EQ(utf16_slice(*version, stmt->int64(1), stmt->int64(2)), quote);
          EXPECT_FALSE(text::is_blank(quote));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillstead::writing
