/*
 * Loads a card's stored field or link rows into one shape, pairs incoming rows with them by
 * content, finds the next free sort number and refuses added rows that clash. A field save first
 * runs check_added_field_rows, then asks for the sort number, loads the rows and lets
 * take_matching_row use them up one by one. Rows still in the list at the end had no incoming
 * partner. The database is only read here; the one thing changed is the caller's vector.
 */
#include "lore/card_rows.h"

#include <map>
#include <utility>

#include "lore/entity_schema.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using RowKey = std::pair<std::string, std::optional<std::int64_t>>;

// The start is part of the key, so " Age" and "Age" without a start are one key, while "Age" from
// chapter 3 is another.
RowKey row_key(std::string_view name, std::optional<std::int64_t> start) {
  return {std::string(text::trim_white(name)), start};
}

bool is_link_field(std::string_view card_type, std::string_view name) {
  for (const auto& def : schema_fields(card_type))
    if (def.key == name) return !def.link.empty();
  return false;
}

}  // namespace

db::Result<std::vector<StoredCardRow>> load_card_rows(db::Connection& conn, std::int64_t card_id,
                                                      bool links) {
  // Both queries must select id, name, text, start and target in this order, because the reader
  // goes by column position.
  auto read = [](const db::Statement& r) {
    return StoredCardRow{r.int64(0), r.text(1), r.text(2), r.optional_int64(3),
                         r.optional_int64(4)};
  };
  if (links)
    return db::query_all(conn,
                         "SELECT id,field,label,from_chapter,target_id FROM entity_links "
                         "WHERE entity_id=?1 AND target_id IN "
                         "(SELECT id FROM entities WHERE deleted_at IS NULL) ORDER BY sort,id",
                         read, card_id);
  // The constant NULL fills the target column, so a field row matches only when the caller passes
  // no target.
  return db::query_all(conn,
                       "SELECT id,key,value,from_chapter,NULL FROM entity_fields "
                       "WHERE entity_id=?1 ORDER BY sort,id",
                       read, card_id);
}

std::optional<std::int64_t> take_matching_row(std::vector<StoredCardRow>& rows,
                                              std::string_view name, std::string_view text,
                                              std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> target) {
  auto same_place = [&](const StoredCardRow& r) {
    return r.name == name && r.start_chapter == start && r.target == target;
  };
  // The end iterator means no candidate yet. With stored texts "20" and "21" in the same place,
  // "21" takes the second row, while "30" falls back to the first.
  auto found = rows.end();
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (!same_place(*it)) continue;
    if (it->text == text) {
      found = it;
      break;
    }
    if (found == rows.end()) found = it;
  }
  if (found == rows.end()) return std::nullopt;
  // The id is copied out first, since erasing the row invalidates the iterator.
  std::int64_t id = found->id;
  rows.erase(found);
  return id;
}

db::Result<std::int64_t> next_field_sort(db::Connection& conn, std::int64_t card_id) {
  // With field sorts 0 and 1 and a live trash record at 4, the result is 5. With no numbers MAX is
  // NULL, so -1 + 1 gives 0.
  auto next = db::query_int64(
      conn,
      "SELECT COALESCE(MAX(n),-1)+1 FROM (SELECT sort n FROM entity_fields WHERE entity_id=?1 "
      "UNION ALL SELECT json_extract(j.value,'$.sort') n FROM card_field_trash t,"
      "json_each(t.records) j WHERE t.entity_id=?1 AND restored=0)",
      card_id);
  if (!next) return std::unexpected(std::move(next.error()));
  return next->value_or(0);
}

db::Result<std::vector<RemovedField>> load_removed_fields(db::Connection& conn,
                                                          std::int64_t card_id) {
  // A record with several of the three positions still counts once. The legacy flag is read from
  // the first record alone, and a missing one counts as 0.
  return db::query_all(
      conn,
      "SELECT id,name,(SELECT count(*) FROM json_each(records) WHERE "
      "json_extract(value,'$.from') IS NOT NULL OR json_extract(value,'$.source_from') IS NOT "
      "NULL OR json_extract(value,'$.source_ordinal') IS NOT NULL),"
      "coalesce(json_extract(records,'$[0].legacy_name'),0) "
      "FROM card_field_trash WHERE entity_id=?1 AND restored=0 ORDER BY id DESC",
      [](const db::Statement& r) {
        return RemovedField{r.int64(0), r.text(1), r.int64(2), r.int64(3) != 0};
      },
      card_id);
}

std::expected<void, AppError> check_added_field_rows(db::Connection& conn, std::int64_t card_id,
                                                     std::string_view card_type,
                                                     const std::vector<EntityField>& stored,
                                                     const std::vector<EntityField>& incoming) {
  auto trash = load_removed_fields(conn, card_id);
  if (!trash) return std::unexpected(std::move(trash.error()));
  std::map<RowKey, std::size_t> stored_count;
  for (const auto& f : stored) ++stored_count[row_key(f.key, f.from_chapter)];
  std::map<RowKey, std::size_t> seen;
  for (const auto& f : incoming) {
    RowKey key = row_key(f.key, f.from_chapter);
    std::size_t c = ++seen[key];
    auto held = stored_count.find(key);
    // With one stored "Age" row, the first incoming "Age" passes here and the second goes on to
    // the checks below.
    if (held != stored_count.end() && held->second >= c) continue;
    const std::string& name = key.first;
    if (c >= 2 && !name.empty())
      return std::unexpected(AppError::lore(std::string(kFieldRowRepeatedText)));
    // The start plays no part here: a taken name is refused at every chapter.
    bool taken = is_link_field(card_type, name);
    for (const auto& entry : *trash) taken = taken || entry.name == name;
    if (taken) return std::unexpected(AppError::lore(std::string(kFieldNameTakenText)));
  }
  return {};
}

}  // namespace quillstead::lore
