// One edit of a card's own text fields, as the card editor's "其他资料"
// section sends it: add a line, rename or remove a line, or bring a removed
// line back from the card's field trash. A line is addressed by its trimmed
// key and its occurrence: the n-th row of that key at each from-chapter
// belongs to line n, so one line holds one row per point of the timeline.
// Link fields are never touched. Each edit is one immediate transaction that
// leaves nothing changed when it fails.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/card_reader.h"
#include "lore/card_rows.h"

namespace quillstead::lore {

struct AddFieldLine {
  std::string name;
  std::string value;
};
struct RenameFieldLine {
  std::string key;  // trimmed by the page
  std::uint64_t occurrence = 0;
  std::string name;
};
struct RemoveFieldLine {
  std::string key;
  std::uint64_t occurrence = 0;
};
struct RestoreFieldLine {
  std::int64_t id = 0;              // the trash entry
  std::optional<std::string> name;  // none: the entry's own name
};
using FieldEdit = std::variant<AddFieldLine, RenameFieldLine, RemoveFieldLine, RestoreFieldLine>;

struct FieldEditResult {
  std::vector<CardFieldEntry> fields;    // the card's field order
  std::vector<RemovedField> removed;     // newest entry first
  std::optional<std::int64_t> archived;  // the entry a remove made
};

// The live chapter ids of a draft in reading order. The chapter catalogue
// lives above this module, so the caller hands its reader in.
using DraftChapterIds =
    std::function<db::Result<std::vector<std::int64_t>>(db::Connection&, std::int64_t draft_id)>;

// Applies `edit` to the live card `card_id`, with `draft_id` the active
// draft (whose plans and relation-note affinities go with a removed line).
std::expected<FieldEditResult, AppError> apply_card_field_edit(db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               std::int64_t card_id,
                                                               const FieldEdit& edit,
                                                               const DraftChapterIds& chapters);

// The name rules of a new or renamed line: trimmed, 1 to 20 characters, not
// held by a row or setting plan of the card, not a built-in field key of its
// type, and not the name of a live trash entry other than `excluded`. Gives
// the trimmed name. Only reads.
std::expected<std::string, AppError> check_field_name(db::Connection& conn, std::int64_t card_id,
                                                      std::string_view card_type,
                                                      std::string_view name,
                                                      std::optional<std::int64_t> excluded);

// Sets member "removed" of `out` to the list's objects.
void write_removed_fields(json::OrderedJson& out, const std::vector<RemovedField>& removed);
json::OrderedJson field_edit_json(const FieldEditResult& result);

}  // namespace quillstead::lore
