/*
 * Carries the novel's story weave over to a script draft and labels facts with the novel chapters
 * that tell them. The projection loads the draft's live chapters, their source chapters and the
 * removed tellings, then adds to a copy of the given document what those sources tell and the
 * document does not. Each addition may bring facts, story lines, a wider time axis and more
 * planned chapters with it. The check runs the projection first and validates its result, so
 * callers get back the projected document. The label view stands apart and shares only the list of
 * removed tellings.
 */
#include "weave/script_story.h"

#include <algorithm>
#include <optional>

#include "chapters/catalogue.h"
#include "json/parse.h"
#include "weave/anchors.h"
#include "weave/store.h"
#include "weave/validate.h"

namespace quillstead::weave {

namespace {

// A JSON array of integers with white space around it; anything else none.
std::optional<std::vector<std::int64_t>> integer_array(std::string_view text) {
  // An empty array gives an empty list, not nullopt. load_script_sources relies on the difference:
  // an empty list means no sources, while nullopt falls back to the single source id.
  auto value = json::parse_strict(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  for (const auto& v : *value) {
    auto n = json::strict_integer<std::int64_t>(v);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::int64_t floor_to_day(std::int64_t m) {
  std::int64_t q = m / kMinutesPerDay;
  // Division rounds towards zero, so a negative time within a day needs one more step down: minute
  // -1 belongs to the day that starts at -kMinutesPerDay.
  if (m % kMinutesPerDay != 0 && m < 0) --q;
  return q * kMinutesPerDay;
}

std::int64_t ceil_to_day(std::int64_t m) {
  std::int64_t f = floor_to_day(m);
  return f == m ? m : f + kMinutesPerDay;
}

// `present` mirrors the ids in doc.facts; a fact added to one must be added to the other, or it
// could be copied twice.
struct Working {
  Document doc;
  std::unordered_set<std::string> present;
};

void copy_dirad_event(Working& w, const Document& novel, const std::string& fact_id) {
  if (w.present.contains(fact_id)) return;
  auto it = std::ranges::find(novel.facts, fact_id, &Fact::id);
  if (it == novel.facts.end()) return;
  // The parent goes in first, so a copied scene never stands without its event when the novel has
  // that event.
  if (it->parent_id) copy_dirad_event(w, novel, *it->parent_id);
  if (w.present.contains(fact_id)) return;
  if (std::ranges::find(w.doc.tracks, it->track, &Track::id) == w.doc.tracks.end())
    if (auto t = std::ranges::find(novel.tracks, it->track, &Track::id); t != novel.tracks.end())
      w.doc.tracks.push_back(*t);
  w.present.insert(fact_id);
  w.doc.facts.push_back(*it);
  const std::int64_t a = floor_to_day(it->start);
  // The axis grows by whole days and by at least one: a point at midnight has equal floor and
  // ceiling, and would otherwise add an empty range.
  const std::int64_t b = std::max(a + kMinutesPerDay, ceil_to_day(it->end));
  if (w.doc.axis_range) {
    w.doc.axis_range->start = std::min(w.doc.axis_range->start, a);
    w.doc.axis_range->end = std::max(w.doc.axis_range->end, b);
  } else {
    w.doc.axis_range = AxisRange{a, b};
  }
}

// The part that chapter position `i` falls in, walking parts end to end
// until the first one without a planned count.
std::optional<std::pair<std::size_t, std::uint32_t>> walk_to(const Document& doc, std::uint64_t i) {
  std::uint64_t start = 0;
  for (std::size_t k = 0; k < doc.parts.size(); ++k) {
    if (!doc.parts[k].chapters) break;
    const std::uint64_t c = *doc.parts[k].chapters;
    // With planned counts 3 and 2, position 4 lands in the second part at offset 1.
    if (i >= start && i < start + c) return std::pair(k, static_cast<std::uint32_t>(i - start));
    start += c;
  }
  return std::nullopt;
}

// How far the position lies past all planned chapters, with open parts counted as zero: 5 planned
// chapters and position 7 give 2.
std::uint64_t excess(const Document& doc, std::uint64_t i) {
  std::uint64_t total = 0;
  for (const auto& p : doc.parts) total += p.chapters.value_or(0);
  return i > total ? i - total : 0;
}

// Finds the part and offset for an episode, and changes the document when no planned part covers
// it. The caller gets an index, not a reference, because adding a part may move the others in
// memory.
std::pair<std::size_t, std::uint32_t> target_part(Document& doc, std::uint64_t i,
                                                  const Part& novel_part) {
  if (auto hit = walk_to(doc, i)) return *hit;
  const std::string base = "dirad-part-" + novel_part.id;
  auto d = static_cast<std::uint32_t>(excess(doc, i));
  if (!doc.parts.empty() && doc.parts.back().id == base) {
    auto& last = doc.parts.back();
    // Stretches the part added for an earlier episode rather than adding another. With 5 chapters
    // planned in all, 2 of them here, position 7 gives offset 4 and a new count of 5, so the total
    // of 8 just covers it.
    const std::uint32_t p = last.chapters.value_or(0) + d;
    last.chapters = p + 1;
    return {doc.parts.size() - 1, p};
  }
  const auto taken = [&doc](const std::string& id) {
    return std::ranges::find(doc.parts, id, &Part::id) != doc.parts.end();
  };
  std::string id = base;
  // The plain id may already belong to a part that is no longer last, so numbers from 2 are tried
  // until one is free.
  for (int n = 2; taken(id); ++n) id = base + "-" + std::to_string(n);
  if (auto open = std::ranges::find_if(doc.parts, [](const Part& p) { return !p.chapters; });
      open != doc.parts.end()) {
    std::uint32_t most = 0;
    for (const auto& t : open->occurrences) most = std::max(most, t.from + t.span);
    // An open part has no known end, so nothing can be placed after it. It is closed at the end of
    // its furthest telling, or at one chapter if it has none.
    open->chapters = open->occurrences.empty() ? 1 : most;
    // Closing the part adds planned chapters, so the position may now fall inside one; if not, the
    // excess has to be worked out again.
    if (auto hit = walk_to(doc, i)) return *hit;
    d = static_cast<std::uint32_t>(excess(doc, i));
  }
  Part part;
  part.id = id;
  part.title = novel_part.title;
  part.summary = novel_part.summary;
  // The count includes the skipped chapters before the offset: an excess of 2 makes a part of 3
  // chapters with the episode in the last.
  part.chapters = d + 1;
  doc.parts.push_back(std::move(part));
  return {doc.parts.size() - 1, d};
}

}  // namespace

std::expected<std::map<std::int64_t, std::vector<std::int64_t>>, AppError> load_script_sources(
    db::Connection& conn, std::int64_t draft_id) {
  std::map<std::int64_t, std::vector<std::int64_t>> out;
  auto walked = db::for_each_row(
      conn,
      "SELECT s.chapter_id,s.source_chapter_id,s.source_chapters_json FROM script_sources s\n"
      "         JOIN live_chapters c ON c.id=s.chapter_id\n"
      "         WHERE c.draft_id=?1 AND s.source_draft_id=?2",
      [&](const db::Statement& row) {
        std::vector<std::int64_t> list;
        std::optional<std::vector<std::int64_t>> parsed;
        // A readable list wins over the single source id, which serves when the list is null or
        // not an array of integers. With neither, the chapter still gets an entry, with an empty
        // list.
        if (!row.is_null(2)) parsed = integer_array(row.text_view(2));
        if (parsed)
          list = std::move(*parsed);
        else if (!row.is_null(1))
          list = {row.int64(1)};
        out[row.int64(0)] = std::move(list);
      },
      draft_id, std::int64_t{1});
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

std::expected<std::unordered_set<std::string>, AppError> load_removed_tellings(
    db::Connection& conn) {
  std::unordered_set<std::string> out;
  // SQLite's substr counts from 1 and the prefix is 23 characters long, so 24 starts at the fact
  // id. The number must follow the prefix if that changes.
  auto walked = db::for_each_row(
      conn, "SELECT substr(key,?1) FROM meta WHERE key GLOB 'script_telling_removed:*'",
      [&](const db::Statement& row) { out.insert(row.text(0)); }, std::int64_t{24});
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

std::expected<ProjectedWeave, AppError> project_script_onto_weave(const NovelWeaveContext& context,
                                                                  db::Connection& conn,
                                                                  std::int64_t draft_id,
                                                                  const Document& doc) {
  auto episodes = chapters::find_live_chapters(conn, draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));
  auto sources = load_script_sources(conn, draft_id);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto removed = load_removed_tellings(conn);
  if (!removed) return std::unexpected(std::move(removed.error()));

  Working w{doc, {}};
  // Taken from the document as given and not updated in the loop, so a fact projected for one
  // episode can still be extended by the next.
  std::unordered_set<std::string> told;
  for (const auto& p : doc.parts)
    for (const auto& t : p.occurrences) told.insert(t.fact_id);
  for (const auto& f : doc.facts) w.present.insert(f.id);
  ProjectedWeave out;
  const Document& novel = context.document;

  for (std::size_t i = 0; i < episodes->size(); ++i) {
    const std::int64_t e = (*episodes)[i].id;
    auto src = sources->find(e);
    if (src == sources->end()) continue;
    std::vector<TellingAt> candidates;
    for (auto chapter : src->second) {
      auto listed = context.tellings.find(chapter);
      if (listed == context.tellings.end()) continue;
      for (const auto& at : listed->second) {
        const auto& t = novel.parts[at.part].occurrences[at.telling];
        if (!removed->contains(t.fact_id) && !told.contains(t.fact_id)) candidates.push_back(at);
      }
    }
    if (candidates.empty()) continue;
    // The episode's place among the live chapters serves as its chapter position. The first
    // candidate's novel part lends its title and summary if a part has to be added.
    auto [target, p] = target_part(w.doc, i, novel.parts[candidates.front().part]);
    // The closing hyphen keeps episode 1 from matching the ids of episode 12.
    const std::string prefix = "dirad-telling-" + std::to_string(e) + "-";
    for (const auto& at : candidates) {
      const auto& t = novel.parts[at.part].occurrences[at.telling];
      copy_dirad_event(w, novel, t.fact_id);
      auto& tellings = w.doc.parts[target].occurrences;
      // Two source chapters may tell the same fact; the second finds this episode's telling, or
      // one that covers the position, and adds nothing.
      const bool placed = std::ranges::any_of(tellings, [&](const Occurrence& o) {
        return o.fact_id == t.fact_id &&
               (o.id.starts_with(prefix) || (o.from <= p && p < o.from + o.span));
      });
      if (placed) continue;
      // A projected telling that ends just where this episode begins is lengthened: from 3 with
      // span 1 becomes span 2 at position 4. It keeps the id made for its first episode.
      auto grow = std::ranges::find_if(tellings, [&](const Occurrence& o) {
        return o.fact_id == t.fact_id && o.id.starts_with("dirad-telling-") && o.from + o.span == p;
      });
      if (grow != tellings.end()) {
        ++grow->span;
      } else {
        tellings.push_back({prefix + t.id, t.fact_id, std::nullopt, p, 1, t.note, t.beats});
      }
      out.projected_ids.insert(t.fact_id);
    }
  }
  for (auto& part : w.doc.parts) {
    // Tellings that belong to a unit keep their places at the front. Sorting runs from the first
    // one without a unit to the end, so it relies on no unit telling standing after that point.
    auto rest = std::ranges::find_if(part.occurrences,
                                     [](const Occurrence& o) { return !o.unit_id.has_value(); });
    std::stable_sort(rest, part.occurrences.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.from < b.from; });
  }
  out.document = std::move(w.doc);
  return out;
}

std::expected<ProjectedWeave, AppError> check_weave_for_script(const NovelWeaveContext& context,
                                                               db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               const Document& doc) {
  auto projected = project_script_onto_weave(context, conn, draft_id, doc);
  if (!projected) return projected;
  // The lambda joins two failures, loading the draft context and the check itself, so that both
  // get episode wording. Errors from the projection are returned unchanged.
  auto checked = [&]() -> std::expected<void, AppError> {
    auto script = weave_draft_context(conn);
    if (!script) return std::unexpected(std::move(script.error()));
    return check_weave_document(projected->document, *script);
  }();
  if (!checked) return std::unexpected(episode_wording(std::move(checked.error())));
  return projected;
}

std::expected<std::map<std::string, std::string>, AppError> script_story_view(
    const NovelWeaveContext& context, db::Connection& conn, const std::vector<Fact>& facts) {
  // Holds views into the ids of `facts`, which must not change while the set is in use.
  std::unordered_set<std::string_view> present;
  for (const auto& f : facts) present.insert(f.id);
  auto removed = load_removed_tellings(conn);
  if (!removed) return std::unexpected(std::move(removed.error()));
  std::map<std::string, std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t k = 0; k < context.chapter_ids.size(); ++k) {
    auto listed = context.tellings.find(context.chapter_ids[k]);
    if (listed == context.tellings.end()) continue;
    for (const auto& at : listed->second) {
      const auto& f = context.document.parts[at.part].occurrences[at.telling].fact_id;
      if (!present.contains(f) || removed->contains(f)) continue;
      auto [it, fresh] = ranges.try_emplace(f, k + 1, k + 1);
      // Chapters are walked in order, so the last write is the last chapter. Gaps are not
      // recorded: a fact told in chapters 2 and 5 is labelled 2–5.
      if (!fresh) it->second.second = k + 1;
    }
  }
  std::map<std::string, std::string> out;
  for (const auto& [f, r] : ranges) {
    std::string label = "小说第 " + std::to_string(r.first);
    if (r.second != r.first) label += "\u2013" + std::to_string(r.second);
    out.emplace(f, label + " 章");
  }
  return out;
}

}  // namespace quillstead::weave
