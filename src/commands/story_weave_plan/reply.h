// The model's reply to a plan request, and the text rule every beat reply's
// texts must pass. A reply is one JSON object (or the array of its values in
// key order) with nothing around it but white space; any flaw refuses it
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/story_weave_plan/dimension.h"
#include "json/fields.h"

namespace quillstead::commands::story_weave_plan {

struct Direction {
  PlanDimension kind = PlanDimension::Forward;
  std::string title;
  std::string reason;
  std::vector<std::int64_t> inspiration_ids;  // 1-based numbers of the prompt's items
  friend bool operator==(const Direction&, const Direction&) = default;
};

struct Directions {
  std::vector<Direction> directions;
  friend bool operator==(const Directions&, const Directions&) = default;
};

std::expected<Directions, std::string> read_directions_reply(std::string_view text);

// Not blank, at most `limit` code points counted with the white space
// around it, and free of control characters (C0, DEL and C1).
bool valid_reply_text(std::string_view text, std::size_t limit);

// The reply's value: it must open with '{' or '['.
std::expected<json::Json, std::string> parse_reply_value(std::string_view text);

// A reply read as record R, from an object or the array of its values.
template <class R>
std::expected<R, std::string> read_reply_record(std::string_view text, std::string_view what,
                                                json::Fields<R> fields) {
  auto value = parse_reply_value(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return json::read_record<R>(*value, what, fields, {.sequence = true});
}

}  // namespace quillstead::commands::story_weave_plan
