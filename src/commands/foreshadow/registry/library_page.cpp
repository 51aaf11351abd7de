/*
 * Groups a book's clues, reveals and links into fulfilled and pending cards, and writes one page
 * of them as JSON together with the figures of a range of chapters. The check functions turn raw
 * arguments into requests or a refusal text, and the later code relies on the ranges they enforce.
 * For a page, group builds a Library of pointers into the registry view and the catalogue,
 * pick_cards and pick_place collect ids into one shared Picked, and picked_view copies the
 * matching entries for output. The view and the volumes must therefore outlive the Library.
 * write_library_choices takes the shorter way: it fills a Picked directly and uses the grouping
 * just for chapter numbers.
 */
#include "commands/foreshadow/registry/library_page.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/writer_lists.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace {

using foreshadow::AnchorView;
using foreshadow::ClueView;
using foreshadow::LinkView;
using foreshadow::RegistryView;
using foreshadow::RevealView;
using json::member;

// One clue as listed under one reveal, or under none. A clue with three usable links becomes three
// rows, each with its own copy of the passage pointers.
struct Row {
  const ClueView* clue = nullptr;
  // Never empty in the rows that group makes, so the sort of the pending list may call front()
  // unchecked.
  std::vector<const AnchorView*> passages;
  // Null, with `reveal` empty, for a clue that no usable link mentions.
  const LinkView* link = nullptr;
  std::optional<std::int64_t> reveal;
};

struct Scene {
  const RevealView* entry = nullptr;
  const AnchorView* passage = nullptr;
  // Indexes rather than pointers, because fulfilled_rows still grows while these are collected and
  // may move its elements.
  std::vector<std::size_t> clues;  // rows of `fulfilled_rows`
  bool live() const { return passage && passage->live; }
};

struct Cell {
  std::int64_t id = 0;
  const std::string* title = nullptr;
  // A set, so a passage reached through several cards counts once and the ids are written in
  // ascending order.
  std::set<std::int64_t> fulfilled;  // live passages of fulfilled reveals
  // Pending rows with at least one passage in the chapter, not the number of passages.
  std::int64_t pending = 0;
};

// The library's grouping of the whole registry: the reveals with the clue
// rows that lead to them, the pending rows, and each chapter's figures, in
// the order the page lists them.
struct Library {
  std::unordered_map<std::int64_t, const AnchorView*> anchors;
  std::unordered_map<std::int64_t, std::size_t> ordinal;  // chapter id -> 1-based
  std::vector<Cell> cells;
  std::vector<Scene> scenes;  // by reveal id
  std::unordered_map<std::int64_t, std::size_t> scene_of;
  std::vector<Row> fulfilled_rows;
  std::vector<Row> pending;
  std::vector<std::size_t> fulfilled;  // scenes with a live passage, in reading order
  std::vector<std::size_t> planned;    // the other scenes, by id

  // A chapter outside the catalogue gets the largest value, which sorts its passages last and lets
  // write_placed drop it with a simple bound check.
  std::size_t number(std::int64_t chapter) const {
    auto at = ordinal.find(chapter);
    return at == ordinal.end() ? std::numeric_limits<std::size_t>::max() : at->second;
  }
  // Reading order: chapter number first, then the offset inside the chapter. Chapter 2 at offset
  // 900 comes before chapter 3 at offset 0. Two passages in unknown chapters share the same number
  // and are ordered by offset alone. Neither pointer may be null.
  bool before(const AnchorView* a, const AnchorView* b) const {
    const auto na = number(a->shown.chapter_id), nb = number(b->shown.chapter_id);
    return na != nb ? na < nb : a->shown.start_offset < b->shown.start_offset;
  }
  // Ordinals count from 1 and cells from 0, hence the subtraction. Null means that the catalogue
  // lacks the chapter, so callers test before they add to a figure.
  Cell* cell(std::int64_t chapter) {
    auto at = ordinal.find(chapter);
    return at == ordinal.end() ? nullptr : &cells[at->second - 1];
  }
};

