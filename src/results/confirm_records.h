// The records between the review dialog and the confirmation: the author's
// decisions, the answer, and the undo record that comes back unchanged.
// Reading checks shape and JSON types only; it trims nothing and checks no
// id, name or type against the book, which the appliers do.
//
// Every record reads as an object (undeclared keys skipped, a missing
// required key refused) or as an array of its members in declaration order
// that may stop early where every later member has a default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "lore/candidates.h"
#include "lore/card_reader.h"

namespace quillstead::ai::results {

// key, value, fromChapter, untilChapter; the title is never read from input.
using EntityField = lore::CardFieldEntry;
using lore::CandLink;

struct AcceptItem {
  std::int64_t candidate_id = 0;
  std::vector<std::int64_t> absorbed;
  std::optional<std::int64_t> entity_id;  // none: a new card
  std::string type;
  std::string name;
  std::vector<std::string> aliases;
  std::string notes;
  std::vector<EntityField> fields;
  std::vector<CandLink> links;
  std::string parent;
  std::vector<EntityField> replace;
  friend bool operator==(const AcceptItem&, const AcceptItem&) = default;
};

struct ConfirmInput {
  std::vector<AcceptItem> accept;
  std::vector<std::int64_t> reject;
  std::vector<std::int64_t> accept_changes;
  std::vector<std::int64_t> reject_changes;
  friend bool operator==(const ConfirmInput&, const ConfirmInput&) = default;
};

struct AddedAlias {
  std::int64_t entity_id = 0;
  std::string alias;
  friend bool operator==(const AddedAlias&, const AddedAlias&) = default;
};

struct ReplacedField {
  std::int64_t field_id = 0;
  std::string old;  // exactly as it was stored
  friend bool operator==(const ReplacedField&, const ReplacedField&) = default;
};

struct ConfirmUndo {
  std::vector<std::int64_t> entity_ids;  // cards this confirmation created
  std::vector<AddedAlias> aliases;
  std::vector<std::int64_t> candidate_ids;
  std::vector<std::int64_t> field_ids;
  std::vector<std::int64_t> link_ids;
  std::vector<ReplacedField> replaced;
  std::vector<std::int64_t> change_ids;
  std::vector<std::int64_t> linked_changes;
  // Relation change records {actors, before, after}, kept as written.
  std::vector<json::Json> relation_edits;
  // The rows the confirmation left, whole, by "card:<id>", "field:<id>",
  // "link:<id>", "alias:<card>:<alias>", "candidate:<id>" and "change:<id>"
  // (confirm_rows.h). Written and read only in the object form; none when
  // the record came without it, and the undo refuses such a record.
  std::optional<json::Json> written = std::nullopt;
  friend bool operator==(const ConfirmUndo&, const ConfirmUndo&) = default;
};

struct ConfirmResult {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t changes = 0;
  ConfirmUndo undo;
};

// Each answers the record or the JSON reader's message.
std::expected<ConfirmInput, std::string> parse_confirm_input(const json::Json& value);
std::expected<std::vector<AcceptItem>, std::string> parse_accept_items(const json::Json& value);
std::expected<std::vector<EntityField>, std::string> parse_entity_fields(const json::Json& value);
std::expected<std::vector<CandLink>, std::string> parse_cand_links(const json::Json& value);
std::expected<ConfirmUndo, std::string> parse_confirm_undo(const json::Json& value);

json::OrderedJson confirm_undo_json(const ConfirmUndo& undo);
json::OrderedJson confirm_result_json(const ConfirmResult& result);

}  // namespace quillstead::ai::results
