// One piece of a chapter as the extraction reads it: the run cuts the text
// to be read into pieces and groups them into request batches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillstead::ai::results {

struct ExtractPiece {
  std::string title{};
  std::string text{};
  // Lines around the piece, nearest first, used only to find the card named
  // just before it.
  std::vector<std::string> context_lines{};
  std::int64_t chapter_id = 0;
  std::int64_t start = 0;  // byte offset of `text` in the chapter text
};

}  // namespace quillstead::ai::results
