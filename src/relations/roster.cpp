/*
 * Loads the person cards of a book into two lookups, by card id and by folded name, and resolves
 * written references against them. A reference becomes a person with a key, and two such keys are
 * put in byte order to form the key of a pair, so the same two people meet under one key whichever
 * is named first. Every id in the name lookup also has an entry in the person lookup, and
 * resolution relies on that. The rest reads and writes the stored form of a reference and of the
 * two actors.
 */
#include "relations/roster.h"

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_set>

#include "json/fields.h"
#include "json/parse.h"
#include "relations/columns.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

using Json = nlohmann::json;

// Matched against the whole trimmed field value, so a value with any further words counts as no
// role.
constexpr std::array<std::string_view, 15> kImportantRoles = {
    "男主",     "女主",     "主角",     "重要角色", "双主角",   "双男主",   "双女主",  "主人公",
    "男主人公", "女主人公", "主要角色", "核心角色", "重要配角", "主要配角", "核心配角"};

// Words that point at someone without naming them. They are tested against the whole trimmed name,
// so a longer name that merely contains one of them still resolves.
constexpr std::array<std::string_view, 17> kPronouns = {
    "他",   "她",   "它",   "你",   "我",   "他们", "她们", "对方", "此人",
    "那人", "某人", "你们", "我们", "两人", "双方", "一人", "自己"};

}  // namespace

std::expected<RelationPersonRef, std::string> read_person_ref(const json::Json& v) {
  static const json::Field<RelationPersonRef> kFields[] = {
      json::field<&RelationPersonRef::name>("name"),
      json::field<&RelationPersonRef::entity_id>("entityId"),
  };
  return json::read_record<RelationPersonRef>(v, "struct RelationPersonRef", kFields,
                                              {.closed = false});
}

std::expected<RelationActors, std::string> read_relation_actors(const json::Json& v) {
  if (!v.is_array())
    return std::unexpected(json::unexpected_value_text(v, "an array of two people", false));
  // The size is checked before v[0] and v[1] are read; a third person is an error, not ignored.
  if (v.size() != 2)
    return std::unexpected("invalid length " + std::to_string(v.size()) +
                           ", expected an array of two people");
  RelationActors out;
  for (std::size_t i = 0; i < 2; ++i) {
    auto ref = read_person_ref(v[i]);
    if (!ref) return std::unexpected(std::move(ref.error()));
    out[i] = std::move(*ref);
  }
  return out;
}

void write_person_ref(json::TextWriter& w, const RelationPersonRef& ref) {
  w.begin_object();
  w.key("name");
  w.string(ref.name);
  w.key("entityId");
  if (ref.entity_id)
    w.integer(*ref.entity_id);
  else
    w.null();
  w.end_object();
}

namespace {

std::expected<RelationActors, std::string> parse_actors_text(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_relation_actors(*value);
}

}  // namespace

std::expected<std::string, AppError> relation_actors_json(const RelationActors& actors) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& a : actors) {
    json::OrderedJson o;
    o["name"] = a.name;
    o["entityId"] = a.entity_id ? json::OrderedJson(*a.entity_id) : json::OrderedJson(nullptr);
    out.push_back(std::move(o));
  }
  // dump throws when a name is not valid UTF-8; the exception is turned into an error value here
  // and does not reach the caller.
  try {
    return out.dump();
  } catch (const json::OrderedJson::exception&) {
    return std::unexpected(AppError::ai("无法保存这条角色关系"));
  }
}

std::expected<RelationActors, AppError> parse_relation_actors(int column, std::string_view text) {
  auto actors = parse_actors_text(text);
  if (!actors) return std::unexpected(conversion_failure(column, "Text", actors.error()));
  return std::move(*actors);
}

std::string name_key(std::string_view text) { return text::to_lower(text::trim_white(text)); }

std::expected<ResolvedPerson, std::string> resolve_person_ref(const PersonRoster& roster,
                                                              const RelationPersonRef& ref) {
  // A stored card id decides alone. If the card is gone the written name is not tried, so the
  // reference cannot slip over to another card that now bears the same name.
  if (ref.entity_id) {
    const auto it = roster.persons.find(*ref.entity_id);
    if (it == roster.persons.end()) return std::unexpected(std::string(kCardGone));
    return it->second;
  }
  const std::string_view trimmed = text::trim_white(ref.name);
  // This comes before the name lookup, so a card whose name is one of the pronouns can be reached
  // by its id but not by its written name.
  if (trimmed.empty() || std::ranges::find(kPronouns, trimmed) != kPronouns.end()) {
    return std::unexpected(std::string(kPersonToCheck));
  }
  const std::string key = name_key(trimmed);
  if (const auto it = roster.names.find(key); it != roster.names.end()) {
    // The list holds each card once, so more than one entry means different cards share the name
    // or alias.
    if (it->second.size() > 1) return std::unexpected(std::string(kAmbiguousName));
    return roster.persons.at(it->second.front());
  }
  // No card bears the name: " Anna " gives the key "name:anna" and the name "Anna". The prefix
  // keeps such a key apart from a card's "person:7".
  return ResolvedPerson{std::nullopt, "name:" + key, std::string(trimmed), std::nullopt};
}

