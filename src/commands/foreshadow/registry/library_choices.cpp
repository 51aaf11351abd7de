/*
 * Works out which reveals a set of clues can still be linked to, and writes one page of them as
 * JSON. The catalogue is first turned into running chapter numbers; reveal_choices then places the
 * clues, drops reveals that are already linked or come too early, and sorts the rest. The page
 * writer narrows that list by search and filter before cutting out the page, while
 * reveal_choosable looks up a single reveal in the same list, so both follow one rule. Nothing is
 * kept between calls.
 */
#include "commands/foreshadow/registry/library_choices.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "json/writer_lists.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace {

using foreshadow::AnchorView;
using foreshadow::RegistryView;
using foreshadow::RevealView;
using json::member;

// The largest value, so that anything without a chapter number sorts behind every numbered
// chapter.
constexpr std::size_t kNoChapter = std::numeric_limits<std::size_t>::max();

// Compared member by member in the order declared, so `chapter` must stay first: chapter 3, end
// 900 comes before chapter 4, end 10.
struct Place {
  std::size_t chapter = kNoChapter;
  std::uint64_t end = 0;
  auto operator<=>(const Place&) const = default;
};

// Points into the RegistryView it was made from, which must outlive it. Without a passage,
// `chapter` stays kNoChapter and `start` stays 0.
struct Choice {
  const RevealView* reveal = nullptr;
  const AnchorView* passage = nullptr;  // none: a reveal not yet written
  std::size_t chapter = kNoChapter;
  std::uint64_t start = 0;
  std::string label;
};

struct Choices {
  std::vector<Choice> list;
  // The point a written reveal must not come before.
  std::optional<Place> start;
  std::set<std::size_t> clue_chapters;
};

// Numbers chapters straight through all volumes: after a first volume of 10 chapters, the second
// begins at 11. It holds pointers into the volumes, which must outlive it.
struct Chapters {
  std::unordered_map<std::int64_t, std::size_t> number;  // chapter id -> 1-based
  std::vector<const chapters::CatalogueChapter*> by_number;
  std::string_view unit = "章";

  explicit Chapters(std::span<const chapters::CatalogueVolume> volumes) {
    for (const auto& v : volumes)
      for (const auto& ch : v.chapters) {
        by_number.push_back(&ch);
        // The size after the push is the chapter's 1-based number, so by_number is read with
        // `number - 1`.
        number.emplace(ch.id, by_number.size());
        // A single chapter with script scenes switches the unit for the whole book.
        if (ch.script_scenes) unit = "集";
      }
  }
  std::size_t of(std::int64_t id) const {
    auto at = number.find(id);
    return at == number.end() ? kNoChapter : at->second;
  }
};

// Counts U+FEFF as white space and leaves out U+0085, as JavaScript's trim does, so that labels
// and searches agree with the page.
bool is_space(char32_t cp) { return cp == 0xFEFF || (cp != 0x85 && text::is_white_space(cp)); }

// A chapter title that starts with its own numbering ("第 12 章") says no more
// than the number unless something follows it.
bool only_numbering(std::string_view title) {
  std::size_t pos = 0;
  // At the end of the title this gives a null character, which equals none of the characters
  // tested, so a title cut short such as "第12" fails the unit test instead of reading past the
  // end.
  auto next = [&] { return pos < title.size() ? text::decode_utf8(title, pos) : U'\0'; };
  auto skip_space = [&] {
    std::size_t at = pos;
    while (at < title.size()) {
      std::size_t probe = at;
      if (!is_space(text::decode_utf8(title, probe))) break;
      at = probe;
    }
    pos = at;
  };
  if (next() != U'第') return false;
  skip_space();
  static constexpr std::u32string_view kDigits =
      U"0123456789０１２３４５６７８９零〇一二三四五六七八九十百千万两";
  std::size_t digits = 0;
  while (pos < title.size()) {
    // Decoded at a copy of the position, so the first character that is not a digit stays unread
    // for the steps that follow.
    std::size_t probe = pos;
    if (kDigits.find(text::decode_utf8(title, probe)) == std::u32string_view::npos) break;
    pos = probe;
    ++digits;
  }
  if (digits == 0) return false;
  skip_space();
  const char32_t unit = next();
  if (unit != U'章' && unit != U'集') return false;
  skip_space();
  // "第 12 章" ends here and counts as numbering only; "第12章 归来" has text left and does not.
  return pos >= title.size();
}

// `number` must be a real chapter number, never kNoChapter, as it indexes the table. Chapter 12
// titled "归来" gives "第 12 章 · 归来"; titled "第12章" it gives just "第 12 章".
std::string chapter_label(const Chapters& table, std::size_t number) {
  std::string label = "第 " + std::to_string(number) + " " + std::string(table.unit);
  const auto& title = table.by_number[number - 1]->title;
  // Trimmed as the page trims: a title of white space alone adds nothing.
  bool blank = true;
  for (std::size_t pos = 0; pos < title.size() && blank;)
    blank = is_space(text::decode_utf8(title, pos));
  if (!blank && !only_numbering(title)) label += " · " + title;
  return label;
}

