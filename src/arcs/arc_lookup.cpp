/*
 * Turns the arc tree into two maps, id to titles and titles to id, in one pass after the parents'
 * titles are collected.
 */
#include "arcs/arc_lookup.h"

namespace quillstead::arcs {

const TitlePair* ArcLookup::titles_of(std::int64_t arc_id) const {
  auto it = by_id.find(arc_id);
  return it == by_id.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> ArcLookup::arc_of(const TitlePair& titles) const {
  auto it = by_titles.find(titles);
  if (it == by_titles.end()) return std::nullopt;
  return it->second;
}

ArcLookup build_arc_lookup(const std::vector<ArcNode>& tree) {
  std::unordered_map<std::int64_t, const std::string*> title_of;
  title_of.reserve(tree.size());
  for (const auto& node : tree) title_of.emplace(node.id, &node.title);
  ArcLookup out;
  out.by_id.reserve(tree.size());
  for (const auto& node : tree) {
    TitlePair pair{node.title, std::string()};
    if (node.parent_id)
      if (auto parent = title_of.find(*node.parent_id); parent != title_of.end())
        pair = {*parent->second, node.title};
    auto [at, fresh] = out.by_titles.emplace(pair, node.id);
    // Tree order follows first chapters, not ids: two arcs with equal titles listed as 7, then 3,
    // must end with 3.
    if (!fresh && node.id < at->second) at->second = node.id;
    out.by_id.emplace(node.id, std::move(pair));
  }
  return out;
}

}  // namespace quillstead::arcs
