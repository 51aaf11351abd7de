// Recognises text that is already what compact_text writes for the value
// parse_strict reads from it, so that a stored record the program wrote
// itself can be answered as its own bytes, without a parse and a dump.
//
// The check is one pass and conservative: true means the text is one JSON
// value with nothing around it, no white space, every object's keys in
// strictly ascending byte order (so none twice), strings well-formed UTF-8
// escaped exactly as the writer escapes them, numbers spelled as the writer
// spells them, and at most `max_depth` levels; then parse_strict accepts it
// and compact_text of that value gives the same bytes. False says only that
// the caller must take the long way: it is also the answer for a few spellings
// the writer does produce but the pass does not try to prove (a key holding an
// escape, a number with an exponent).
#pragma once

#include <cstddef>
#include <string_view>

#include "json/parse.h"

namespace quillstead::json {

bool is_canonical_text(std::string_view text, std::size_t max_depth = kMaxRecordDepth);

}  // namespace quillstead::json
