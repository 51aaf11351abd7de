/*
 * Walks the plan's episodes once, in order, with a cursor of chapter index and paragraph, and
 * returns the message of the first rule broken. Each episode must start exactly at the cursor, and
 * its scenes must tile the paragraphs it spans, counted afresh from 0. The cursor then moves just
 * past the episode's end. The split is accepted only when the cursor has passed the last chapter.
 */
#include "screenplay/episode_split.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "text/utf8.h"

namespace quillstead::screenplay {

namespace {

constexpr std::array<std::string_view, 4> kHookKinds = {"悬念", "反转", "危机", "身份揭露"};

bool known_hook_kind(std::string_view kind) {
  const auto trimmed = text::trim_white(kind);
  for (auto k : kHookKinds)
    if (trimmed == k) return true;
  return false;
}

// The scenes of one episode of `paragraphs` paragraphs, numbered from 0.
std::optional<std::string> check_scenes(const script::EpisodePlan& episode,
                                        std::uint64_t paragraphs) {
  // The next scene must start here. With 5 paragraphs, scenes 0–2 and 3–4 move it from 0 to 3 to
  // 5, which then equals `paragraphs`; a gap, an overlap or a reversed range fails in the loop.
  std::uint64_t expected = 0;
  for (const auto& scene : episode.scenes) {
    if (scene.start_para != expected || scene.end_para < scene.start_para ||
        scene.end_para >= paragraphs || text::is_blank(scene.summary) ||
        text::is_blank(scene.location) || scene.action == script::SceneAction::Skip)
      return "各场需连续覆盖本集原文，并填写地点与要点";
    expected = scene.end_para + 1;
  }
  if (expected != paragraphs) return "场次没有覆盖本集全部段落";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_episode_split(const Plan& plan,
                                               std::span<const script::ChapterInfo> chapters,
                                               Grouping grouping) {
  if (chapters.empty()) return "请选择小说章节";
  if (text::is_blank(plan.logline) || text::is_blank(plan.skeleton) || plan.episodes.empty())
    return "请补全简介、主线骨架和分集";
  if (grouping == Grouping::Merge && plan.episodes.size() != 1) return "合并方式只生成一集";

  std::size_t e = 0;                              // the chapter the next episode starts in
  std::uint64_t c = chapters.front().start_para;  // and its first paragraph there
  for (const auto& episode : plan.episodes) {
    if (e >= chapters.size()) return "分集超出小说范围";
    if (episode.from.chapter != chapters[e].id || episode.from.para != c)
      return "分集必须连续覆盖原文";
    // The search begins at the current chapter, so an end chapter that lies before it counts as
    // not found.
    std::size_t end = e;
    while (end < chapters.size() && chapters[end].id != episode.to.chapter) ++end;
    if (end == chapters.size()) return "找不到分集结束章";
    const std::uint64_t n = chapters[end].paragraphs;
    const bool spans = end > e;
    // The end paragraph is inclusive and counted from 0, so a chapter of 10 ends at 9. It is
    // compared with `c` only when both lie in the same chapter.
    if (episode.to.para >= n || (!spans && episode.to.para < c)) return "分集段号越界";
    const bool ends_chapter = episode.to.para + 1 == n;
    if (spans && (c != 0 || !ends_chapter)) return "半章不能和另一章拼成一集";
    // The start may lie inside the chapter, since the first one begins at its `start_para`; only
    // the end is fixed.
    if (grouping == Grouping::PerChapter && (spans || !ends_chapter))
      return "每章一集需要覆盖本章剩余全部原文";
    if (text::is_blank(episode.event) || text::is_blank(episode.hook) ||
        !known_hook_kind(episode.hook_kind))
      return "每集需要核心事件、结尾钩子及类型";
    if (episode.scenes.empty() || episode.scenes.size() > 3) return "每集安排 1–3 场";

    // The rules above keep this from wrapping: within one chapter c <= to.para,
    // across chapters c is 0 and the end chapter is taken whole.
    std::uint64_t total = 0;
    for (std::size_t i = e; i <= end; ++i) total += chapters[i].paragraphs;
    // Drops what lies before the start and after the end. In one chapter of 10 paragraphs, from 4
    // to 7, that is 10 - 4 - 2 = 4.
    const std::uint64_t paragraphs = total - c - (n - episode.to.para - 1);
    if (auto bad = check_scenes(episode, paragraphs)) return bad;

    // After paragraph 7 of 10 the next episode must start at 8 in the same chapter; after 9, at
    // paragraph 0 of the next chapter.
    if (ends_chapter) {
      e = end + 1;
      c = 0;
    } else {
      e = end;
      c = episode.to.para + 1;
    }
  }
  if (e != chapters.size()) return "分集未覆盖所选原文";
  return std::nullopt;
}

}  // namespace quillstead::screenplay
