/*
 * Checks a category name, stores it as a row whose id is built from its label, and can do so
 * across two SQLite files in one commit. With a book file, create_custom_entity_type attaches it,
 * lets insert_committed insert the category there and copy it into main, then detaches. The order
 * matters: the journal settings must be made before the transaction begins, and the detach must
 * wait until it has ended.
 */
#include "lore/custom_types.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lore/card_types.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

constexpr std::size_t kMaxNameChars = 20;
// The SQL strings below spell this name out as `work`, so they have to change together with it.
constexpr std::string_view kBookSchema = "work";

// Looked up with the ASCII-lowered label, so a Latin entry has to be written in lower case to
// match at all.
constexpr std::array<std::string_view, 16> kReservedNames = {
    "person", "place", "item", "ability", "faction", "rule", "other", "all",
    "人物",   "地点",  "物品", "能力",    "势力",    "规则", "其他",  "全部"};

AppError name_taken() { return AppError::lore("已有这个分类名称，请换一个"); }

// Control and invisible format characters; the joiners U+200C and U+200D
// are allowed, since some scripts need them inside a word.
bool is_invisible(char32_t cp) {
  // Line feed and tab fall in the first range, so this test also keeps a name on one line. One
  // such character anywhere refuses the whole name.
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200B || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Characters that may stand inside a name but show nothing by themselves: white space, the two
// joiners and the variation selectors. A name of nothing else is refused.
bool is_blank_char(char32_t cp) {
  return text::is_white_space(cp) || cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F);
}

// Bytes of multi-byte UTF-8 characters are all above 0x7F, so they pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A failed query counts as not attached. If the name is in use after all, the attach that follows
// reports the error.
bool is_attached(db::Connection& conn, std::string_view schema) {
  auto found = db::exists(conn, "SELECT 1 FROM pragma_database_list WHERE name=?1", schema);
  return found && *found;
}

// One IMMEDIATE transaction; with the book file attached it spans both
// files, and the companion also receives every book category it lacks.
std::expected<CustomEntityType, AppError> insert_committed(db::Connection& conn,
                                                           std::string_view name,
                                                           TypeTarget target) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto type = insert_custom_entity_type(conn, name, target);
  if (!type) return std::unexpected(std::move(type.error()));
  // Runs after the insert so that the new row is copied too. With A and B in the book and A in the
  // companion, creating C leaves A, B, C in the book and adds B and C to the companion. SELECT *
  // matches columns by position, so both tables need the same column order.
  if (target == TypeTarget::Work)
    if (auto r = conn.exec(
            "INSERT INTO main.custom_entity_types SELECT * FROM work.custom_entity_types\n"
            "             WHERE id NOT IN (SELECT id FROM main.custom_entity_types)");
        !r)
      return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return type;
}

}  // namespace

json::OrderedJson custom_entity_type_json(const CustomEntityType& type) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = type.id;
  out["label"] = type.label;
  return out;
}

db::Result<std::vector<CustomEntityType>> read_custom_entity_types(db::Connection& conn) {
  // SQLite looks up an unqualified table in main before any attached file, so an attached book
  // does not change what is read here.
  return db::query_all(conn, "SELECT id, label FROM custom_entity_types ORDER BY sort",
                       [](const db::Statement& row) {
                         return CustomEntityType{row.text(0), row.text(1)};
                       });
}

