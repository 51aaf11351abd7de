// Episode texts and plan values that the conversion's prompts are built
// from: what the episodes just before one ended with, and a plan's surgery
// and episode beats as JSON values.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/episode_plan.h"

namespace quillstead::screenplay {

// Built on the script module's line model and records.
using namespace script;

// What an adaptation cuts and whom it merges.
struct Surgery {
  struct Merge {
    std::string into;
    std::vector<std::string> from;
    friend bool operator==(const Merge&, const Merge&) = default;
  };
  std::vector<std::string> cut_branches;
  std::vector<Merge> merged;
  friend bool operator==(const Surgery&, const Surgery&) = default;
};

struct KeptEpisodePlans;  // plan_store.h

// Up to three episodes before `current` (or the draft's end), each as its
// title, its planned hook and its last three non-blank lines; the hooks'
// plans read through `plans` when given.
std::expected<std::string, AppError> recent_episodes_digest(db::Connection& conn,
                                                            std::int64_t draft_id,
                                                            std::optional<std::int64_t> current,
                                                            KeptEpisodePlans* plans = nullptr);

// The "身份" text of each named person's card as the draft's cards stand at
// the chapter of that 1-based position; `names` maps card id to person name.
std::expected<std::map<std::string, std::string>, AppError> card_identities_by_name(
    db::Connection& conn, std::int64_t draft_id, std::uint64_t position,
    const std::map<std::int64_t, std::string>& names);

// JSON values whose objects keep their members in key order.
nlohmann::json write_surgery(const Surgery& surgery);
nlohmann::json write_episode_beat(const EpisodePlan& plan);

}  // namespace quillstead::screenplay