// Builds in a fixed order: anchors before clues and reveals, which resolve their ids through them;
// scenes before links, which need both ends; the sorts before the figures are filled. Rows and
// scenes point into `view`, not into the Library, so returning it by value leaves them valid.
Library group(const RegistryView& view, std::span<const chapters::CatalogueVolume> volumes) {
  Library lib;
  for (const auto& v : volumes)
    for (const auto& ch : v.chapters) {
      lib.cells.push_back({ch.id, &ch.title, {}, 0});
      // The size is read after the push, so the first chapter gets 1. Numbers run on across
      // volumes: after a volume of 3 chapters, the next volume starts at 4.
      lib.ordinal.emplace(ch.id, lib.cells.size());
    }
  for (const auto& a : view.anchors) lib.anchors.emplace(a.id, &a);
  std::unordered_map<std::int64_t, Row> clues;
  for (const auto& c : view.clues) {
    Row row{&c, {}, nullptr, std::nullopt};
    for (auto id : c.anchor_ids)
      if (auto at = lib.anchors.find(id); at != lib.anchors.end())
        row.passages.push_back(at->second);
    // A clue none of whose passages is in the view gets no row. Its links are then skipped below,
    // and it appears in neither list.
    if (!row.passages.empty()) clues.emplace(c.id, std::move(row));
  }
  for (const auto& r : view.reveals) {
    const AnchorView* passage = nullptr;
    if (r.anchor_id)
      if (auto at = lib.anchors.find(*r.anchor_id); at != lib.anchors.end()) passage = at->second;
    // Taken before the push, so the size is the index that the new scene is about to get.
    lib.scene_of.emplace(r.id, lib.scenes.size());
    lib.scenes.push_back({&r, passage, {}});
  }
  std::unordered_set<std::int64_t> linked;
  for (const auto& link : view.links) {
    auto clue = clues.find(link.clue_id);
    auto scene = lib.scene_of.find(link.reveal_id);
    if (clue == clues.end() || scene == lib.scene_of.end()) continue;
    // Marked before the link is judged: a clue whose link ends up pending is already listed under
    // that reveal and must not get a second row without one.
    linked.insert(link.clue_id);
    // A copy, not a move, since the next link of the same clue needs the row again.
    Row row = clue->second;
    row.link = &link;
    row.reveal = link.reveal_id;
    auto& s = lib.scenes[scene->second];
    // Fulfilled needs both a live link and a live reveal passage. A dead link to a live reveal
    // goes to the pending list, so one reveal can have a card in both lists.
    if (link.live && s.live()) {
      s.clues.push_back(lib.fulfilled_rows.size());
      lib.fulfilled_rows.push_back(std::move(row));
    } else {
      lib.pending.push_back(std::move(row));
    }
  }
  // Clues without a usable link follow in the view's order. Going through view.clues rather than
  // the hash map keeps that order the same from run to run.
  for (const auto& c : view.clues)
    if (auto at = clues.find(c.id); at != clues.end() && !linked.contains(c.id))
      lib.pending.push_back(at->second);
  for (std::size_t i = 0; i < lib.scenes.size(); ++i)
    (lib.scenes[i].live() ? lib.fulfilled : lib.planned).push_back(i);
  // Stable, so reveals at the same place keep the view's order and pages cut from the list by
  // offset do not shift between requests.
  std::ranges::stable_sort(lib.fulfilled, [&](std::size_t a, std::size_t b) {
    return lib.before(lib.scenes[a].passage, lib.scenes[b].passage);
  });
  // A row with passages in several chapters is placed by the first one its clue names, even if
  // another lies earlier in the book.
  std::ranges::stable_sort(lib.pending, [&](const Row& a, const Row& b) {
    return lib.before(a.passages.front(), b.passages.front());
  });
  for (auto i : lib.fulfilled) {
    const auto& s = lib.scenes[i];
    // Passages that are not live are left out here, even when their clue is on a fulfilled card.
    auto mark = [&](const AnchorView* p) {
      if (auto* c = lib.cell(p->shown.chapter_id); c && p->live) c->fulfilled.insert(p->id);
    };
    mark(s.passage);
    for (auto r : s.clues)
      for (const auto* p : lib.fulfilled_rows[r].passages) mark(p);
  }
  for (const auto& row : lib.pending) {
    // One set per row, so a row counts once in each chapter it touches: passages in chapters 4, 4
    // and 7 add one to chapter 4 and one to chapter 7.
    std::unordered_set<std::int64_t> seen;
    for (const auto* p : row.passages)
      if (seen.insert(p->shown.chapter_id).second)
        if (auto* c = lib.cell(p->shown.chapter_id)) c->pending += 1;
  }
  return lib;
}

// What the first cards hold, as ids: the registry of their own.
struct Picked {
  // Sets, because the listed cards and the focused card may share entries. The order of output
  // comes from the view, not from here.
  std::unordered_set<std::int64_t> anchors, clues, reveals;
  std::set<std::pair<std::int64_t, std::int64_t>> links;
  void scene(const Scene& s) {
    reveals.insert(s.entry->id);
    if (s.passage) anchors.insert(s.passage->id);
  }
  void row(const Row& r) {
    clues.insert(r.clue->id);
    for (const auto* p : r.passages) anchors.insert(p->id);
    // The link is kept as its pair of ids, which is how picked_view finds it again. A row without
    // a link adds none.
    if (r.link) links.emplace(r.link->clue_id, r.link->reveal_id);
  }
};

