/*
 * Turns filters in JSON into a ranked page of entries, and finds the entries whose names occur in
 * a piece of text. Both paths load live entries from the store, build a view of each that tells
 * its hidden, gone and risk state, and drop what the caller's visibility and risk settings
 * exclude. Searching then ranks and sorts the views and cuts out one page, while text lookup feeds
 * their names to a mention matcher and returns views in the order of the hits. Queries, names and
 * text all pass through the same match key, so they must be folded alike on both sides of a
 * comparison.
 */
#include "memes/search/search.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "json/parse.h"
#include "memes/db/index.h"
#include "memes/db/live.h"
#include "memes/sync/wiki_time.h"
#include "mentions/mentions.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace {

// The position of a name is cast straight to the enum, so this list must stay in the order of the
// SearchScope values; a swapped pair would silently select the wrong scope.
std::optional<SearchScope> scope_named(std::string_view name) {
  static constexpr std::string_view kNames[] = {"all",    "starred", "created",
                                                "edited", "hidden",  "gone"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<SearchScope>(i);
  return std::nullopt;
}

using Problem = std::optional<std::string>;

Problem read_text(const json::Json& v, std::string& out, std::string_view key) {
  if (!v.is_string()) return std::string(key) + ": expected a string";
  out = v.get<std::string>();
  return std::nullopt;
}

// Takes the scope either as a plain string or as an object with one key whose value is null, so
// "starred" and {"starred": null} mean the same. On a problem, out keeps its earlier value.
Problem read_scope(const json::Json& v, SearchScope& out) {
  const json::Json* name = &v;
  if (v.is_object()) {
    // The size test comes first, so begin() is never read on an empty object.
    if (v.size() != 1 || !v.begin()->is_null()) return std::string("scope: expected a scope");
    auto scope = scope_named(v.begin().key());
    if (!scope) return "scope: unknown variant `" + v.begin().key() + "`";
    out = *scope;
    return std::nullopt;
  }
  if (!name->is_string()) return std::string("scope: expected a scope");
  auto scope = scope_named(name->get_ref<const std::string&>());
  if (!scope) return "scope: unknown variant `" + name->get<std::string>() + "`";
  out = *scope;
  return std::nullopt;
}

// Null clears the filter, which lets entries of every risk through; a number keeps just the
// entries with exactly that risk.
Problem read_risk(const json::Json& v, std::optional<std::uint8_t>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  auto x = json::strict_integer<std::uint8_t>(v);
  if (!x) return std::string("risk: expected u8 or null");
  out = *x;
  return std::nullopt;
}

Problem read_offset(const json::Json& v, std::uint64_t& out) {
  auto x = json::strict_integer<std::uint64_t>(v);
  if (!x) return std::string("offset: expected u64");
  out = *x;
  return std::nullopt;
}

Problem read_limit(const json::Json& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  auto x = json::strict_integer<std::uint64_t>(v);
  if (!x) return std::string("limit: expected u64 or null");
  out = *x;
  return std::nullopt;
}

// The index is a position in kFilterKeys, so the cases and that table must change together. The
// default case takes index 6, the limit, and relies on callers never passing a larger one.
Problem read_member(Filters& f, std::size_t index, const json::Json& v) {
  switch (index) {
    case 0:
      return read_text(v, f.query, "query");
    case 1:
      return read_scope(v, f.scope);
    case 2:
      return read_text(v, f.tag, "tag");
    case 3:
      return read_text(v, f.era, "era");
    case 4:
      return read_risk(v, f.risk);
    case 5:
      return read_offset(v, f.offset);
    default:
      return read_limit(v, f.limit);
  }
}

constexpr std::string_view kFilterKeys[] = {"query", "scope",  "tag",  "era",
                                            "risk",  "offset", "limit"};

// Counts decoded characters, not bytes, so the cut never falls inside a multi-byte sequence. A
// text shorter than n comes back whole.
std::string first_chars(std::string_view t, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < t.size(); ++i) text::decode_utf8_fast(t, pos);
  return std::string(t.substr(0, pos));
}

std::string without_spaces(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t)
    if (c != ' ') out.push_back(c);
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

bool ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// q is the folded query, qs the same without spaces, and nq the length of qs in characters, so
// spaces don't help a query reach the minimum length for partial name matches.
struct Query {
  std::string q;
  std::string qs;
  std::size_t nq = 0;
};

