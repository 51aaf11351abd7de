/*
 * Reads a beat request from JSON into a Request, with one table of keys per struct and small
 * readers for the values that need a range or length check.
 */
#include "commands/story_weave_plan/beats/request.h"

#include "json/fields.h"

namespace quillstead::commands::story_weave_plan::beats {

namespace {

// Bounds the number to 0 through 255 and no more; whether it fits the route is not decided here.
std::expected<std::uint8_t, std::string> read_u8(const json::Json& v) {
  if (auto x = json::strict_integer<std::uint8_t>(v)) return *x;
  return std::unexpected(json::unexpected_value_text(v, "u8", v.is_number_integer()));
}

const json::Field<Step> kStepFields[] = {
    json::field_with<&Step::at>("at", read_u8),
    json::field<&Step::text>("text"),
};

std::expected<std::vector<Step>, std::string> read_steps(const json::Json& v) {
  return json::read_records<Step>(v, "struct Step", kStepFields);
}

// Checks the length first, so both indexes below are in range: three steps fail with "invalid
// length 3, expected a tuple of size 2". A value that is no array goes on to read_steps.
std::expected<std::array<Step, 2>, std::string> read_pair(const json::Json& v) {
  if (v.is_array() && v.size() != 2)
    return std::unexpected("invalid length " + std::to_string(v.size()) +
                           ", expected a tuple of size 2");
  auto steps = read_steps(v);
  if (!steps) return std::unexpected(std::move(steps.error()));
  return std::array<Step, 2>{std::move((*steps)[0]), std::move((*steps)[1])};
}

const json::Field<Request> kRequestFields[] = {
    json::field<&Request::scene>("scene"),
    json::field_with<&Request::total>("total", read_u8),
    json::field_with<&Request::at>("at", read_u8),
    json::field_with<&Request::path>("path", read_steps),
    json::field_with<&Request::pins>("pins", read_steps),
    json::field_with<&Request::cause>("cause", read_pair),
};

}  // namespace

std::expected<Request, std::string> read_beat_request(const json::Json& v) {
  return json::read_record<Request>(v, "struct Request", kRequestFields);
}

}  // namespace quillstead::commands::story_weave_plan::beats
