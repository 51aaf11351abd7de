/*
 * Converts removed card lines and setting plans to and from the JSON text kept in
 * card_field_trash, and moves them between that table and the code that archives or restores them.
 * The field tables drive reading, while write_card_field_record and plan_json write by hand, so
 * the member names on both sides must agree. A remove writes both texts, a restore parses them
 * again and puts the plans back through insert_setting_plan. load_card_field_trash reads the live
 * entries of live cards and fits their positions to the chapter order it is given.
 */
#include "lore/field_trash.h"

#include <array>
#include <utility>

#include "json/fields.h"
#include "json/parse.h"
#include "json/value.h"

namespace quillstead::lore {

namespace {

// parse_list answers with this one message for bad JSON and bad records alike, dropping the
// detailed text the readers produce.
AppError unreadable_trash() { return AppError::lore("无法读取已删资料"); }
AppError unwritable_trash() { return AppError::lore("无法保存资料记录"); }

// Tells a value that is no string from a string that is no affinity word, each with its own error
// text.
std::expected<Affinity, std::string> read_affinity(const json::Json& v) {
  if (!v.is_string()) return std::unexpected(json::unexpected_value_text(v, "a string", false));
  auto affinity = affinity_from_word(v.get_ref<const std::string&>());
  if (!affinity) return std::unexpected(json::unexpected_value_text(v, "an affinity word", true));
  return *affinity;
}

std::optional<PlanAction> action_from_word(std::string_view word) {
  if (word == "set") return PlanAction::Set;
  if (word == "end") return PlanAction::End;
  return std::nullopt;
}

// The word, or an object whose single member is the word with value null.
std::expected<PlanAction, std::string> read_action(const json::Json& v) {
  if (v.is_string()) {
    if (auto action = action_from_word(v.get_ref<const std::string&>())) return *action;
    return std::unexpected(json::unexpected_value_text(v, "`set` or `end`", true));
  }
  // The size test has to come before begin() is dereferenced, as an empty object has no first
  // member. So {"end":null} reads as End, {"stop":null} is an unknown variant, and {"end":1} falls
  // through to the last error.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    if (auto action = action_from_word(v.begin().key())) return *action;
    return std::unexpected("unknown variant `" + v.begin().key() + "`, expected `set` or `end`");
  }
  return std::unexpected(json::unexpected_value_text(v, "`set` or `end`", false));
}

// Missing and null both read as false; only a boolean is a value.
json::Field<Record> legacy_name_field() {
  // write_card_field_record leaves this member out when it is false, so a missing one is the usual
  // case and must not fail the record.
  return {"legacy_name", false, true,
          [](const json::Json& v, Record& r) { return json::Kind<bool>::read(v, r.legacy_name); }};
}

// Built on the first call and shared afterwards. Renaming a member here without the same change in
// write_card_field_record would cut the reader off from what is written.
const std::vector<json::Field<Record>>& record_fields() {
  static const std::vector<json::Field<Record>> fields = {
      legacy_name_field(),
      json::field<&Record::id>("id"),
      json::field<&Record::value>("value"),
      json::field<&Record::sort>("sort"),
      json::field<&Record::from>("from"),
      json::field<&Record::until>("until"),
      json::field<&Record::moved>("moved"),
      json::field<&Record::color>("color"),
      json::field<&Record::note>("note"),
      json::field<&Record::source>("source"),
      json::field_with<&Record::affinity>("affinity", read_affinity),
      json::field<&Record::source_from>("source_from"),
      json::field<&Record::source_until>("source_until"),
      json::field<&Record::source_ordinal>("source_ordinal"),
  };
  return fields;
}

// The order matters as well as the names: read_plan also takes a plan as an array, where position
// decides the member. The two members that may be left off there must stay last.
const std::vector<json::Field<Plan>>& plan_fields() {
  static const std::vector<json::Field<Plan>> fields = {
      json::field<&Plan::id>("id"),
      json::field<&Plan::entity_id>("entityId"),
      json::field<&Plan::key>("key"),
      json::field<&Plan::value>("value"),
      json::field<&Plan::target_id>("targetId"),
      json::field_with<&Plan::action>("action", read_action),
      json::field<&Plan::chapter_id>("chapterId"),
      json::field<&Plan::ordinal>("ordinal"),
      json::field<&Plan::note>("note"),
      json::field<&Plan::weave_ref>("weaveRef"),
      json::field<&Plan::color>("color"),
      json::field_with<&Plan::relation_affinity>("relationAffinity", read_affinity),
  };
  return fields;
}

// Repeated keys are refused by the strict parse; other keys are ignored.
template <class R>
std::expected<std::vector<R>, AppError> parse_list(std::string_view text,
                                                   const std::vector<json::Field<R>>& fields,
                                                   std::string_view what) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(unreadable_trash());
  // One bad record fails the whole list, so a restore cannot bring back part of a line.
  auto list = json::read_records<R>(*parsed, what, fields, {.closed = false});
  if (!list) return std::unexpected(unreadable_trash());
  return std::move(*list);
}