// 0 to 3, or none when the entry does not fit the query at all.
std::optional<int> rank_of(const Query& query, const MemeView& view, const SiteEntry* site) {
  // An empty query fits every entry with the same rank, which leaves the order to the later sort
  // keys.
  if (query.q.empty()) return 0;
  std::optional<int> best;
  // Returns true only on an exact match, which nothing can beat, so the callers stop there.
  // Otherwise it keeps the lowest score seen so far in best and lets the next name try.
  auto name = [&](std::string_view raw) -> bool {
    const std::string f = meme_match_key(raw);
    if (f.empty()) return false;
    const std::string fs = without_spaces(f);
    // Comparing without spaces as well lets "grumpycat" match the name "grumpy cat" exactly.
    if (f == query.q || fs == query.qs) {
      best = 0;
      return true;
    }
    int score = -1;
    // Score 1 is a whole name found inside the query, as "doge" in "funny doge"; score 2 is the
    // query found inside a name, as "dog" in "doge". The length limits keep one-character names
    // and very short queries from matching almost everything: "do" gets no score from "doge".
    if (text::char_count(fs) >= 2 && contains(query.qs, fs))
      score = 1;
    else if (query.nq >= 3 && contains(f, query.q))
      score = 2;
    if (score >= 0 && (!best || score < *best)) best = score;
    return false;
  };
  if (name(view.shown.title)) return 0;
  for (const auto& alias : view.shown.aliases)
    if (name(alias)) return 0;
  // Keywords, tags and summary are read only when no name scored, so a hit in them always ranks
  // below a name hit.
  if (best) return best;
  if (site)
    for (const auto& k : site->keywords)
      if (contains(meme_match_key(k), query.q)) return 3;
  for (const auto& tag : view.shown.tags)
    if (contains(meme_match_key(tag), query.q)) return 3;
  if (contains(meme_match_key(view.shown.summary), query.q)) return 3;
  return std::nullopt;
}

// Hidden falls to the default here because search_entries has already matched the hidden flag
// against the scope.
bool scope_keeps(SearchScope scope, const MemeView& view) {
  switch (scope) {
    case SearchScope::Starred:
      return view.author.starred;
    case SearchScope::Created:
      return !view.slug;
    case SearchScope::Edited:
      return meme_is_edited(view);
    case SearchScope::Gone:
      return view.gone;
    default:
      return true;
  }
}

// Every live entry for an empty query (all of them fit), else only those the
// index names: the ranking below reads each one exactly either way.
db::Result<std::vector<MemeEntry>> load_searched_memes(db::Connection& conn,
                                                       std::string_view raw_query) {
  // The query must be cut and folded just as search_entries does it. With a different key the
  // index could leave out entries that the ranking would have accepted.
  const std::string q = meme_match_key(first_chars(raw_query, kQueryChars));
  if (q.empty()) return load_live_memes(conn);
  auto ids = meme_index_candidates(conn, q, without_spaces(q));
  if (!ids) return std::unexpected(std::move(ids.error()));
  return load_live_memes_among(conn, *ids);
}

// The sort keys of one match, taken before its view is moved in. The two flags are negated so that
// false, the preferred state, sorts first.
struct Scored {
  std::int64_t site_updated = 0;
  bool not_starred = false;
  bool detail_not_ready = false;
  int rank = 0;
  std::int64_t id = 0;
  MemeView view;
};

}  // namespace

// Accepts an object by key or an array by position, so ["cat", "starred"] sets the query and the
// scope. Members left out keep their defaults, unknown object keys are ignored, and the first
// problem in kFilterKeys order is the one returned.
std::expected<Filters, std::string> read_filters(const json::Json& value) {
  Filters f;
  if (value.is_array()) {
    // Checked before the loop because read_member would treat any index past 6 as another limit.
    if (value.size() > std::size(kFilterKeys))
      return std::unexpected(std::string("invalid length, expected at most 7 elements"));
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto problem = read_member(f, i, value[i])) return std::unexpected(std::move(*problem));
    return f;
  }
  if (!value.is_object()) {
    if (auto refused = json::refused_problem(value)) return std::unexpected(std::move(*refused));
    return std::unexpected(std::string("expected struct Filters"));
  }
  for (std::size_t i = 0; i < std::size(kFilterKeys); ++i) {
    auto it = value.find(kFilterKeys[i]);
    if (it == value.end()) continue;
    if (auto problem = read_member(f, i, *it)) return std::unexpected(std::move(*problem));
  }
  return f;
}

// An entry without a slug counts as edited even when nothing was changed, so the Edited scope also
// contains all that the Created scope shows.
bool meme_is_edited(const MemeView& view) {
  return !view.slug || !view.author.edits.empty() || view.author.risk.has_value() ||
         !view.author.note.empty();
}