// Finds the point by which every clue has appeared at least once, then keeps the reveals at or
// after it, plus those not yet written. No clue ids means no choices.
Choices reveal_choices(const RegistryView& view, const Chapters& table,
                       std::span<const std::int64_t> clue_ids) {
  Choices out;
  if (clue_ids.empty()) return out;
  std::unordered_map<std::int64_t, const AnchorView*> anchors;
  for (const auto& a : view.anchors) anchors.emplace(a.id, &a);
  std::unordered_map<std::int64_t, const foreshadow::ClueView*> clues;
  for (const auto& c : view.clues) clues.emplace(c.id, &c);
  bool every_live = true;
  for (auto id : clue_ids) {
    auto clue = clues.find(id);
    // One id that the view does not have ends the search with an empty list, even if the other ids
    // are known.
    if (clue == clues.end()) {
      out.clue_chapters.clear();
      return out;
    }
    // Takes each clue's earliest live passage, and the latest of these becomes the start. With one
    // clue in chapters 2 and 9 and another in chapter 5, the start lies in chapter 5.
    std::optional<Place> earliest;
    for (auto aid : clue->second->anchor_ids) {
      auto at = anchors.find(aid);
      if (at == anchors.end() || !at->second->live) continue;
      const Place p{table.of(at->second->shown.chapter_id), at->second->shown.end_offset};
      if (p.chapter != kNoChapter) out.clue_chapters.insert(p.chapter);
      if (!earliest || p < *earliest) earliest = p;
    }
    if (!earliest)
      every_live = false;
    else if (!out.start || *earliest > *out.start)
      out.start = earliest;
  }
  // A clue without a live passage has no place to compare with, so no written reveal can be shown
  // to follow it and only unwritten ones remain.
  if (!every_live) out.start.reset();
  const std::unordered_set<std::int64_t> subject(clue_ids.begin(), clue_ids.end());
  std::unordered_set<std::int64_t> taken;
  // A link to any one of the given clues is enough to drop a reveal, even if the other clues are
  // not linked to it.
  for (const auto& l : view.links)
    if (subject.contains(l.clue_id)) taken.insert(l.reveal_id);
  for (const auto& r : view.reveals) {
    if (taken.contains(r.id)) continue;
    // A reveal not yet written has no position, so it is offered whatever the start is.
    if (!r.anchor_id) {
      out.list.push_back({&r, nullptr, kNoChapter, 0, r.title + " · 待揭示"});
      continue;
    }
    auto at = anchors.find(*r.anchor_id);
    if (at == anchors.end() || !at->second->live || !out.start) continue;
    const auto* a = at->second;
    const auto number = table.of(a->shown.chapter_id);
    // In the start's own chapter, offsets decide: with the clue ending at 120, a reveal starting
    // at 120 is kept and one starting at 119 is dropped.
    if (number == kNoChapter || number < out.start->chapter ||
        (number == out.start->chapter && a->shown.start_offset < out.start->end))
      continue;
    out.list.push_back(
        {&r, a, number, a->shown.start_offset, chapter_label(table, number) + " · " + r.title});
  }
  // Follows reading order, with unwritten reveals last because of kNoChapter. The id settles ties,
  // so that the order, and with it the paging, is the same on every request.
  std::ranges::sort(out.list, [](const Choice& a, const Choice& b) {
    if (a.chapter != b.chapter) return a.chapter < b.chapter;
    if (a.start != b.start) return a.start < b.start;
    return a.reveal->id < b.reveal->id;
  });
  return out;
}

// Lower-cased with its white space taken out, as the dialog searched it.
std::string squeezed(std::string_view text) {
  const auto lower = text::to_lower(text);
  std::string out;
  for (std::size_t pos = 0; pos < lower.size();) {
    const char32_t cp = text::decode_utf8(lower, pos);
    if (!is_space(cp)) text::append_utf8(out, cp);
  }
  return out;
}

// Each part must occur in the label or the quote, though different parts may match in different
// ones. The parts are compared as given, so they must already be lower-cased and free of white
// space like the texts they are sought in.
bool choice_matches(const Choice& c, std::span<const std::string> parts) {
  if (parts.empty()) return true;
  const auto label = squeezed(c.label);
  const auto quote = c.passage ? squeezed(c.passage->shown.quote) : std::string();
  return std::ranges::all_of(parts, [&](const std::string& p) {
    return label.find(p) != std::string::npos || quote.find(p) != std::string::npos;
  });
}

// Writes the same keys for both kinds of reveal: an unwritten one has null for its chapter and
// state, an empty quote and a start of 0.
void write_choice(json::TextWriter& out, const Choice& c) {
  out.begin_object();
  member(out, "id", c.reveal->id);
  member(out, "title", c.reveal->title);
  out.key("chapterId");
  json::optional_integer(
      out, c.passage ? std::optional(c.passage->shown.chapter_id) : std::optional<std::int64_t>());
  out.key("chapter");
  json::optional_integer(out, c.passage ? std::optional(static_cast<std::int64_t>(c.chapter))
                                        : std::optional<std::int64_t>());
  member(out, "quote", c.passage ? std::string_view(c.passage->shown.quote) : "");
  member(out, "start", static_cast<std::int64_t>(c.start));
  member(out, "label", c.label);
  out.key("state");
  if (c.passage)
    out.string(foreshadow::live_state_name(c.passage->state));
  else
    out.null();
  out.end_object();
}

}  // namespace

