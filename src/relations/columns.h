// Reading the relation columns of a row. A value that does not read as what
// its column holds fails the whole query as a conversion failure of that
// column (a Database error), never as a problem text.
#pragma once

#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "relations/words.h"

namespace quillstead::relations {

using db::column_type_name;

// "conversion failed at column index N (Type): <problem>".
AppError conversion_failure(int column, std::string_view type, std::string_view problem);

// NULL gives none, one of the five words its grade; another text or a value
// that is not text fails the column.
db::Result<std::optional<Affinity>> affinity_from_sql(const db::Statement& row, int column);

// NULL and any text but "stated" and "inferred" give none; a value that is
// not text fails the column.
db::Result<std::optional<RelationBasis>> relation_basis_from_sql(const db::Statement& row,
                                                                 int column);

}  // namespace quillstead::relations
