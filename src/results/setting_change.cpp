/*
 * Turns one pending change of a card's setting into rows: entity_fields rows for a text field,
 * entity_links rows for a link field. apply_setting_change loads the change and finds its field in
 * the card type's schema, and that definition picks write_text_change or write_link_change. Both
 * add the new value dated at the change's chapter and, where the card had nothing recorded for it,
 * the earlier value undated before it. New row ids are collected in WrittenRows, and the change is
 * marked accepted last. No transaction is opened here, so rows may already exist when an error is
 * returned.
 */
#include "results/setting_change.h"

#include <string>
#include <utility>

#include "lore/card_links.h"
#include "lore/entity_schema.h"
#include "results/sql_values.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

namespace {

// One ai_changes row. For a link field that is not single, target names the linked card and the
// values are labels; for a single one the values themselves name cards.
struct ChangeRow {
  std::string field;
  std::string target;
  std::string old_value;
  std::string new_value;
  std::int64_t chapter_id = 0;
};

// The rows at and after `sort` move down one so the value lands in place.
db::Result<std::int64_t> insert_field_at(db::Connection& conn, std::int64_t card,
                                         const std::string& key, const std::string& value,
                                         std::int64_t sort, std::optional<std::int64_t> from) {
  // The shift covers all of the card's fields, not just this key. With sorts 0, 1, 2 and an insert
  // at 1, the last two become 2 and 3 and the new row takes 1.
  if (auto r = db::execute(conn,
                           "UPDATE entity_fields SET sort = sort + 1 "
                           "WHERE entity_id = ?1 AND sort >= ?2",
                           card, sort);
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = db::execute(conn,
                           "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           card, key, value, sort, from);
      !r)
    return std::unexpected(std::move(r.error()));
  return conn.last_insert_rowid();
}

db::Result<std::int64_t> insert_link_row(db::Connection& conn, std::int64_t card,
                                         const std::string& field, std::int64_t target,
                                         const std::string& label, std::int64_t& sort,
                                         std::optional<std::int64_t> from) {
  if (auto r = db::execute(conn,
                           "INSERT INTO entity_links (entity_id, field, target_id, label, sort, "
                           "from_chapter) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           card, field, target, label, sort, from);
      !r)
    return std::unexpected(std::move(r.error()));
  // The caller's sort advances only after a successful insert, so an undated link and the dated
  // one written after it get neighbouring places, such as 4 and 5.
  ++sort;
  return conn.last_insert_rowid();
}

constexpr std::string_view kNextFieldSort =
    "SELECT COALESCE(MAX(sort) + 1, 0) FROM entity_fields WHERE entity_id = ?1";
constexpr std::string_view kNextLinkSort =
    "SELECT COALESCE(MAX(sort) + 1, 0) FROM entity_links WHERE entity_id = ?1";

db::Result<void> write_text_change(db::Connection& conn, std::int64_t card, const ChangeRow& c,
                                   WrittenRows& out) {
  // A value already dated at that chapter is not written twice, as a link is not.
  auto recorded = holds(conn,
                        "SELECT EXISTS(SELECT 1 FROM entity_fields WHERE entity_id = ?1 AND "
                        "key = ?2 AND value = ?3 AND from_chapter = ?4)",
                        card, c.field, c.new_value, c.chapter_id);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  if (*recorded) return {};
  auto last = db::query_int64(
      conn, "SELECT MAX(sort) FROM entity_fields WHERE entity_id = ?1 AND key = ?2", card, c.field);
  if (!last) return std::unexpected(std::move(last.error()));
  std::int64_t at = 0;
  // MAX gives no value when the key has no rows. If its rows end at sort 1 and another key starts
  // at 2, the new value goes to 2 and the other moves to 3.
  if (*last) {
    at = **last + 1;
  } else {
    auto end = count_of(conn, kNextFieldSort, card);
    if (!end) return std::unexpected(std::move(end.error()));
    at = *end;
    // A key the card never had: its earlier value goes first, undated.
    if (!text::is_blank(c.old_value)) {
      // With the next free place at 3, the earlier value takes 3 and the new one 4.
      auto id = insert_field_at(conn, card, c.field, c.old_value, at++, std::nullopt);
      if (!id) return std::unexpected(std::move(id.error()));
      out.field_ids.push_back(*id);
    }
  }
  auto id = insert_field_at(conn, card, c.field, c.new_value, at, c.chapter_id);
  if (!id) return std::unexpected(std::move(id.error()));
  out.field_ids.push_back(*id);
  return {};
}

// False when the link cannot be written: its target is unknown or not allowed.
db::Result<bool> write_link_change(db::Connection& conn, std::int64_t card, std::string_view type,
                                   const lore::FieldDef& def, const ChangeRow& c,
                                   const NameLookup& lookup, WrittenRows& out) {
  const std::string& target_name = def.single ? c.new_value : c.target;
  const std::string label = def.single ? std::string() : c.new_value;
  auto target = lookup(target_name);
  // Both refusals come before the first insert, so an answer of false leaves no rows behind.
  if (!target) return false;
  auto allowed = lore::link_target_allowed(conn, card, type, c.field, *target);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return false;
  auto sort = count_of(conn, kNextLinkSort, card);
  if (!sort) return std::unexpected(std::move(sort.error()));

  if (def.single) {
    // The earlier target is added only when the field has no link at all. If it cannot be found,
    // equals the new target or is not allowed, it is left out and the new link is still written.
    auto any =
        holds(conn, "SELECT EXISTS(SELECT 1 FROM entity_links WHERE entity_id = ?1 AND field = ?2)",
              card, c.field);
    if (!any) return std::unexpected(std::move(any.error()));
    auto old = *any ? std::nullopt : lookup(c.old_value);
    if (old && *old != *target) {
      auto ok = lore::link_target_allowed(conn, card, type, c.field, *old);
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (*ok) {
        auto id = insert_link_row(conn, card, c.field, *old, "", *sort, std::nullopt);
        if (!id) return std::unexpected(std::move(id.error()));
        out.link_ids.push_back(*id);
      }
    }
  } else {
    // Here the earlier value is an older label for the same target, so it is written only when the
    // card has no link to that target in this field.
    auto linked = holds(conn,
                        "SELECT EXISTS(SELECT 1 FROM entity_links WHERE entity_id = ?1 "
                        "AND field = ?2 AND target_id = ?3)",
                        card, c.field, *target);
    if (!linked) return std::unexpected(std::move(linked.error()));
    if (!*linked && !text::is_blank(c.old_value)) {
      auto id = insert_link_row(conn, card, c.field, *target, c.old_value, *sort, std::nullopt);
      if (!id) return std::unexpected(std::move(id.error()));
      out.link_ids.push_back(*id);
    }
  }

  // An undated link written just above does not count, since a null from_chapter never equals a
  // chapter id in SQL.
  auto dated = holds(conn,
                     "SELECT EXISTS(SELECT 1 FROM entity_links WHERE entity_id = ?1 AND field = ?2 "
                     "AND target_id = ?3 AND from_chapter = ?4)",
                     card, c.field, *target, c.chapter_id);
  if (!dated) return std::unexpected(std::move(dated.error()));
  if (!*dated) {
    auto id = insert_link_row(conn, card, c.field, *target, label, *sort, c.chapter_id);
    if (!id) return std::unexpected(std::move(id.error()));
    out.link_ids.push_back(*id);
  }
  return true;
}

}  // namespace

db::Result<std::optional<WrittenRows>> apply_setting_change(db::Connection& conn,
                                                            std::int64_t change_id,
                                                            std::int64_t card_id,
                                                            std::string_view card_type,
                                                            const NameLookup& lookup) {
  auto change = db::query_one(
      conn,
      "SELECT field, target, old_value, new_value, chapter_id FROM ai_changes "
      "WHERE id = ?1 AND status = 'pending'",
      [](const db::Statement& r) {
        return ChangeRow{r.text(0), r.text(1), r.text(2), r.text(3), r.int64(4)};
      },
      change_id);
  if (!change) return std::unexpected(std::move(change.error()));
  if (!*change) return std::optional<WrittenRows>{};
  const lore::FieldDef* def = nullptr;
  // The first schema field with this key that also has `changes` set is taken; without one the
  // answer is empty and the change stays pending.
  for (const auto& d : lore::schema_fields(card_type))
    if (!def && d.key == (*change)->field && d.changes) def = &d;
  if (!def) return std::optional<WrittenRows>{};

  WrittenRows out;
  if (def->link.empty()) {
    if (auto r = write_text_change(conn, card_id, **change, out); !r)
      return std::unexpected(std::move(r.error()));
  } else {
    auto written = write_link_change(conn, card_id, card_type, *def, **change, lookup, out);
    if (!written) return std::unexpected(std::move(written.error()));
    if (!*written) return std::optional<WrittenRows>{};
  }
  // Reached also when the value was already recorded: the result then holds empty id lists, which
  // is different from the empty optional that means not applied.
  if (auto r =
          db::execute(conn, "UPDATE ai_changes SET status = 'accepted' WHERE id = ?1", change_id);
      !r)
    return std::unexpected(std::move(r.error()));
  return std::optional<WrittenRows>(std::move(out));
}

}  // namespace quillstead::ai::results
