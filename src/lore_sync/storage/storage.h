// The storage side of the setting sync: the key by which a screenplay card
// meets the novel card it was copied from, and what the chapter-less (or
// chapter-scoped) relation edits of a book say for every pair of persons.
// Everything runs on the caller's connection, inside its transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore_sync {

// Card id → origin key and back; deleted cards included. The key is the
// novel card id a copy names in origin_entity_id, else the negated own id
// (or the own id in identity mode).
struct OriginMap {
  std::map<std::int64_t, std::int64_t> by_id;
  std::map<std::int64_t, std::int64_t> by_key;
  std::set<std::int64_t> deleted_keys;
  friend bool operator==(const OriginMap&, const OriginMap&) = default;
};

void origin_map_insert(OriginMap& map, std::int64_t key, std::int64_t card_id);
db::Result<OriginMap> entity_origin_map(db::Connection& conn, bool identity);

// One person a relation edit names: once resolved, `entity` is an origin key
// and the name is empty.
struct Actor {
  std::optional<std::int64_t> entity;
  std::string name;
  friend bool operator==(const Actor&, const Actor&) = default;
};

struct RelationEditState {
  Actor first;
  Actor second;
  std::string label;
  std::optional<std::string> affinity;
  friend bool operator==(const RelationEditState&, const RelationEditState&) = default;
};

struct ChapterScope {
  std::int64_t draft_id = 0;
  std::uint64_t up_to_position = 0;
};

struct RelationEditRead {
  std::map<std::string, RelationEditState> states;  // by pair key
  std::map<std::string, std::vector<std::int64_t>> ids;
};

// "#12" for a card, the trimmed lower-cased name otherwise.
std::string actor_key_text(const Actor& actor);

// Without a scope only chapter-less edits are read. An actors text that is
// not an array of exactly two actors fails the whole read with
// "无法读取小说设定".
db::Result<RelationEditRead> read_relation_edit_state(db::Connection& conn,
                                                      const std::optional<ChapterScope>& scope,
                                                      const OriginMap& origins);

// [{"name":…,"entityId":…},{…}], the form relation_edits.actors is read in.
struct StoredActor {
  std::optional<std::int64_t> card_id;
  std::string name;
};
std::expected<std::string, AppError> sync_actors_json(const StoredActor& a, const StoredActor& b);

}  // namespace quillstead::lore_sync