std::expected<std::array<ResolvedPerson, 2>, std::string> resolve_edit_actors(
    const PersonRoster& roster, const RelationPersonRef& first, const RelationPersonRef& second) {
  auto a = resolve_person_ref(roster, first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = resolve_person_ref(roster, second);
  if (!b) return std::unexpected(std::move(b.error()));
  // Keys are compared, not names: a card's name and its alias both give "person:7" and are refused
  // as one person.
  if (a->key == b->key) return std::unexpected(std::string(kSamePerson));
  return std::array<ResolvedPerson, 2>{std::move(*a), std::move(*b)};
}

// The order is by bytes, not by number: "person:9" and "person:10" give ["person:10","person:9"].
// Writing both keys as JSON strings escapes quotes inside a name, so two different pairs cannot
// run together into one key.
std::string relation_pair_key(std::string_view first_key, std::string_view second_key) {
  // std::string_view compares bytes as unsigned char: UTF-8 byte order.
  const bool swap = !(first_key < second_key);
  const std::string_view a = swap ? second_key : first_key;
  const std::string_view b = swap ? first_key : second_key;
  std::string key = "[";
  json::append_json_string(key, a);
  key.push_back(',');
  json::append_json_string(key, b);
  key.push_back(']');
  return key;
}

RelationPair make_relation_pair(const ResolvedPerson& first, const ResolvedPerson& second) {
  // Equal keys put the second first, as relation_pair_key does.
  const bool swap = !(first.key < second.key);
  RelationPair pair{swap ? second : first, swap ? first : second, {}};
  pair.key = relation_pair_key(pair.a.key, pair.b.key);
  return pair;
}

std::expected<std::shared_ptr<PersonRoster>, AppError> load_person_roster(db::Connection& conn,
                                                                          bool include_deleted) {
  auto roster = std::make_shared<PersonRoster>();
  std::unordered_map<std::int64_t, std::string> roles;
  {
    // A card may have several rows for this field; try_emplace keeps the first in sort order. The
    // roles must be collected before the cards are walked, because each person is built complete
    // with the role.
    if (auto walked = db::for_each_row(
            conn, "SELECT entity_id, value FROM entity_fields WHERE key = ?1 ORDER BY sort, id",
            [&](const db::Statement& row) { roles.try_emplace(row.int64(0), row.text(1)); },
            "角色定位");
        !walked)
      return std::unexpected(walked.error());
  }
  {
    if (auto walked = db::for_each_row(
            conn, "SELECT id,name FROM entities WHERE type='person' AND (?1 OR deleted_at IS NULL)",
            [&](const db::Statement& row) {
              const std::int64_t id = row.int64(0);
              const std::string name = row.text(1);
              // Two cards with the same folded name land in one list, which resolve_person_ref
              // later reports as ambiguous.
              roster->names[name_key(name)].push_back(id);
              std::optional<std::string> role;
              if (const auto it = roles.find(id); it != roles.end()) {
                const std::string_view trimmed = text::trim_white(it->second);
                if (std::ranges::find(kImportantRoles, trimmed) != kImportantRoles.end())
                  role = std::string(trimmed);
              }
              roster->persons[id] = ResolvedPerson{id, "person:" + std::to_string(id), name, role};
            },
            include_deleted ? 1 : 0);
        !walked)
      return std::unexpected(walked.error());
  }
  {
    if (auto walked = db::for_each_row(conn, "SELECT entity_id,alias FROM entity_aliases",
                                       [&](const db::Statement& row) {
                                         const std::int64_t id = row.int64(0);
                                         // Skips aliases of entities that were not loaded, such as
                                         // soft-deleted cards. Without this, the persons.at call
                                         // in resolve_person_ref could throw on an id that has no
                                         // person.
                                         if (!roster->persons.contains(id)) return;
                                         auto& ids = roster->names[name_key(row.text(1))];
                                         // An alias that folds to the card's own name, such as
                                         // "ANNA" for "Anna", must not add the id again, or the
                                         // card would look ambiguous with itself.
                                         if (std::ranges::find(ids, id) == ids.end())
                                           ids.push_back(id);
                                       });
        !walked)
      return std::unexpected(walked.error());
  }
  return roster;
}

}  // namespace quillstead::relations
