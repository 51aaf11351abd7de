/*
 * Brings the stored chapter anchors in line with a weave just saved, by comparing the documents
 * before and after. A telling's position is an index into the draft's live chapters: the chapter
 * counts of the parts before its own plus its `from`. Vanished tellings lose their rows, events
 * that vanished or are no longer told get a key in `meta`, and new, moved or resized tellings are
 * then anchored again. The lookup tables hold views into both documents, so neither may change
 * during the call.
 */
#include "weave/anchors.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chapters/catalogue.h"

namespace quillstead::weave {

namespace {

struct Placed {
  std::uint64_t position = 0;
  std::uint32_t span = 0;
};

// Calls fn(part base, telling) in reading order.
template <class Fn>
void walk_tellings(const Document& doc, Fn&& fn) {
  std::uint64_t base = 0;
  for (const auto& part : doc.parts) {
    for (const auto& t : part.occurrences) fn(base, t);
    // A part without a chapter count adds nothing: after parts of 10 and none, the next one starts
    // at 10.
    base += part.chapters.value_or(0);
  }
}

}  // namespace

std::optional<std::int64_t> parse_telling_chapter_id(std::string_view id) {
  std::string_view rest;
  if (id.starts_with("dirad-telling-"))
    rest = id.substr(14);
  else if (id.starts_with("episode-telling-"))
    rest = id.substr(16);
  else
    return std::nullopt;
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view digits = rest.substr(0, dash);
  // from_chars takes no plus sign, so one is dropped here: "episode-telling-+42-a" gives 42, while
  // "12a", a lone plus or an overflowing number gives none.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::expected<void, AppError> sync_weave_anchors(db::Connection& conn, const Document& before,
                                                 const Document& after, std::int64_t draft_id) {
  auto live = chapters::find_live_chapters(conn, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  const std::uint64_t n = live->size();

  std::unordered_map<std::string_view, Placed> old_tellings;
  walk_tellings(before, [&](std::uint64_t base, const Occurrence& t) {
    old_tellings.try_emplace(t.id, Placed{base + t.from, t.span});
  });
  std::unordered_set<std::string_view> new_ids, told;
  walk_tellings(after, [&](std::uint64_t, const Occurrence& t) {
    new_ids.insert(t.id);
    told.insert(t.fact_id);
  });
  std::unordered_set<std::string_view> new_facts;
  for (const auto& f : after.facts) new_facts.insert(f.id);
  std::vector<std::string_view> removed;
  std::unordered_set<std::string_view> removed_seen;
  for (const auto& f : before.facts)
    if (!new_facts.contains(f.id) && removed_seen.insert(f.id).second) removed.push_back(f.id);

  std::optional<AppError> failed;
  walk_tellings(before, [&](std::uint64_t, const Occurrence& t) {
    // walk_tellings cannot be stopped early, so after a failure the remaining calls return at
    // once.
    if (failed || new_ids.contains(t.id)) return;
    if (parse_telling_chapter_id(t.id))
      if (auto r =
              db::execute(conn, "DELETE FROM chapter_weave_anchors WHERE occurrence_id=?1", t.id);
          !r)
        failed = std::move(r.error());
    // An event also counts as removed once its last telling is gone; removed_seen keeps it from
    // being listed twice.
    if (!told.contains(t.fact_id) && removed_seen.insert(t.fact_id).second)
      removed.push_back(t.fact_id);
  });
  if (failed) return std::unexpected(std::move(*failed));

  for (auto f : removed) {
    std::string key(kRemovedTellingKey);
    key += f;
    if (auto r = db::execute(conn, "INSERT OR IGNORE INTO meta VALUES(?1,'1')", key); !r) return r;
  }

  walk_tellings(after, [&](std::uint64_t base, const Occurrence& t) {
    if (failed) return;
    const auto chapter = parse_telling_chapter_id(t.id);
    if (!chapter) return;
    const std::uint64_t p = base + t.from;
    std::optional<std::uint64_t> first;
    if (auto it = old_tellings.find(t.id); it != old_tellings.end()) {
      if (it->second.position == p && it->second.span == t.span) return;
      if (it->second.position == p) {
        auto anchored = db::query_all(
            conn, "SELECT chapter_id FROM chapter_weave_anchors WHERE occurrence_id=?1",
            [](const db::Statement& row) { return row.get<std::int64_t>(0); }, t.id);
        if (!anchored) {
          failed = std::move(anchored.error());
          return;
        }
        // Only the span changed, so the telling grows or shrinks from its first anchored live
        // chapter, with the position as fallback. With position 3, rows on live chapters 5 and 6
        // and a new span of 4, rows are laid on 5 to 8.
        first = p;
        for (std::uint64_t k = 0; k < n; ++k)
          if (std::ranges::find(*anchored, (*live)[k].id) != anchored->end()) {
            first = k;
            break;
          }
      } else {
        first = p;
      }
    } else if (p < n) {
      first = p;
    } else {
      // A new telling planned past the last live chapter goes to the chapter its id names, if that
      // one is live.
      for (std::uint64_t k = 0; k < n; ++k)
        if ((*live)[k].id == *chapter) {
          first = k;
          break;
        }
    }
    if (auto r =
            db::execute(conn, "DELETE FROM chapter_weave_anchors WHERE occurrence_id=?1", t.id);
        !r) {
      failed = std::move(r.error());
      return;
    }
    // Without a live chapter to start from, the telling is left with no rows, as the old ones are
    // already deleted. A span that runs past the end is cut: first 8 and span 5 among 10 chapters
    // gives 8 and 9.
    if (!first || *first >= n) return;
    const std::uint64_t stop = std::min<std::uint64_t>(n, *first + t.span);
    for (std::uint64_t k = *first; k < stop; ++k)
      if (auto r =
              db::execute(conn,
                          "INSERT OR IGNORE INTO chapter_weave_anchors(chapter_id,occurrence_id,"
                          "author) VALUES(?1,?2,1)",
                          (*live)[k].id, t.id);
          !r) {
        failed = std::move(r.error());
        return;
      }
  });
  if (failed) return std::unexpected(std::move(*failed));
  return {};
}

}  // namespace quillstead::weave
