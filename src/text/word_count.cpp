#include "text/word_count.h"

#include "text/utf8.h"

namespace quillstead::text {
namespace {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::int64_t count_visible_chars(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::int64_t n = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char lead = p[pos];
    if (lead < 0x80) {
      // U+0009–U+000D and U+0020 are the only ASCII white space.
      n += !(lead == 0x20 || (lead >= 0x09 && lead <= 0x0D));
      ++pos;
      continue;
    }
    // Three-byte characters from U+4000 to U+9FFF (most ideographs) are never
    // white space and need no range check beyond well-formed continuations.
    if (lead >= 0xE4 && lead <= 0xE9 && pos + 2 < size && is_continuation(p[pos + 1]) &&
        is_continuation(p[pos + 2])) {
      ++n;
      pos += 3;
      continue;
    }
    // Full-width punctuation and the rest: decoded in line, as most are
    // three bytes.
    n += !text::is_white_space(text::decode_utf8_fast(text, pos));
  }
  return n;
}

}  // namespace quillstead::text
