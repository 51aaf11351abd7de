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

constexpr std::array<std::string_view, 15> kImportantRoles = {
    "男主",     "女主",     "主角",     "重要角色", "双主角",   "双男主",   "双女主",  "主人公",
    "男主人公", "女主人公", "主要角色", "核心角色", "重要配角", "主要配角", "核心配角"};

constexpr std::array<std::string_view, 17> kPronouns = {
    "他",   "她",   "它",   "你",   "我",   "他们", "她们", "对方", "此人",
    "那人", "某人", "你们", "我们", "两人", "双方", "一人", "自己"};

constexpr std::string_view kRelationField = "关系";
constexpr std::string_view kNotePrefix = "关系页曾记为：";

bool valid_affinity(std::string_view a) {
  return a == "hostile" || a == "strained" || a == "neutral" || a == "friendly" || a == "close";
}

struct Wording {
  std::string label;
  std::optional<std::string> basis;
};

struct Keyframe {
  std::int64_t id = 0;
  std::array<RelationPersonRef, 2> actors;
  std::optional<std::int64_t> chapter_id;
  std::string label;
  std::optional<std::string> affinity;
  std::optional<std::int64_t> replaces_chapter;
  std::optional<std::pair<Wording, Wording>> wordings;  // from, to
};

struct Link {
  std::int64_t id = 0;
  std::int64_t owner = 0;
  std::string label;
  std::optional<std::string> affinity;
};

std::expected<std::optional<std::pair<Wording, Wording>>, AppError> parse_wordings(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto fail = [] {
    return std::unexpected(AppError::database("relation_edits.wordings: 无法读取关系说法"));
  };
  auto value = json::parse_strict(*text);
  if (!value || !value->is_object()) return fail();
  std::pair<Wording, Wording> out;
  for (const auto& [key, slot] : {std::pair{"from", &out.first}, std::pair{"to", &out.second}}) {
    if (!value->contains(key)) continue;
    const auto& w = (*value)[key];
    if (!w.is_object()) return fail();
    if (w.contains("label")) {
      if (!w["label"].is_string()) return fail();
      slot->label = w["label"].get<std::string>();
    }
    if (w.contains("basis") && !w["basis"].is_null()) {
      if (!w["basis"].is_string()) return fail();
      const auto basis = w["basis"].get<std::string>();
      if (basis != "stated" && basis != "inferred") return fail();
      slot->basis = basis;
    }
  }
  return out;
}

std::expected<std::vector<Link>, AppError> pair_links_at(db::Connection& conn, std::int64_t a,
                                                         std::int64_t b,
                                                         std::optional<std::int64_t> chapter) {
  std::vector<Link> links;
  if (auto walked = db::for_each_row(
          conn,
          "SELECT id, entity_id, label, affinity FROM entity_links WHERE field = ?4 AND\n"
          "((entity_id = ?1 AND target_id = ?2) OR (entity_id = ?2 AND target_id = ?1)) AND "
          "from_chapter IS ?3\n"
          "ORDER BY entity_id, id",
          [&](const db::Statement& row) {
            links.push_back({row.int64(0), row.int64(1), row.text(2), row.optional_text(3)});
          },
          a, b, chapter, kRelationField);
      !walked)
    return std::unexpected(walked.error());
  return links;
}

std::expected<std::int64_t, AppError> choose_link_owner(db::Connection& conn, std::int64_t first,
                                                        std::int64_t second) {
  auto newest = db::query_value<std::int64_t>(
      conn,
      "SELECT entity_id FROM entity_links WHERE field = ?3 AND\n"
      "((entity_id = ?1 AND target_id = ?2) OR (entity_id = ?2 AND target_id = ?1)) ORDER BY id "
      "DESC LIMIT 1",
      first, second, kRelationField);
  if (!newest) return std::unexpected(newest.error());
  if (*newest) return **newest;
  std::array<std::int64_t, 2> counts{};
  for (int i = 0; i < 2; ++i) {
    auto n = db::query_value<std::int64_t>(
        conn,
        "SELECT COUNT(DISTINCT m.chapter_id) FROM mentions m JOIN live_chapters c ON c.id = "
        "m.chapter_id "
        "WHERE m.entity_id = ?1",
        i == 0 ? first : second);
    if (!n) return std::unexpected(n.error());
    counts[i] = n->value_or(0);
  }
  if (counts[0] != counts[1]) return counts[0] > counts[1] ? first : second;
  return std::min(first, second);
}

