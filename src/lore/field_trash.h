// The trash of removed card fields: one `card_field_trash` entry per field
// the author removed, holding the field's rows (`Record`) and the setting
// plans removed with it (`Plan`) as JSON arrays. Only entries with
// restored = 0 are trash; every reader here filters on it. `Plan` is also the
// in-memory form of one setting_plans row.
//
// The positions of chapters come from the novel draft's reading order, which
// the chapter catalogue owns: callers pass chapters::draft_chapter_ids(conn, 1).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "relations/columns.h"
#include "relations/words.h"

namespace quillstead::lore {

// The one affinity scale of the cards and the relations model.
using relations::Affinity;
using relations::affinity_from_word;
using relations::affinity_word;
// A text column read as an affinity: NULL gives none, an unknown word is a
// column error (a Database error naming the column).
using relations::affinity_from_sql;

// One removed entity_fields row.
struct Record {
  bool legacy_name = false;  // restore the entry's name without the name check
  std::optional<std::int64_t> id;
  std::string value;
  std::int64_t sort = 0;
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> until;
  bool moved = false;
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::optional<std::int64_t> source;  // from_dirad
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> source_from;
  std::optional<std::int64_t> source_until;
  std::optional<std::uint64_t> source_ordinal;
  bool dated() const { return from || source_from || source_ordinal; }
  friend bool operator==(const Record&, const Record&) = default;
};

enum class PlanAction : std::uint8_t { Set, End };

// One setting plan without its draft.
struct Plan {
  std::optional<std::int64_t> id;
  std::int64_t entity_id = 0;
  std::string key;
  std::string value;
  std::optional<std::int64_t> target_id;
  PlanAction action = PlanAction::Set;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::uint32_t> ordinal;
  std::string note;
  std::optional<std::string> weave_ref;
  std::optional<std::string> color;
  std::optional<Affinity> relation_affinity;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct TrashedField {
  std::int64_t id = 0;
  std::int64_t entity_id = 0;
  std::string name;
  std::vector<Record> records;
  std::vector<Plan> plans;
  friend bool operator==(const TrashedField&, const TrashedField&) = default;
};

// Chapter id → 1-based position in the given reading order.
using ChapterOrderIndex = std::unordered_map<std::int64_t, std::int64_t>;
ChapterOrderIndex chapter_order_index(std::span<const std::int64_t> chapters_in_order);

// The stored column texts. Any failure to read is Lore "无法读取已删资料";
// a list that cannot be written (text that is not UTF-8) is Lore
// "无法保存资料记录".
std::expected<std::vector<Record>, AppError> parse_trash_records(std::string_view text);
std::expected<std::vector<Plan>, AppError> parse_trash_plans(std::string_view text);
std::expected<std::string, AppError> write_card_field_record(std::span<const Record> records);
std::expected<std::string, AppError> write_plan_records(std::span<const Plan> plans);

// One plan in its JSON form: "id", "entityId", "key", "value", "targetId",
// "action", "chapterId", "ordinal", "note", "weaveRef" always (null when
// absent), then "color" and "relationAffinity" only when present.
json::OrderedJson plan_json(const Plan& plan);
// An object with those members (others ignored; the optional ones may be
// missing or null) or an array of the members in that order, 10 to 12 long.
std::expected<Plan, std::string> read_plan(const json::Json& value);

// Whether the card holds a live trash entry of that exact name: such a name
// counts as taken on the card.
db::Result<bool> card_field_in_trash(db::Connection& conn, std::int64_t card_id,
                                     std::string_view name);

// Inserts one setting_plans row of `draft_id` from the plan, under the plan's
// id when it has one. Runs in the caller's transaction.
db::Result<void> insert_setting_plan(db::Connection& conn, std::int64_t draft_id, const Plan& plan);

// Every live entry of every live card, by id. Plans whose chapter stands in
// `novel_chapters` get that chapter's position as ordinal; records whose
// `from` stands there get it as source_ordinal, every other record none.
// Only reads.
std::expected<std::vector<TrashedField>, AppError> load_card_field_trash(
    db::Connection& conn, std::span<const std::int64_t> novel_chapters);

}  // namespace quillstead::lore
