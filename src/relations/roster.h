// The person roster of a book, the person references that relation records
// store, and the ordering of two people into a pair with its key. The roster is
// loaded afresh for every command and never cached. Resolution problems are
// values (one of the problem texts below), not errors: each caller decides
// whether to skip the record, list it, or answer with the text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "json/writer.h"

namespace quillstead::relations {

// A person as the relations model sees it: a card, or only a written name.
struct ResolvedPerson {
  std::optional<std::int64_t> entity_id;
  std::string key;  // "person:<id>" or "name:<name key>"
  std::string name;
  std::optional<std::string> role;
};

// The person cards of a book, by card id and by name key (trimmed, lower-cased
// name or alias).
struct PersonRoster {
  std::unordered_map<std::int64_t, ResolvedPerson> persons;
  std::unordered_map<std::string, std::vector<std::int64_t>> names;
};

// A person as a relation record names it: the written name, with the card
// it meant when it was written.
struct RelationPersonRef {
  std::string name;
  std::optional<std::int64_t> entity_id;
  friend bool operator==(const RelationPersonRef&, const RelationPersonRef&) = default;
};

// Two people in the order a record gives them.
using RelationActors = std::array<RelationPersonRef, 2>;

// Two resolved people, `a` the one with the smaller person key (byte order),
// and the pair key: the JSON array text of a.key and b.key, without spaces.
struct RelationPair {
  ResolvedPerson a;
  ResolvedPerson b;
  std::string key;
};

inline constexpr std::string_view kCardGone = "原人物卡已删除或改为其他类型";
inline constexpr std::string_view kPersonToCheck = "称呼指向的人物待核对";
inline constexpr std::string_view kAmbiguousName = "姓名或别名对应多个人物";
inline constexpr std::string_view kSamePerson = "这两个称呼可能是同一个人物";

// One of the first three problem texts when the reference names no one
// person; a name that matches no card is a named person, not a problem.
std::expected<ResolvedPerson, std::string> resolve_person_ref(const PersonRoster& roster,
                                                              const RelationPersonRef& ref);
// Both references in the order given, or the first one's problem, or the
// second's, or kSamePerson when they resolve to one person key.
std::expected<std::array<ResolvedPerson, 2>, std::string> resolve_edit_actors(
    const PersonRoster& roster, const RelationPersonRef& first, const RelationPersonRef& second);
// The text trimmed of White_Space at both ends, then fully lower-cased.
std::string name_key(std::string_view text);

RelationPair make_relation_pair(const ResolvedPerson& first, const ResolvedPerson& second);
// The pair key of two person keys, whichever order they come in.
std::string relation_pair_key(std::string_view first_key, std::string_view second_key);

// {"name": text (required), "entityId": integer or null (missing: null)};
// other members are skipped.
std::expected<RelationPersonRef, std::string> read_person_ref(const json::Json& v);
// An array of exactly two references.
std::expected<RelationActors, std::string> read_relation_actors(const json::Json& v);
// {"name":…,"entityId":… or null}.
void write_person_ref(json::TextWriter& w, const RelationPersonRef& ref);

// The actors text stored in relation_edits.actors and relation_plans.actors:
// the two references in the order given, without white space; Ai
// "无法保存这条角色关系" when a name is not UTF-8.
std::expected<std::string, AppError> relation_actors_json(const RelationActors& actors);

// The actors text of the row's column `column` (relation_edits.actors,
// relation_plans.actors); one that does not read fails the query as a
// conversion failure of that column.
std::expected<RelationActors, AppError> parse_relation_actors(int column, std::string_view text);

// The live person cards, with their names, aliases and story roles; with
// `include_deleted` the soft-deleted ones too (only the book upgrade's
// one-time fold asks for those). A database failure gives no roster at all.
std::expected<std::shared_ptr<PersonRoster>, AppError> load_person_roster(db::Connection& conn,
                                                                          bool include_deleted);

}  // namespace quillstead::relations
