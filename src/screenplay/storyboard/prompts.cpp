/*
 * Turns an episode's scenes into chat requests and prices a whole run without sending anything.
 * plan_storyboard_requests drives the rest: it resolves the target to scenes, builds the requests,
 * sums a low and a high cost over them and hashes the inputs into the basis. The request builders
 * reduce scene and asset records to JSON, which becomes the user text beside a task's system text.
 * No state is kept between calls.
 */
#include "screenplay/storyboard/prompts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/value.h"
#include "screenplay/storyboard/instructions.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

// Objects keep their keys in byte order, as the model's material and the
// basis are written.
using json::Json;

Json line_object(const Line& l) {
  Json o = Json::object();
  if (!l.cue.empty()) o["cue"] = l.cue;
  o["speaker"] = l.speaker;
  o["text"] = l.text;
  if (l.voice) o["voice"] = *l.voice;
  return o;
}

Json scene_object(const SceneMaterial& s) {
  Json blocks = Json::array();
  for (const auto& b : s.blocks) {
    Json o = Json::object();
    o["kind"] = block_kind_word(b.kind);
    if (b.line) o["line"] = line_object(*b.line);
    o["memory"] = b.memory;
    o["number"] = b.number;
    o["text"] = b.text;
    blocks.push_back(std::move(o));
  }
  Json people = Json::array();
  for (const auto& p : s.people) {
    Json o = Json::object();
    o["age"] = p.age;
    o["appearance"] = p.appearance;
    // A person without an entity id still gets the key, as null, while a block without a line has
    // no "line" key.
    o["entityId"] = p.entity_id ? Json(*p.entity_id) : Json(nullptr);
    o["identity"] = p.identity;
    o["name"] = p.name;
    people.push_back(std::move(o));
  }
  return Json{
      {"blocks", std::move(blocks)},     {"heading", s.heading}, {"id", s.id},
      {"locationHint", s.location_hint}, {"number", s.number},   {"people", std::move(people)}};
}

Json scene_asset_list(const std::vector<SceneAsset>& items, std::string_view scene_id) {
  Json out = Json::array();
  for (const auto& a : items) {
    // An asset is kept only if it names this scene, and then goes out with its full list of scene
    // ids, other scenes included.
    if (std::ranges::find(a.scene_ids, scene_id) == a.scene_ids.end()) continue;
    out.push_back(
        Json{{"description", a.description}, {"name", a.name}, {"sceneIds", a.scene_ids}});
  }
  return out;
}

// Cuts the episode's assets down to one scene. People are matched by exact name and follow the
// scene's order; someone without a card is left out. With no assets the result is an empty object,
// so the key in the request stays.
Json scene_share(const SceneMaterial& s, const Assets* assets) {
  if (!assets) return Json::object();
  Json people = Json::array();
  for (const auto& p : s.people)
    for (const auto& a : assets->people)
      if (a.name == p.name) {
        people.push_back(Json{{"appearance", a.appearance},
                              {"clothing", a.clothing},
                              {"hairstyle", a.hairstyle},
                              {"memory", a.memory},
                              {"mood", a.mood},
                              {"name", a.name},
                              {"prop", a.prop}});
        // The first card of a name wins; later cards with the same name are not sent.
        break;
      }
  return Json{{"arc", assets->arc},
              {"locations", scene_asset_list(assets->locations, s.id)},
              {"people", std::move(people)},
              {"props", scene_asset_list(assets->props, s.id)},
              {"tone", assets->tone}};
}

ai::llm::ChatRequest request(std::string_view task, std::string user, std::uint32_t max_tokens) {
  ai::llm::ChatRequest r;
  r.system = std::string(task) + "\n" + std::string(kSharedInstructions);
  r.user = std::move(user);
  r.temperature = 0.3f;
  r.max_tokens = max_tokens;
  return r;
}

// Converts yuan to whole fen, rounding down for the low bound and up for the high one: 0.0142 yuan
// is 1.42 fen, giving 1 or 2.
std::uint64_t to_fen(double yuan, bool up) {
  const double fen = up ? std::ceil(yuan * 100) : std::floor(yuan * 100);
  // Written as a negation so that NaN also ends here, along with zero and negative amounts.
  if (!(fen > 0)) return 0;
  // The literal rounds to 2^64 as a double, the first value the cast below could not represent, so
  // larger amounts are capped.
  if (fen >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(fen);
}

Json target_object(const Target& target) {
  if (const auto* s = std::get_if<SceneTarget>(&target))
    return Json{{"kind", "scene"}, {"sceneId", s->scene_id}};
  return Json{{"kind", std::holds_alternative<EpisodeTarget>(target) ? "episode" : "assets"}};
}

}  // namespace

