// The field and link rows of one card as a save meets them. A save names rows
// by content (a field carries no row id), so each incoming row finds its
// stored row by name, start chapter, target and text; these helpers are the
// one place that matching, the sort numbers of new rows and the refusal of
// added rows live, for the card save and for the single-field edits alike.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

// One text field value as a save sends it (or as a guard expects it).
struct EntityField {
  std::string key;
  std::string value;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  friend bool operator==(const EntityField&, const EntityField&) = default;
};

// A stored field row (name = key, text = value) or link row (name = field,
// text = label, with its target), exactly as stored.
struct StoredCardRow {
  std::int64_t id = 0;
  std::string name;
  std::string text;
  std::optional<std::int64_t> start_chapter;
  std::optional<std::int64_t> target;
  friend bool operator==(const StoredCardRow&, const StoredCardRow&) = default;
};

// One live entry of the card's field trash.
struct RemovedField {
  std::int64_t id = 0;
  std::string name;
  std::int64_t dated_records = 0;  // records with a start or a source position
  bool legacy_name = false;
  friend bool operator==(const RemovedField&, const RemovedField&) = default;
};

// The card's field rows (links false) or its links to live cards (links
// true), in card order: sort, then id. Only reads.
db::Result<std::vector<StoredCardRow>> load_card_rows(db::Connection& conn, std::int64_t card_id,
                                                      bool links);

// The first row of equal name, start and target whose text is equal too,
// else the first of equal name, start and target; it leaves `rows`, so each
// stored row serves one incoming row per save.
std::optional<std::int64_t> take_matching_row(std::vector<StoredCardRow>& rows,
                                              std::string_view name, std::string_view text,
                                              std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> target);

// One past the largest sort number among the card's field rows and the
// records of its live trash entries (those numbers stay taken); 0 when none.
db::Result<std::int64_t> next_field_sort(db::Connection& conn, std::int64_t card_id);

// The card's live trash entries, newest first.
db::Result<std::vector<RemovedField>> load_removed_fields(db::Connection& conn,
                                                          std::int64_t card_id);

// Refuses an incoming row that stands for no stored row (more rows of its
// trimmed name and start than stored) when it repeats an earlier row's name
// and start, takes the name of a built-in link field of the type, or the
// name of a live trash entry. Blank rows take part. Only reads.
std::expected<void, AppError> check_added_field_rows(db::Connection& conn, std::int64_t card_id,
                                                     std::string_view card_type,
                                                     const std::vector<EntityField>& stored,
                                                     const std::vector<EntityField>& incoming);

// The chapter-span rule of a dated row, handed down by the caller: it rests
// on the chapters, which sit above the cards.
using ChapterSpanCheck = std::function<std::expected<void, AppError>(
    db::Connection&, std::optional<std::int64_t>, std::optional<std::int64_t>)>;

// The texts of the refusals, shared with the single-field edits.
inline constexpr std::string_view kFieldRowRepeatedText = "同一章已有这行资料";
inline constexpr std::string_view kFieldNameTakenText =
    "资料名已占用，请使用原来的行或从删掉的资料中找回";

}  // namespace quillstead::lore
