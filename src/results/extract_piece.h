// One piece of a chapter as the extraction reads it: the run cuts the text
// to be read into pieces and groups them into request batches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/shared_text.h"

namespace quillstead::ai::results {

struct ExtractPiece {
  std::string title{};
  // Shared with the chapter's other holders when the piece is the whole text.
  text::SharedText text{};
  // Lines around the piece, nearest first, used only to find the card named
  // just before it.
  std::vector<std::string> context_lines{};
  std::int64_t chapter_id = 0;
  std::int64_t start = 0;  // byte offset of `text` in the chapter text
};

// The card context of one batch, as the request and the reply reader use it.
struct BatchContext {
  std::string context_json{};  // compact, possibly empty
  // The card named just before each remaining piece.
  std::vector<std::optional<std::string>> nearby_names{};
  // Every name and alias of the context cards with its card's type id.
  std::unordered_map<std::string, std::string> known_names{};
};

}  // namespace quillstead::ai::results
