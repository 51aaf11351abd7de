/*
 * Finds the lead of a screenplay and orders casts by it. Protagonist names come from the setting
 * cards, rank_cast_names weighs them against how often and how early names appear, and
 * sort_scene_cast applies the resulting ranks to one scene. The ranks are keyed by name, so a cast
 * entry that holds a card id is first turned into that card's name.
 */
#include "script/cast_order.h"

#include <algorithm>
#include <limits>

#include "text/utf8.h"

namespace quillstead::script {

std::expected<std::set<std::string, std::less<>>, AppError> load_protagonist_names(
    db::Connection& conn) {
  std::set<std::string, std::less<>> names;
  std::set<std::int64_t> seen;
  auto walked = db::for_each_row(
      conn,
      "SELECT f.entity_id, e.name, f.value FROM entity_fields f\n"
      "         JOIN entities e ON e.id=f.entity_id\n"
      "         WHERE f.key=?1 AND e.type='person' AND e.deleted_at IS NULL\n"
      "         ORDER BY f.from_chapter IS NOT NULL, f.sort, f.id",
      [&](const db::Statement& row) {
        // The card is marked as seen before its role is looked at, so a first row with another
        // role also shuts out its later rows.
        if (!seen.insert(row.int64(0)).second) return;
        const auto role = text::trim_white(row.text_view(2));
        if (role == "主角" || role == "男主" || role == "女主") names.insert(row.text(1));
      },
      std::string_view("角色定位"));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return names;
}

std::map<std::string, std::size_t, std::less<>> rank_cast_names(
    const std::vector<std::vector<std::string>>& scenes,
    const std::set<std::string, std::less<>>& protagonists) {
  struct Seen {
    std::size_t scenes = 0;
    std::size_t first = 0;
  };
  std::map<std::string, Seen, std::less<>> seen;
  for (const auto& scene : scenes) {
    std::set<std::string_view> here;
    for (const auto& name : scene) {
      if (name.empty() || !here.insert(name).second) continue;
      // seen.size() is taken before the insertion: the first new name gets 0, the next 1.
      auto [at, added] = seen.try_emplace(name, Seen{0, seen.size()});
      ++at->second.scenes;
    }
  }
  const std::string* lead = nullptr;
  const Seen* best = nullptr;
  for (const auto& [name, s] : seen) {
    if (best) {
      const bool p = protagonists.contains(name);
      const bool bp = protagonists.contains(*lead);
      // Skips a name that loses to the best so far. Each test counts only if the one before it
      // ties, and first differs for every name, so map order does not decide.
      if (p != bp ? !p : s.scenes != best->scenes ? s.scenes < best->scenes : s.first > best->first)
        continue;
    }
    lead = &name;
    best = &s;
  }
  std::map<std::string, std::size_t, std::less<>> ranks;
  // lead points at a key inside seen, so comparing addresses finds it. If B leads and A, B, C
  // appeared in that order, the ranks are B 0, A 1, C 3.
  for (const auto& [name, s] : seen) ranks.emplace(name, &name == lead ? 0 : s.first + 1);
  return ranks;
}

void sort_scene_cast(std::vector<CastRef>& cast,
                     const std::unordered_map<std::int64_t, std::string>& person_names,
                     const std::map<std::string, std::size_t, std::less<>>& ranks) {
  if (cast.size() < 2) return;
  const auto key = [&](const CastRef& ref) {
    constexpr std::size_t kLast = std::numeric_limits<std::size_t>::max();
    const std::string* name = std::get_if<std::string>(&ref);
    if (!name) {
      const auto card = person_names.find(std::get<std::int64_t>(ref));
      if (card == person_names.end()) return kLast;
      name = &card->second;
    }
    const auto rank = ranks.find(*name);
    return rank == ranks.end() ? kLast : rank->second;
  };
  std::ranges::stable_sort(cast, {}, key);
}

}  // namespace quillstead::script