// The page's search: every part is in the texts joined by line breaks, lower-cased.
bool matches(const LibraryPageRequest& request, const std::vector<std::string_view>& texts) {
  // Parts may be found in different texts: "red door" matches a title with "red" and a quote with
  // "door". The line break between texts stops a part from matching across a seam, since parts are
  // split at white space: "redd" is not found in "red" followed by "door".
  if (request.parts.empty()) return true;
  std::string hay;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) hay += '\n';
    hay += texts[i];
  }
  const auto lower = text::to_lower(hay);
  return std::ranges::all_of(
      request.parts, [&](const std::string& p) { return lower.find(p) != std::string::npos; });
}
// Adds views, not copies, so the anchor must live until the search is done. A null passage adds
// nothing.
void passage_texts(std::vector<std::string_view>& texts, const AnchorView* p) {
  if (!p) return;
  texts.push_back(p->shown.quote);
  texts.push_back(p->shown.chapter_title);
}
// A fulfilled card is searched as a whole: a hit in one clue's quote keeps the card with its other
// rows too.
bool scene_matches(const Library& lib, const LibraryPageRequest& request, const Scene& s) {
  if (request.parts.empty()) return true;
  std::vector<std::string_view> texts{s.entry->title};
  passage_texts(texts, s.passage);
  for (auto r : s.clues)
    for (const auto* p : lib.fulfilled_rows[r].passages) passage_texts(texts, p);
  return matches(request, texts);
}
// Looks at the reveal's own texts alone. The clues that lead to a planned reveal are pending rows
// and are searched by row_matches, which can still bring the card into the list.
bool planned_matches(const LibraryPageRequest& request, const Scene& s) {
  if (request.parts.empty()) return true;
  std::vector<std::string_view> texts{s.entry->title};
  passage_texts(texts, s.passage);
  return matches(request, texts);
}
// The lookup with at() cannot fail, since group sets `reveal` just after it has found the scene. A
// reveal without a passage adds an empty text, which no part can match.
bool row_matches(const Library& lib, const LibraryPageRequest& request, const Row& row) {
  if (request.parts.empty()) return true;
  std::vector<std::string_view> texts;
  for (const auto* p : row.passages) passage_texts(texts, p);
  if (row.reveal) {
    const auto& s = lib.scenes[lib.scene_of.at(*row.reveal)];
    texts.push_back(s.entry->title);
    texts.push_back(s.passage ? std::string_view(s.passage->shown.quote) : std::string_view());
  }
  return matches(request, texts);
}

// Whether a card or row is one the page lists for the request's chapter.
bool in_chapter(const LibraryPageRequest& request, const AnchorView* passage) {
  // Reads request.chapter without a test, so each caller first makes sure that a chapter was asked
  // for.
  return passage && passage->shown.chapter_id == *request.chapter;
}
bool scene_here(const Library& lib, const LibraryPageRequest& request, const Scene& s) {
  if (!request.chapter || in_chapter(request, s.passage)) return true;
  for (auto r : s.clues)
    for (const auto* p : lib.fulfilled_rows[r].passages)
      if (in_chapter(request, p)) return true;
  return false;
}
// A row also belongs to the chapter of its reveal's passage, even when its clue's passages all lie
// elsewhere.
bool row_here(const Library& lib, const LibraryPageRequest& request, const Row& row) {
  if (!request.chapter) return true;
  for (const auto* p : row.passages)
    if (in_chapter(request, p)) return true;
  return row.reveal && in_chapter(request, lib.scenes[lib.scene_of.at(*row.reveal)].passage);
}
bool scene_listed(const Library& lib, const LibraryPageRequest& request, const Scene& s) {
  return scene_here(lib, request, s) && scene_matches(lib, request, s);
}
bool row_listed(const Library& lib, const LibraryPageRequest& request, const Row& row) {
  return row_here(lib, request, row) && row_matches(lib, request, row);
}

// The pending list's groups as the page makes them: each planned reveal,
// then each reveal (or none) that a pending row names first.
std::vector<std::optional<std::int64_t>> pending_groups(const Library& lib,
                                                        const LibraryPageRequest& request) {
  // An empty optional is a key like the others, so rows without a reveal share one group. With
  // planned reveals 5 and 9 and pending rows naming 3, none, 5 and none, the groups are 5, 9, 3,
  // none.
  std::vector<std::optional<std::int64_t>> groups;
  std::set<std::optional<std::int64_t>> known;
  for (auto i : lib.planned) {
    const auto& s = lib.scenes[i];
    // A planned reveal is listed even when no row leads to it. If it fails here, a listed row that
    // names it can still add it below.
    if ((!request.chapter || in_chapter(request, s.passage)) && planned_matches(request, s) &&
        known.insert(s.entry->id).second)
      groups.push_back(s.entry->id);
  }
  for (const auto& row : lib.pending)
    if (row_listed(lib, request, row) && known.insert(row.reveal).second)
      groups.push_back(row.reveal);
  return groups;
}

