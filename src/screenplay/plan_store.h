// The stored plan of a screenplay draft as its readers see it: the plan with
// the episode numbers the author sees, the book's biography layout and the
// person cards' biographies; an architecture that still fits a new request,
// so the architect need not ask the model again; and the previous plan as
// the model is shown it. Nothing here writes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "screenplay/plan_record.h"

namespace quillstead::screenplay {

// The settings key of the architecture a conversion was started with.
std::string confirmed_architecture_key(std::int64_t draft_id);

// None when the draft has no plan row. Planned episodes are always read,
// written and failed ones while their chapter is live. A stored text that
// does not read is Script "无法读取这一集的剧本数据". A person card whose
// biography does not read is left out and named in `notices`.
std::expected<std::optional<Plan>, AppError> load_script_plan(
    db::Connection& conn, std::int64_t draft_id, std::vector<std::string>* notices = nullptr);

// Episode plans as read from their stored texts, by the text: a kept plan is
// what its text reads as, so it holds whatever rows moved since. For a
// reader that reads the same texts again and again, as a run does for each
// of its episodes.
struct KeptEpisodePlans {
  std::map<std::string, script::EpisodePlan, std::less<>> by_text;
};
// The plan `text` reads as, read when not kept; a text that does not read
// is unreadable as load_script_plan has it, and is not kept.
std::expected<script::EpisodePlan, AppError> kept_episode_plan(KeptEpisodePlans& kept,
                                                               std::string_view text);

// The same plan's episodes and ordinals alone, without its people, surgery
// or biography layout; their texts read through `kept` when given.
std::expected<std::optional<Plan>, AppError> load_script_plan_episodes(
    db::Connection& conn, std::int64_t draft_id, KeptEpisodePlans* kept = nullptr);

// Whether a plan's episodes cover the chapters as the grouping asks: none
// when they do, else the reason.
using SplitCheck = std::function<std::optional<std::string>(
    const Plan&, const std::vector<script::ChapterInfo>&, Grouping)>;

// The confirmed architecture when it fits the request, else the planned
// episodes still stored for the draft up to the last one that ends on a
// chapter's last paragraph, when their sources are unchanged and they pass
// `check_split`; none otherwise.
std::expected<std::optional<Proposal>, AppError> load_reusable_plan(
    db::Connection& conn, std::int64_t draft_id, const std::vector<script::ChapterInfo>& chapters,
    Grouping grouping, Fidelity fidelity, const SplitCheck& check_split,
    std::vector<std::string>* notices = nullptr);

// "complete", "episodes", "logline", "ordinals", "skeleton", "surgery": no
// people and no layout.
nlohmann::json previous_plan_value(const Plan& plan);

}  // namespace quillstead::screenplay
