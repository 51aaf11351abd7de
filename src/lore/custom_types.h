// The author's own card categories ("设定分类"): reading, the checked insert,
// and the create that, while a companion draft file is current, writes the
// category into the book file and the companion file in one transaction.
// attach_companion_file is the one way to attach a second file in the book
// format for such a transaction.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::lore {

struct CustomEntityType {
  std::string id;  // "custom:" + label
  std::string label;
  friend bool operator==(const CustomEntityType&, const CustomEntityType&) = default;
};

json::OrderedJson custom_entity_type_json(const CustomEntityType& type);

// The categories of the connection's own file, in creation order.
db::Result<std::vector<CustomEntityType>> read_custom_entity_types(db::Connection& conn);

// Which schema of the connection receives the category: its own file, or the
// book file attached as "work".
enum class TypeTarget { Main, Work };

// Checks the name (trimmed, 1 to 20 visible characters on one line, not
// "custom:…", not a reserved or existing name, ASCII case ignored) and
// inserts it. A single statement: the caller decides on a transaction.
std::expected<CustomEntityType, AppError> insert_custom_entity_type(db::Connection& conn,
                                                                    std::string_view name,
                                                                    TypeTarget target);

// Attaches the file at `path_utf8` under `schema` with journal mode DELETE
// and synchronous FULL, which a commit across files needs; on any failure
// nothing stays attached. The caller detaches, outside its transaction.
std::expected<void, AppError> attach_companion_file(db::Connection& conn,
                                                    const std::string& path_utf8,
                                                    std::string_view schema);

struct CreatedType {
  CustomEntityType type;
  // The book file could not be detached after the commit: the category is
  // stored in both files all the same, and the next create detaches first.
  bool left_attached = false;
};

// Creates the category on `conn`, the current draft's file. With a
// `book_file` (the current draft lives in a companion file) the category goes
// into the book file and every book category the companion lacks is copied
// into it, all in one transaction. Once that has committed the answer is the
// category, whatever the detach gives.
std::expected<CreatedType, AppError> create_custom_entity_type(db::Connection& conn,
                                                               std::string_view name,
                                                               const std::string* book_file);

}  // namespace quillstead::lore
