/*
 * Saves a card by comparing the incoming state with the stored card and then writing each part in
 * a fixed order. write_entity_card owns the transaction, and write_in_transaction does the work:
 * clean the input, load the stored card, check the guards, write the names, fields and links, then
 * reload the card. The card loaded at the start stays in use to the end, as it decides whether the
 * person was renamed and which old names the mention index must revisit.
 */
#include "lore/card_write.h"

#include <algorithm>
#include <utility>

#include "lore/card_links.h"
#include "mentions/mentions.h"
#include "relations/relation_actors.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

using text::trim_white;

constexpr std::string_view kRoleKey = "角色定位";

// All four members must match, the end chapter included, although row matching ignores the end
// chapter.
bool same_field(const EntityField& sent, const CardFieldEntry& stored) {
  return sent.key == stored.key && sent.value == stored.value &&
         sent.from_chapter == stored.from_chapter && sent.until_chapter == stored.until_chapter;
}

// Clears the card's whole list and inserts the new one in order. Both statements take the card id
// as ?1, and the insert takes the text as ?2.
std::expected<void, AppError> replace_names(db::Connection& conn, std::string_view clear,
                                            std::string_view insert, std::int64_t card_id,
                                            const std::vector<std::string>& texts) {
  if (auto r = db::execute(conn, clear, card_id); !r) return r;
  for (const auto& t : texts)
    if (auto r = db::execute(conn, insert, card_id, t); !r) return r;
  return {};
}

// Holds references, so the stored card, the incoming rows and the span check must outlive the call
// it is passed to.
struct FieldStep {
  std::int64_t card_id;
  const EntityCard& stored;
  const std::vector<EntityField>& incoming;
  bool draft_named;
  const ChapterSpanCheck& check_span;
};

// Brings the stored field rows in line with the incoming ones: matched rows are updated in place,
// new ones inserted, and stored rows without a partner deleted. The refusals come before the first
// write.
std::expected<void, AppError> write_card_fields(db::Connection& conn, const FieldStep& step) {
  std::vector<EntityField> stored_rows;
  stored_rows.reserve(step.stored.fields.size());
  for (const auto& f : step.stored.fields)
    stored_rows.push_back({f.key, f.value, f.from_chapter, f.until_chapter});
  if (auto r =
          check_added_field_rows(conn, step.card_id, step.stored.type, stored_rows, step.incoming);
      !r)
    return r;
  // Read before any row is written, so new rows start after every number held by a stored row or a
  // live trash record.
  auto sort = next_field_sort(conn, step.card_id);
  if (!sort) return std::unexpected(std::move(sort.error()));
  auto pool = load_card_rows(conn, step.card_id, false);
  if (!pool) return std::unexpected(std::move(pool.error()));

  const bool person = step.stored.type == "person";
  const bool had_role = person && std::any_of(stored_rows.begin(), stored_rows.end(),
                                              [](const auto& f) { return f.key == kRoleKey; });
  const bool keep_blank_role = had_role || step.draft_named;
  bool role_seen = false;
  for (const auto& f : step.incoming) {
    std::string key(trim_white(f.key));
    std::string value(trim_white(f.value));
    // A fully blank row is skipped and takes no stored row, so a stored row it stood for is
    // deleted below. A row with only a name or only a value is kept.
    if (key.empty() && value.empty()) continue;
    if (person && key == kRoleKey) {
      // A blank role entry makes no row on a card that never had one, unless
      // a draft's page asks for the card as it shows it.
      if (!keep_blank_role && value.empty()) continue;
      role_seen = true;
    }
    if (auto span = step.check_span(conn, f.from_chapter, f.until_chapter); !span) return span;
    // The end chapter is not part of the match, so changing only that updates the row instead of
    // replacing it.
    auto id = take_matching_row(*pool, key, value, f.from_chapter, std::nullopt);
    // On a match the id conflicts and just the value and end chapter change; the row keeps its id
    // and sort number.
    if (auto r = db::execute(
            conn,
            "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,until_chapter) "
            "VALUES (?6,?1,?2,?3,?4,?5,?7) ON CONFLICT(id) DO UPDATE SET "
            "value=excluded.value,until_chapter=excluded.until_chapter",
            step.card_id, key, value, *sort, f.from_chapter, id, f.until_chapter);
        !r)
      return r;
    // Only an inserted row uses up a number. Starting at 5, a matched row followed by two new ones
    // gives the new ones 5 and 6.
    if (!id) ++*sort;
  }
  // What remains in the pool was claimed by no incoming row, so the save dropped it.
  for (const auto& row : *pool)
    if (auto r = db::execute(conn, "DELETE FROM entity_fields WHERE id=?1", row.id); !r) return r;
  // A person's card that had a role row keeps one: when the save sends none, a blank row takes its
  // place.
  if (had_role && !role_seen)
    return db::execute(conn,
                       "INSERT INTO entity_fields (entity_id, key, value, sort) "
                       "VALUES (?1, ?2, '', ?3)",
                       step.card_id, kRoleKey, static_cast<std::int64_t>(step.incoming.size()));
  return {};
}

