// The person roster and the folding of the author's relation edits into the
// card links, as the schema upgrade needs them.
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

struct RelationPersonRef {
  std::string name;
  std::optional<std::int64_t> entity_id;
};

// The problem text when the reference does not name one person.
std::expected<ResolvedPerson, std::string> resolve_person_ref(const PersonRoster& roster,
                                                              const RelationPersonRef& ref);
std::string name_key(std::string_view text);

// The two actors of a relation plan or edit; a text that does not read as two
// people is a fault of the row's `column`.
std::expected<std::array<RelationPersonRef, 2>, AppError> parse_relation_actors(
    std::string_view column, const std::string& text);

std::expected<std::shared_ptr<PersonRoster>, AppError> load_person_roster(db::Connection& conn,
                                                                          bool include_deleted);

// The ids of the relation edits that were folded into card links (and deleted).
std::expected<std::vector<std::int64_t>, AppError> align_relation_links(db::Connection& conn,
                                                                        const PersonRoster& roster);

}  // namespace quillstead::relations
