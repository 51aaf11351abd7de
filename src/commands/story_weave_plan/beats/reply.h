// The model's replies to a beat request: a batch of candidate beats, or the
// chain of cause and result that joins two beats.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::commands::story_weave_plan::beats {

struct Beat {
  std::string title;
  std::string summary;
  std::optional<std::string> need;  // what the story has not yet provided
  friend bool operator==(const Beat&, const Beat&) = default;
};

struct Batch {
  std::vector<Beat> items;
  friend bool operator==(const Batch&, const Batch&) = default;
};

struct Cause {
  std::string story;
  std::vector<std::string> gaps;
  friend bool operator==(const Cause&, const Cause&) = default;
};

std::expected<Batch, std::string> read_batch_reply(std::string_view text);
std::expected<Cause, std::string> read_cause_reply(std::string_view text);

}  // namespace quillstead::commands::story_weave_plan::beats
