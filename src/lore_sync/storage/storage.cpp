/*
 * Gives cards their origin keys and folds the relation_edits table into one state for each pair of
 * persons. A row's two actors are parsed, resolved to origin keys by stored id or by an
 * unambiguous person name, put in key order and joined into a pair key, under which the state and
 * the row ids gather. The origin map has to be built before the edits are read, since the pair
 * keys are made from it. The writer at the end produces the object form of the actors text that
 * the reader accepts.
 */
#include "lore_sync/storage/storage.h"

#include <unordered_map>

#include "chapters/catalogue.h"
#include "json/parse.h"
#include "json/writer.h"
#include "lore/catalogue.h"
#include "text/utf8.h"

namespace quillstead::lore_sync {

// Overwrites both directions but leaves a former key of the card in by_key, so a caller that gives
// a card a new key has to erase the old one itself, as adopt_by_name does.
void origin_map_insert(OriginMap& map, std::int64_t key, std::int64_t card_id) {
  map.by_id[card_id] = key;
  map.by_key[key] = card_id;
}

db::Result<OriginMap> entity_origin_map(db::Connection& conn, bool identity) {
  OriginMap map;
  auto walked =
      db::for_each_row(conn, "SELECT id,origin_entity_id,deleted_at IS NOT NULL FROM entities",
                       [&](const db::Statement& row) {
                         std::int64_t id = row.int64(0);
                         // Card 7 copied from novel card 3 gets key 3, card 7 without an origin
                         // gets -7, and in identity mode either gets 7.
                         std::int64_t key = identity ? id : row.optional_int64(1).value_or(-id);
                         origin_map_insert(map, key, id);
                         if (row.int64(2) != 0) map.deleted_keys.insert(key);
                       });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return map;
}

std::string actor_key_text(const Actor& actor) {
  if (actor.entity) {
    std::string out(1, '#');
    json::append_json_integer(out, *actor.entity);
    return out;
  }
  return text::to_lower(text::trim_white(actor.name));
}

namespace {

AppError unreadable() { return AppError::script("无法读取小说设定"); }

// Takes two shapes, an object with name and entityId or the array [name, id]. A null id, or an
// absent one in the object, means a person known by name alone; an id that is not a strict integer
// fails the read instead of falling back to the name.
std::expected<Actor, AppError> read_actor(const json::Json& v) {
  Actor actor;
  if (v.is_object()) {
    auto name = v.find("name");
    if (name == v.end() || !name->is_string()) return std::unexpected(unreadable());
    actor.name = name->get<std::string>();
    if (auto id = v.find("entityId"); id != v.end() && !id->is_null()) {
      auto n = json::strict_integer<std::int64_t>(*id);
      if (!n) return std::unexpected(unreadable());
      actor.entity = *n;
    }
    return actor;
  }
  if (v.is_array() && v.size() == 2 && v[0].is_string()) {
    actor.name = v[0].get<std::string>();
    if (!v[1].is_null()) {
      auto n = json::strict_integer<std::int64_t>(v[1]);
      if (!n) return std::unexpected(unreadable());
      actor.entity = *n;
    }
    return actor;
  }
  return std::unexpected(unreadable());
}

// Trimmed, lower-cased person names and aliases → the one card holding
// them; none once two cards share a text.
using PersonIndex = std::unordered_map<std::string, std::optional<std::int64_t>>;

db::Result<PersonIndex> person_index(db::Connection& conn) {
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  PersonIndex index;
  auto add = [&](std::string_view text, std::int64_t id) {
    auto [it, fresh] = index.emplace(text::to_lower(text::trim_white(text)), id);
    // Once a second card claims the text the entry is emptied and stays so, since an empty
    // optional differs from whatever id comes next. A card whose alias repeats its own name keeps
    // its entry.
    if (!fresh && it->second != id) it->second.reset();
  };
  for (const auto& card : *catalogue) {
    if (card.type != "person") continue;
    add(card.name, card.id);
    for (const auto& alias : card.aliases) add(alias, card.id);
  }
  return index;
}

// A stored id wins over the name. A name that is unknown or shared by two cards leaves the actor
// as it was, and its pair is then keyed by that name.
void resolve(Actor& actor, const PersonIndex& index, const OriginMap& origins) {
  std::optional<std::int64_t> card = actor.entity;
  if (!card) {
    auto it = index.find(text::to_lower(text::trim_white(actor.name)));
    if (it == index.end() || !it->second) return;
    card = it->second;
  }
  if (auto key = origins.by_id.find(*card); key != origins.by_id.end()) {
    actor.entity = key->second;
    // RelationEditState compares names too, so a leftover name would make two states about the
    // same card unequal.
    actor.name.clear();
  }
}

}  // namespace

db::Result<RelationEditRead> read_relation_edit_state(db::Connection& conn,
                                                      const std::optional<ChapterScope>& scope,
                                                      const OriginMap& origins) {
  std::unordered_map<std::int64_t, std::uint64_t> positions;
  if (scope) {
    auto ids = chapters::draft_chapter_ids(conn, scope->draft_id);
    if (!ids) return std::unexpected(std::move(ids.error()));
    // Positions count from 1, which leaves 0 for edits without a chapter.
    for (std::size_t i = 0; i < ids->size(); ++i) positions.emplace((*ids)[i], i + 1);
  }
  auto index = person_index(conn);
  if (!index) return std::unexpected(std::move(index.error()));
  RelationEditRead out;
  std::map<std::string, std::uint64_t> latest;
  auto walked = db::for_each_row(
      conn, "SELECT id,chapter_id,actors,label,affinity FROM relation_edits ORDER BY id",
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        std::uint64_t position = 0;
        if (auto chapter = row.optional_int64(1)) {
          auto it = positions.find(*chapter);
          // Without a scope the map is empty, so an edit tied to a chapter leaves here and the
          // empty scope is not dereferenced below.
          if (it == positions.end()) return {};
          if (it->second > scope->up_to_position) return {};
          position = it->second;
        }
        auto parsed = json::parse_strict(row.text_view(2));
        if (!parsed || !parsed->is_array() || parsed->size() != 2)
          return std::unexpected(unreadable());
        auto a = read_actor((*parsed)[0]);
        if (!a) return std::unexpected(std::move(a.error()));
        auto b = read_actor((*parsed)[1]);
        if (!b) return std::unexpected(std::move(b.error()));
        resolve(*a, *index, origins);
        resolve(*b, *index, origins);
        // Tested after resolve, because deleted_keys holds origin keys. A read without a scope
        // keeps edits on deleted cards.
        if (scope && ((a->entity && origins.deleted_keys.contains(*a->entity)) ||
                      (b->entity && origins.deleted_keys.contains(*b->entity))))
          return {};
        std::string ka = actor_key_text(*a), kb = actor_key_text(*b);
        // The smaller text goes first so that both orders of a pair share one key, and the actors
        // swap along with it. Texts compare by character, so "#12" comes before "#5".
        if (kb < ka) {
          std::swap(*a, *b);
          std::swap(ka, kb);
        }
        std::string pair = "[";
        json::append_json_string(pair, ka);
        pair += ',';
        json::append_json_string(pair, kb);
        pair += ']';
        // Collected before the position test, so ids also lists edits that another one overrides.
        out.ids[pair].push_back(row.int64(0));
        auto [at, fresh] = latest.emplace(pair, position);
        if (!fresh) {
          // The highest position wins, and at equal positions the higher id, as rows arrive in id
          // order. With positions 3, 2, 3 the second row is ignored and the third replaces the
          // first.
          if (at->second > position) return {};
          at->second = position;
        }
        out.states[pair] =
            RelationEditState{std::move(*a), std::move(*b), row.text(3), row.optional_text(4)};
        return {};
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// A missing card id is written as null, which read_actor takes as a person known by name.
std::expected<std::string, AppError> sync_actors_json(const StoredActor& a, const StoredActor& b) {
  std::string out = "[";
  for (const StoredActor* actor : {&a, &b}) {
    if (actor == &b) out += ',';
    if (!text::is_valid_utf8(actor->name))
      return std::unexpected(AppError::script("无法保存小说设定"));
    out += "{\"name\":";
    json::append_json_string(out, actor->name);
    out += ",\"entityId\":";
    if (actor->card_id)
      json::append_json_integer(out, *actor->card_id);
    else
      out += "null";
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace quillstead::lore_sync
