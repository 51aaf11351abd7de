/*
 * Reads the meme catalogue for three commands: finding memes in a text, searching by filters, and
 * counting for the statistics. Each reads its arguments, asks whether the module is on and then
 * works through the shared store slot. The two searches pass on a visibility that depends on
 * whether the answer is for the AI, and all three honour the preference that blocks high-risk
 * entries. The statistics load the live entries and count them here, then add the sync times, the
 * backup state and the level of a book if one is named.
 */
#include "commands/memes/meme_search_commands.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "json/args.h"
#include "json/parse.h"
#include "memes/db/backups.h"
#include "memes/db/live.h"
#include "memes/db/store.h"
#include "memes/db/view.h"
#include "memes/search/search.h"
#include "runtime/wall_clock.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "text/utf8.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using memes::MemeStore;

memes::MemeStoreSlot& store_slot(const CommandContext& ctx) {
  return ctx.shell.state<session::AppState>().meme_state.store;
}

// Leaving `forAi` out means false.
std::expected<bool, std::string> read_for_ai(const CommandContext& ctx) {
  auto v = json::optional_arg<bool>(ctx.args, ctx.name, "forAi");
  if (!v) return std::unexpected(std::move(v.error()));
  return v->value_or(false);
}

// Collects the memes named in the text first, then fills the free places from a search with the
// same text. Name hits therefore stand ahead of search hits.
CommandResult meme_find_in_text(CommandContext& ctx) {
  auto text = json::required_arg<std::string>(ctx.args, ctx.name, "text");
  if (!text) return lib::fail_text(text.error());
  auto for_ai = read_for_ai(ctx);
  if (!for_ai) return lib::fail_text(for_ai.error());

  const auto& config = ctx.shell.folders().config;
  auto prefs = memes::ensure_memes_enabled(config);
  if (!prefs) return lib::fail(prefs.error());
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(dir.error());

  // The AI gets at most two entries, the page at most five.
  const std::size_t limit = *for_ai ? 2 : 5;
  const int visibility = *for_ai ? 2 : 1;
  const bool block_high = prefs->meme_block_high;
  auto found =
      memes::find_memes_in_text(store_slot(ctx), *dir, *text, visibility, block_high, limit);
  if (!found) return lib::fail(found.error());
  std::vector<memes::MemeItem> items;
  std::unordered_set<std::int64_t> ids;
  for (auto& view : *found) {
    // The id is taken before the view is moved into its item.
    ids.insert(view.id);
    items.push_back(memes::meme_item_from_view(std::move(view)));
  }
  // Too few names found: the search with the text as its query tops it up.
  if (items.size() < limit && !text::trim_white(*text).empty()) {
    memes::Filters filters;
    filters.query = *text;
    // The full limit is asked for, not just the free places, because the page may repeat entries
    // already found. With a limit of 5, three names found and a page of five that repeats two, the
    // next two are added and the last is dropped.
    filters.limit = limit;
    auto page = memes::search_memes(store_slot(ctx), *dir, filters, visibility, block_high);
    if (!page) return lib::fail(page.error());
    for (auto& item : page->items) {
      if (items.size() >= limit) break;
      // The insert reports true only for a new id, so an entry found both ways appears once, at
      // its earlier place.
      if (ids.insert(item.id).second) items.push_back(std::move(item));
    }
  }
  return memes::meme_items_json(items);
}

CommandResult meme_search(CommandContext& ctx) {
  // A missing key and arguments that are not an object give the same refusal; a value that is
  // there but wrong gets the reader's own problem text.
  auto filters = [&]() -> std::expected<memes::Filters, std::string> {
    auto it = ctx.args.is_object() ? ctx.args.find("filters") : ctx.args.end();
    if (!ctx.args.is_object() || it == ctx.args.end())
      return std::unexpected(json::missing_key_text(ctx.name, "filters"));
    auto read = memes::read_filters(*it);
    if (!read) return std::unexpected(json::invalid_args_text(ctx.name, "filters", read.error()));
    return read;
  }();
  if (!filters) return lib::fail_text(filters.error());
  auto for_ai = read_for_ai(ctx);
  if (!for_ai) return lib::fail_text(for_ai.error());

  const auto& config = ctx.shell.folders().config;
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(dir.error());
  auto prefs = memes::ensure_memes_enabled(config);
  if (!prefs) return lib::fail(prefs.error());
  // The author's search passes visibility 0 where meme_find_in_text passes 1; for the AI both pass
  // 2.
  auto page =
      memes::search_memes(store_slot(ctx), *dir, *filters, *for_ai ? 2 : 0, prefs->meme_block_high);
  if (!page) return lib::fail(page.error());
  json::OrderedJson answer = json::OrderedJson::object();
  answer["items"] = memes::meme_items_json(page->items);
  answer["total"] = page->total;
  // Null tells the caller that there is no further page.
  answer["nextOffset"] =
      page->has_more ? json::OrderedJson(page->next_offset) : json::OrderedJson(nullptr);
  return answer;
}

// `total` and `wiki` count every entry handed in; the other numbers and both lists cover only the
// visible ones.
struct Counts {
  std::uint64_t total = 0, visible = 0, starred = 0, created = 0, edited = 0, wiki = 0;
  std::vector<std::string> tags;
  std::vector<std::string> eras;
};