// A card's row total, as `rows` answers it.
struct CardTotal {
  // Empty for the pending group without a reveal.
  std::optional<std::int64_t> scene;
  std::int64_t total = 0;
};

// What a request picks: how many cards the list has, each picked card's row
// total, and whether the card asked for is one of the list.
struct Picks {
  std::int64_t cards = 0;
  std::vector<CardTotal> totals;
  bool known = true;
};

// The list's cards in order, `count` of them from `offset` picked with their
// first rows, or the one card asked for with its rows from its offset.
Picks pick_cards(const Library& lib, const LibraryPageRequest& request, Picked& picked) {
  // Without a card, the window [first, end) chooses cards and each gives its first
  // kLibraryCardRows rows. With a card, that one is chosen and [lo, hi) chooses its rows. The
  // casts keep their values because the check functions refuse negative offsets. Ids go into
  // `picked`; totals are returned in list order.
  Picks out;
  const auto& card = request.card;
  const auto first = static_cast<std::size_t>(request.offset);
  const auto end = first + static_cast<std::size_t>(request.count);
  const auto lo = static_cast<std::size_t>(card ? card->offset : 0);
  const auto hi = lo + static_cast<std::size_t>(card ? card->count : kLibraryCardRows);
  if (!request.pending) {
    std::size_t k = 0;
    bool found = false;
    for (auto i : lib.fulfilled) {
      const auto& s = lib.scenes[i];
      if (!scene_listed(lib, request, s)) continue;
      // `k` counts listed cards, taken or not, so `cards` is the full length of the list. Offset
      // 20 with count 10 takes positions 20 to 29. A card request that names no reveal matches
      // nothing in this list and is answered as unknown.
      const bool take = card ? card->scene == s.entry->id : k >= first && k < end;
      if (take) {
        found = true;
        picked.scene(s);
        for (std::size_t j = lo; j < s.clues.size() && j < hi; ++j)
          picked.row(lib.fulfilled_rows[s.clues[j]]);
        // Every row of the card counts, including those outside the window and those the search
        // did not hit. The pending list differs: it counts listed rows.
        out.totals.push_back({s.entry->id, static_cast<std::int64_t>(s.clues.size())});
      }
      ++k;
    }
    out.cards = static_cast<std::int64_t>(k);
    out.known = !card || found;
    return out;
  }
  const auto groups = pending_groups(lib, request);
  // Chosen groups start at 0 before the rows are read, so a planned reveal without rows still
  // reports a total of 0.
  std::map<std::optional<std::int64_t>, std::int64_t> seen;  // chosen groups' rows so far
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (card ? groups[i] == card->scene : i >= first && i < end) seen.emplace(groups[i], 0);
  for (const auto& row : lib.pending) {
    auto at = seen.find(row.reveal);
    if (at == seen.end() || !row_listed(lib, request, row)) continue;
    // The old value is the row's position in its card and the increment counts it, so rows beyond
    // the window still add to the total.
    const auto j = static_cast<std::size_t>(at->second++);
    if (j >= lo && j < hi) picked.row(row);
  }
  // Goes through `groups` again because the map is ordered by reveal id, not as the page lists the
  // cards.
  for (const auto& g : groups)
    if (auto at = seen.find(g); at != seen.end()) {
      if (g) picked.scene(lib.scenes[lib.scene_of.at(*g)]);
      out.totals.push_back({g, at->second});
    }
  out.cards = static_cast<std::int64_t>(groups.size());
  out.known = !card || !seen.empty();
  return out;
}

// Where the page goes: a list mode, the card (a reveal, or none) and the row's clue.
struct Place {
  // When `pending` is false, `scene` must be set: pick_place and place_rows read it without a
  // test.
  bool pending = false;
  std::optional<std::int64_t> scene, clue, chapter;
};

// The clue's passages in the view, in its order; none when it is not in the view.
std::vector<const AnchorView*> clue_passages(const Library& lib, const ClueView& c) {
  // Ids that the view lacks are skipped. An empty result means that group made no row for the
  // clue, so there is no place to go to.
  std::vector<const AnchorView*> out;
  for (auto id : c.anchor_ids)
    if (auto at = lib.anchors.find(id); at != lib.anchors.end()) out.push_back(at->second);
  return out;
}

