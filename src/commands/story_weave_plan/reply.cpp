/*
 * Turns the text of a model reply into typed directions and holds the character rule for single
 * reply texts. read_directions_reply goes through the header's read_reply_record, which gets a
 * JSON value from parse_reply_value and then applies the field tables below. A flaw comes back as
 * an error string, never as a partial list.
 */
#include "commands/story_weave_plan/reply.h"

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::commands::story_weave_plan {

namespace {

// The order is part of the format: a direction given as an array is matched by position, as in
// ["顺推","标题","说明",[1]].
const json::Field<Direction> kDirectionFields[] = {
    json::field_with<&Direction::kind>("kind", read_dimension),
    json::field<&Direction::title>("title"),
    json::field<&Direction::reason>("reason"),
    json::optional_field<&Direction::inspiration_ids>("inspirationIds"),
};

// A direction as an array may leave off its trailing inspiration numbers.
constexpr json::RecordRules kDirectionRules{.sequence = true, .min_sequence = 3};

std::expected<std::vector<Direction>, std::string> read_direction_list(const json::Json& v) {
  return json::read_records<Direction>(v, "struct Direction", kDirectionFields, kDirectionRules);
}

const json::Field<Directions> kDirectionsFields[] = {
    json::field_with<&Directions::directions>("directions", read_direction_list),
};

}  // namespace

std::expected<json::Json, std::string> parse_reply_value(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  // Turns away a bare number or string, which would be valid JSON, and prose put before the
  // object.
  if (start == std::string_view::npos || (text[start] != '{' && text[start] != '['))
    return std::unexpected(std::string("expected a JSON object or array"));
  return json::parse_strict(text);
}

std::expected<Directions, std::string> read_directions_reply(std::string_view text) {
  return read_reply_record<Directions>(text, "struct Directions", kDirectionsFields);
}

bool valid_reply_text(std::string_view text, std::size_t limit) {
  if (text::is_blank(text)) return false;
  // Counting stops at the first code point past the limit: with 20, twenty pass and the
  // twenty-first refuses the text.
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = text::decode_utf8_fast(text, pos);
    // Tabs and line breaks fall in the first range, so a text of several lines is refused.
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
    if (++count > limit) return false;
  }
  return true;
}

}  // namespace quillstead::commands::story_weave_plan
