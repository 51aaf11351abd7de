// A card's fields as they stand in one draft. A field bound to a chapter
// holds from that chapter on, so one key may have several values along the
// book: "changes" lists the draft's chapter-bound values in chapter order,
// "latest" the values that stand at the draft's end. Pure: the caller reads
// the card and the draft's chapters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "lore/card_reader.h"

namespace quillstead::lore {

struct DraftFields {
  std::vector<CardFieldEntry> latest;
  std::vector<CardFieldEntry> changes;
  friend bool operator==(const DraftFields&, const DraftFields&) = default;
};

// `position` maps each live chapter of the draft to its place in book order.
// A field bound to a chapter outside it (another draft, a deleted chapter)
// is in neither list; keys compare exactly, byte for byte.
DraftFields draft_fields(const std::vector<CardFieldEntry>& fields,
                         const std::unordered_map<std::int64_t, std::size_t>& position);

// {"latest": [...], "changes": [...]}, each entry in the card's field form.
json::OrderedJson draft_fields_json(const DraftFields& fields);

}  // namespace quillstead::lore
