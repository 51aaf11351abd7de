/*
 * Lines up the old and new text with a line delta, then walks the new lines from anchor to anchor,
 * handing over the old records and syncing the result to the new text.
 */
#include "script/carry.h"

#include "text/text_delta.h"

namespace quillstead::script {

std::vector<ScriptLine> carry_script_lines(std::string_view old_text,
                                           const std::vector<ScriptLine>& old_lines,
                                           std::string_view new_text) {
  if (old_text == new_text) return sync_script_lines(new_text, old_lines);
  const auto delta = text::text_delta(old_text, new_text, false);
  const std::size_t old_count = delta.old_lines.size();
  const std::size_t new_count = delta.new_lines.size();
  // Old lines beyond the end of old_lines count as bare action lines, so the list may be shorter
  // than the text.
  const auto record = [&](std::size_t i) {
    return i < old_lines.size() ? old_lines[i] : ScriptLine::bare(LineKind::Action);
  };
  std::vector<ScriptLine> out(new_count, ScriptLine::bare(LineKind::Action));
  // Anchors are kept lines whose old positions rise with the new ones; the
  // lines between two anchors are the edit's changed run on either side.
  std::size_t old_next = 0;
  for (std::size_t j = 0; j <= new_count;) {
    std::size_t k = j;
    while (k < new_count && !(delta.new_to_old[k] && *delta.new_to_old[k] >= old_next)) ++k;
    const std::size_t old_end = k < new_count ? *delta.new_to_old[k] : old_count;
    std::size_t o = old_next;
    // Fills the gap before the anchor. With old lines A B C and new lines A X C, X lies between
    // two anchors and takes B's record. Old lines that live on elsewhere are skipped, so their
    // records are not given twice.
    for (std::size_t g = j; g < k; ++g) {
      if (const auto moved = delta.new_to_old[g]) {
        out[g] = record(*moved);
        continue;
      }
      while (o < old_end && delta.old_to_new[o]) ++o;
      if (o < old_end) out[g] = record(o++);
    }
    if (k == new_count) break;
    out[k] = record(old_end);
    old_next = old_end + 1;
    j = k + 1;
  }
  return sync_script_lines(new_text, std::move(out));
}

}  // namespace quillstead::script
