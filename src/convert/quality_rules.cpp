/*
 * Runs the quality checks of one episode and hands each finding to a sink as soon as it is made.
 * The facts of the scenes are worked out first, then the episode-wide checks run, then the scenes
 * in order, then the ending. One LineState passes through the scenes: the line checks fill it,
 * check_scene clears its per-scene part, and check_ending reads the voice-over count that has
 * built up. The list-returning entry point merely collects what the sink version emits, so both
 * give the same order.
 */
#include "convert/quality_rules.h"

#include <algorithm>

#include "convert/quality_lines.h"
#include "convert/wording_checks.h"
#include "script/speech.h"
#include "text/utf8.h"

namespace quillstead::convert {
namespace {

using script::BlockType;
using script::Scene;

// The first size that counts as more than six, since it is compared with >=.
constexpr std::size_t kCrowd = 7;

struct EpisodeFindings {
  std::string_view first_scene;
  QualitySink& out;
  void add(std::string_view message, bool serious = false) {
    out.add({std::nullopt, first_scene, message, serious});
  }
};

// What the checks read of one scene, worked out before any check runs: the
// episode's length, checked first, is made of its lines' counts.
struct SceneFacts {
  std::vector<std::string> resolved;
  // Moving a SceneFacts hands over the vector's buffer, so a name that points into its own scratch
  // stays valid; a copy would still point into the old one.
  std::vector<SceneSpeaker> speakers;  // never moved out of their vector
  std::vector<LineFacts> lines;
};

SceneFacts scene_facts(const QualityContext& context, const Scene& scene) {
  SceneFacts out{
      screenplay::map_cast_entries(scene, context.person_names), scene_speakers(scene), {}};
  out.lines.reserve(scene.blocks.size());
  // Needs the resolved cast, and adds one entry per block so that a block's index also finds its
  // facts.
  for (const auto& block : scene.blocks) out.lines.push_back(line_facts(block, out.resolved));
  return out;
}

void check_episode(const QualityContext& context, const std::vector<SceneFacts>& facts,
                   EpisodeFindings& f) {
  const auto n = episode_visible_length(
      context.scenes, context.ordinal, context.person_names,
      [&](std::size_t scene, std::size_t block) { return facts[scene].lines[block].visible; });
  // The silent range is the advised 900–1200 widened by a fifth at each end: 800 passes, 1500
  // gives a plain finding and 1700 a serious one.
  if (n < 720 || n > 1440)
    f.add("本集 " + std::to_string(n) + " 字，建议 900–1200 字", n < 600 || n > 1600);
  if (context.scenes.empty() || context.scenes.size() > 3) f.add("建议每集 1–3 场");
  if (const auto& plan = context.plan_episode) {
    if (plan->payoff.empty()) f.add("架构还没有本集爽点");
    if (plan->hook.empty()) f.add("架构还没有结尾钩子", true);
  }
}

// Whether someone acts or speaks in the scene without being in its cast.
bool has_unlisted_person(const Scene& scene, const std::vector<std::string>& resolved,
                         const std::vector<SceneSpeaker>& speakers, const EpisodeNames& names) {
  screenplay::NameSet present;
  // Looked up first: an emplace makes a node even for a name already there,
  // and most lines' speakers are.
  const auto add = [&](std::string_view name) {
    if (!present.contains(name)) present.emplace(name);
  };
  for (const auto& name : resolved) add(screenplay::strip_flash_suffix(name));
  for (std::size_t i = 0; i < scene.blocks.size(); ++i)
    if (scene.blocks[i].type == BlockType::Speech)
      add(screenplay::strip_flash_suffix(speakers[i].view.name));
  // A speech line may have no readable speaker; its empty name must not reach the matcher as a
  // person.
  present.erase("");
  // Built from the cards and from everyone present, speakers missing from the cast included, so it
  // has to wait for both loops above.
  const auto matcher = screenplay::scene_cast_context(names.card_set, present);
  // Sorted for lookups: one allocation rather than a node for each name.
  std::vector<std::string> listed;
  listed.reserve(resolved.size());
  // Normalized by the same matcher as the speakers below, so that both sides are compared in one
  // form.
  for (const auto& name : resolved) listed.push_back(matcher.normalize(name));
  std::ranges::sort(listed);
  const auto is_listed = [&](std::string_view name) {
    return std::ranges::binary_search(listed, name, std::less<>{});
  };
  for (std::size_t i = 0; i < scene.blocks.size(); ++i) {
    const auto& block = scene.blocks[i];
    if (block.type == BlockType::Speech) {
      const auto speaker = matcher.normalize(speakers[i].view.name);
      // An empty name is no evidence of an unlisted person, so the line is passed over.
      if (!speaker.empty() && !is_listed(speaker)) return true;
      continue;
    }
    const auto people = screenplay::people_text_of_block(block);
    if (people.empty()) continue;
    for (const auto& m : screenplay::find_cast_mentions(matcher, people))
      if (!is_listed(m.canonical)) return true;
  }
  return false;
}

void check_scene(const QualityContext& context, const EpisodeNames& names, const Scene& scene,
                 const SceneFacts& facts, LineState& state, QualitySink& out) {
  const auto add = [&](std::string_view message) {
    out.add({std::nullopt, scene.id, message, false});
  };
  const auto& resolved = facts.resolved;
  if (!scene.slug || text::trim_white(scene.heading).empty() || scene.cast.empty())
    add("请补齐地点、时间、内外和人物");
  if (resolved.size() >= kCrowd) add("本场超过六个人物，检查群像能否拍清");
  if (resolved.size() != scene.cast.size()) add("场头人物列表有空位或重复人物");
  const auto& speakers = facts.speakers;
  if (has_unlisted_person(scene, resolved, speakers, names)) add("本场有出场人物未列入场头");
  // Cleared before the first line is checked; voice_overs is left alone because check_ending
  // judges the episode's total.
  state.close_ups = 0;
  state.flashes.clear();
  const SceneView view{scene, resolved, speakers, facts.lines};
  for (std::size_t i = 0; i < scene.blocks.size(); ++i)
    check_quality_line(context, names, view, state, i, out);
  // After the last line, whatever remains in flashes was never closed. Two open pictures of one
  // kind still make one finding.
  const auto open = [&](script::FlashPicture kind) {
    return std::ranges::find(state.flashes, kind) != state.flashes.end();
  };
  if (open(script::FlashPicture::Flashback)) add("闪回尚未闭合");
  if (open(script::FlashPicture::Imagined)) add("设想画面尚未切回当下");
}

void check_ending(const QualityContext& context, EpisodeFindings& f, const LineState& state) {
  // Also runs for an episode without scenes, where the count of 0 gives the finding.
  if (state.voice_overs < 1 || state.voice_overs > 3) f.add("主角每集建议 1–3 次 VO");
  if (context.scenes.empty()) return;
  const Scene& last = context.scenes.back();
  // One past the last line that is not a closing （完）. With action, transition, （完） it goes from 3
  // to 2, and the finding names block 1. It reaches 0, with no finding, when no other line exists.
  std::size_t at = last.blocks.size();
  while (at > 0 && last.blocks[at - 1].text == "（完）") --at;
  if (at > 0 && last.blocks[at - 1].type == BlockType::Transition)
    f.out.add({at - 1, last.id, "集尾停在转场，请检查钩子", true});
}

}  // namespace

void check_script_quality(const QualityContext& context, QualitySink& sink) {
  check_script_quality(context, episode_names(context.person_names), sink);
}

void check_script_quality(const QualityContext& context, const EpisodeNames& names,
                          QualitySink& sink) {
  EpisodeFindings episode{
      context.scenes.empty() ? std::string_view() : std::string_view(context.scenes.front().id),
      sink};
  std::vector<SceneFacts> facts;
  facts.reserve(context.scenes.size());
  for (const auto& scene : context.scenes) facts.push_back(scene_facts(context, scene));
  check_episode(context, facts, episode);
  LineState state;
  for (std::size_t s = 0; s < context.scenes.size(); ++s)
    check_scene(context, names, context.scenes[s], facts[s], state, sink);
  check_ending(context, episode, state);
}

std::vector<QualityIssue> script_quality_rules(const QualityContext& context) {
  struct Collect final : QualitySink {
    std::vector<QualityIssue> out;
    void add(const QualityFinding& f) override {
      // The finding's views last only for this call, so the texts are copied into strings.
      out.push_back({f.block, std::string(f.scene_id), std::string(f.message), f.serious});
    }
  } collect;
  check_script_quality(context, collect);
  // A member is not moved implicitly on return; without the move the whole list would be copied.
  return std::move(collect.out);
}

}  // namespace quillstead::convert