template <class T>
json::OrderedJson or_null(const std::optional<T>& v) {
  return v ? json::OrderedJson(*v) : json::OrderedJson(nullptr);
}

// Overload resolution prefers this non-template to the template above, so an affinity is stored as
// the word read_affinity expects and not as a number.
json::OrderedJson or_null(const std::optional<Affinity>& v) {
  return v ? json::OrderedJson(affinity_word(*v)) : json::OrderedJson(nullptr);
}

// Strict UTF-8: a stored record never carries replaced bytes.
std::expected<std::string, AppError> dump_stored(const json::OrderedJson& list) {
  // The strict handler throws on invalid UTF-8; catching it here turns that into an ordinary
  // error, and remove_line then stops before it has inserted or deleted anything.
  try {
    return list.dump(-1, ' ', false, json::OrderedJson::error_handler_t::strict);
  } catch (const json::OrderedJson::exception&) {
    return std::unexpected(unwritable_trash());
  }
}

}  // namespace

// Positions count from 1, as in plans_of_line: the chapters 40, 12, 7 give 40 position 1, 12
// position 2 and 7 position 3.
ChapterOrderIndex chapter_order_index(std::span<const std::int64_t> chapters_in_order) {
  ChapterOrderIndex index;
  index.reserve(chapters_in_order.size());
  std::int64_t position = 0;
  for (auto id : chapters_in_order) index.emplace(id, ++position);
  return index;
}

std::expected<std::vector<Record>, AppError> parse_trash_records(std::string_view text) {
  return parse_list<Record>(text, record_fields(), "struct Record");
}

std::expected<std::vector<Plan>, AppError> parse_trash_plans(std::string_view text) {
  return parse_list<Plan>(text, plan_fields(), "struct Plan");
}

std::expected<std::string, AppError> write_card_field_record(std::span<const Record> records) {
  auto list = json::OrderedJson::array();
  for (const auto& r : records) {
    json::OrderedJson o = json::OrderedJson::object();
    // remove_line sets the flag on a line's first record, and restore_line looks at that record
    // alone, so the order of the records has to be kept.
    if (r.legacy_name) o["legacy_name"] = true;
    o["id"] = or_null(r.id);
    o["value"] = r.value;
    o["sort"] = r.sort;
    o["from"] = or_null(r.from);
    o["until"] = or_null(r.until);
    o["moved"] = r.moved;
    o["color"] = or_null(r.color);
    o["note"] = or_null(r.note);
    o["source"] = or_null(r.source);
    o["affinity"] = or_null(r.affinity);
    o["source_from"] = or_null(r.source_from);
    o["source_until"] = or_null(r.source_until);
    // restore_field_rows turns a record with this member and no from-chapter back into a plan, so
    // a plain row must not gain one here.
    if (r.source_ordinal) o["source_ordinal"] = *r.source_ordinal;
    list.push_back(std::move(o));
  }
  return dump_stored(list);
}

json::OrderedJson plan_json(const Plan& p) {
  json::OrderedJson o = json::OrderedJson::object();
  o["id"] = or_null(p.id);
  o["entityId"] = p.entity_id;
  o["key"] = p.key;
  o["value"] = p.value;
  o["targetId"] = or_null(p.target_id);
  // An action other than End is written as "set"; a new action would need its own word here and in
  // action_from_word.
  o["action"] = p.action == PlanAction::End ? "end" : "set";
  o["chapterId"] = or_null(p.chapter_id);
  o["ordinal"] = or_null(p.ordinal);
  o["note"] = p.note;
  o["weaveRef"] = or_null(p.weave_ref);
  if (p.color) o["color"] = *p.color;
  if (p.relation_affinity) o["relationAffinity"] = affinity_word(*p.relation_affinity);
  return o;
}