// The pointers refer into the caller's scene list, which must outlive them and stay unmodified. An
// assets target yields an empty list, and so does an episode without scenes; neither is an error.
// Only a scene target can fail.
std::expected<std::vector<const SceneMaterial*>, std::string> select_target_scenes(
    const Target& target, const SceneList& scenes) {
  std::vector<const SceneMaterial*> out;
  if (std::holds_alternative<AssetsTarget>(target)) return out;
  if (std::holds_alternative<EpisodeTarget>(target)) {
    for (const auto& s : scenes) out.push_back(&s);
    return out;
  }
  if (scenes.empty()) return std::unexpected("请先写出有场头的场次");
  const auto& id = std::get<SceneTarget>(target).scene_id;
  auto it = std::ranges::find(scenes, id, &SceneMaterial::id);
  if (it == scenes.end()) return std::unexpected("找不到这一场，请在剧本中选择有场头的场次");
  out.push_back(&*it);
  return out;
}

ai::llm::ChatRequest build_assets_request(const EpisodeMaterial& e) {
  Json scenes = Json::array();
  for (const auto& s : e.scenes) scenes.push_back(scene_object(s));
  Json material{{"episode", e.label}, {"scenes", std::move(scenes)}};
  return request(kAssetsTask, json::compact_text(material), 5000);
}

ai::llm::ChatRequest build_scene_request(const EpisodeMaterial& e, const SceneMaterial& s,
                                         std::string_view previous_scene_end,
                                         const Assets* assets) {
  // Compared by id, so the scene may be a copy. In an episode of one scene both flags are true.
  const bool first = !e.scenes.empty() && e.scenes.front().id == s.id;
  const bool last = !e.scenes.empty() && e.scenes.back().id == s.id;
  Json material{{"episode", e.label},
                {"episodeAssetsTakePriority", scene_share(s, assets)},
                {"firstScene", first},
                {"lastScene", last},
                {"previousSceneEnd", previous_scene_end},
                {"scene", scene_object(s)}};
  return request(kSceneTask, json::compact_text(material), 4200);
}

ProviderRow provider_row(bool openai) {
  if (openai) return {"OpenAI", 5400, 32400};
  return {"DeepSeek", 2000, 8000};
}

std::expected<StoryboardPlan, std::string> plan_storyboard_requests(const EpisodeMaterial& e,
                                                                    const Target& target,
                                                                    const Assets* stored,
                                                                    const ProviderRow& provider) {
  auto scenes = select_target_scenes(target, e.scenes);
  if (!scenes) return std::unexpected(std::move(scenes.error()));
  StoryboardPlan plan;
  // An assets target always asks for assets, an episode only when none are stored, and a single
  // scene never does.
  plan.include_assets = std::holds_alternative<AssetsTarget>(target) ||
                        (std::holds_alternative<EpisodeTarget>(target) && !stored);
  std::vector<ai::llm::ChatRequest> requests;
  if (plan.include_assets) requests.push_back(build_assets_request(e));
  const Assets* sent = plan.include_assets ? nullptr : stored;
  // The previous scene's end is a constant here, so neither price nor basis depends on an answer
  // that does not exist yet.
  for (const auto* s : *scenes) requests.push_back(build_scene_request(e, *s, "", sent));
  const double overhead = plan.include_assets ? 1500 : 500;
  const double a = static_cast<double>(provider.input_price);
  const double b = static_cast<double>(provider.output_price);
  double low = 0, high = 0;
  Json messages = Json::array();
  for (const auto& r : requests) {
    const auto material = text::char_count(r.user);
    // Only the user text counts towards the reported characters; the cost below also includes the
    // system text.
    plan.characters += material;
    const double c = static_cast<double>(material + text::char_count(r.system));
    const double m = r.max_tokens;
    // The low bound takes one input token per two characters and a third of the output limit. For
    // 3000 characters, a limit of 4200 and prices 2000/8000 that is (1500 * 2000 + 1400 * 8000) /
    // 10^9 = 0.0142 yuan.
    low += (std::ceil(c / 2) * a + std::floor(m / 3) * b) / 1000000 / 1000;
    // The high bound takes a token per character plus the overhead and the full output limit, then
    // doubles the sum. The same request with overhead 500 gives 2 * (3500 * 2000 + 4200 * 8000) /
    // 10^9 = 0.0812 yuan, so 9 fen.
    high += 2 * ((c + overhead) * a + m * b) / 1000000 / 1000;
    messages.push_back(r.user);
  }
  plan.min_fen = to_fen(low, false);
  plan.max_fen = to_fen(high, true);
  plan.requests = requests.size();
  plan.scene_count = scenes->size();
  plan.provider = provider.name;
  Json hashes = Json::array();
  for (const auto* s : *scenes) hashes.push_back(s->scene_hash);
  // The basis covers the full user messages as well as the hashes, so changing how material is
  // worded or laid out also changes the fingerprint of an otherwise untouched episode.
  Json basis{{"assetSource", e.source_hash},     {"episode", e.chapter_id},
             {"messages", std::move(messages)},  {"provider", provider.name},
             {"request", target_object(target)}, {"scenes", std::move(hashes)}};
  plan.basis = text::text_fingerprint(json::compact_text(basis));
  return plan;
}

}  // namespace quillstead::screenplay::storyboard
