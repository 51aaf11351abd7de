/*
 * Counts how often a passage mentions each card and turns the highest counts into prompt lines
 * until the character budget runs out. Cards are loaded one at a time in ranked order, and
 * char_prefix makes the cuts for both summary and line. A failed lookup or load abandons the text.
 */
#include "lore/card_briefs.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lore/card_reader.h"
#include "mentions/mentions.h"
#include "text/utf8.h"

namespace quillstead::lore {

namespace {

// The first `limit` characters of `text`, and how many that is.
std::pair<std::string_view, std::size_t> char_prefix(std::string_view text, std::size_t limit) {
  // Counts decoded characters, not bytes, so a cut does not split a multi-byte character.
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size() && chars < limit) {
    text::decode_utf8_fast(text, pos);
    ++chars;
  }
  return {text.substr(0, pos), chars};
}

std::string_view card_summary(const EntityCard& card) {
  // The first field with more than white space serves as the summary; with none it is empty.
  for (const auto& field : card.fields) {
    std::string_view value = text::trim_white(field.value);
    if (!value.empty()) return char_prefix(value, kBriefSummaryMax).first;
  }
  return {};
}

}  // namespace

std::expected<std::string, AppError> entity_briefs_for_text(db::Connection& conn,
                                                            std::string_view text,
                                                            std::size_t budget) {
  auto hits = mentions::match_mentions_utf16(conn, text);
  if (!hits) return std::unexpected(std::move(hits.error()));
  std::unordered_map<std::int64_t, std::size_t> counts;
  for (const auto& hit : *hits) ++counts[hit.entity_id];
  // Hash map order is arbitrary, so ties are broken by id to keep the output repeatable.
  std::vector<std::pair<std::int64_t, std::size_t>> ranked(counts.begin(), counts.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });

  std::string out;
  std::size_t left = budget;
  for (const auto& [id, count] : ranked) {
    if (left == 0) break;
    auto card = load_entity_card(conn, id, false);
    if (!card) return std::unexpected(std::move(card.error()));
    std::string line = card->name + "（" + card->type + "）";
    line += card_summary(*card);
    line += '\n';
    // The line break counts too. With a budget of 650, a 600-character line leaves 50 for the next
    // card, whose line is cut there.
    auto [kept, chars] = char_prefix(line, std::min(left, kBriefLineMax));
    out += kept;
    left -= chars;
  }
  return out;
}

bool weave_step_pair_valid(std::uint8_t highest, const WeaveStepPair& pair) {
  return pair.first >= 1 && pair.first < pair.second && pair.second <= highest &&
         !text::is_blank(pair.first_text) && !text::is_blank(pair.second_text);
}

AppError error_as_message(inspiration::InspirationError&& error) {
  auto moved = std::move(error);
  return AppError::story_weave(moved.text());
}

}  // namespace quillstead::lore