std::expected<Plan, std::string> read_plan(const json::Json& value) {
  const auto& fields = plan_fields();
  if (value.is_array()) {
    // The last two members (colour, affinity) may be left off.
    if (value.size() < fields.size() - 2 || value.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct Plan with 10 to 12 elements");
    // The copy is padded with nulls up to the full count, so an array of 10 becomes 12 with no
    // colour and no affinity, and one of 12 is read as it is.
    auto full = value;
    while (full.size() < fields.size()) full.push_back(nullptr);
    return json::read_record<Plan>(full, "struct Plan", fields,
                                   {.closed = false, .sequence = true});
  }
  return json::read_record<Plan>(value, "struct Plan", fields, {.closed = false});
}

// No plans give "[]", which parse_trash_plans reads back as an empty list; remove_line stores that
// for a line other than a name's first.
std::expected<std::string, AppError> write_plan_records(std::span<const Plan> plans) {
  auto list = json::OrderedJson::array();
  for (const auto& p : plans) list.push_back(plan_json(p));
  return dump_stored(list);
}

// The name is compared exactly as stored. remove_line asks through needs_legacy_name before it
// inserts its own entry, so a hit there means an earlier one.
db::Result<bool> card_field_in_trash(db::Connection& conn, std::int64_t card_id,
                                     std::string_view name) {
  return db::exists(conn,
                    "SELECT 1 FROM card_field_trash WHERE entity_id=?1 AND name=?2 AND restored=0",
                    card_id, name);
}

// The draft comes from the argument, since the restored plan joins the draft being edited. An id
// already in use must be cleared beforehand, as restore_plans does.
db::Result<void> insert_setting_plan(db::Connection& conn, std::int64_t draft_id,
                                     const Plan& plan) {
  std::optional<std::string> affinity;
  if (plan.relation_affinity) affinity = std::string(affinity_word(*plan.relation_affinity));
  std::optional<std::int64_t> ordinal;
  if (plan.ordinal) ordinal = *plan.ordinal;
  return db::execute(conn,
                     "INSERT INTO setting_plans (id,draft_id,entity_id,key,value,target_id,action,"
                     "chapter_id,ordinal,note,weave_ref,relation_affinity,timeline_color) "
                     "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                     plan.id, draft_id, plan.entity_id, plan.key, plan.value, plan.target_id,
                     std::string_view(plan.action == PlanAction::End ? "end" : "set"),
                     plan.chapter_id, ordinal, plan.note, plan.weave_ref, affinity, plan.color);
}

// Entries come oldest first, and a single unreadable one fails the whole load instead of being
// skipped.
std::expected<std::vector<TrashedField>, AppError> load_card_field_trash(
    db::Connection& conn, std::span<const std::int64_t> novel_chapters) {
  auto st = conn.cached(
      "SELECT t.id,t.entity_id,t.name,t.records,t.plans FROM card_field_trash t "
      "JOIN entities e ON e.id=t.entity_id WHERE e.deleted_at IS NULL AND t.restored=0 "
      "ORDER BY t.id");
  if (!st) return std::unexpected(std::move(st.error()));
  const auto positions = chapter_order_index(novel_chapters);
  // Gives no position both for a missing chapter and for one outside the given order; the two
  // loops below treat that answer differently.
  auto position_of = [&](std::optional<std::int64_t> chapter) -> std::optional<std::int64_t> {
    if (!chapter) return std::nullopt;
    auto it = positions.find(*chapter);
    if (it == positions.end()) return std::nullopt;
    return it->second;
  };

  std::vector<TrashedField> out;
  auto walked = db::for_each_row(*st, [&](const db::Statement& row) -> db::Result<void> {
    TrashedField entry{row.int64(0), row.int64(1), row.text(2), {}, {}};
    auto records = parse_trash_records(row.text(3));
    if (!records) return std::unexpected(std::move(records.error()));
    auto plans = parse_trash_plans(row.text(4));
    if (!plans) return std::unexpected(std::move(plans.error()));
    // A plan whose chapter has no position keeps its stored ordinal. With the order 40, 12 a plan
    // at chapter 12 gets ordinal 2, while one at chapter 99 stays as it was.
    for (auto& plan : *plans)
      if (auto p = position_of(plan.chapter_id)) plan.ordinal = static_cast<std::uint32_t>(*p);
    // The position is recomputed from the novel's order as it stands now;
    // a stored one may belong to an order that has since changed.
    for (auto& record : *records) {
      // Unlike a plan, a record without a position has its stored one cleared.
      auto p = position_of(record.from);
      record.source_ordinal =
          p ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*p)) : std::nullopt;
    }
    entry.records = std::move(*records);
    entry.plans = std::move(*plans);
    out.push_back(std::move(entry));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

}  // namespace quillstead::lore
