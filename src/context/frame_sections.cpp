// The texts that the chapter's weave progress and stages give the
// continuation prompt's sections.
#include <unordered_map>
#include <unordered_set>

#include "context/frame_context.h"
#include "structure/chapter_analysis.h"
#include "structure/structure_reply.h"

namespace quillstead::context {
namespace {

using ai::structure::first_chars;

constexpr std::size_t kEarlierChapters = 3;
constexpr std::size_t kNeighbourTitleChars = 22;
constexpr std::size_t kBeforeStageChars = 200;
constexpr std::size_t kAfterStageChars = 120;
constexpr std::size_t kOneNeighbourChars = 250;
// Two lines of 124 characters and the newline between them make 249, which stays within the 250
// allowed to a single line.
constexpr std::size_t kTwoNeighbourChars = 124;

std::string_view done_word(bool done) { return done ? "已写" : "待写"; }

}  // namespace

// The chapter title leads the list, even when nothing is placed in the chapter. The chapter's
// tellings follow, and the current telling's slots come last, so the point being written closes
// the section.
std::vector<ContextEntry> progress_entries(const ChapterContext& context,
                                           const ChapterPlacement& placement,
                                           const std::optional<CurrentTelling>& current,
                                           const std::vector<ChapterStage>& stages,
                                           std::string_view chapter_text,
                                           const std::vector<std::string>& completed) {
  std::vector<ContextEntry> entries{{context.chapter.title, ""}};
  const auto& events = context.weave.facts;
  for (const auto& telling : placement.here) {
    const auto& event = find_fact(events, telling.fact_id);
    entries.push_back(make_entry(event.title, telling.note + " " + event.note));
    // The current telling's slots are left for the end of the list. With no current telling,
    // events are listed without any slots.
    if (!current || telling.id == current->telling.id) continue;
    const auto line =
        slot_progress(event, telling, stages, context.anchor, completed, chapter_text);
    for (std::size_t i = 0; i < line.slots.size(); ++i)
      entries.push_back(
          {"并行线" + std::string(done_word(line.done[i])) + " " + line.slots[i].title, ""});
  }
  if (current) {
    const auto& progress = current->progress;
    for (std::size_t i = 0; i < progress.slots.size(); ++i) {
      // The current slot is marked as current even if its text already counts as done. When no
      // slot is set, the empty optional equals no index, so each slot gets its done word.
      const std::string_view word = current->slot == i ? "当前" : done_word(progress.done[i]);
      entries.push_back({std::string(word) + " " + progress.slots[i].title, ""});
    }
  }
  return entries;
}

// Falls from the narrowest goal to the widest: the current slot's title and summary, then the
// event's title with the telling's own note, then a fixed text when no telling is current.
ContextEntry goal_entry(const std::optional<CurrentTelling>& current) {
  if (!current) return {std::string(kNoTellingGoal), ""};
  if (current->slot) {
    const auto& slot = current->progress.slots[*current->slot];
    return {slot.title, slot.summary.value_or("")};
  }
  return {current->event->title, current->telling.note};
}

namespace {

// "{title} {stage titles joined by 、}" of the chapter `id`.
std::expected<std::string, AppError> chapter_line(db::Connection& conn, std::int64_t id) {
  // A chapter without stages still gives a line, its title and a trailing space; a failed load is
  // passed on.
  auto chapter = ai::structure::load_chapter_analysis(conn, id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  std::string line = chapter->title + " ";
  if (const auto& stages = chapter->stage_view.stages)
    for (std::size_t i = 0; i < stages->size(); ++i) {
      if (i > 0) line += "、";
      line += (*stages)[i].title;
    }
  return line;
}

// Whether every telling of an event and of its scenes lies among the
// tellings told before the chapter.
class ToldBefore {
 public:
  // Collects the events that still have a telling outside `earlier`. The set keeps views of ids
  // inside `weave`, so the document must outlive this object; the two lookup maps are needed only
  // while it is built.
  ToldBefore(const weave::Document& weave, const std::vector<weave::Occurrence>& earlier) {
    std::unordered_map<std::string_view, const weave::Fact*> events;
    for (const auto& event : weave.facts) events.emplace(event.id, &event);
    std::unordered_multimap<std::string_view, const weave::Occurrence*> before;
    for (const auto& t : earlier) before.emplace(t.id, &t);
    for (const auto& part : weave.parts)
      for (const auto& t : part.occurrences) {
        if (is_before(before, t)) continue;
        still_told_.insert(t.fact_id);
        const auto event = events.find(t.fact_id);
        // A scene told later also holds back its parent. If scenes A and B belong to P and only A
        // was told earlier, B marks both B and P, so P is not wholly told.
        if (event != events.end() && event->second->parent_id)
          still_told_.insert(*event->second->parent_id);
      }
  }

  // An id with no tellings at all also answers true, since only a remaining telling puts an id
  // into the set.
  bool wholly(std::string_view event_id) const { return !still_told_.contains(event_id); }

 private:
  // Sharing an id is not enough: the whole telling must be equal. The multimap keeps several
  // tellings under one id, and one equal entry suffices.
  static bool is_before(
      const std::unordered_multimap<std::string_view, const weave::Occurrence*>& before,
      const weave::Occurrence& t) {
    const auto [from, to] = before.equal_range(t.id);
    return std::any_of(from, to, [&](const auto& entry) { return *entry.second == t; });
  }

  std::unordered_set<std::string_view> still_told_;
};

}  // namespace

std::expected<std::vector<std::string>, AppError> earlier_lines(db::Connection& conn,
                                                                const ChapterContext& context,
                                                                const ChapterPlacement& placement) {
  std::vector<std::string> lines;
  // The clamp keeps the subscript below inside `chapter_ids`, even if the index lies past its end.
  const auto index = std::min(context.index, context.chapter_ids.size());
  // Goes from the nearest chapter backwards: index 5 reads 4, 3 and 2, index 1 reads only 0, and
  // index 0 reads none.
  for (std::size_t back = 1; back <= kEarlierChapters && back <= index; ++back) {
    auto line = chapter_line(conn, context.chapter_ids[index - back]);
    if (!line) return std::unexpected(std::move(line.error()));
    lines.push_back(std::move(*line));
  }
  const auto& events = context.weave.facts;
  const ToldBefore told(context.weave, placement.earlier);
  std::unordered_set<std::string_view> seen;
  // Walks from the last earlier telling to the first, so endings appear in that order after the
  // chapter lines.
  for (auto t = placement.earlier.rbegin(); t != placement.earlier.rend(); ++t) {
    const weave::Fact* event = &find_fact(events, t->fact_id);
    // A scene stands for its parent event, whose ending is the one reported. If the parent can't
    // be found, the scene speaks for itself.
    if (event->parent_id)
      if (const auto* parent = lookup_fact(events, *event->parent_id)) event = parent;
    // Several scenes of one event lead to the same parent, and this lets it through once.
    if (!seen.insert(event->id).second) continue;
    // An ending is given away only when no telling of the event or its scenes remains; otherwise
    // the recap would reveal what is still to come.
    if (event->ending && told.wholly(event->id))
      lines.push_back(event->title + "：" + *event->ending);
  }
  return lines;
}

std::expected<std::string, AppError> neighbour_stage_text(const ChapterStage* frame,
                                                          const std::vector<ChapterStage>& stages,
                                                          std::string_view chapter_text) {
  // Starting at the end covers a frame that is absent or not among the stages: the last stage then
  // counts as the one before and nothing follows. With no stages the result is empty.
  std::size_t i = stages.size();
  if (frame) {
    // Matched by value, so `frame` need not point into this vector.
    const auto it = std::ranges::find_if(
        stages, [&](const ChapterStage& s) { return ai::structure::stages_equal(s, *frame); });
    if (it != stages.end()) i = static_cast<std::size_t>(it - stages.begin());
  }
  std::vector<std::string> lines;
  if (i > 0) {
    const auto& before = stages[i - 1];
    auto body = stage_text(chapter_text, before);
    if (!body) return std::unexpected(std::move(body.error()));
    // The stage before gives its tail and the stage after its head, the parts that border the
    // frame.
    lines.push_back("前段：" + std::string(first_chars(before.title, kNeighbourTitleChars)) + " " +
                    std::string(tail_chars(*body, kBeforeStageChars)));
  }
  if (i + 1 < stages.size()) {
    const auto& after = stages[i + 1];
    auto body = stage_text(chapter_text, after);
    if (!body) return std::unexpected(std::move(body.error()));
    lines.push_back("后段：" + std::string(first_chars(after.title, kNeighbourTitleChars)) + " " +
                    std::string(first_chars(*body, kAfterStageChars)));
  }
  // The cut keeps the start of each line. The label, title and space take at most 3 + 22 + 1 = 26
  // characters, so only the body is shortened: a 226-character line before the frame fits whole
  // when alone, but is cut to 124 beside a second one.
  const auto limit = lines.size() == 1 ? kOneNeighbourChars : kTwoNeighbourChars;
  std::string out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) out += '\n';
    out += first_chars(lines[n], limit);
  }
  return out;
}

namespace {

std::string_view mood_word(ai::structure::ReaderMood mood) {
  using ai::structure::ReaderMood;
  // With no default label, a compiler can warn when a new mood lacks a case; a value outside the
  // enum falls through to the empty word.
  switch (mood) {
    case ReaderMood::Amusement:
      return "搞笑";
    case ReaderMood::Curiosity:
      return "好奇";
    case ReaderMood::Tension:
      return "紧张";
    case ReaderMood::Excitement:
      return "兴奋";
    case ReaderMood::Anger:
      return "气愤";
    case ReaderMood::Compassion:
      return "哀怜";
  }
  return "";
}

}  // namespace

// Gives one item per stage in stage order, such as a title followed by "紧张 7 好奇 4". A stage
// without moods keeps its place with the title alone.
std::vector<std::string> mood_items(const std::vector<ChapterStage>& stages) {
  std::vector<std::string> items;
  items.reserve(stages.size());
  for (const auto& stage : stages) {
    std::string item = stage.title + " ";
    for (std::size_t i = 0; i < stage.moods.size(); ++i) {
      if (i > 0) item += ' ';
      item += std::string(mood_word(stage.moods[i].mood)) + " " +
              std::to_string(stage.moods[i].intensity);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace quillstead::context
