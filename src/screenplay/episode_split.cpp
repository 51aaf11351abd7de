#include "screenplay/episode_split.h"

#include <cstddef>
#include <cstdint>

#include "script/outline_check.h"
#include "text/utf8.h"

namespace quillstead::screenplay {

namespace {

std::optional<std::size_t> chapter_index(const std::vector<script::ChapterInfo>& chapters,
                                         std::int64_t id) {
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].id == id) return i;
  return std::nullopt;
}

std::string numbered(std::size_t episode, std::string_view what) {
  return "第" + std::to_string(episode + 1) + "集" + std::string(what);
}

// The paragraphs an episode covers, from its first point to its last.
std::uint64_t covered_paragraphs(const std::vector<script::ChapterInfo>& chapters,
                                 std::size_t first, std::size_t last, const script::Point& from,
                                 const script::Point& to) {
  if (first == last) return to.para - from.para + 1;
  std::uint64_t n = chapters[first].paragraphs - from.para;
  for (std::size_t i = first + 1; i < last; ++i) n += chapters[i].paragraphs;
  return n + to.para + 1;
}

}  // namespace

std::optional<std::string> check_episode_split(const Plan& plan,
                                               const std::vector<script::ChapterInfo>& chapters,
                                               Grouping grouping) {
  if (text::is_blank(plan.logline) || text::is_blank(plan.skeleton) || plan.episodes.empty() ||
      chapters.empty())
    return "剧集架构不完整";
  if (grouping == Grouping::Merge && plan.episodes.size() != 1 && chapters.size() > 1)
    return "请选择小说章节合并方式";
  // The next paragraph to cover, as (chapter index, paragraph).
  std::size_t at_chapter = 0;
  std::uint64_t at_para = chapters.front().start_para;
  for (std::size_t e = 0; e < plan.episodes.size(); ++e) {
    const auto& ep = plan.episodes[e];
    const auto first = chapter_index(chapters, ep.from.chapter);
    const auto last = chapter_index(chapters, ep.to.chapter);
    if (!first || !last || *first > *last || ep.from.para >= chapters[*first].paragraphs ||
        ep.to.para >= chapters[*last].paragraphs || (*first == *last && ep.from.para > ep.to.para))
      return "分集段号越界";
    while (at_chapter < chapters.size() && at_para >= chapters[at_chapter].paragraphs) {
      ++at_chapter;
      at_para = 0;
    }
    if (*first != at_chapter || ep.from.para != at_para)
      return "分集必须按顺序接续，不能重叠或跳段";
    if (*first != *last) {
      if (grouping == Grouping::PerChapter) return "请选择小说章节合并方式";
      if (ep.from.para != 0 || ep.to.para + 1 != chapters[*last].paragraphs)
        return "半章不能和另一章拼成一集";
    }
    if (ep.scenes.empty() || ep.scenes.size() > 3) return numbered(e, "需要一到三个场景");
    std::vector<script::SourceParagraph> paragraphs;
    const auto n = covered_paragraphs(chapters, *first, *last, ep.from, ep.to);
    for (std::uint64_t i = 0; i < n; ++i) paragraphs.push_back({i, {0, 0}});
    if (auto fault = script::check_outline_ranges(ep.scenes, paragraphs))
      return numbered(e, "：" + *fault);
    if (text::is_blank(ep.event)) return numbered(e, "缺少核心事件");
    if (text::is_blank(ep.hook)) return numbered(e, "缺少结尾钩子");
    if (text::is_blank(ep.hook_kind)) return numbered(e, "缺少钩子类型");
    at_chapter = *last;
    at_para = ep.to.para + 1;
  }
  while (at_chapter < chapters.size() && at_para >= chapters[at_chapter].paragraphs) {
    ++at_chapter;
    at_para = 0;
  }
  if (at_chapter != chapters.size()) return "分集没有覆盖全部所选段落";
  return std::nullopt;
}

}  // namespace quillstead::screenplay