std::expected<CustomEntityType, AppError> insert_custom_entity_type(db::Connection& conn,
                                                                    std::string_view name,
                                                                    TypeTarget target) {
  // Every check and the id use the trimmed text: " Elf " is stored as label "Elf" with id
  // "custom:Elf".
  const std::string label(text::trim_white(name));
  if (label.empty()) return std::unexpected(AppError::lore("分类名称不能为空"));
  if (text::char_count(label) > kMaxNameChars)
    return std::unexpected(
        AppError::lore("分类名称最多 " + std::to_string(kMaxNameChars) + " 个字"));
  bool blank = true;
  // The loop has no step of its own; it relies on decode_utf8 moving `pos` past the character it
  // returns.
  for (std::size_t pos = 0; pos < label.size();) {
    char32_t cp = text::decode_utf8(label, pos);
    if (is_invisible(cp)) return std::unexpected(AppError::lore("请输入一行可见的分类名称"));
    blank = blank && is_blank_char(cp);
  }
  if (blank) return std::unexpected(AppError::lore("请输入一行可见的分类名称"));
  // Used for the comparisons only, the stored label keeps its case. "Person" is refused as
  // "person", and "Custom:Elf" by its prefix.
  const auto lowered = ascii_lower(label);
  if (lowered.starts_with(kCustomPrefix))
    return std::unexpected(AppError::lore("分类名称不能以 custom: 开头"));
  if (std::find(kReservedNames.begin(), kReservedNames.end(), lowered) != kReservedNames.end())
    return std::unexpected(name_taken());

  CustomEntityType type{std::string(kCustomPrefix) + label, label};
  // A label already in the target file gives no error but zero changed rows. Whether labels
  // differing in case conflict is decided by the unique index on `label`, not here.
  auto inserted =
      db::execute(conn,
                  target == TypeTarget::Main
                      ? "INSERT INTO main.custom_entity_types (id, label) VALUES (?1, ?2) "
                        "ON CONFLICT(label) DO NOTHING"
                      : "INSERT INTO work.custom_entity_types (id, label) VALUES (?1, ?2) "
                        "ON CONFLICT(label) DO NOTHING",
                  type.id, type.label);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  // changes() reports the latest completed write on the connection, so no other statement may run
  // between the insert and this line.
  if (conn.changes() == 0) return std::unexpected(name_taken());
  return type;
}

// `schema` becomes part of the SQL text and must be a plain identifier; the path is bound and may
// hold any characters.
std::expected<void, AppError> attach_companion_file(db::Connection& conn,
                                                    const std::string& path_utf8,
                                                    std::string_view schema) {
  const std::string name(schema);
  auto st = conn.prepare("ATTACH DATABASE ?1 AS " + name);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, path_utf8);
  if (auto r = st->run(); !r) return std::unexpected(std::move(r.error()));

  // Gathering the settings in one lambda gives every failure a single exit, where the file is
  // detached again. The lambda's statements are destroyed by then and cannot hold the file.
  auto configured = [&]() -> std::expected<void, AppError> {
    // SQLite answers with the mode now in force and need not fail when it could not switch, hence
    // the comparison below. In WAL mode a commit over several files is atomic for each file only,
    // not for the set.
    auto mode = conn.prepare("PRAGMA " + name + ".journal_mode = DELETE");
    if (!mode) return std::unexpected(std::move(mode.error()));
    auto answer = db::query_one(*mode, [](const db::Statement& row) { return row.text(0); });
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (*answer != std::optional<std::string>("delete"))
      return std::unexpected(AppError::script("稿件文件无法用于原子提交"));
    mode = db::Statement();
    return conn.exec("PRAGMA " + name + ".synchronous=FULL");
  }();
  if (!configured) {
    (void)conn.exec("DETACH DATABASE " + name);
    return std::unexpected(std::move(configured.error()));
  }
  return {};
}

std::expected<CreatedType, AppError> create_custom_entity_type(db::Connection& conn,
                                                               std::string_view name,
                                                               const std::string* book_file) {
  if (!book_file) {
    auto type = insert_committed(conn, name, TypeTarget::Main);
    if (!type) return std::unexpected(std::move(type.error()));
    return CreatedType{std::move(*type), false};
  }
  // A create whose detach failed left the book file attached; it is
  // detached now so that the attach below names the file the caller gave.
  if (is_attached(conn, kBookSchema))
    if (auto r = conn.exec("DETACH DATABASE work"); !r)
      return std::unexpected(std::move(r.error()));
  if (auto r = attach_companion_file(conn, *book_file, kBookSchema); !r)
    return std::unexpected(std::move(r.error()));
  auto type = insert_committed(conn, name, TypeTarget::Work);
  // Runs before the insert's result is looked at, so a refused name also leaves the book detached.
  // insert_committed has returned, so its transaction is over, as DETACH requires.
  auto detached = conn.exec("DETACH DATABASE work");
  if (!type) return std::unexpected(std::move(type.error()));
  // Both files hold the category now: that is the answer, even if the
  // detach failed.
  return CreatedType{std::move(*type), !detached.has_value()};
}

}  // namespace quillstead::lore
