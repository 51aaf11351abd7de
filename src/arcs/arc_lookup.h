// A snapshot of the live arcs' titles, by id and by title pair. The arc stage
// keeps the one of its material to compare with the titles at the moment of
// the answer; the proposal decision seeds the title cache of
// ensure_arc_by_titles with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arcs/arc_tree.h"

namespace quillstead::arcs {

// (top title, sub title); a top arc has an empty sub title. Compared byte for
// byte.
using TitlePair = std::pair<std::string, std::string>;

struct ArcLookup {
  std::unordered_map<std::int64_t, TitlePair> by_id;  // every live arc of the tree
  std::map<TitlePair, std::int64_t> by_titles;        // the smallest id per pair

  const TitlePair* titles_of(std::int64_t arc_id) const;
  std::optional<std::int64_t> arc_of(const TitlePair& titles) const;
};

// `tree` in tree order, as load_arc_tree answers it.
ArcLookup build_arc_lookup(const std::vector<ArcNode>& tree);

}  // namespace quillstead::arcs
