// The rows a confirmation left, kept whole (every column) in its undo
// record. The record comes back from the page, so the undo takes back only
// rows it shows and only while each is still exactly as the confirmation
// left it; anything else refuses the whole record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::ai::results {

inline constexpr std::string_view kCardEditedText =
    "这张新卡之后又改过，不能撤销入库。可以从设定页删除，保留找回的机会。";
inline constexpr std::string_view kUndoConflictText = "入库的设定之后又改过，不能撤销入库。";

// Keys of the record's `written` object.
std::string card_row_key(std::int64_t id);
std::string field_row_key(std::int64_t id);
std::string link_row_key(std::int64_t id);
std::string alias_row_key(std::int64_t entity_id, std::string_view alias);
std::string candidate_row_key(std::int64_t id);
std::string change_row_key(std::int64_t id);

class RowReader {
 public:
  static db::Result<RowReader> open(db::Connection& conn);

  // None when the row is gone.
  db::Result<std::optional<json::Json>> field(std::int64_t id);
  db::Result<std::optional<json::Json>> link(std::int64_t id);
  db::Result<std::optional<json::Json>> alias(std::int64_t entity_id, std::string_view alias);
  db::Result<std::optional<json::Json>> candidate(std::int64_t id);
  db::Result<std::optional<json::Json>> change(std::int64_t id);
  // A card with its aliases, fields and the links from and to it; relation
  // links are left out, the relation records and checks cover them.
  db::Result<std::optional<json::Json>> card(std::int64_t id);

 private:
  explicit RowReader(db::Connection& conn) : conn_(&conn) {}
  db::Connection* conn_;
  std::string entity_sql_, field_sql_, link_sql_, alias_sql_, candidate_sql_, change_sql_;
};

}  // namespace quillstead::ai::results
