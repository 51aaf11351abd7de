// The craft rules a converted screenplay episode is checked against (length,
// scene count, headings and cast, picture sentences, speakers, dialogue,
// flash pairing, the ending): a pure function from one episode and what the
// draft knows about it to the ordered list of findings. It reads no storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screenplay/cast.h"
#include "screenplay/plan_record.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"

namespace quillstead::convert {

struct QualityIssue {
  std::optional<std::uint64_t> block;  // the line's index in its scene; none for a scene or episode
  std::string scene_id;  // the episode's first scene (or "") for episode-wide findings
  std::string message;
  bool serious = false;
  friend bool operator==(const QualityIssue&, const QualityIssue&) = default;
};

// A finding as it is made, before anything keeps it: the views last only
// for the call.
struct QualityFinding {
  std::optional<std::uint64_t> block;
  std::string_view scene_id;
  std::string_view message;
  bool serious = false;
};

// Where the checks hand their findings, in order.
class QualitySink {
 public:
  virtual void add(const QualityFinding& finding) = 0;

 protected:
  ~QualitySink() = default;
};

// Whether a flashback's "3-2" names a headed scene of the draft: the third
// episode's second scene.
class SceneNumbers {
 public:
  virtual bool contains(std::string_view number) const = 0;

 protected:
  ~SceneNumbers() = default;
};

// The draft's scene numbers all known, as a set.
struct SceneNumberSet final : SceneNumbers {
  explicit SceneNumberSet(const screenplay::NameSet& numbers) : set(numbers) {}
  bool contains(std::string_view number) const override { return set.contains(number); }
  const screenplay::NameSet& set;
};

// One episode and the draft around it. The references must outlive the call.
struct QualityContext {
  std::uint64_t ordinal = 0;  // the episode's number from 1, in book order
  const std::vector<script::Scene>& scenes;
  const screenplay::NamesById& person_names;  // live person cards
  std::optional<std::string> protagonist;     // the plan's first person
  const std::vector<screenplay::Merge>& merges;
  const std::optional<script::EpisodePlan>& plan_episode;
  const SceneNumbers& scene_numbers;
};

// The findings in the order they are made; nothing is sorted or dropped.
std::vector<QualityIssue> script_quality_rules(const QualityContext& context);
// The same findings handed to `sink` one by one, with no list built.
void check_script_quality(const QualityContext& context, QualitySink& sink);

}  // namespace quillstead::convert