// The fulfilled card listing the clue (of that reveal, if given), in list order.
std::optional<std::int64_t> fulfilled_with(const Library& lib, std::int64_t clue,
                                           std::optional<std::int64_t> scene) {
  // Search and chapter filter play no part here, so the focus can be a card that the current list
  // does not show.
  for (auto i : lib.fulfilled) {
    const auto& s = lib.scenes[i];
    if (scene && *scene != s.entry->id) continue;
    for (auto r : s.clues)
      if (lib.fulfilled_rows[r].clue->id == clue) return s.entry->id;
  }
  return std::nullopt;
}

// The place a page entry names, as the page finds it in the whole read.
std::optional<Place> entry_place(const Library& lib, const RegistryView& view,
                                 const LibraryFocusRequest& f) {
  // A clue decides first, with the reveal narrowing it. Without a clue, the reveal is read
  // unchecked further down, which check_library_focus allows by requiring one of the two.
  if (f.clue) {
    auto c = std::ranges::find(view.clues, *f.clue, &ClueView::id);
    if (c == view.clues.end()) return std::nullopt;
    const auto passages = clue_passages(lib, *c);
    if (passages.empty()) return std::nullopt;
    // The chapter to show is that of the first live passage, or of the first passage when none is
    // live.
    auto live = std::ranges::find_if(passages, [](const AnchorView* p) { return p->live; });
    const auto chapter = (live != passages.end() ? *live : passages.front())->shown.chapter_id;
    // With false it looks for the clue's row without a reveal. With true it takes the row for the
    // requested reveal, or the clue's first pending row when none was requested.
    const auto pending_row = [&](bool any_reveal) {
      return std::ranges::find_if(lib.pending, [&](const Row& r) {
        return r.clue->id == c->id && (any_reveal ? !f.scene || r.reveal == f.scene : !r.reveal);
      });
    };
    // The order decides. A row without a reveal wins when pending was asked for and no reveal was
    // named; then a fulfilled card is tried, even in pending mode; a pending row that names a
    // reveal comes last.
    if (!f.scene && f.pending && pending_row(false) != lib.pending.end())
      return Place{true, std::nullopt, c->id, chapter};
    if (auto scene = fulfilled_with(lib, c->id, f.scene))
      return Place{false, scene, c->id, chapter};
    if (auto row = pending_row(true); row != lib.pending.end())
      return Place{true, row->reveal, c->id, chapter};
    return std::nullopt;
  }
  auto at = lib.scene_of.find(*f.scene);
  if (at == lib.scene_of.end()) return std::nullopt;
  const auto& s = lib.scenes[at->second];
  const bool has_row =
      std::ranges::any_of(lib.pending, [&](const Row& r) { return r.reveal == s.entry->id; });
  std::optional<std::int64_t> chapter;
  if (s.passage) chapter = s.passage->shown.chapter_id;
  // A live reveal opens in the pending list just when that was asked for and a row there names it.
  // One without a live passage has no fulfilled card, so it goes to pending whatever the mode.
  return Place{(f.pending && has_row) || !s.live(), s.entry->id, std::nullopt, chapter};
}

// The place of a passage to check: the reveal whose passage it is, else a row of the clue holding
// it.
std::optional<Place> anchor_place(const Library& lib, const RegistryView& view,
                                  std::int64_t anchor) {
  // Reveals are tried first, so a passage that serves both a reveal and a clue leads to the
  // reveal's card.
  for (const auto& s : lib.scenes)
    if (s.passage && s.passage->id == anchor)
      return Place{!s.live(), s.entry->id, std::nullopt, s.passage->shown.chapter_id};
  for (const auto& c : view.clues) {
    const auto passages = clue_passages(lib, c);
    auto p = std::ranges::find(passages, anchor, &AnchorView::id);
    if (p == passages.end()) continue;
    // The chapter of the very passage asked for, unlike entry_place, which prefers the clue's
    // first live one.
    const auto chapter = (*p)->shown.chapter_id;
    if (auto scene = fulfilled_with(lib, c.id, std::nullopt))
      return Place{false, scene, c.id, chapter};
    auto row = std::ranges::find_if(lib.pending, [&](const Row& r) { return r.clue->id == c.id; });
    if (row != lib.pending.end()) return Place{true, row->reveal, c.id, chapter};
  }
  return std::nullopt;
}

