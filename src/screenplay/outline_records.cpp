/*
 * Collects text from a draft's database records and shapes plan data as JSON values. The digest
 * walks the few episodes before a cut point and takes each one's title, planned hook and closing
 * lines; the identities come from the card state at a chapter position, keyed by person name. A
 * failed query or an unreadable plan ends the call with an error and no partial result. The JSON
 * functions work from their argument alone.
 */
#include "screenplay/outline_records.h"

#include <algorithm>
#include <string_view>

#include "chapters/catalogue.h"
#include "json/parse.h"
#include "lore_sync/snapshot.h"
#include "screenplay/plan_store.h"
#include "script/scene_blocks.h"
#include "text/utf8.h"
#include "writing/episode_text.h"

namespace quillstead::screenplay {
namespace {

// Takes the place of the parser's or the reader's own reason whenever a stored episode plan cannot
// be read.
constexpr std::string_view kUnreadable = "无法读取这一集的剧本数据";

// The three last blocks with any text, back in reading order.
std::vector<std::string_view> last_lines(const std::vector<script::Scene>& scenes) {
  // Holds views, not copies, so the scenes' text must outlive the result. Blocks are visited from
  // the end and blank ones do not count towards the three; a short episode gives fewer, possibly
  // none.
  std::vector<std::string_view> out;
  for (auto scene = scenes.rbegin(); scene != scenes.rend() && out.size() < 3; ++scene)
    for (auto block = scene->blocks.rbegin(); block != scene->blocks.rend() && out.size() < 3;
         ++block)
      if (!text::trim_white(block->text).empty()) out.push_back(block->text);
  std::ranges::reverse(out);
  return out;
}

// An episode with no stored outline has an empty hook, which is not an error; an outline that is
// stored but unreadable is. With `kept` the text is resolved through the caller's kept plans,
// otherwise it is parsed here.
std::expected<std::string, AppError> planned_hook(db::Connection& conn, std::int64_t episode,
                                                  KeptEpisodePlans* kept) {
  auto stored = db::query_text(
      conn, "SELECT outline_json FROM script_plan_episodes WHERE episode_chapter_id=?1", episode);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::string();
  if (kept) {
    auto plan = kept_episode_plan(*kept, **stored);
    if (!plan) return std::unexpected(AppError::script(std::string(kUnreadable)));
    return std::move(plan->hook);
  }
  auto value = json::parse_strict(**stored);
  if (!value) return std::unexpected(AppError::script(std::string(kUnreadable)));
  auto plan = read_episode_plan(*value);
  if (!plan) return std::unexpected(AppError::script(std::string(kUnreadable)));
  return std::move(plan->hook);
}

nlohmann::json point_value(const Point& p) { return {{"chapter", p.chapter}, {"para", p.para}}; }

}  // namespace

std::expected<std::string, AppError> recent_episodes_digest(db::Connection& conn,
                                                            std::int64_t draft_id,
                                                            std::optional<std::int64_t> current,
                                                            KeptEpisodePlans* plans) {
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  // An episode that is not among the live chapters is found at the end, so the digest then covers
  // the draft's last episodes, just as when `current` is empty. The current episode itself is left
  // out.
  const auto cut = current ? std::ranges::find(*chapters, *current, &chapters::LiveChapter::id)
                           : chapters->end();
  // The step back is limited to what exists, so the iterator cannot pass the beginning: with the
  // cut at index 1 it moves back 1, at index 5 it moves back 3 to index 2.
  const auto first = cut - std::min<std::ptrdiff_t>(3, cut - chapters->begin());
  std::string digest;
  for (auto it = first; it != cut; ++it) {
    auto title = db::query_text(conn, "SELECT title FROM chapters WHERE id=?1", it->id);
    if (!title) return std::unexpected(std::move(title.error()));
    auto scenes = writing::load_episode_scenes(conn, it->id);
    if (!scenes) return std::unexpected(std::move(scenes.error()));
    auto hook = planned_hook(conn, it->id, plans);
    if (!hook) return std::unexpected(std::move(hook.error()));
    // The last line of an episode carries no newline, so the separator is added before the next
    // title. An episode without lines ends in its title's newline, and the separator then leaves
    // an empty line.
    if (!digest.empty()) digest += '\n';
    digest += title->value_or("") + " · 钩子：" + *hook + "\n";
    // These views point into `scenes`, which lives until the end of this round; the text is copied
    // into the digest before that.
    const auto lines = last_lines(*scenes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) digest += '\n';
      digest += lines[i];
    }
  }
  return digest;
}

std::expected<std::map<std::string, std::string>, AppError> card_identities_by_name(
    db::Connection& conn, std::int64_t draft_id, std::uint64_t position,
    const std::map<std::int64_t, std::string>& names) {
  std::map<std::string, std::string> identities;
  auto state = lore_sync::cards_as_of_chapter(conn, draft_id, position);
  if (!state) return std::unexpected(std::move(state.error()));
  for (auto& row : *state) {
    // Only a filled-in identity counts, so a blank value leaves an earlier one for the same name
    // in place.
    if (row.is_link() || row.key != "身份" || text::is_blank(row.value)) continue;
    auto name = names.find(row.entity_id);
    if (name == names.end()) continue;
    // Two card ids may share one name; the row that comes later in the state then replaces the
    // earlier text. The value can be moved out because the state is local to this call.
    identities.insert_or_assign(name->second, std::move(row.value));
  }
  return identities;
}

nlohmann::json write_surgery(const Surgery& surgery) {
  // Started as an explicit array, because a default JSON value is null and an empty merge list
  // would then be written as null instead of [].
  nlohmann::json merged = nlohmann::json::array();
  for (const auto& m : surgery.merged) merged.push_back({{"into", m.into}, {"from", m.from}});
  return {{"cutBranches", surgery.cut_branches}, {"merged", std::move(merged)}};
}

// Empty texts and an empty scene list are written too, so the same keys are present for every
// plan.
nlohmann::json write_episode_beat(const EpisodePlan& plan) {
  nlohmann::json scenes = nlohmann::json::array();
  for (const auto& s : plan.scenes)
    scenes.push_back({{"intExt", s.int_ext},
                      {"location", s.location},
                      {"timeOfDay", s.time_of_day},
                      {"startPara", s.start_para},
                      {"endPara", s.end_para},
                      {"characters", s.characters},
                      {"summary", s.summary},
                      {"action", scene_action_text(s.action)}});
  return {{"from", point_value(plan.from)},
          {"to", point_value(plan.to)},
          {"event", plan.event},
          {"payoff", plan.payoff},
          {"payoffCore", plan.payoff_core},
          {"hook", plan.hook},
          {"hookKind", plan.hook_kind},
          {"act", plan.act},
          {"beat", plan.beat},
          {"scenes", std::move(scenes)}};
}

}  // namespace quillstead::screenplay
