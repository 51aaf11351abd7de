/*
 * Lists the pending changes with one joined query and a pass over its rows: find_subject settles
 * which card or candidate a row concerns, subject_type looks up that subject's type, and
 * field_changes decides by the type's schema whether the row stays. What is left is sorted by
 * chapter position and id. The subject is worked out anew on each call. A database error ends the
 * whole listing, while a missing subject only drops its row.
 */
#include "results/changes/review_list.h"

#include <algorithm>
#include <limits>

#include "chapters/catalogue.h"
#include "lore/card_types.h"
#include "lore/entity_schema.h"
#include "results/entity_index.h"

namespace quillstead::ai::results {
namespace {

// The main novel draft, the only one the analysis reads.
constexpr std::int64_t kMainDraft = 1;

// read_pending reads these columns by index, so the two must change together. The left joins keep
// a change whose card or candidate row is gone, which leaves the decision to find_subject. A null
// ?1 lifts the chapter filter.
constexpr std::string_view kPendingChanges =
    "SELECT x.id, x.entity_id, x.candidate_id, x.name, x.kind, x.field, x.target, x.old_value, "
    "x.new_value, x.chapter_id, c.title, x.old_quote, x.new_quote, x.verdict, x.reason, e.name, "
    "e.deleted_at IS NULL, a.name, a.status FROM ai_changes x JOIN live_chapters c ON c.id = "
    "x.chapter_id AND c.deleted_at IS NULL LEFT JOIN entities e ON e.id = x.entity_id LEFT JOIN "
    "ai_candidates a ON a.id = x.candidate_id WHERE x.status = 'pending' AND (?1 IS NULL OR "
    "x.chapter_id IN (SELECT value FROM json_each(?1)))";

// The entry being built, with the joined columns that find_subject needs to settle its subject.
struct PendingRow {
  ChangeReview entry;
  std::string stored_name;
  std::optional<std::string> card_name;
  bool card_live = false;
  std::optional<std::string> candidate_name;
  std::optional<std::string> candidate_status;
};

PendingRow read_pending(const db::Statement& r) {
  PendingRow row;
  auto& e = row.entry;
  e.id = r.int64(0);
  e.entity_id = r.optional_int64(1);
  e.candidate_id = r.optional_int64(2);
  row.stored_name = r.text(3);
  e.field = r.text(5);
  e.target = r.text(6);
  e.old_value = r.text(7);
  e.new_value = r.text(8);
  e.chapter_id = r.int64(9);
  e.chapter_title = r.text(10);
  e.old_quote = r.text(11);
  e.new_quote = r.text(12);
  e.verdict = r.optional_text(13);
  e.reason = r.text(14);
  row.card_name = r.optional_text(15);
  // Without a matching card the joined deleted_at is null as well, so this comes out true;
  // find_subject therefore checks card_name too.
  row.card_live = !r.is_null(16) && r.int64(16) != 0;
  row.candidate_name = r.optional_text(17);
  row.candidate_status = r.optional_text(18);
  return row;
}

// Points the entry at the card or candidate it concerns now; false drops it.
std::expected<bool, AppError> find_subject(db::Connection& conn, PendingRow& row,
                                           const CardNames& card_names) {
  auto& e = row.entry;
  if (e.entity_id) {
    if (!row.card_name || !row.card_live) return false;
    e.name = *row.card_name;
    return true;
  }
  // An absent status equals neither text below, so a change whose candidate row is gone goes on to
  // the search by name.
  if (row.candidate_status == "pending") {
    e.name = *row.candidate_name;
    return true;
  }
  if (row.candidate_status == "rejected") return false;
  // Reached when the candidate is neither pending nor rejected, or has no row. Its name, or the
  // one stored with the change, is tried on the cards first and then on the pending candidates.
  const std::string& name = row.candidate_name ? *row.candidate_name : row.stored_name;
  if (const auto card = card_names.find(name); card != card_names.end()) {
    e.entity_id = card->second.id;
    e.name = card->second.name;
    // The subject is a card from here on; keeping the candidate id would leave the entry with two
    // subjects.
    e.candidate_id.reset();
    return true;
  }
  auto candidate = db::query_int64(
      conn, "SELECT id FROM ai_candidates WHERE status = 'pending' AND name = ?1", name);
  if (!candidate) return std::unexpected(std::move(candidate.error()));
  // The outer level holds a failed query, the inner one the absence of a row, which drops the
  // change.
  if (!*candidate) return false;
  e.candidate_id = **candidate;
  e.name = name;
  return true;
}

std::expected<std::optional<std::string>, AppError> subject_type(db::Connection& conn,
                                                                 const ChangeReview& e) {
  // Call only after find_subject returned true, which guarantees one of the two ids; the
  // dereference below relies on it. A card id takes precedence.
  if (e.entity_id) return lore::entity_type_of(conn, *e.entity_id, true);
  return db::query_text(conn, "SELECT type FROM ai_candidates WHERE id = ?1", *e.candidate_id);
}

// A field that the type's schema does not list counts as not changing, so its change is left out.
bool field_changes(std::string_view type, std::string_view field) {
  const auto& defs = lore::schema_fields(type);
  return std::ranges::any_of(defs,
                             [&](const lore::FieldDef& d) { return d.changes && d.key == field; });
}

}  // namespace

std::expected<std::unordered_map<std::int64_t, std::size_t>, AppError> chapter_positions(
    db::Connection& conn) {
  auto live = chapters::find_live_chapters(conn, kMainDraft);
  if (!live) return std::unexpected(std::move(live.error()));
  std::unordered_map<std::int64_t, std::size_t> positions;
  for (std::size_t i = 0; i < live->size(); ++i) positions.emplace((*live)[i].id, i);
  return positions;
}

std::expected<std::vector<ChangeReview>, AppError> list_ai_changes(
    db::Connection& conn, const std::optional<ChangeScope>& scope) {
  auto index = load_entity_index(conn);
  if (!index) return std::unexpected(std::move(index.error()));
  auto positions = chapter_positions(conn);
  if (!positions) return std::unexpected(std::move(positions.error()));
  std::optional<std::string> scope_json;
  if (scope) scope_json = scope->json;
  auto rows = db::query_all(conn, kPendingChanges, read_pending, scope_json);
  if (!rows) return std::unexpected(std::move(rows.error()));

  std::vector<ChangeReview> kept;
  for (auto& row : *rows) {
    auto subject = find_subject(conn, row, index->names);
    if (!subject) return std::unexpected(std::move(subject.error()));
    if (!*subject) continue;
    auto type = subject_type(conn, row.entry);
    if (!type) return std::unexpected(std::move(type.error()));
    // The type is the subject's present one, so a change can drop out of the list after its
    // subject's type was altered.
    if (!*type || !field_changes(**type, row.entry.field)) continue;
    row.entry.type = std::move(**type);
    kept.push_back(std::move(row.entry));
  }
  // A chapter without a position sorts behind all the others and is not dropped.
  const auto position = [&](const ChangeReview& e) {
    const auto p = positions->find(e.chapter_id);
    return p == positions->end() ? std::numeric_limits<std::size_t>::max() : p->second;
  };
  std::ranges::sort(kept, [&](const ChangeReview& a, const ChangeReview& b) {
    const auto pa = position(a);
    const auto pb = position(b);
    // The sort is not stable, so the id settles the order within a chapter and keeps it the same
    // between calls.
    return pa != pb ? pa < pb : a.id < b.id;
  });
  return kept;
}

nlohmann::ordered_json change_review_json(const ChangeReview& e) {
  const auto id_or_null = [](const std::optional<std::int64_t>& id) {
    return id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
  };
  // This JSON type keeps insertion order, so the order of the assignments is the order of the keys
  // in the answer.
  nlohmann::ordered_json out;
  out["id"] = e.id;
  out["entityId"] = id_or_null(e.entity_id);
  out["candidateId"] = id_or_null(e.candidate_id);
  out["name"] = e.name;
  out["type"] = e.type;
  out["field"] = e.field;
  out["target"] = e.target;
  out["old"] = e.old_value;
  out["new"] = e.new_value;
  out["chapterId"] = e.chapter_id;
  out["chapterTitle"] = e.chapter_title;
  out["oldQuote"] = e.old_quote;
  out["newQuote"] = e.new_quote;
  out["verdict"] = e.verdict ? nlohmann::ordered_json(*e.verdict) : nlohmann::ordered_json(nullptr);
  out["reason"] = e.reason;
  return out;
}

}  // namespace quillstead::ai::results