// Refuses bad paging before anything is computed. The later casts to an unsigned size rely on the
// offset and count not being negative; an offset beyond the end is allowed and gives an empty
// page. The search parts and the counts flag are not set here.
std::expected<ChoicePageRequest, std::string> check_choice_page(std::int64_t count,
                                                                std::int64_t offset,
                                                                std::optional<std::int64_t> chapter,
                                                                bool pending) {
  if (count < 1 || count > kMaxChoicePage) return std::unexpected(std::string(kChoiceCountInvalid));
  if (offset < 0) return std::unexpected(std::string(kChoiceOffsetInvalid));
  // The two filters exclude each other, since an unwritten reveal belongs to no chapter.
  if (chapter && pending) return std::unexpected(std::string(kChoiceFilterInvalid));
  ChoicePageRequest request;
  request.count = count;
  request.offset = offset;
  request.chapter = chapter;
  request.pending = pending;
  return request;
}

// Its totals are taken at different stages: "all" before the search, "pending" and the chapter
// counts after the search but before the filter, and "total" after both. The page can thus show
// what other filters would find.
void write_choice_page(json::TextWriter& out, const RegistryView& view,
                       std::span<const chapters::CatalogueVolume> volumes,
                       std::span<const std::int64_t> clue_ids, const ChoicePageRequest& request) {
  const Chapters table(volumes);
  const auto found = reveal_choices(view, table, clue_ids);
  std::vector<const Choice*> searched, shown;
  std::int64_t pending = 0;
  std::map<std::size_t, std::int64_t> per_chapter;
  for (const auto& c : found.list) {
    if (!choice_matches(c, request.parts)) continue;
    searched.push_back(&c);
    if (!c.passage)
      ++pending;
    else
      ++per_chapter[c.chapter];
    const bool kept = request.pending ? !c.passage
                      : request.chapter
                          ? c.passage && c.passage->shown.chapter_id == *request.chapter
                          : true;
    if (kept) shown.push_back(&c);
  }
  // Both ends are clamped to the list: of 23 shown, offset 20 with count 10 gives items 20 to 22,
  // and offset 30 gives none.
  const auto from = std::min(shown.size(), static_cast<std::size_t>(request.offset));
  const auto to = std::min(shown.size(), from + static_cast<std::size_t>(request.count));
  const auto page = std::span(shown).subspan(from, to - from);

  out.begin_object();
  member(out, "session", view.session);
  member(out, "all", static_cast<std::int64_t>(found.list.size()));
  member(out, "total", static_cast<std::int64_t>(shown.size()));
  member(out, "pending", pending);
  out.key("start");
  if (found.start) {
    out.begin_object();
    member(out, "chapter", static_cast<std::int64_t>(found.start->chapter));
    member(out, "end", static_cast<std::int64_t>(found.start->end));
    out.end_object();
  } else {
    out.null();
  }
  out.key("clueChapters");
  json::integer_array(out, found.clue_chapters);
  json::array_member(out, "choices", page,
                     [](json::TextWriter& o, const Choice* c) { write_choice(o, *c); });
  // Gathers every chapter the page has to name: those of the listed reveals, the one filtered by
  // even if it has no matches, and the counted ones. Only real chapter numbers get in, which the
  // table lookups below depend on.
  std::set<std::size_t> named;
  for (const auto* c : page)
    if (c->passage) named.insert(c->chapter);
  if (request.chapter)
    if (auto n = table.of(*request.chapter); n != kNoChapter) named.insert(n);
  if (request.counts)
    for (const auto& [n, k] : per_chapter) named.insert(n);
  json::array_member(out, "placed", named, [&](json::TextWriter& o, std::size_t n) {
    o.begin_object();
    member(o, "id", table.by_number[n - 1]->id);
    member(o, "number", static_cast<std::int64_t>(n));
    member(o, "title", table.by_number[n - 1]->title);
    o.end_object();
  });
  // The key is left out altogether when counts were not asked for.
  if (request.counts)
    json::array_member(out, "counts", per_chapter, [&](json::TextWriter& o, const auto& entry) {
      o.begin_object();
      member(o, "id", table.by_number[entry.first - 1]->id);
      member(o, "count", entry.second);
      o.end_object();
    });
  out.end_object();
}

// Search, filter and paging play no part here: a reveal on another page is still choosable.
bool reveal_choosable(const RegistryView& view, std::span<const chapters::CatalogueVolume> volumes,
                      std::span<const std::int64_t> clue_ids, std::int64_t reveal_id) {
  const Chapters table(volumes);
  const auto found = reveal_choices(view, table, clue_ids);
  return std::ranges::any_of(found.list,
                             [&](const Choice& c) { return c.reveal->id == reveal_id; });
}

}  // namespace quillstead::commands
