/*
 * Gathers what is known about a chapter's place in its draft and works out which tellings of the
 * story weave come before it, at it and after it. load_chapter_context does the database reads and
 * stops at the first error; place_chapter then works on the loaded context alone. It tries the
 * part named after the chapter's top arc first and the running chapter count second. The remaining
 * functions turn tellings into plot slots and text, and take the end of a text.
 */
#include "context/chapter_context.h"

#include <algorithm>

#include "arcs/arc_tree.h"
#include "weave/store.h"
#include "work/drafts.h"

namespace quillstead::context {
namespace {

using weave::Occurrence;
using weave::Part;

// Stable, so tellings with the same `from` keep their order in the weave, and the default choice
// of the current telling does not vary.
void sort_by_from(std::vector<Occurrence>& tellings) {
  std::ranges::stable_sort(tellings, {}, &Occurrence::from);
}

// The range is half open: `from` 3 with `span` 2 covers 3 and 4 but not 5, and a span of 0 covers
// nothing. The sum is made in 64 bits.
bool covers(const Occurrence& t, std::uint64_t p) {
  return t.from <= p && p < std::uint64_t{t.from} + t.span;
}

bool has_cover(const Part& part, std::uint64_t p) {
  return std::ranges::any_of(part.occurrences, [p](const Occurrence& t) { return covers(t, p); });
}

// "manuscript-part-{arc}" itself, or followed by "-" and ASCII digits.
bool is_arc_part(std::string_view id, std::string_view name) {
  if (!id.starts_with(name)) return false;
  auto rest = id.substr(name.size());
  if (rest.empty()) return true;
  // A bare "-" is refused. As the rest must start with "-", the name for arc 1 does not match
  // "manuscript-part-12".
  if (rest.size() < 2 || rest[0] != '-') return false;
  return std::ranges::all_of(rest.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// The smallest `from` among tellings matching `keep`, first of equals.
template <class Keep>
std::optional<Occurrence> first_by_from(const Part& part, Keep keep) {
  // Points into the part while searching; the caller gets a copy.
  const Occurrence* best = nullptr;
  for (const auto& t : part.occurrences)
    if (keep(t) && (!best || t.from < best->from)) best = &t;
  return best ? std::optional<Occurrence>(*best) : std::nullopt;
}

}  // namespace

std::expected<ChapterContext, AppError> load_chapter_context(db::Connection& conn,
                                                             std::int64_t chapter_id,
                                                             ContextRows wanted) {
  ChapterContext context;
  auto chapter = ai::structure::load_chapter_analysis(conn, chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  context.chapter = std::move(*chapter);
  const auto draft = context.chapter.draft_id;
  auto script = work::draft_is_script(conn, draft);
  if (!script) return std::unexpected(std::move(script.error()));
  if (*script) return std::unexpected(AppError::ai(std::string(kNovelChapterOnly)));
  auto top_of = arcs::load_top_arc_map(conn);
  if (!top_of) return std::unexpected(std::move(top_of.error()));
  // One walk of the draft's rows gives the order and each chapter's arc;
  // the walk is kept while the draft's order stands.
  auto rows = chapters::kept_draft_chapter_titles(conn, draft);
  if (!rows) return std::unexpected(std::move(rows.error()));
  context.chapter_ids.reserve((*rows)->size());
  context.top_arcs.reserve((*rows)->size());
  for (const auto& row : **rows) {
    // Both lists grow together, so one index serves for a chapter and its arc; place_chapter
    // relies on that.
    context.chapter_ids.push_back(row.id);
    context.top_arcs.push_back(arcs::top_arc_of(row.arc_id, *top_of));
  }
  // The rows may be moved away here because the search below uses the ids copied from them.
  if (wanted == ContextRows::WithTitles) context.rows = std::move(*rows);
  auto at = std::ranges::find(context.chapter_ids, chapter_id);
  // The chapter was found above but is not among the draft's rows, so the two reads do not agree.
  if (at == context.chapter_ids.end()) return std::unexpected(AppError::book_changed());
  context.index = static_cast<std::size_t>(at - context.chapter_ids.begin());
  auto loaded = weave::load_story_weave(conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  context.weave = std::move(loaded->document);
  auto anchor = load_weave_anchor(conn, chapter_id);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  context.anchor = std::move(*anchor);
  return context;
}

ChapterPlacement place_chapter(const ChapterContext& context,
                               const std::optional<std::string>& wanted) {
  ChapterPlacement placement;
  const auto& parts = context.weave.parts;
  // An anchor that is not the author's must name a telling still in the weave. If it does not, the
  // status says so and no tellings are filled in.
  if (context.anchor && !context.anchor->author) {
    const bool found = std::ranges::any_of(parts, [&](const Part& part) {
      return std::ranges::any_of(part.occurrences, [&](const Occurrence& t) {
        return t.id == context.anchor->occurrence_id;
      });
    });
    if (!found) {
      placement.status = PlacementStatus::AnchorMissing;
      return placement;
    }
  }
  std::optional<std::size_t> part_at;
  std::uint64_t position = 0;
  if (auto arc = context.index < context.top_arcs.size() ? context.top_arcs[context.index]
                                                         : std::nullopt) {
    const std::string name = "manuscript-part-" + std::to_string(*arc);
    std::uint64_t p = 0;
    // Counts the earlier chapters under the same top arc, which gives a position from 0: with arcs
    // 7, 7, 9, 7 the chapter at index 3 gets 2.
    for (std::size_t i = 0; i < context.index; ++i) p += context.top_arcs[i] == arc ? 1 : 0;
    for (std::size_t i = 0; i < parts.size() && !part_at; ++i)
      if (is_arc_part(parts[i].id, name) && has_cover(parts[i], p)) {
        part_at = i;
        position = p;
        placement.status = PlacementStatus::ArcPart;
      }
  }
  if (!part_at) {
    // Takes each part's chapter count off the index: with parts of 10 and 8 chapters, index 12
    // lands in the second part at position 2.
    std::uint64_t p = context.index;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Without a count the start of the later parts is unknown, so the search ends.
      if (!parts[i].chapters) break;
      if (p < *parts[i].chapters) {
        if (has_cover(parts[i], p)) {
          part_at = i;
          position = p;
          placement.status = PlacementStatus::RunningPosition;
        }
        // The part that holds the position settles the search, even when none of its tellings
        // covers it.
        break;
      }
      p -= *parts[i].chapters;
    }
  }
  // Neither way found a part: the placement goes back as it was created, without tellings.
  if (!part_at) return placement;
  const Part& part = parts[*part_at];
  for (std::size_t i = 0; i < *part_at; ++i) {
    // A copy is sorted, since the context is const.
    auto share = parts[i].occurrences;
    sort_by_from(share);
    placement.earlier.insert(placement.earlier.end(), share.begin(), share.end());
  }
  std::vector<Occurrence> before;
  // At position 5, a telling from 2 with span 3 has ended and goes to `before`, while one from 4
  // with span 3 is `here`. The two tests exclude each other.
  for (const auto& t : part.occurrences) {
    if (covers(t, position)) placement.here.push_back(t);
    if (std::uint64_t{t.from} + t.span <= position) before.push_back(t);
  }
  sort_by_from(placement.here);
  sort_by_from(before);
  placement.earlier.insert(placement.earlier.end(), before.begin(), before.end());
  if (!placement.here.empty()) {
    // `wanted` counts when it names a telling at this position; otherwise the one with the
    // smallest `from` is taken.
    auto chosen = std::ranges::find_if(
        placement.here, [&](const Occurrence& t) { return wanted && t.id == *wanted; });
    placement.current = chosen != placement.here.end() ? *chosen : placement.here.front();
  }
  // Looks in the same part for the nearest later start, then takes the first telling of the next
  // part that has any.
  placement.next = first_by_from(part, [&](const Occurrence& t) { return t.from > position; });
  for (std::size_t i = *part_at + 1; i < parts.size() && !placement.next; ++i)
    placement.next = first_by_from(parts[i], [](const Occurrence&) { return true; });
  return placement;
}

// The event's own plot slots win over any beats; failing those, the telling's beats replace the
// event's, and are not merged with them.
std::vector<weave::PlotSlot> slots_of_telling(const weave::Fact& event,
                                              const weave::Occurrence& telling) {
  if (event.plot_slots && !event.plot_slots->empty()) return *event.plot_slots;
  const auto& beats = telling.beats.empty() ? event.beats : telling.beats;
  std::vector<weave::PlotSlot> slots;
  slots.reserve(beats.size());
  for (const auto& beat : beats) slots.push_back({beat.id, beat.text, std::nullopt});
  return slots;
}

// The pointer leads into `events` and holds while that vector is unchanged; null means no such id.
const weave::Fact* lookup_fact(const std::vector<weave::Fact>& events, std::string_view id) {
  auto it = std::ranges::find(events, id, &weave::Fact::id);
  return it == events.end() ? nullptr : &*it;
}

std::string mention_text(const std::vector<weave::Fact>& events,
                         const std::vector<weave::Occurrence>& tellings) {
  std::string out;
  for (std::size_t i = 0; i < tellings.size(); ++i) {
    const auto& t = tellings[i];
    if (i > 0) out += '\n';
    const auto* event = lookup_fact(events, t.fact_id);
    // A loaded weave names an event for every telling; none is skipped safely.
    if (!event) continue;
    out += event->title + " " + event->note + " " + t.note + " ";
    const auto slots = slots_of_telling(*event, t);
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (s > 0) out += ' ';
      out += slots[s].title + " " + slots[s].summary.value_or("");
    }
  }
  return out;
}

// Walks back from the end: in "a中b" a count of 2 steps over "b", then over the three bytes of "中",
// and gives "中b". A shorter text comes back whole. The result is a view, so `text` must outlive
// it.
std::string_view tail_chars(std::string_view text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < count; ++seen) {
    --at;
    // Step over continuation bytes to the start of the character.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  }
  return text.substr(at);
}

}  // namespace quillstead::context
