// What the checks of one observation establish and hand to the finer
// tests: its texts around the quote, the located supporting quote, and the
// conditions found so far. Views into the piece, the prior text or strings
// the check keeps alive while it judges the observation.
#pragma once

#include <optional>
#include <string_view>

#include "relation_scan/checks/phrases.h"
#include "relation_scan/reply.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

struct ItemTexts {
  std::string_view piece;
  text::ByteRange quote_range;  // in the piece
  std::string_view quote;
  text::ByteRange window;  // the quote window in the piece
  std::string_view window_text;
  std::string_view paragraph;
  std::string_view scene;
  std::optional<text::ByteRange> context_range;  // the context span in the piece
  std::optional<std::string_view> context_span;
  std::optional<std::string_view> extended;
  std::optional<std::string_view> hypothesis_join;
};

// The supporting quote as located: the text it stands in (the piece or the
// prior text), its own range there, and the span it makes with the quote
// (the covering stretch for one in the piece; itself otherwise).
struct LocatedSupport {
  std::string_view text;
  text::ByteRange range;
  text::ByteRange span;
  bool adjacent = false;
  bool in_prior = false;
  std::string_view quote() const {
    return text.substr(range.start.value, range.end.value - range.start.value);
  }
  std::string_view span_text() const {
    return text.substr(span.start.value, span.end.value - span.start.value);
  }
};

struct ItemConditions {
  bool inferred = false;
  bool hypothesis = false;
  bool companion = false;
  NegativeClass negative = NegativeClass::None;
  bool revelation = false;  // an accepted one
  bool framed_key_pass = false;
  bool state_proof = false;
  bool opposition_proof = false;
  bool hostility_proof = false;
  bool supporting_pair = false;
  bool both_apart_in_quote = false;
  bool stated_affinity = false;
  bool key_condition = false;
};

}  // namespace quillstead::ai::relations
