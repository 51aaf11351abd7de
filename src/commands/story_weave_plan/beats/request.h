// The route planner's beat request: the next beat of a scene's route, or a
// forced chain of cause and result between two of its beats.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace quillstead::commands::story_weave_plan::beats {

struct Step {
  std::uint8_t at = 0;  // 1-based number in the route
  std::string text;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Request {
  std::string scene;
  std::uint8_t total = 0;
  std::uint8_t at = 0;
  std::vector<Step> path;
  std::vector<Step> pins;
  std::optional<std::array<Step, 2>> cause;  // the cause beat, then the result beat
  friend bool operator==(const Request&, const Request&) = default;
};

// A closed record: unknown keys, missing ones and values of the wrong shape
// or range are refused with the reader's text.
std::expected<Request, std::string> read_beat_request(const json::Json& v);

}  // namespace quillstead::commands::story_weave_plan::beats