std::expected<void, AppError> insert_relation_link(db::Connection& conn, std::int64_t owner,
                                                   std::int64_t target,
                                                   std::optional<std::int64_t> chapter,
                                                   std::string_view label,
                                                   const std::optional<std::string>& affinity,
                                                   std::optional<std::int64_t> replaces,
                                                   const std::optional<std::string>& basis) {
  if (auto r =
          db::execute(conn,
                      "INSERT INTO entity_links (entity_id, field, target_id, label, sort, "
                      "from_chapter, affinity, "
                      "replaces_chapter,\n"
                      "  relation_basis) VALUES (?1, ?2, ?3, ?4,\n"
                      "  (SELECT COALESCE(MAX(sort) + 1, 0) FROM entity_links WHERE entity_id = "
                      "?1), ?5, ?6, ?7, "
                      "?8)",
                      owner, kRelationField, target, label, chapter, affinity, replaces, basis);
      !r)
    return std::unexpected(r.error());
  return {};
}

// Writes one keyframe's two wordings into the pair's links at its chapter.
std::expected<void, AppError> update_link_from_edit(db::Connection& conn, std::int64_t first,
                                                    std::int64_t second,
                                                    std::optional<std::int64_t> chapter,
                                                    const std::pair<Wording, Wording>& wordings,
                                                    const std::vector<Link>& links,
                                                    const std::optional<std::string>& affinity,
                                                    std::optional<std::int64_t> replaces) {
  const std::string from_label(text::trim_white(wordings.first.label));
  const std::string to_label(text::trim_white(wordings.second.label));
  if (text::char_count(from_label) > 48 || text::char_count(to_label) > 48) {
    return std::unexpected(AppError::lore("关系说法最多 48 字"));
  }
  const std::array<std::tuple<std::int64_t, std::int64_t, const std::string*, const Wording*>, 2>
      sides = {std::tuple{first, second, &from_label, &wordings.first},
               std::tuple{second, first, &to_label, &wordings.second}};
  for (const auto& [owner, target, label, wording] : sides) {
    const auto link = std::ranges::find(links, owner, &Link::owner);
    if (link == links.end()) {
      auto r = insert_relation_link(conn, owner, target, chapter, *label, affinity, replaces,
                                    label->empty() ? std::nullopt : wording->basis);
      if (!r) return r;
    } else if (label->empty() || !text::trim_white(link->label).empty()) {
      if (link->affinity == affinity) continue;
      auto r =
          db::execute(conn, "UPDATE entity_links SET affinity=?1 WHERE id=?2", affinity, link->id);
      if (!r) return r;
    } else {
      auto r = db::execute(
          conn, "UPDATE entity_links SET label=?1,relation_basis=?2,affinity=?3 WHERE id=?4",
          *label, wording->basis, affinity, link->id);
      if (!r) return r;
    }
  }
  return {};
}

std::expected<std::pair<std::int64_t, std::int64_t>, std::string> resolve_cards(
    const PersonRoster& roster, const Keyframe& k) {
  auto a = resolve_person_ref(roster, k.actors[0]);
  if (!a) return std::unexpected(a.error());
  auto b = resolve_person_ref(roster, k.actors[1]);
  if (!b) return std::unexpected(b.error());
  if (a->key == b->key) return std::unexpected("这两个称呼可能是同一个人物");
  if (!a->entity_id || !b->entity_id) return std::unexpected("");
  return std::pair{*a->entity_id, *b->entity_id};
}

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
  if (ref.entity_id) {
    const auto it = roster.persons.find(*ref.entity_id);
    if (it == roster.persons.end()) return std::unexpected(std::string(kCardGone));
    return it->second;
  }
  const std::string_view trimmed = text::trim_white(ref.name);
  if (trimmed.empty() || std::ranges::find(kPronouns, trimmed) != kPronouns.end()) {
    return std::unexpected(std::string(kPersonToCheck));
  }
  const std::string key = name_key(trimmed);
  if (const auto it = roster.names.find(key); it != roster.names.end()) {
    if (it->second.size() > 1) return std::unexpected(std::string(kAmbiguousName));
    return roster.persons.at(it->second.front());
  }
  return ResolvedPerson{std::nullopt, "name:" + key, std::string(trimmed), std::nullopt};
}

std::expected<std::array<ResolvedPerson, 2>, std::string> resolve_edit_actors(
    const PersonRoster& roster, const RelationPersonRef& first, const RelationPersonRef& second) {
  auto a = resolve_person_ref(roster, first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = resolve_person_ref(roster, second);
  if (!b) return std::unexpected(std::move(b.error()));
  if (a->key == b->key) return std::unexpected(std::string(kSamePerson));
  return std::array<ResolvedPerson, 2>{std::move(*a), std::move(*b)};
}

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
                                         if (!roster->persons.contains(id)) return;
                                         auto& ids = roster->names[name_key(row.text(1))];
                                         if (std::ranges::find(ids, id) == ids.end())
                                           ids.push_back(id);
                                       });
        !walked)
      return std::unexpected(walked.error());
  }
  return roster;
}

