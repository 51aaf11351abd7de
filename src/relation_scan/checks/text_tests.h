// The plain text tests the relation checks share: short fields, hearsay,
// scene dividers, pretence, hedges, signs of control, frame phrases, and the
// windows of text around a quote; with the small cutting and phrase helpers
// they rest on. Positions are byte offsets into UTF-8 text; character counts
// are Unicode scalar values. None looks people up and none can fail.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relation_scan/reply.h"
#include "text/utf8.h"

namespace quillstead::ai::relations {

using Phrases = std::initializer_list<std::string_view>;

inline bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}
bool contains_any(std::string_view text, Phrases phrases);
// The first phrase of the list that the text holds, in list order.
std::optional<std::string_view> first_held(std::string_view text, Phrases phrases);

// A piece of a text cut at a set of marks: where it starts and its text. A
// piece never holds the mark that ends it; the last runs to the end.
struct MarkPiece {
  std::size_t start = 0;
  std::string_view text;
};
std::vector<MarkPiece> cut_at_marks(std::string_view text, Phrases marks);

// The mark sets the checks cut texts at.
extern const Phrases kClauseMarks;
extern const Phrases kSentenceMarks;
extern const Phrases kBackSentenceMarks;
extern const Phrases kBackClauseMarks;
extern const Phrases kCommaMarks;
extern const Phrases kQuoteMarks;  // “ ” 「 」 『 』 and the ASCII double quote

// The 33 hedge words.
extern const Phrases kHedgeWords;

// Byte position `chars` characters before / after `at`, clipped to the text.
std::size_t back_chars(std::string_view text, std::size_t at, std::size_t chars);
std::size_t forward_chars(std::string_view text, std::size_t at, std::size_t chars);

// Leading characters dropped while `drop` holds for them.
template <class Pred>
std::string_view drop_leading(std::string_view text, Pred&& drop) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t cp = text::decode_utf8(text, next);
    if (!drop(cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

// The trimmed text when it is non-empty, has at most `limit` characters and
// holds no control character.
std::optional<std::string_view> valid_short_text(std::string_view text, std::size_t limit);

bool starts_with_hearsay(std::string_view text);
bool is_divider_line(std::string_view line);
bool has_divider_line(std::string_view text);
bool pretended_intimacy(std::string_view text);
bool fear_embrace(std::string_view text);

// 180 characters each side of the quote, clipped to the text.
text::ByteRange quote_window(std::string_view text, text::ByteRange quote);

struct SceneTexts {
  text::ByteRange paragraph;
  text::ByteRange scene;
};
SceneTexts scene_window(std::string_view text, text::ByteRange quote, text::ByteRange window);

// The byte position just after the text's last divider line (its line feed
// included); 0 when it has none.
std::size_t after_last_divider(std::string_view text);

// The supporting quote, a line feed and the text, when together at most 720
// characters and neither holds a divider line.
std::optional<std::string> supporting_span_fits(std::string_view supporting, std::string_view text);

bool frame_phrase_present(ActionFrame mode, std::string_view text);
bool hedged_agency_text(std::string_view text);
bool control_signs(std::string_view text);
bool link_in_both(std::string_view action, std::string_view basis, std::string_view link);
std::size_t count_sentence_marks(std::string_view span);
bool mark_replaced(std::string_view text);

// Alphanumeric characters (Unicode alphabetic or numeric) in the text.
std::size_t count_letters_or_digits(std::string_view text);

}  // namespace quillstead::ai::relations