// The place's card with its first rows and the place's own row.
void pick_place(const Library& lib, const Place& place, Picked& picked) {
  // Keeps the card's first rows and also the focused clue's row however deep it lies, so the page
  // can show it without reading the rows between.
  const auto wanted = [&](std::size_t j, const Row& row) {
    return j < static_cast<std::size_t>(kLibraryCardRows) ||
           (place.clue && row.clue->id == *place.clue);
  };
  if (place.scene) picked.scene(lib.scenes[lib.scene_of.at(*place.scene)]);
  if (!place.pending) {
    const auto& s = lib.scenes[lib.scene_of.at(*place.scene)];
    for (std::size_t j = 0; j < s.clues.size(); ++j)
      if (wanted(j, lib.fulfilled_rows[s.clues[j]])) picked.row(lib.fulfilled_rows[s.clues[j]]);
    return;
  }
  std::size_t j = 0;
  // The increment runs only when the reveal matches, so `j` counts rows of this card. If the
  // pending rows name 3, none and 3, the card of reveal 3 sees positions 0 and 1.
  for (const auto& row : lib.pending)
    if (row.reveal == place.scene && wanted(j++, row)) picked.row(row);
}

// How many rows the place's card has in all.
std::int64_t place_rows(const Library& lib, const Place& place) {
  // Counts the whole card without search or chapter filter, so it can exceed the total that
  // pick_cards gives for the same pending card.
  if (!place.pending)
    return static_cast<std::int64_t>(lib.scenes[lib.scene_of.at(*place.scene)].clues.size());
  return std::ranges::count_if(lib.pending,
                               [&](const Row& row) { return row.reveal == place.scene; });
}

// A focus that leads nowhere is written as null rather than refused, so the rest of the page is
// still answered.
void write_place(json::TextWriter& out, const Library& lib, const std::optional<Place>& place) {
  out.key("focus");
  if (!place) return out.null();
  out.begin_object();
  member(out, "rows", place_rows(lib, *place));
  member(out, "mode", std::string_view(place->pending ? "pending" : "fulfilled"));
  json::optional_member(out, "sceneId", place->scene, json::Absent::Null);
  json::optional_member(out, "clueId", place->clue, json::Absent::Null);
  json::optional_member(out, "chapterId", place->chapter, json::Absent::Null);
  out.end_object();
}

// Copies entries in the view's order, whatever order they were picked in. A picked id that the
// view lacks is dropped silently.
RegistryView picked_view(const RegistryView& view, const Picked& picked) {
  RegistryView out;
  out.session = view.session;
  for (const auto& a : view.anchors)
    if (picked.anchors.contains(a.id)) out.anchors.push_back(a);
  for (const auto& c : view.clues)
    if (picked.clues.contains(c.id)) out.clues.push_back(c);
  for (const auto& r : view.reveals)
    if (picked.reveals.contains(r.id)) out.reveals.push_back(r);
  for (const auto& l : view.links)
    if (picked.links.contains({l.clue_id, l.reveal_id})) out.links.push_back(l);
  return out;
}

// Every chapter the page's anchors lie in, with its number, for their chapter labels.
void write_placed(json::TextWriter& out, const Library& lib, const RegistryView& page) {
  // The set removes repeats and sorts by chapter number. Chapters outside the catalogue have the
  // largest value as number and fail the bound, which keeps the index `k - 1` valid.
  std::set<std::size_t> named;
  for (const auto& a : page.anchors)
    if (auto k = lib.number(a.shown.chapter_id); k <= lib.cells.size()) named.insert(k);
  json::array_member(out, "placed", named, [&](json::TextWriter& o, std::size_t k) {
    o.begin_object();
    member(o, "id", lib.cells[k - 1].id);
    member(o, "number", static_cast<std::int64_t>(k));
    member(o, "title", *lib.cells[k - 1].title);
    o.end_object();
  });
}

// Takes the whole registry, so the figures stay the same whatever is searched, filtered or paged.
// The counts are rows, not cards: a clue linked to two live reveals by live links adds two to
// `fulfilled`.
void write_figures(json::TextWriter& out, const Library& lib, const RegistryView& view) {
  out.key("counts");
  out.begin_object();
  member(out, "fulfilled", static_cast<std::int64_t>(lib.fulfilled_rows.size()));
  member(out, "pending", static_cast<std::int64_t>(lib.pending.size()));
  out.end_object();
  // The passage check: registered passages whose text is gone or changed.
  std::int64_t deleted = 0, changed = 0, acceptable = 0;
  std::optional<std::int64_t> first;
  for (const auto& a : view.anchors) {
    // Anchors that belong to neither a clue nor a reveal do not count.
    if (!(a.clue || a.reveal) || a.state == foreshadow::AnchorLiveState::Normal) continue;
    if (a.state == foreshadow::AnchorLiveState::Deleted) {
      ++deleted;
    } else {
      ++changed;
      if (a.live) ++acceptable;
    }
    // The first anchor of either kind in the view's order, whether deleted or changed.
    if (!first) first = a.id;
  }
  out.key("check");
  out.begin_object();
  member(out, "deleted", deleted);
  member(out, "changed", changed);
  member(out, "acceptable", acceptable);
  json::optional_member(out, "firstId", first, json::Absent::Null);
  out.end_object();
}

}  // namespace

