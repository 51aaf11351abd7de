// The records through which a novel is planned and converted into a
// screenplay draft: the conversion target and request, the architect's
// proposal and the script plan with its people, surgery and episodes. One
// strict reader per record (a record refuses whole) and one compact writer,
// so that a record written anywhere reads back unchanged everywhere.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "lore/biography.h"
#include "screenplay/outline_records.h"
#include "script/chapter_info.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"

namespace quillstead::screenplay {

enum class Grouping { Story, PerChapter, Merge };
using script::Fidelity;
std::string_view grouping_text(Grouping grouping);
std::string_view fidelity_text(Fidelity fidelity);
// The word as a string, or an object whose only key is the word with null.
std::expected<Grouping, std::string> grouping_from_json(const json::Json& value);
std::expected<Fidelity, std::string> fidelity_from_json(const json::Json& value);

struct PlanPerson {
  std::string name;
  lore::Biography biography;  // its keys stand beside `name`
  friend bool operator==(const PlanPerson&, const PlanPerson&) = default;
};

using Merge = Surgery::Merge;

struct Plan {
  lore::BiographyLayout biography_layout;
  std::string logline;
  std::string skeleton;
  std::vector<PlanPerson> people;
  Surgery surgery;
  std::vector<script::EpisodePlan> episodes;
  std::vector<std::uint64_t> ordinals;  // episode numbers from 1, once loaded
  bool complete = false;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct Proposal {
  Plan plan;
  std::vector<script::ChapterInfo> chapters;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

struct ConversionRequest {
  std::int64_t draft_id = 0;
  std::int64_t through_chapter_id = 0;
  Grouping grouping = Grouping::Story;
  bool sync_lore = false;
  Fidelity fidelity = Fidelity::Balanced;
  bool review_outline = false;
  std::optional<Proposal> proposal;
  friend bool operator==(const ConversionRequest&, const ConversionRequest&) = default;
};

struct ConversionTarget {
  ConversionRequest input;
  friend bool operator==(const ConversionTarget&, const ConversionTarget&) = default;
};
struct OutlineTarget {
  std::int64_t episode_id = 0;
  std::vector<script::OutlineScene> outline;
  friend bool operator==(const OutlineTarget&, const OutlineTarget&) = default;
};
struct SceneTarget {
  std::int64_t episode_id = 0;
  std::string scene_id;
  bool replace_edited = false;
  friend bool operator==(const SceneTarget&, const SceneTarget&) = default;
};
using Target = std::variant<ConversionTarget, OutlineTarget, SceneTarget>;

// Each answers the record or the reason it was refused (what and where).
std::expected<Target, std::string> read_target(const json::Json& value);
// Refuses a key outside its seven, naming them all.
std::expected<ConversionRequest, std::string> read_conversion_request(const json::Json& value);
std::expected<Proposal, std::string> read_proposal(const json::Json& value);
std::expected<Plan, std::string> read_plan(const json::Json& value);
std::expected<std::vector<PlanPerson>, std::string> read_plan_people(const json::Json& value);
std::expected<Surgery, std::string> read_surgery(const json::Json& value);

// The stored text of a plan or of its episode list: one value, only white
// space around it, and no key given twice (the repeated key is named).
std::expected<Plan, std::string> plan_from_text(std::string_view text);
std::expected<std::vector<script::EpisodePlan>, std::string> episode_plans_from_text(
    std::string_view text);

// Keeps the first `n` episodes (and their numbers).
void truncate_plan_episodes(Plan& plan, std::size_t n);
// The plan with copies of the first `n` chapters; `n` is at most their count.
Proposal proposal_with_chapters(Plan plan, const std::vector<script::ChapterInfo>& chapters,
                                std::size_t n);

void write_plan(json::TextWriter& out, const Plan& plan);
void write_surgery(json::TextWriter& out, const Surgery& surgery);
void write_plan_people(json::TextWriter& out, const std::vector<PlanPerson>& people);
void write_proposal(json::TextWriter& out, const Proposal& proposal);

std::string plan_json(const Plan& plan);
std::string proposal_json(const Proposal& proposal);
std::string surgery_json(const Surgery& surgery);
std::string plan_people_json(const std::vector<PlanPerson>& people);

}  // namespace quillstead::screenplay
