/*
 * Maps the chapters of draft 1 onto the occurrences of the story weave. It first loads the weave,
 * the catalogue, the anchors and the arcs, and any failed read ends the load. One pass over the
 * chapters in catalogue order then finds a part and a position for a chapter, and collects the
 * occurrences of that part covering the position. Both the overall index and the per-arc counters
 * depend on that order.
 */
#include "script_weave/weave_context.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>

#include "chapters/catalogue.h"
#include "weave/store.h"

namespace quillstead::ai::script_weave {

namespace {

constexpr std::string_view kArcPartPrefix = "manuscript-part-";

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The range is half-open: from 4 with span 3 covers 4, 5 and 6, not 7. Widening `from` to 64 bits
// first keeps the sum from wrapping in a narrower type.
bool covers(const weave::Occurrence& t, std::uint64_t p) {
  return t.from <= p && p < std::uint64_t{t.from} + t.span;
}

struct Place {
  std::size_t part = 0;
  std::uint64_t position = 0;
};

// The first part whose range of planned chapters holds `i`, walking parts end
// to end until one without a planned count.
std::optional<Place> by_ordinal(const weave::Document& doc, std::uint64_t i) {
  std::uint64_t r = i;
  for (std::size_t k = 0; k < doc.parts.size(); ++k) {
    const auto& chapters = doc.parts[k].chapters;
    if (!chapters) return std::nullopt;
    if (r < *chapters) return Place{k, r};
    // What remains is the position within the next part. With planned counts 3 and 4, index 5
    // leaves 2 after the first part and lands in the second at position 2.
    r -= *chapters;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> arc_part_owner(std::string_view part_id) {
  if (!part_id.starts_with(kArcPartPrefix)) return std::nullopt;
  std::string_view rest = part_id.substr(kArcPartPrefix.size());
  std::string_view arc = rest.substr(0, rest.find('-'));
  if (!all_digits(arc)) return std::nullopt;
  // A dash must have digits after it: "manuscript-part-12-3" belongs to arc 12, while
  // "manuscript-part-12-" has no owner.
  if (arc.size() < rest.size() && !all_digits(rest.substr(arc.size() + 1))) return std::nullopt;
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), id);
  // An arc number too large for 64 bits ends here as no owner.
  if (ec != std::errc() || end != arc.data() + arc.size()) return std::nullopt;
  // "manuscript-part-012" is not the part of arc 12: the import writes the
  // decimal id as is.
  if (std::to_string(id) != arc) return std::nullopt;
  return id;
}

std::expected<DiradWeaveContext, AppError> load_weave_context(db::Connection& conn,
                                                              const weave::WeaveClock& clock) {
  auto loaded = weave::load_story_weave(conn, clock);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto catalogue = chapters::load_draft_catalogue(conn, 1);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));

  std::unordered_map<std::int64_t, std::string> anchors;
  auto read = db::for_each_row(
      conn, "SELECT chapter_id,occurrence_id FROM chapter_weave_anchors WHERE author=1",
      [&](const db::Statement& row) { anchors[row.int64(0)] = row.text(1); });
  if (!read) return std::unexpected(std::move(read.error()));
  std::unordered_map<std::int64_t, std::int64_t> top_arc;
  // The lookup goes one step up: an arc with a parent maps to that parent, an arc without one to
  // itself.
  read = db::for_each_row(conn, "SELECT id,COALESCE(parent_id,id) FROM arcs",
                          [&](const db::Statement& row) { top_arc[row.int64(0)] = row.int64(1); });
  if (!read) return std::unexpected(std::move(read.error()));

  DiradWeaveContext out;
  out.document = std::move(loaded->document);
  const weave::Document& doc = out.document;
  // The arc each part belongs to, worked out once.
  std::vector<std::optional<std::int64_t>> part_arc;
  part_arc.reserve(doc.parts.size());
  for (const auto& p : doc.parts) part_arc.push_back(arc_part_owner(p.id));

  std::unordered_map<std::int64_t, std::uint64_t> arc_counter;
  for (const auto& volume : *catalogue)
    for (const auto& chapter : volume.chapters) {
      const std::uint64_t i = out.chapter_ids.size();
      out.chapter_ids.push_back(chapter.id);

      std::optional<Place> anchored;
      if (auto a = anchors.find(chapter.id); a != anchors.end())
        for (std::size_t k = 0; k < doc.parts.size() && !anchored; ++k)
          for (const auto& t : doc.parts[k].occurrences)
            if (t.id == a->second) {
              anchored = Place{k, t.from};
              break;
            }
      // The counter advances for a chapter with a known arc even when an anchor already places it.
      // Otherwise the later chapters of that arc would all slip back by one position.
      std::optional<std::pair<std::int64_t, std::uint64_t>> arc;  // (top arc, its position)
      if (chapter.arc_id)
        if (auto top = top_arc.find(*chapter.arc_id); top != top_arc.end())
          arc = std::pair(top->second, arc_counter[top->second]++);

      std::optional<Place> place = anchored;
      // A part without an owning arc never matches here, because an empty optional is unequal to
      // any id.
      if (!place && arc)
        for (std::size_t k = 0; k < doc.parts.size() && !place; ++k)
          if (part_arc[k] == arc->first &&
              std::ranges::any_of(doc.parts[k].occurrences, [&](const weave::Occurrence& t) {
                return covers(t, arc->second);
              }))
            place = Place{k, arc->second};
      // Also reached when the arc is known but none of its parts covers the position.
      if (!place) place = by_ordinal(doc, i);
      if (!place) continue;

      std::vector<weave::TellingAt> refs;
      const auto& tellings = doc.parts[place->part].occurrences;
      for (std::size_t j = 0; j < tellings.size(); ++j)
        if (covers(tellings[j], place->position)) refs.push_back({place->part, j});
      // A chapter without a covering occurrence stays in `chapter_ids` but gets no key in
      // `tellings`, so readers must expect a missing entry.
      if (!refs.empty()) out.tellings[chapter.id] = std::move(refs);
    }
  return out;
}

}  // namespace quillstead::ai::script_weave
