// Foreshadow anchors: registered passages of chapter text, and the stored
// position that follows each passage through later edits. Their offsets count
// UTF-16 code units, unlike the character offsets elsewhere in a book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::foreshadow {

// 64-bit FNV-1a over the text's byte length (8 bytes little-endian) and then
// its bytes, as 16 hexadecimal digits. Equal hashes are taken as equal texts,
// so offsets stored with a hash fit exactly the text of that hash.
std::string anchor_source_hash(std::string_view text);

// Live: `quote` is the text between the offsets of the text of `source_hash`.
// Removed: empty quote, start = end, `removed_quote` the text that vanished.
// Stale: either kind, with the hash of an earlier version of the chapter.
struct AnchorPosition {
  std::string quote;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::string source_hash;
  std::optional<std::string> removed_quote;
  friend bool operator==(const AnchorPosition&, const AnchorPosition&) = default;
};

// The passage as registered, on the text whose hash is `source_hash`.
struct AnchorPassage {
  std::int64_t chapter_id = 0;
  std::string chapter_title;
  std::string quote;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::string source_hash;
  bool unique_quote = false;  // the quote occurred once in that text
};

struct AnchorRow : AnchorPassage {
  std::int64_t id = 0;
  std::optional<std::int64_t> chapter_ref;
  std::optional<AnchorPosition> position;
};

struct LocatedQuote {
  std::string chapter_title;
  std::string quote;
  std::int64_t chapter_id = 0;
  std::uint64_t start_offset = 0;  // UTF-16 units of the text searched
  std::uint64_t end_offset = 0;
};

// Reads the seven passage columns (chapter id, title, quote, start, end,
// source hash, unique flag) from column `first` on. A negative offset or a
// value of the wrong type is a database failure.
std::expected<AnchorPassage, AppError> read_anchor_position_columns(const db::Statement& stmt,
                                                                    int first);
// An anchor row from column `first` on: id, chapter ref, the passage, then the
// position's quote, start, end, source hash and removed quote. A NULL position
// quote means no stored position; the other position columns are then unread.
std::expected<AnchorRow, AppError> read_anchor_row(const db::Statement& stmt, int first);
// Steps `stmt` to the end, stopping at the first row that does not read.
std::expected<std::vector<AnchorRow>, AppError> collect_anchor_rows(db::Statement& stmt);
// `query` prepared, when it takes exactly `parameters` parameters and yields
// the fourteen anchor row columns; otherwise a Database error.
std::expected<db::Statement, AppError> prepare_anchor_query(db::Connection& conn,
                                                            std::string_view query, int parameters);

// `query` must take exactly one parameter, bound as ?1 to `bound`, and yield
// the fourteen anchor row columns.
std::expected<std::vector<AnchorRow>, AppError> load_anchor_rows(db::Connection& conn,
                                                                 std::string_view query,
                                                                 std::int64_t bound);

// The byte position of `needle` when it occurs exactly once in `text`;
// overlapping repeats count as repeats, and an empty needle is never unique.
std::optional<std::size_t> find_unique_occurrence(std::string_view text, std::string_view needle);

// Every so many characters of a text, where it stands in UTF-16 units and
// in bytes: offsets convert from the nearest mark instead of from the start,
// so locating thousands of passages of one text stays linear.
struct Utf16Marks {
  std::vector<std::size_t> units;
  std::vector<std::size_t> bytes;
};

// A text and its UTF-16 offsets. Given a place for marks, it builds them
// there on first use and keeps them for later calls on the same text; without
// one, each conversion walks the text from its start.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view text) : text_(text) {}
  Utf16Text(std::string_view text, std::optional<Utf16Marks>& marks)
      : text_(text), marks_(&marks) {}

  std::string_view text() const { return text_; }
  // As text::byte_of_utf16 and text::utf16_of_byte.
  std::optional<std::size_t> byte_of_units(std::uint64_t at) const;
  std::optional<std::uint64_t> units_of_byte(std::size_t at) const;

 private:
  const Utf16Marks& marks() const;

  std::string_view text_;
  std::optional<Utf16Marks>* marks_ = nullptr;
};

// Whether `text` holds the located quote at its offsets: a blank quote, or
// offsets that do not span the quote's UTF-16 length, never match.
bool quote_matches_at(const Utf16Text& text, const LocatedQuote& located);
bool quote_matches_at(std::string_view text, const LocatedQuote& located);

// Where the passage stands in `text`, whose anchor source hash is
// `text_hash`: at its own offsets on its own text, else at the only
// occurrence of a quote registered as unique, else nowhere.
std::optional<LocatedQuote> relocate_anchor(const AnchorPassage& passage, std::string_view text,
                                            std::string_view text_hash);
std::optional<LocatedQuote> relocate_anchor(const AnchorPassage& passage, const Utf16Text& text,
                                            std::string_view text_hash);

// A live position for the byte span [start, end) of `text` (character
// boundaries), its offsets in UTF-16 units.
AnchorPosition anchor_position_at(std::string_view text, std::size_t start, std::size_t end,
                                  std::string source_hash);

// Inserts or replaces the anchor's stored position.
std::expected<void, AppError> write_anchor_position(const AnchorPosition& position,
                                                    db::Connection& conn, std::int64_t anchor_id);

// The book upgrade's carrying of a chapter's anchors from `old_text` to
// `new_text`; `map` takes an old UTF-16 offset to a new one, or none. Anchors
// that cannot be placed or carried stay as they are.
std::expected<void, AppError> carry_chapter_anchors(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::function<std::optional<std::size_t>(std::size_t)>& map);

}  // namespace quillstead::foreshadow