// Expects the caller to hold the transaction, since an error can return after some writes are
// done.
std::expected<EntityCard, AppError> write_in_transaction(db::Connection& conn, std::int64_t card_id,
                                                         const EntityInput& input,
                                                         const CardWriteGuards& guards,
                                                         const ChapterSpanCheck& check_span) {
  std::string_view trimmed = trim_white(input.name);
  const std::string name(trimmed.empty() ? kUnnamedCard : trimmed);
  // An alias needs at least two characters, while an exclude phrase may have one.
  const auto aliases = clean_name_list(input.aliases, name, 2);
  const auto excludes = clean_name_list(input.excludes, name, 1);
  const std::string notes(text::trim_white_end(input.notes));

  auto stored = load_entity_card(conn, card_id, true);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Count and order matter too: an empty expected list passes only if the card has no field rows,
  // and no list at all skips the check.
  if (const auto& expected = guards.expected_fields) {
    if (!std::equal(expected->begin(), expected->end(), stored->fields.begin(),
                    stored->fields.end(), same_field))
      return std::unexpected(AppError::lore(std::string(kFieldsChangedText)));
  }

  const bool person = stored->type == "person";
  bool renamed = false;
  if (person) {
    // An absent biography leaves the stored one as it is.
    if (input.biography)
      if (auto r = save_biography(conn, card_id, *input.biography); !r)
        return std::unexpected(std::move(r.error()));
    // The alias lists are compared in order, so reordering them also counts as a rename.
    renamed = name != stored->name || aliases != stored->aliases;
    // Before the row changes: the old name must still resolve to this card.
    if (renamed)
      if (auto r = relations::rename_in_relation_actors(conn, card_id); !r)
        return std::unexpected(std::move(r.error()));
  }

  if (auto r = db::execute(conn,
                           "UPDATE entities SET name = ?1, notes = ?2 "
                           "WHERE id = ?3 AND deleted_at IS NULL",
                           name, notes, card_id);
      !r)
    return std::unexpected(std::move(r.error()));
  // No changed row means no live card has this id. The count must be read before the next
  // statement replaces it.
  if (conn.changes() == 0) return std::unexpected(AppError::entity_not_found());
  if (auto r = replace_names(conn, "DELETE FROM entity_aliases WHERE entity_id = ?1",
                             "INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, ?2)",
                             card_id, aliases);
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = replace_names(conn, "DELETE FROM entity_excludes WHERE entity_id = ?1",
                             "INSERT INTO entity_excludes (entity_id, text) VALUES (?1, ?2)",
                             card_id, excludes);
      !r)
    return std::unexpected(std::move(r.error()));

  // Without a guard the stored rows may have changed since the caller's read
  // in any way, and its rows carry no ids to tell: they stay as stored.
  if (guards.card_checked || guards.expected_fields)
    if (auto r = write_card_fields(
            conn, {card_id, *stored, input.fields, guards.draft_named, check_span});
        !r)
      return std::unexpected(std::move(r.error()));
  if (auto r = write_card_links(conn, card_id, stored->type, input.links, input.seen_links,
                                guards.card_checked, check_span);
      !r)
    return std::unexpected(std::move(r.error()));
  // Must follow the name and alias writes, so that the roster is loaded with the new names.
  if (renamed)
    if (auto r = relations::load_aligned_roster(conn); !r)
      return std::unexpected(std::move(r.error()));

  // Reloaded so that the comparison below and the caller both get what is now stored, not what was
  // sent.
  auto saved = load_entity_card(conn, card_id, true);
  if (!saved) return saved;
  // The old and new entries both go in: chapters holding a dropped name may lose rows, and those
  // holding a new name may gain them.
  if (saved->name != stored->name || saved->aliases != stored->aliases ||
      saved->excludes != stored->excludes)
    if (auto r = mentions::reindex_mentions_naming(
            conn, {card_mention_entry(*stored), card_mention_entry(*saved)});
        !r)
      return std::unexpected(std::move(r.error()));
  return saved;
}

}  // namespace

mentions::MentionEntity card_mention_entry(const EntityCard& card) {
  mentions::MentionEntity entry{{card.name}, card.excludes, card.id};
  entry.names.insert(entry.names.end(), card.aliases.begin(), card.aliases.end());
  return entry;
}

std::expected<void, AppError> check_card_unchanged(db::Connection& conn, std::int64_t card_id,
                                                   const json::Json& expected) {
  auto card = load_entity_card(conn, card_id, true);
  if (!card) return std::unexpected(std::move(card.error()));
  // Converting to json::Json drops the member order of the serialized card, which would otherwise
  // count in the comparison.
  if (json::Json(serialize_entity_card(*card)) != expected)
    return std::unexpected(AppError::lore(std::string(kCardChangedText)));
  return {};
}

// With the name "Ann" and a minimum of 2, the texts " Bo ", "B", "Ann" and "Bo" give just "Bo".
std::vector<std::string> clean_name_list(const std::vector<std::string>& texts,
                                         std::string_view name, std::size_t min_chars) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::string_view trimmed = trim_white(t);
    if (trimmed.empty() || text::char_count(trimmed) < std::max<std::size_t>(min_chars, 1) ||
        trimmed == name || std::find(out.begin(), out.end(), trimmed) != out.end())
      continue;
    out.emplace_back(trimmed);
  }
  return out;
}

std::expected<EntityCard, AppError> write_entity_card(db::Connection& conn, std::int64_t card_id,
                                                      const EntityInput& input,
                                                      const CardWriteGuards& guards,
                                                      const ChapterSpanCheck& check_span) {
  // IMMEDIATE: the write lock is held from the first read, so the stored card
  // the guards compare with is the one the writes change.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto saved = write_in_transaction(conn, card_id, input, guards, check_span);
  // Returning before the commit leaves the transaction to roll back when tx goes out of scope.
  if (!saved) return saved;
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return saved;
}

}  // namespace quillstead::lore
