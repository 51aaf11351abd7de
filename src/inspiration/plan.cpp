/*
 * Turns one stored item into the text a plan prompt may carry. The item is loaded and vetted, its
 * main text and note are trimmed and joined, and the joined text is masked as a whole. Masking
 * searches the text directly when it holds no full-width ASCII; otherwise it searches a folded
 * copy and uses an offset table to cut the original, so text outside the matches comes out byte
 * for byte.
 */
#include "inspiration/plan.h"

#include <re2/re2.h>

#include <vector>

#include "inspiration/items.h"
#include "inspiration/plan_patterns.h"
#include "text/utf8.h"

namespace quillstead::inspiration {

namespace {

const RE2& privacy_pattern() {
  // Compiled once, on the first call, and shared by later ones. The landline pattern goes last
  // because RE2 prefers the earlier alternative when several match at the same position.
  static const RE2 pattern = [] {
    std::string source(kPrivacyPattern);
    source.append("|").append(kLandlinePattern);
    return RE2(source);
  }();
  return pattern;
}

// U+FF01–U+FF5E are EF BC 81 … EF BD 9E: the full-width forms of '!' … '~'.
bool has_full_width_ascii(std::string_view text) {
  for (std::size_t at = text.find('\xEF'); at != std::string_view::npos;
       at = text.find('\xEF', at + 1)) {
    // Too near the end for a three-byte form, and a later EF would be nearer still, so the search
    // can stop.
    if (at + 2 >= text.size()) return false;
    const auto b1 = static_cast<unsigned char>(text[at + 1]);
    const auto b2 = static_cast<unsigned char>(text[at + 2]);
    if ((b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) || (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E))
      return true;
  }
  return false;
}

// The text with full-width ASCII folded, and for each byte of it (and its
// end) the offset of the byte it came from.
struct Folded {
  std::string text;
  std::vector<std::size_t> origin;
};

Folded fold_full_width(std::string_view text) {
  Folded f;
  f.text.reserve(text.size());
  f.origin.reserve(text.size() + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::decode_utf8_fast(text, pos);
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // Three bytes become one: '１' (U+FF11) gives 0x10 + 0x21 = 0x31, '1'. Its single origin
      // entry is the offset of the first of the three.
      f.text.push_back(static_cast<char>(cp - 0xFF01 + 0x21));
      f.origin.push_back(start);
      continue;
    }
    for (std::size_t b = start; b < pos; ++b) {
      f.text.push_back(text[b]);
      f.origin.push_back(b);
    }
  }
  // A match may end where the folded text ends, so the table has one entry more than there are
  // bytes. For "a１" the origins are 0, 1 and 4.
  f.origin.push_back(text.size());
  return f;
}

// Copies `text`, masking each match found in `searched` (the same text, or
// its folded copy with `origin` leading back).
std::string mask_matches(std::string_view text, std::string_view searched,
                         const std::vector<std::size_t>* origin) {
  const RE2& pattern = privacy_pattern();
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  re2::StringPiece match;
  // Matching from an offset instead of on a cut-off substring lets \b see the character before
  // `from`. No alternative matches empty text, so `from` advances each round.
  while (from < searched.size() &&
         pattern.Match(searched, from, searched.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t begin = static_cast<std::size_t>(match.data() - searched.data());
    const std::size_t end = begin + match.size();
    const std::size_t text_begin = origin ? (*origin)[begin] : begin;
    // `end` is one past the match, so its origin is the start of the next character and a
    // full-width last digit is cut whole.
    const std::size_t text_end = origin ? (*origin)[end] : end;
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, text_begin - copied)).append(kNumberMark);
    copied = text_end;
    from = end;
  }
  if (copied == 0 && out.empty()) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string redact_contact_numbers(std::string_view text) {
  if (!has_full_width_ascii(text)) return mask_matches(text, text, nullptr);
  const Folded folded = fold_full_width(text);
  return mask_matches(text, folded.text, &folded.origin);
}

std::expected<PlanInspiration, std::string> prepare_plan_inspiration(InspirationStore& store,
                                                                     std::int64_t id) {
  const auto unusable = std::unexpected(std::string(kInspirationUnusable));
  auto item = load_inspiration_item(store, id);
  if (!item || item->deleted_at || item->is_private) return unusable;
  const std::string& kind = item->kind;
  const bool image = kind == "image";
  if (!image && kind != "text" && kind != "link" && kind != "note") return unusable;
  const std::string_view primary = text::trim_white(image ? item->ocr : item->body);
  const std::string_view note = text::trim_white(item->note);
  std::string joined(primary);
  if (!note.empty()) {
    // The patterns allow a space or hyphen between digits but no line break, so digits ending one
    // part cannot form a number with those starting the other.
    if (!joined.empty()) joined.push_back('\n');
    joined.append(note);
  }
  if (joined.empty()) return unusable;
  return PlanInspiration{id, redact_contact_numbers(joined)};
}

}  // namespace quillstead::inspiration
