/*
 * Reads the live cards' names and fields and the stored links with three queries into hash maps,
 * then answers name lookups from them. A failed query ends the load with its error, so a caller
 * never gets a half-filled index. Lookups let the cards a confirmation has already made win over
 * the loaded ones. The text routines fit together as a chain: links become field records, records
 * become lines, and lines are appended to a card's notes.
 */
#include "results/entity_index.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "text/utf8.h"

namespace quillstead::ai::results {

std::size_t LinkKeyHash::operator()(const LinkKey& key) const noexcept {
  std::size_t h = std::hash<std::int64_t>{}(key.entity_id);
  h = h * 1000003u ^ std::hash<std::string>{}(key.field);
  return h * 1000003u ^ std::hash<std::int64_t>{}(key.target_id);
}

db::Result<EntityIndex> load_entity_index(db::Connection& conn) {
  EntityIndex index;
  // Ordered by card id, so the first card to claim a text is the lowest.
  auto names = db::for_each_row(
      conn,
      "SELECT e.id, e.name, e.type, e.name FROM entities e WHERE e.deleted_at IS NULL "
      "UNION ALL SELECT e.id, e.name, e.type, a.alias FROM entity_aliases a "
      "JOIN entities e ON e.id = a.entity_id AND e.deleted_at IS NULL ORDER BY 1",
      [&](const db::Statement& row) {
        // The first row for a text wins. If card 3 has the alias 阿青 and card 7 is named 阿青, the
        // text leads to card 3: rows arrive by card id, not names before aliases.
        index.names.try_emplace(row.text(3), IndexedCard{row.int64(0), row.text(1), row.text(2)});
      });
  if (!names) return std::unexpected(std::move(names.error()));

  // A person's blank 角色定位 still counts: it says the role is known empty.
  auto fields = db::for_each_row(
      conn,
      "SELECT f.entity_id, f.key, f.value FROM entity_fields f "
      "JOIN entities e ON e.id = f.entity_id AND e.deleted_at IS NULL "
      "WHERE TRIM(f.value) != '' OR (f.key = ?1 AND e.type = 'person') ORDER BY f.sort, f.id",
      [&](const db::Statement& row) {
        index.fields[row.int64(0)].try_emplace(row.text(1), row.text(2));
      },
      std::string_view("角色定位"));
  if (!fields) return std::unexpected(std::move(fields.error()));

  auto links = db::for_each_row(conn, "SELECT entity_id, field, target_id FROM entity_links",
                                [&](const db::Statement& row) {
                                  LinkKey key{row.int64(0), row.text(1), row.int64(2)};
                                  // Must come before the next insert, which moves the key and its
                                  // field string away.
                                  index.linked_fields.insert({key.entity_id, key.field, 0});
                                  index.links.insert(std::move(key));
                                });
  if (!links) return std::unexpected(std::move(links.error()));
  return index;
}

std::optional<NamedCard> resolve_card_name(const ConfirmNames& made, const EntityIndex& index,
                                           std::string_view name) {
  std::string key(text::trim_white(name));
  if (auto hit = made.find(key); hit != made.end()) return hit->second;
  if (auto hit = index.names.find(key); hit != index.names.end())
    return NamedCard{hit->second.id, hit->second.type};
  return std::nullopt;
}

std::vector<lore::CardFieldEntry> group_links_as_text(const std::vector<lore::CandLink>& links) {
  std::vector<lore::CardFieldEntry> out;
  for (const auto& link : links) {
    std::string piece = link.name;
    if (auto label = text::trim_white(link.label); !label.empty())
      piece += "（" + std::string(label) + "）";
    // Groups keep the order in which their fields first appear. Two links of field 师父, to 张三 with
    // label 早年 and to 李四 without one, give one record with the value 张三（早年）、李四.
    auto group = std::find_if(out.begin(), out.end(),
                              [&](const lore::CardFieldEntry& r) { return r.key == link.field; });
    if (group == out.end()) {
      out.push_back({link.field, std::move(piece), std::nullopt, std::nullopt, ""});
    } else {
      group->value += "、" + piece;
    }
  }
  return out;
}

// With key 职业, value 铁匠 and title 第三章 the line is 职业（第三章起）：铁匠; without a key it is 铁匠（第三章起）.
std::optional<std::string> format_field_line(const lore::CardFieldEntry& record) {
  std::string value(text::trim_white(record.value));
  if (value.empty()) return std::nullopt;
  std::string key(text::trim_white(record.key));
  std::string since = record.from_title.empty() ? "" : "（" + record.from_title + "起）";
  return key.empty() ? value + since : key + since + "：" + value;
}

std::string append_lines_to_notes(std::string_view notes,
                                  const std::vector<lore::CardFieldEntry>& records) {
  std::string joined;
  for (const auto& record : records) {
    auto line = format_field_line(record);
    if (!line) continue;
    if (!joined.empty()) joined += "；";
    joined += *line;
  }
  // When no record yields a line, the notes come back untouched, trailing blanks included;
  // otherwise those blanks are cut so that exactly one line break precedes the new text.
  if (joined.empty()) return std::string(notes);
  if (text::trim_white(notes).empty()) return joined;
  return std::string(text::trim_white_end(notes)) + "\n" + joined;
}

}  // namespace quillstead::ai::results