std::expected<LibraryPageRequest, std::string> check_library_page(std::string_view mode,
                                                                  std::int64_t count,
                                                                  std::int64_t from,
                                                                  std::int64_t to,
                                                                  std::int64_t offset) {
  if (mode != "fulfilled" && mode != "pending")
    return std::unexpected(std::string(kLibraryModeInvalid));
  if (count < 1 || count > kMaxLibraryCards)
    return std::unexpected(std::string(kLibraryCountInvalid));
  // Tested before the subtraction below, which then cannot overflow: both ends are at least 1 and
  // `to` is not the smaller.
  if (from < 1 || to < from) return std::unexpected(std::string(kLibraryRangeInvalid));
  // Both ends are included, so a range holds to - from + 1 chapters. From 1 to kMaxLibraryChapters
  // passes and one more is refused.
  if (to - from >= kMaxLibraryChapters) return std::unexpected(std::string(kLibraryRangeTooLong));
  if (offset < 0) return std::unexpected(std::string(kLibraryOffsetInvalid));
  // Chapter, card, search parts and focus start empty, since this check takes none of them.
  return LibraryPageRequest{mode == "pending", count,        offset, from,        to,
                            std::nullopt,      std::nullopt, {},     std::nullopt};
}

std::expected<LibraryFocusRequest, std::string> check_library_focus(
    std::optional<std::int64_t> anchor, std::optional<std::int64_t> clue,
    std::optional<std::int64_t> scene, std::optional<std::string_view> mode) {
  if (mode && *mode != "fulfilled" && *mode != "pending")
    return std::unexpected(std::string(kLibraryModeInvalid));
  // An anchor must come alone, even without a mode; otherwise a clue, a reveal or both are
  // required. Anchor 7 with mode "pending" is refused, while clue 5 with reveal 3 passes.
  if (anchor ? clue || scene || mode : !clue && !scene)
    return std::unexpected(std::string(kLibraryFocusInvalid));
  // Without a mode the comparison is false, so the focus prefers the fulfilled list.
  return LibraryFocusRequest{anchor, clue, scene, mode == "pending"};
}

std::expected<CardRowsRequest, std::string> check_card_rows(std::optional<std::int64_t> scene,
                                                            std::int64_t offset,
                                                            std::int64_t count) {
  if (count < 1 || count > kMaxLibraryRows)
    return std::unexpected(std::string(kLibraryRowCountInvalid));
  if (offset < 0) return std::unexpected(std::string(kLibraryRowOffsetInvalid));
  // `scene` is passed on unchecked. Empty means the pending group without a reveal, and pick_cards
  // finds out whether the card is listed.
  return CardRowsRequest{scene, offset, count};
}

