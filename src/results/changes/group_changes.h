// One setting's statements about one tracked field, in reading order, and the
// changes they make against the card's values and against each other: a
// statement that matches nothing known so far (by letters and digits, one
// containing the other) is a change from the value before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/changes/detected_change.h"

namespace quillstead::ai::results {

struct GroupEntry {
  std::string value;
  std::int64_t chapter_id = 0;
  std::string quote;
};

struct ChangeGroup {
  OwnerRef owner{};
  std::string owner_name{};
  std::string owner_type{};
  std::string field{};
  std::string target{};               // empty for a text field and a single-link field
  std::vector<GroupEntry> entries{};  // never empty
  bool single = false;
  bool is_link = false;
};

struct CardValue {
  std::string value;
  std::optional<std::int64_t> from_chapter;  // none: entered without a starting chapter
};

// The value the story starts with: the first without a starting chapter,
// else the first; none without values.
const std::string* start_value(const std::vector<CardValue>& values);

std::vector<DetectedChange> derive_group_changes(const ChangeGroup& group,
                                                 const std::vector<CardValue>& values);

}  // namespace quillstead::ai::results
