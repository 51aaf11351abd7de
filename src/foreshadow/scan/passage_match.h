// When two quoted passages of the scan report stand for the same text: the
// scan and the author quote a sentence with or without its end mark and
// leading spaces, and a quote that was unique on both sides needs no span.
#pragma once

#include <cstdint>
#include <string_view>

#include "foreshadow/anchors.h"

namespace quillstead::foreshadow::scan {

struct PassageCore {
  std::uint64_t start = 0;  // UTF-16 units
  std::string_view text;    // into the passage's quote
  friend bool operator==(const PassageCore&, const PassageCore&) = default;
};

// The quote without leading white space (the start moves past it) and
// without trailing white space and sentence-end marks, in any mix.
PassageCore passage_core(const AnchorPassage& passage);

// Same chapter, and either byte-equal quotes that are both unique, or the
// same source hash and the same core.
bool same_passage(const AnchorPassage& a, const AnchorPassage& b);

}  // namespace quillstead::foreshadow::scan
