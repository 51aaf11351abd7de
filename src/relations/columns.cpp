/*
 * Turns SQLite column values into relation words and builds the errors for values that do not fit.
 * Both readers test for NULL first, then the storage type, then the word, and differ in how they
 * treat an unknown word.
 */
#include "relations/columns.h"

#include <string>

namespace quillstead::relations {

AppError conversion_failure(int column, std::string_view type, std::string_view problem) {
  return AppError::database("conversion failed at column index " + std::to_string(column) + " (" +
                            std::string(type) + "): " + std::string(problem));
}

namespace {

AppError column_type_failure(const db::Statement& row, int column) {
  return AppError::database("Invalid column type " + std::string(column_type_name(row, column)) +
                            " at index: " + std::to_string(column));
}

}  // namespace

db::Result<std::optional<Affinity>> affinity_from_sql(const db::Statement& row, int column) {
  if (row.is_null(column)) return std::optional<Affinity>{};
  // Tested before reading, because SQLite converts a number to text on request and the wrong type
  // would go unnoticed. NULL has to be handled earlier, as its type is not SQLITE_TEXT either.
  if (row.column_type(column) != SQLITE_TEXT)
    return std::unexpected(column_type_failure(row, column));
  const std::string word = row.text(column);
  if (auto affinity = from_word<Affinity>(word)) return affinity;
  return std::unexpected(AppError::database("invalid affinity word at column index " +
                                            std::to_string(column) + ": " + word));
}

db::Result<std::optional<RelationBasis>> relation_basis_from_sql(const db::Statement& row,
                                                                 int column) {
  if (row.is_null(column)) return std::optional<RelationBasis>{};
  if (row.column_type(column) != SQLITE_TEXT)
    return std::unexpected(column_type_failure(row, column));
  // An unknown word passes as none here, whereas affinity_from_sql makes it an error.
  return from_word<RelationBasis>(row.text(column));
}

}  // namespace quillstead::relations
