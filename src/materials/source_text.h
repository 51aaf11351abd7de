// Where a quote stands in its source text. The language model quotes a
// source loosely (other width, case, punctuation or white space, traditional
// for simplified forms), so both are folded with map_text_chars and compared
// folded; the range found is then mapped back onto the source as written, so
// that the quote can be shown and stored in the source's own words.
//
// Relies on map_text_chars(t) being exactly the concatenation of fold_char
// over the characters of t (variant_fold.h).
#pragma once

#include <optional>
#include <string_view>

#include "text/utf8.h"

namespace quillstead::materials {

// The bytes of `source` that the first folded occurrence of `quote` covers:
// from the first of its characters that folds to something to the end of
// the last one, so white space and punctuation around it are left out.
// None when the quote folds to nothing or is not in the source.
std::optional<text::ByteRange> find_quote_in_source(std::string_view source,
                                                    std::string_view quote);

// The source's own text of the quote (a view into `source`), or none.
std::optional<std::string_view> source_text_of_quote(std::string_view source,
                                                     std::string_view quote);

}  // namespace quillstead::materials
