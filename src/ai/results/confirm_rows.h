// The rows a confirmation left, kept whole (every column) in its undo
// record, so that the undo tells the confirmation's own rows from what the
// author did since: a field or link edited since stays, a row id that now
// holds another row stays, and a new card the author has built on is not
// removed.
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

// Keys of the record's `written` object.
std::string card_row_key(std::int64_t id);
std::string field_row_key(std::int64_t id);
std::string link_row_key(std::int64_t id);

class RowReader {
 public:
  static db::Result<RowReader> open(db::Connection& conn);

  // None when the row is gone.
  db::Result<std::optional<json::Json>> field(std::int64_t id);
  db::Result<std::optional<json::Json>> link(std::int64_t id);
  // A card with its aliases, fields and the links from and to it; relation
  // links are left out, the relation records and checks cover them.
  db::Result<std::optional<json::Json>> card(std::int64_t id);

 private:
  explicit RowReader(db::Connection& conn) : conn_(&conn) {}
  db::Connection* conn_;
  std::string entity_sql_, field_sql_, link_sql_;
};

}  // namespace quillstead::ai::results
