/*
 * Reduces a quote to its start and its text without edge spaces and end marks, and compares
 * passages by that core unless equal quotes, unique on both sides, settle it without any offset.
 */
#include "foreshadow/scan/passage_match.h"

#include "text/utf8.h"

namespace quillstead::foreshadow::scan {

namespace {

bool is_end_mark(char32_t cp) {
  switch (cp) {
    case U'!':
    case U'.':
    case U'?':
    case U'\u2026':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

}  // namespace

PassageCore passage_core(const AnchorPassage& passage) {
  std::string_view quote = passage.quote;
  std::uint64_t start = passage.start_offset;
  std::size_t pos = 0;
  while (pos < quote.size()) {
    std::size_t next = pos;
    const char32_t cp = text::decode_utf8(quote, next);
    if (!text::is_white_space(cp)) break;
    start += text::utf16_units(cp);
    pos = next;
  }
  quote.remove_prefix(pos);
  // Walk forward once, remembering where the trailing run of marks and
  // spaces began; decoding backwards would need its own validation.
  std::size_t keep = 0;
  // Only a character that is neither space nor mark advances keep, so inner marks survive: "  Go.
  // Now!" at 10 becomes "Go. Now" at 12. A quote of marks alone leaves keep at 0 and an empty
  // core.
  pos = 0;
  while (pos < quote.size()) {
    std::size_t next = pos;
    const char32_t cp = text::decode_utf8(quote, next);
    if (!text::is_white_space(cp) && !is_end_mark(cp)) keep = next;
    pos = next;
  }
  return PassageCore{start, quote.substr(0, keep)};
}

bool same_passage(const AnchorPassage& a, const AnchorPassage& b) {
  if (a.chapter_id != b.chapter_id) return false;
  if (a.unique_quote && b.unique_quote && a.quote == b.quote) return true;
  return a.source_hash == b.source_hash && passage_core(a) == passage_core(b);
}

}  // namespace quillstead::foreshadow::scan