// Consumes the view: title, summary and era are moved out, so the caller must not read them
// afterwards.
MemeItem meme_item_from_view(MemeView&& view) {
  MemeItem item;
  item.id = view.id;
  item.title = std::move(view.shown.title);
  std::string summary = std::move(view.shown.summary);
  // Each newline becomes one space, so a summary fits on one line and the 120 characters are
  // counted on the same length of text.
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  item.summary = first_chars(summary, 120);
  const std::size_t n = std::min<std::size_t>(view.shown.aliases.size(), 12);
  item.aliases.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    item.aliases.push_back(first_chars(view.shown.aliases[i], 70));
  item.era = std::move(view.shown.era);
  item.risk = view.risk;
  item.starred = view.author.starred;
  // Still correct after the moves above, since it reads only the slug and the author's data, which
  // stay in place.
  item.edited = meme_is_edited(view);
  item.gone = view.gone;
  item.detail_state = view.detail_state;
  return item;
}

json::OrderedJson meme_items_json(const std::vector<MemeItem>& items) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& item : items) {
    json::OrderedJson o = json::OrderedJson::object();
    o["id"] = item.id;
    o["title"] = item.title;
    o["summary"] = item.summary;
    o["aliases"] = item.aliases;
    o["era"] = item.era;
    o["risk"] = item.risk;
    o["starred"] = item.starred;
    o["edited"] = item.edited;
    o["gone"] = item.gone;
    write_detail_state(o, item.detail_state);
    out.push_back(std::move(o));
  }
  return out;
}

std::expected<SearchPage, AppError> search_entries(const std::vector<MemeEntry>& entries,
                                                   const Filters& filters, int visibility,
                                                   bool block_high) {
  Query query;
  query.q = meme_match_key(first_chars(filters.query, kQueryChars));
  query.qs = without_spaces(query.q);
  query.nq = text::char_count(query.qs);

  std::vector<Scored> ranked;
  for (const auto& entry : entries) {
    auto view = build_meme_view(entry);
    if (!view) return std::unexpected(std::move(view.error()));
    const bool hidden = view->author.hidden;
    // From visibility 1 on, hidden entries are dropped even when the Hidden scope asks for them,
    // so that scope then gives an empty page.
    if (visibility >= 1 && hidden) continue;
    if (visibility >= 2 && view->gone) continue;
    if (block_high && view->risk >= kHighRisk) continue;
    // Hidden entries appear in the Hidden scope alone, and that scope shows nothing else.
    if (hidden != (filters.scope == SearchScope::Hidden)) continue;
    if (!filters.tag.empty() && std::find(view->shown.tags.begin(), view->shown.tags.end(),
                                          filters.tag) == view->shown.tags.end())
      continue;
    if (!filters.era.empty() && view->shown.era != filters.era) continue;
    if (filters.risk && view->risk != *filters.risk) continue;
    if (!scope_keeps(filters.scope, *view)) continue;
    const SiteEntry* site = entry.site ? &*entry.site : nullptr;
    // Ranking comes after the plain filters because it folds every name again, and possibly
    // keywords, tags and summary too.
    auto rank = rank_of(query, *view, site);
    if (!rank) continue;
    Scored s;
    // An entry without a site record gets time 0 and so sorts behind those with a later update
    // time when the earlier keys are equal.
    s.site_updated = site ? parse_wiki_time(site->updated_at) : 0;
    s.not_starred = !view->author.starred;
    s.detail_not_ready = view->detail_state != DetailState::Ready;
    s.rank = *rank;
    s.id = view->id;
    s.view = std::move(*view);
    ranked.push_back(std::move(s));
  }
  // Better rank first, then starred, then ready details, then the newer site update. The smaller
  // id settles the remaining ties, which keeps the order the same from one page request to the
  // next.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Scored& a, const Scored& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.not_starred != b.not_starred) return !a.not_starred;
    if (a.detail_not_ready != b.detail_not_ready) return !a.detail_not_ready;
    if (a.site_updated != b.site_updated) return a.site_updated > b.site_updated;
    return a.id < b.id;
  });

  SearchPage page;
  // Counts all matches before paging, not the items on this page.
  page.total = ranked.size();
  // A missing limit gives the default page size, and a limit of 0 is raised to 1, so a page within
  // the results always moves forward.
  const std::uint64_t size =
      std::clamp<std::uint64_t>(filters.limit.value_or(kDefaultPage), 1, kMaxPage);
  // An offset past the end gives no items. The views are moved out of ranked, which is not read
  // again apart from its size.
  for (std::uint64_t i = filters.offset; i < ranked.size() && page.items.size() < size; ++i)
    page.items.push_back(meme_item_from_view(std::move(ranked[i].view)));
  const std::uint64_t taken = page.items.size();
  // The sum is held at the largest value instead of wrapping to a small offset. With 45 matches,
  // offset 40 and a page size of 20, 5 items are taken, next_offset is 45 and has_more is false.
  page.next_offset = filters.offset > std::numeric_limits<std::uint64_t>::max() - taken
                         ? std::numeric_limits<std::uint64_t>::max()
                         : filters.offset + taken;
  page.has_more = page.next_offset < page.total;
  return page;
}

