// Ties the items of one extraction reply to the lines of their batch before
// anything is stored: a source for every line that names an item, for every
// field value, link and parent found near a naming line, and for every
// occurrence of a story-role quote; an observation beside each source of a
// tracked field. What the text does not bear out is, as a rule, left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "lore/candidates.h"
#include "results/evidence.h"

namespace quillstead::ai::results {

struct LocateInput {
  std::span<const lore::Found> items;  // in reply order
  std::span<const ExtractPiece> pieces;
  // The card named just before each piece, one per piece.
  std::span<const std::optional<std::string>> nearby_names;
  bool stale = false;  // the batch's freshness check reported a chapter
  // Chapters still pending in the phase, each with whether only located
  // values may be stored for it.
  const std::unordered_map<std::int64_t, bool>& pending;
};

struct LocatedItems {
  std::vector<ChapterObservation> observations;
  std::vector<SourceItem> sources;  // mentions among the other sources, in order made
};

LocatedItems locate_extracted_items(const LocateInput& input);

}  // namespace quillstead::ai::results
