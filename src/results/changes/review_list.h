// The review list of detected changes: the pending changes of live chapters,
// each re-pointed to the card or candidate it concerns now, without those
// whose subject is gone or rejected or whose field does not change along the
// story, in reading order. Only reads; the re-pointing lives in the entries.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/changes/detected_change.h"

namespace quillstead::ai::results {

struct ChangeReview {
  std::int64_t id = 0;
  std::optional<std::int64_t> entity_id{};
  std::optional<std::int64_t> candidate_id{};
  std::string name{};
  std::string type{};
  std::string field{};
  std::string target{};
  std::string old_value{};
  std::string new_value{};
  std::int64_t chapter_id = 0;
  std::string chapter_title{};
  std::string old_quote{};
  std::string new_quote{};
  std::optional<std::string> verdict{};
  std::string reason{};
  friend bool operator==(const ChangeReview&, const ChangeReview&) = default;
};

// Each live chapter of the main draft mapped to its index in book order.
std::expected<std::unordered_map<std::int64_t, std::size_t>, AppError> chapter_positions(
    db::Connection& conn);

std::expected<std::vector<ChangeReview>, AppError> list_ai_changes(
    db::Connection& conn, const std::optional<ChangeScope>& scope = std::nullopt);

// The answer's object: keys in the order of the members, absent ids and
// verdict as null.
nlohmann::ordered_json change_review_json(const ChangeReview& entry);

}  // namespace quillstead::ai::results
