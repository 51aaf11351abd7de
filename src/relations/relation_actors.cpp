#include "relations/relation_actors.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "json/parse.h"

namespace quillstead::relations {

namespace {

// Pins every actor without a card id that resolves to `card_id`; answers the
// new actors text, or none when nothing in the row changes (or it does not
// read as two people, which is no business of a rename).
std::optional<std::string> pinned_actors(const PersonRoster& roster, std::int64_t card_id,
                                         const std::string& text) {
  auto value = json::parse_strict(text);
  if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
  bool changed = false;
  for (auto& actor : *value) {
    if (!actor.is_object()) return std::nullopt;
    auto id = actor.find("entityId");
    if (id != actor.end() && !id->is_null()) continue;
    auto name = actor.find("name");
    if (name == actor.end() || !name->is_string()) continue;
    auto resolved = resolve_person_ref(roster, {name->get<std::string>(), std::nullopt});
    if (!resolved || resolved->entity_id != card_id) continue;
    actor["entityId"] = card_id;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return value->dump();
}

}  // namespace

std::expected<void, AppError> rename_in_relation_actors(db::Connection& conn,
                                                        std::int64_t card_id) {
  auto roster = load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kTables = {{
      {"SELECT id,actors FROM relation_plans ORDER BY id",
       "UPDATE relation_plans SET actors = ?1 WHERE id = ?2"},
      {"SELECT id,actors FROM relation_edits ORDER BY id",
       "UPDATE relation_edits SET actors = ?1 WHERE id = ?2"},
  }};
  for (const auto& [select, update] : kTables) {
    std::vector<std::pair<std::int64_t, std::string>> changes;
    auto walked = db::for_each_row(conn, select, [&](const db::Statement& row) {
      if (auto actors = pinned_actors(**roster, card_id, row.text(1)))
        changes.emplace_back(row.int64(0), std::move(*actors));
    });
    if (!walked) return walked;
    for (const auto& [id, actors] : changes)
      if (auto r = db::execute(conn, update, actors, id); !r) return r;
  }
  auto folded = align_relation_links(conn, **roster);
  if (!folded) return std::unexpected(std::move(folded.error()));
  return {};
}

std::expected<std::shared_ptr<PersonRoster>, AppError> load_aligned_roster(db::Connection& conn) {
  auto roster = load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto folded = align_relation_links(conn, **roster);
  if (!folded) return std::unexpected(std::move(folded.error()));
  return roster;
}

}  // namespace quillstead::relations