std::expected<std::vector<MemeView>, AppError> find_in_entries(
    const std::vector<MemeEntry>& entries, std::string_view text, int visibility, bool block_high,
    std::size_t limit) {
  std::vector<MemeView> out;
  // Ruling out limit 0 here matters to the loop at the end, which tests the size only after adding
  // a view and would otherwise run past it.
  if (text::trim_white(text).empty() || limit == 0) return out;

  std::vector<mentions::MentionEntity> entities;
  std::unordered_map<std::int64_t, MemeView> views;
  entities.reserve(entries.size());
  views.reserve(entries.size());
  for (const auto& entry : entries) {
    auto view = build_meme_view(entry);
    if (!view) return std::unexpected(std::move(view.error()));
    // Hidden entries are left out at every visibility, unlike in the search, which has a scope for
    // them.
    if (view->author.hidden) continue;
    if (visibility >= 2 && view->gone) continue;
    if (block_high && view->risk >= kHighRisk) continue;
    mentions::MentionEntity entity;
    entity.entity_id = view->id;
    auto add = [&](std::string_view name) {
      std::string key = meme_match_key(name);
      // Names whose key has fewer than two characters are left out, as they would turn up in
      // nearly any text.
      if (text::char_count(key) >= 2) entity.names.push_back(std::move(key));
    };
    add(view->shown.title);
    for (const auto& alias : view->shown.aliases) add(alias);
    entities.push_back(std::move(entity));
    const std::int64_t id = view->id;
    views.emplace(id, std::move(*view));
  }
  const auto matcher = mentions::build_mention_matcher(entities);
  const std::string folded = meme_match_key(first_chars(text, kFindChars));
  // Hit positions are used as character indexes, so the folded text is decoded into an array where
  // the neighbours of a hit can be read directly.
  std::vector<char32_t> chars;
  chars.reserve(folded.size());
  for (std::size_t pos = 0; pos < folded.size();)
    chars.push_back(text::decode_utf8_fast(folded, pos));

  std::unordered_set<std::int64_t> taken;
  for (const auto& hit : mentions::match_mentions(matcher, folded)) {
    // Empty hits and those past the end are dropped first, which keeps the index reads below in
    // range.
    if (hit.start >= hit.end || hit.end > chars.size()) continue;
    // A hit may not begin or end in the middle of an ASCII word: "cat" is refused in "concatenate"
    // and in "cats" but kept in "cat!". Both neighbours must be ASCII letters or digits to refuse
    // it, so names in scripts written without spaces still match inside running text.
    if (hit.start > 0 && ascii_alnum(chars[hit.start - 1]) && ascii_alnum(chars[hit.start]))
      continue;
    if (hit.end < chars.size() && ascii_alnum(chars[hit.end - 1]) && ascii_alnum(chars[hit.end]))
      continue;
    // An entry is marked only once a hit has passed the word checks, so a refused hit does not
    // block a later good one. The mark also ensures that each view is moved out at most once.
    if (!taken.insert(hit.entity_id).second) continue;
    auto it = views.find(hit.entity_id);
    if (it == views.end()) continue;
    out.push_back(std::move(it->second));
    if (out.size() == limit) break;
  }
  return out;
}

std::expected<SearchPage, AppError> search_memes(MemeStoreSlot& slot,
                                                 const std::filesystem::path& config_dir,
                                                 const Filters& filters, int visibility,
                                                 bool block_high) {
  return with_meme_store(slot, memes_folder(config_dir),
                         [&](MemeStore& store) -> std::expected<SearchPage, AppError> {
                           auto entries = load_searched_memes(store.conn, filters.query);
                           if (!entries) return std::unexpected(std::move(entries.error()));
                           return search_entries(*entries, filters, visibility, block_high);
                         });
}

std::expected<std::vector<MemeView>, AppError> find_memes_in_text(
    MemeStoreSlot& slot, const std::filesystem::path& config_dir, std::string_view text,
    int visibility, bool block_high, std::size_t limit) {
  using Out = std::expected<std::vector<MemeView>, AppError>;
  return with_meme_store(slot, memes_folder(config_dir), [&](MemeStore& store) -> Out {
    // Blank text is answered before the load, so it costs no read of the entries.
    if (text::trim_white(text).empty()) return std::vector<MemeView>{};
    // Loads all live entries instead of asking the index, because here the names are looked for in
    // the text and not the text in the names.
    auto entries = load_live_memes(store.conn);
    if (!entries) return std::unexpected(std::move(entries.error()));
    return find_in_entries(*entries, text, visibility, block_high, limit);
  });
}

}  // namespace quillstead::memes