// "Red  Door " gives "red" and "door". A blank query gives no parts, which the matching functions
// treat as no search at all.
std::expected<std::vector<std::string>, std::string> check_library_query(std::string_view query) {
  if (text::utf16_length(query) > kMaxLibraryQuery)
    return std::unexpected(std::string(kLibraryQueryTooLong));
  // The page's white space: the Unicode spaces, line breaks and U+FEFF (not U+0085).
  const auto space = [](char32_t cp) {
    return cp == 0xFEFF || (cp != 0x85 && text::is_white_space(cp));
  };
  std::vector<std::string> parts;
  // Lower-cased before splitting, in the same way as the texts in `matches`, so the two can be
  // compared byte by byte.
  const auto lower = text::to_lower(query);
  std::string part;
  for (std::size_t pos = 0; pos < lower.size();) {
    const char32_t cp = text::decode_utf8(lower, pos);
    if (!space(cp)) {
      text::append_utf8(part, cp);
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      // A moved-from string has no promised content, so it is emptied before the next part is
      // gathered.
      part.clear();
    }
  }
  // The last part has no space after it to close it.
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// A request without a chapter counts as known, so callers need no test of their own.
bool library_chapter_known(std::span<const chapters::CatalogueVolume> volumes,
                           const LibraryPageRequest& request) {
  if (!request.chapter) return true;
  for (const auto& v : volumes)
    for (const auto& ch : v.chapters)
      if (ch.id == *request.chapter) return true;
  return false;
}

std::optional<std::string> write_library_page(json::TextWriter& out, const RegistryView& view,
                                              std::span<const chapters::CatalogueVolume> volumes,
                                              const LibraryPageRequest& request) {
  const auto lib = group(view, volumes);
  Picked picked;
  const auto picks = pick_cards(lib, request, picked);
  // Refused before anything is written, so the caller's writer is untouched when a text is
  // returned.
  if (!picks.known) return std::string(kLibraryCardUnknown);
  std::optional<Place> place;
  if (request.focus) {
    place = request.focus->anchor ? anchor_place(lib, view, *request.focus->anchor)
                                  : entry_place(lib, view, *request.focus);
    // Added to the same Picked, so the focused card comes along with the page even when it lies
    // outside the window.
    if (place) pick_place(lib, *place, picked);
  }
  const auto n = lib.cells.size();
  // A book whose lists and chapters all fit is answered whole: the page then
  // needs no other read.
  const auto fits = [&](std::size_t k) { return k <= static_cast<std::size_t>(request.count); };
  // Needs a first page without filter, card or search, a range that covers the book from chapter
  // 1, and both lists within `count`. With count 30, lists of 30 and 12 cards fit, while 31 in
  // either does not. A focus does not prevent it.
  const bool complete = request.offset == 0 && !request.chapter && !request.card &&
                        request.parts.empty() && request.from == 1 &&
                        n <= static_cast<std::size_t>(request.to) && fits(lib.fulfilled.size()) &&
                        fits(pending_groups(lib, request).size());
  // The whole view also carries entries that are on no card, such as a clue without a known
  // passage.
  const auto page = complete ? view : picked_view(view, picked);

  out.begin_object();
  member(out, "session", view.session);
  write_figures(out, lib, view);
  member(out, "cards", picks.cards);
  if (request.focus) write_place(out, lib, place);
  out.key("complete");
  out.boolean(complete);
  out.key("registry");
  foreshadow::write_registry_view(out, page);
  json::array_member(out, "rows", picks.totals, [](json::TextWriter& o, const CardTotal& t) {
    o.begin_object();
    json::optional_member(o, "sceneId", t.scene, json::Absent::Null);
    member(o, "total", t.total);
    o.end_object();
  });
  json::array_member(out, "volumes", volumes, [](json::TextWriter& o, const auto& v) {
    o.begin_object();
    o.key("id");
    json::optional_integer(o, v.id);
    member(o, "title", v.title);
    member(o, "chapters", static_cast<std::int64_t>(v.chapters.size()));
    o.end_object();
  });
  // Clamps the range to the book. With 12 chapters, 11 to 20 gives lo 10 and hi 12, reported as 11
  // to 12. A range past the end, 21 to 30, gives 12 and 12: an empty list reported as from 13 to
  // 12. Capping `lo` at `n` first also keeps the clamp's bounds in order.
  const auto lo = std::min(n, static_cast<std::size_t>(request.from - 1));
  const auto hi = std::clamp(static_cast<std::size_t>(request.to), lo, n);
  member(out, "chapterCount", static_cast<std::int64_t>(n));
  member(out, "from", static_cast<std::int64_t>(lo + 1));
  member(out, "to", static_cast<std::int64_t>(hi));
  json::array_member(out, "chapters", std::span(lib.cells).subspan(lo, hi - lo),
                     [](json::TextWriter& o, const Cell& c) {
                       o.begin_object();
                       member(o, "id", c.id);
                       member(o, "title", *c.title);
                       o.key("fulfilled");
                       json::integer_array(o, c.fulfilled);
                       member(o, "pending", c.pending);
                       o.end_object();
                     });
  // Follows the registry rather than the range, so a passage can be labelled although its chapter
  // is not among the chapters above.
  write_placed(out, lib, page);
  out.end_object();
  return std::nullopt;
}

// Writes every reveal with its passage, but just the given clues with their passages and links.
// The links show which reveals these clues already lead to. Clue ids that the view lacks are
// ignored.
void write_library_choices(json::TextWriter& out, const RegistryView& view,
                           std::span<const chapters::CatalogueVolume> volumes,
                           std::span<const std::int64_t> clue_ids) {
  const std::unordered_set<std::int64_t> subject(clue_ids.begin(), clue_ids.end());
  Picked picked;
  for (const auto& r : view.reveals) {
    picked.reveals.insert(r.id);
    // May name an anchor that the view lacks; picked_view then leaves it out.
    if (r.anchor_id) picked.anchors.insert(*r.anchor_id);
  }
  for (const auto& c : view.clues)
    if (subject.contains(c.id)) {
      picked.clues.insert(c.id);
      picked.anchors.insert(c.anchor_ids.begin(), c.anchor_ids.end());
    }
  for (const auto& l : view.links)
    if (subject.contains(l.clue_id)) picked.links.emplace(l.clue_id, l.reveal_id);
  const auto page = picked_view(view, picked);
  out.begin_object();
  member(out, "session", view.session);
  out.key("registry");
  foreshadow::write_registry_view(out, page);
  // The grouping is needed here for nothing but chapter numbers and titles. The temporary lives
  // until the call returns.
  write_placed(out, group(view, volumes), page);
  out.end_object();
}

}  // namespace quillstead::commands
