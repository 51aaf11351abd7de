/*
 * Counts decoded code points rather than bytes, with decode_utf8 moving pos forward: "a 你" gives
 * 2.
 */
#include "chapters/word_count.h"

#include "text/utf8.h"

namespace quillstead::chapters {

std::int64_t count_visible_chars(std::string_view text) {
  std::int64_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!text::is_white_space(text::decode_utf8(text, pos))) ++n;
  }
  return n;
}

}  // namespace quillstead::chapters
