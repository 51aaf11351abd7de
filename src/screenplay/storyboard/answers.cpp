/*
 * Turns a model's reply to a storyboard request into one of three outcomes: a reviewed result with
 * warnings, a request to ask again, or the client's error unchanged. Both handlers take the same
 * path: the error check, the cut-off check, fence removal, strict JSON parsing, reading into
 * records, then review, and the first step that fails decides the outcome. Failures of form carry
 * form_note, so the author's text leaves them out, while a problem found by the scene review is
 * passed on in full. The remaining helpers build the text of the second request and of the final
 * failure.
 */
#include "screenplay/storyboard/answers.h"

#include <algorithm>
#include <map>
#include <set>

#include "json/parse.h"
#include "screenplay/storyboard/review.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

constexpr std::string_view kTooLong = "JSON 回答超过长度限制，请精简并写完字段。";
constexpr std::string_view kBadFence = "JSON 代码块不完整。";
constexpr std::string_view kIncomplete = "请给出字段完整的 JSON 对象。";

// Sorting has to come first, because std::unique drops only neighbouring duplicates.
void settle(std::vector<std::string>& warnings) {
  std::ranges::sort(warnings);
  warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
}

// The answer's JSON value, or the re-ask that replaces it.
std::variant<json::Json, Reask> answer_value(const ai::llm::ChatAnswer& answer) {
  if (answer.truncated) return Reask{std::string(kTooLong), true};
  auto text = extract_answer_json(answer.text);
  if (auto* r = std::get_if<Reask>(&text)) return *r;
  auto v = json::parse_strict(std::get<std::string>(text));
  if (!v) return Reask{std::string(kIncomplete), true};
  return std::move(*v);
}

// Takes an object with "clips", or an array of exactly one element that is itself read as the
// clips value. The error strings stay internal: the caller replaces them with kIncomplete.
std::expected<std::vector<Clip>, std::string> reply_clips(const json::Json& v) {
  if (v.is_array()) {
    if (v.size() != 1) return std::unexpected("invalid length");
    return read_clips(v[0]);
  }
  if (!v.is_object()) return std::unexpected("invalid type");
  auto clips = v.find("clips");
  if (clips == v.end()) return std::unexpected("missing field `clips`");
  return read_clips(*clips);
}

// Every person of the episode once, the last occurrence deciding, by name.
Cast episode_cast(const EpisodeMaterial& e) {
  std::map<std::string, Person> by_name;
  for (const auto& s : e.scenes)
    for (const auto& p : s.people) by_name.insert_or_assign(p.name, p);
  Cast out;
  for (auto& [_, p] : by_name) out.push_back(std::move(p));
  return out;
}

}  // namespace

std::variant<std::string, Reask> extract_answer_json(std::string_view answer) {
  std::string_view t = text::trim_white(answer);
  while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  t = text::trim_white(t);
  if (!t.starts_with("```")) return std::string(t);
  // The rest of the opening fence line, such as a language tag, is dropped with it:
  // "```json\n{}\n```" yields "{}\n". Text after the closing fence makes the answer end in
  // something else and counts as a bad fence.
  const auto lf = t.find('\n', 3);
  if (lf == std::string_view::npos) return Reask{std::string(kBadFence), true};
  std::string_view rest = text::trim_white_end(t.substr(lf + 1));
  if (rest.size() < 3 || !rest.ends_with("```")) return Reask{std::string(kBadFence), true};
  rest.remove_suffix(3);
  return std::string(rest);
}

AnswerOutcome<SceneResult> handle_scene_answer(
    const ai::llm::LlmResult<ai::llm::ChatAnswer>& answer, const SceneMaterial& scene,
    const EpisodeMaterial& episode, bool last_scene) {
  if (!answer) return answer.error();
  auto value = answer_value(*answer);
  if (auto* r = std::get_if<Reask>(&value)) return *r;
  auto clips = reply_clips(std::get<json::Json>(value));
  if (!clips) return Reask{std::string(kIncomplete), true};
  auto reviewed = review_scene_clips(std::move(*clips), scene, episode.names, last_scene);
  if (auto* problem = std::get_if<std::string>(&reviewed)) return Reask{std::move(*problem)};
  auto& result = std::get<SceneResult>(reviewed);
  // Copied rather than moved, so the result keeps its own warnings while the outcome gathers those
  // of the scene and of its clips.
  std::vector<std::string> warnings = result.warnings;
  for (const auto& c : result.clips)
    warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
  settle(warnings);
  return Accepted<SceneResult>{std::move(result), std::move(warnings)};
}

AnswerOutcome<Assets> handle_assets_answer(const ai::llm::LlmResult<ai::llm::ChatAnswer>& answer,
                                           const EpisodeMaterial& e) {
  if (!answer) return answer.error();
  auto value = answer_value(*answer);
  if (auto* r = std::get_if<Reask>(&value)) return *r;
  auto assets = read_assets_value(std::get<json::Json>(value));
  if (!assets) return Reask{std::string(kIncomplete), true};
  const Cast cast = episode_cast(e);
  std::set<std::string> accepted;
  std::vector<std::string> warnings;
  std::erase_if(assets->people, [&](PersonAsset& a) {
    return !review_person_asset(a, cast, e.names, accepted, warnings);
  });
  for (const auto& member : cast) {
    if (accepted.contains(member.name)) continue;
    // Added once per missing person; settle later reduces the repeats to one.
    warnings.emplace_back("有本集出场人物缺少定妆卡。");
    PersonAsset a;
    a.name = member.name;
    if (!member.appearance.empty()) a.appearance = card_appearance_text(member);
    assets->people.push_back(std::move(a));
  }
  std::erase_if(assets->locations,
                [&](SceneAsset& a) { return !review_scene_asset(a, false, e.scenes, warnings); });
  std::erase_if(assets->props,
                [&](SceneAsset& a) { return !review_scene_asset(a, true, e.scenes, warnings); });
  // Checked after the review, so it also applies when the review rejected each location the model
  // gave. Every scene with a heading then supplies one, described by its hint or else by the
  // heading itself.
  if (assets->locations.empty()) {
    warnings.emplace_back("补上本集主要场景。");
    for (const auto& s : e.scenes)
      if (!text::is_blank(s.heading))
        assets->locations.push_back(
            {s.heading, {s.id}, s.location_hint.empty() ? s.heading : s.location_hint});
  }
  settle(warnings);
  return Accepted<Assets>{std::move(*assets), std::move(warnings)};
}

ai::llm::ChatRequest reask_request(ai::llm::ChatRequest request, std::string_view problem) {
  request.user.append("\n前一次复核发现以下问题。请修正后重新提交完整 JSON。").append(problem);
  return request;
}

std::string no_usable_answer_text(const Reask& last) {
  return std::string(kNoUsableAnswer) + (last.form_note ? "" : last.problem);
}

std::string joined_warnings(const std::vector<std::string>& warnings) {
  std::string out;
  for (const auto& w : warnings) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace quillstead::screenplay::storyboard
