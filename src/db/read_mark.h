// Where the rows a kept reading was built from stand for one connection:
// equal marks mean no such row changed in between, through this connection
// (its row logs and counts) or through another (the file's data version).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace quillstead::db {

struct MarkedTable {
  std::string_view table;
  // The ids of rows whose listed columns change are logged; without
  // columns, every change of the table is counted.
  const std::initializer_list<std::string_view>* columns = nullptr;
};

using ReadMark = std::vector<std::int64_t>;

// None when the connection cannot tell its changes.
std::optional<ReadMark> read_mark(Connection& conn, std::span<const MarkedTable> tables);

// Whether `conn` is inside a transaction that wrote: what it reads then
// could yet be taken back, so it is not to be kept.
bool writing(Connection& conn);

// Whether `conn` reads in a transaction that has taken its snapshot and
// written nothing: a mark read in it stays until the transaction ends, so
// what is read meanwhile is read at that mark.
bool reading_snapshot(Connection& conn);

}  // namespace quillstead::db