std::expected<Counts, AppError> count_entries(const std::vector<memes::MemeEntry>& entries,
                                              bool block_high) {
  Counts c;
  std::map<std::string, std::uint64_t> tag_counts;
  std::set<std::string> eras;
  for (const auto& entry : entries) {
    auto view = memes::build_meme_view(entry);
    // One entry whose view cannot be built fails the whole count, so the numbers never leave an
    // entry out unnoticed.
    if (!view) return std::unexpected(std::move(view.error()));
    ++c.total;
    if (view->slug) ++c.wiki;
    // The place of this line decides what is counted above. With no high risks, a hidden wiki
    // entry, a starred entry of the author's own and a plain wiki entry give total 3, wiki 2,
    // visible 2, starred 1 and created 1.
    if (view->author.hidden || (block_high && view->risk >= memes::kHighRisk)) continue;
    ++c.visible;
    if (view->author.starred) ++c.starred;
    if (!view->slug) ++c.created;
    if (memes::meme_is_edited(*view)) ++c.edited;
    for (const auto& tag : view->shown.tags) ++tag_counts[tag];
    if (!view->shown.era.empty()) eras.insert(view->shown.era);
  }
  // The map hands the tags over in byte order, and the stable sort keeps that order among equal
  // counts. Counts of a 1, b 3 and c 3 come out as b, c, a.
  std::vector<std::pair<std::string, std::uint64_t>> sorted(tag_counts.begin(), tag_counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (auto& [tag, n] : sorted) c.tags.push_back(std::move(tag));
  // The set has already removed repeats and put the eras in byte order.
  c.eras.assign(eras.begin(), eras.end());
  return c;
}

// Whole days since the last sync; a time ahead of the clock is 0 days.
json::OrderedJson stale_days(const json::OrderedJson& last_sync, std::int64_t now) {
  // Without a readable sync time the answer is null, which a caller can tell apart from 0 days.
  if (!last_sync.is_number_integer()) return nullptr;
  const std::int64_t then = last_sync.get<std::int64_t>();
  // The difference is taken only when it is positive, and the division drops the started day:
  // 86399 seconds are 0 days, 200000 seconds are 2.
  const std::int64_t ago = now > then ? now - then : 0;
  return static_cast<std::uint64_t>(ago / 86400);
}

// A meta time stamp as a number; null when absent or unreadable.
json::OrderedJson meta_number(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto v = memes::parse_meta_integer(*text);
  if (!v) return nullptr;
  return *v;
}

CommandResult meme_stats(CommandContext& ctx) {
  auto book_path = json::optional_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());

  const auto& config = ctx.shell.folders().config;
  auto prefs = memes::ensure_memes_enabled(config);
  if (!prefs) return lib::fail(prefs.error());
  auto& state = ctx.shell.state<session::AppState>();

  // The level when no book is named and also when the book has no entry; meme_set_level stores
  // `moderate` by removing the entry and relies on this.
  std::string level = "moderate";
  if (*book_path) {
    // The slot's mutex is held while the book is in use and released at the end of this block,
    // before the meme store is opened.
    std::lock_guard book_lock(state.book_slot.mutex);
    auto book = session::checked_book(state, **book_path, std::nullopt);
    if (!book) return lib::fail(book.error());
    auto work_id = work::read_meta((*book)->conn, "work_id");
    if (!work_id) return lib::fail(work_id.error());
    if (!*work_id) return lib::fail(AppError::meme("作品缺少识别信息"));
    if (auto it = prefs->meme_level.find(**work_id); it != prefs->meme_level.end())
      level = it->second;
  }

  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(dir.error());
  auto answer = memes::with_meme_store(
      state.meme_state.store, memes::memes_folder(*dir),
      [&](MemeStore& store) -> std::expected<json::OrderedJson, AppError> {
        // A failure in any of these reads fails the whole answer; no figure is replaced by a
        // default.
        auto sync_text = memes::read_meme_meta(store.conn, "last_sync_at");
        if (!sync_text) return std::unexpected(std::move(sync_text.error()));
        auto full_text = memes::read_meme_meta(store.conn, "last_full_scan_at");
        if (!full_text) return std::unexpected(std::move(full_text.error()));
        auto backups = memes::list_meme_backups(store.folder);
        if (!backups) return std::unexpected(std::move(backups.error()));
        auto entries = memes::load_live_memes(store.conn);
        if (!entries) return std::unexpected(std::move(entries.error()));
        auto counts = count_entries(*entries, prefs->meme_block_high);
        if (!counts) return std::unexpected(std::move(counts.error()));

        // Kept in one value because both `lastSyncAt` and `staleDays` come from it; a missing or
        // unreadable stamp makes both null.
        const json::OrderedJson last_sync = meta_number(*sync_text);
        json::OrderedJson o = json::OrderedJson::object();
        o["total"] = counts->total;
        o["visible"] = counts->visible;
        o["starred"] = counts->starred;
        o["created"] = counts->created;
        o["edited"] = counts->edited;
        o["wiki"] = counts->wiki;
        o["tags"] = counts->tags;
        o["eras"] = counts->eras;
        o["lastSyncAt"] = last_sync;
        o["lastFullScanAt"] = meta_number(*full_text);
        o["staleDays"] = stale_days(last_sync, runtime::wall_clock_seconds());
        o["hasBackup"] = !backups->empty();
        o["recovered"] = store.recovered;
        o["level"] = level;
        return o;
      });
  if (!answer) return lib::fail(answer.error());
  return std::move(*answer);
}

}  // namespace

void register_meme_search_commands(lib::CommandTable& table) {
  table.add("meme_find_in_text", &meme_find_in_text);
  table.add("meme_search", &meme_search);
  table.add("meme_stats", &meme_stats);
}

}  // namespace quillstead::commands