std::expected<std::vector<std::int64_t>, AppError> align_relation_links(
    db::Connection& conn, const PersonRoster& roster) {
  std::vector<Keyframe> keyframes;
  {
    auto walked = db::for_each_row(
        conn,
        "SELECT id,actors,chapter_id,label,affinity,replaces_chapter_id,wordings FROM "
        "relation_edits ORDER BY id",
        [&](const db::Statement& row) -> std::expected<void, AppError> {
          Keyframe k;
          k.id = row.int64(0);
          if (row.is_null(1))
            return std::unexpected(AppError::database("relation_edits.actors: 无法读取人物"));
          auto actors = parse_relation_actors(1, row.text(1));
          if (!actors) return std::unexpected(actors.error());
          k.actors = std::move(*actors);
          k.chapter_id = row.optional_int64(2);
          k.label = row.text(3);
          k.affinity = row.optional_text(4);
          if (k.affinity && !valid_affinity(*k.affinity)) {
            return std::unexpected(AppError::database("relation_edits.affinity: 无法读取关系好感"));
          }
          k.replaces_chapter = row.optional_int64(5);
          auto wordings = parse_wordings(row.optional_text(6));
          if (!wordings) return std::unexpected(wordings.error());
          k.wordings = std::move(*wordings);
          keyframes.push_back(std::move(k));
          return {};
        });
    if (!walked) return std::unexpected(walked.error());
  }
  std::vector<std::int64_t> folded;
  for (const auto& k : keyframes) {
    const auto cards = resolve_cards(roster, k);
    if (!cards) continue;
    const auto [first, second] = *cards;
    auto links = pair_links_at(conn, first, second, k.chapter_id);
    if (!links) return std::unexpected(links.error());
    if (!k.wordings) {
      if (links->empty()) {
        auto owner = choose_link_owner(conn, first, second);
        if (!owner) return std::unexpected(owner.error());
        const std::int64_t other = *owner == first ? second : first;
        auto r = insert_relation_link(conn, *owner, other, k.chapter_id, k.label, k.affinity,
                                      k.replaces_chapter, std::nullopt);
        if (!r) return std::unexpected(r.error());
      } else {
        std::optional<std::string> note;
        if (!text::is_blank(k.label) &&
            std::ranges::none_of(*links, [&](const Link& l) { return l.label == k.label; })) {
          note = std::string(kNotePrefix) + k.label;
        }
        for (std::size_t i = 0; i < links->size(); ++i) {
          auto r = db::execute(
              conn,
              "UPDATE entity_links SET affinity=COALESCE(?2,affinity), "
              "replaces_chapter=COALESCE(?3,replaces_chapter),\n"
              "                        timeline_note=CASE WHEN ?4 IS NULL THEN timeline_note\n"
              "                            WHEN COALESCE(timeline_note,'')='' THEN ?4 ELSE "
              "timeline_note||char(10)||?4 END\n"
              "                     WHERE id=?1",
              (*links)[i].id, k.affinity, k.replaces_chapter,
              i == 0 ? note : std::optional<std::string>());
          if (!r) return std::unexpected(r.error());
        }
      }
    } else {
      std::optional<std::string> affinity = k.affinity;
      if (!affinity) {
        for (const auto& l : *links) {
          if (l.affinity) {
            affinity = l.affinity;
            break;
          }
        }
      }
      auto r = update_link_from_edit(conn, first, second, k.chapter_id, *k.wordings, *links,
                                     affinity, k.replaces_chapter);
      if (!r) return std::unexpected(r.error());
      if (!links->empty()) {
        for (const auto& [owner, wording] :
             {std::pair{first, &k.wordings->first}, std::pair{second, &k.wordings->second}}) {
          for (const auto& l : *links) {
            if (l.owner != owner || text::trim_white(l.label).empty() || l.label == wording->label)
              continue;
            if (!text::trim_white(wording->label).empty()) {
              auto n = db::execute(
                  conn,
                  "UPDATE entity_links SET "
                  "timeline_note=COALESCE(NULLIF(timeline_note,'')||char(10),'')||?2 WHERE id=?1",
                  l.id, std::string(kNotePrefix) + wording->label);
              if (!n) return std::unexpected(n.error());
            }
            break;
          }
        }
        if (k.affinity || k.replaces_chapter) {
          for (const auto& l : *links) {
            auto u = db::execute(conn,
                                 "UPDATE entity_links SET "
                                 "affinity=COALESCE(?2,affinity),replaces_chapter=COALESCE(?3,"
                                 "replaces_chapter) WHERE id=?1",
                                 l.id, k.affinity, k.replaces_chapter);
            if (!u) return std::unexpected(u.error());
          }
        }
      }
    }
    auto del = db::execute(conn, "DELETE FROM relation_edits WHERE id=?1", k.id);
    if (!del) return std::unexpected(del.error());
    folded.push_back(k.id);
  }
  return folded;
}

}  // namespace quillstead::relations
