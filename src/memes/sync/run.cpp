/*
 * Reads the catalogue page by page, gathers the entries in memory and hands them to the store as
 * one batch. A full scan follows the pages to the end, while an incremental one sends the stored
 * tag with its first page and stops once a page ends before the cutoff. The cancel flag in the
 * sync status is polled between steps and once more under the lock that covers the batch.
 * meme_sync_task wraps the run and turns its outcome into the status.
 */
#include "memes/sync/run.h"

#include <limits>
#include <map>
#include <mutex>

#include "memes/db/live.h"
#include "memes/sync/listing.h"
#include "memes/sync/wiki_time.h"
#include "runtime/wall_clock.h"

namespace quillstead::memes {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kListSpacing{400};

struct StoredMeta {
  std::optional<std::string> list_etag;
  std::int64_t watermark = 0;
  std::int64_t last_full_scan_at = 0;
};

// A missing or unreadable value counts as 0, which for last_full_scan_at leads to a full scan.
// Only a failing database read is an error.
db::Result<std::int64_t> meta_int(db::Connection& conn, std::string_view key) {
  auto text = read_meme_meta(conn, key);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_meta_integer(text->value_or("")).value_or(0);
}

std::expected<StoredMeta, AppError> read_stored_meta(MemeStore& store) {
  StoredMeta out;
  auto etag = read_meme_meta(store.conn, "list_etag");
  if (!etag) return std::unexpected(std::move(etag.error()));
  out.list_etag = std::move(*etag);
  auto watermark = meta_int(store.conn, "watermark");
  if (!watermark) return std::unexpected(std::move(watermark.error()));
  out.watermark = *watermark;
  auto full = meta_int(store.conn, "last_full_scan_at");
  if (!full) return std::unexpected(std::move(full.error()));
  out.last_full_scan_at = *full;
  return out;
}

AppError meme_text(std::string_view text) { return AppError::meme(std::string(text)); }

}  // namespace

std::string updated_message(const BatchCounts& c) {
  return "目录已更新 · 新增 " + std::to_string(c.added) + " 条，改动 " + std::to_string(c.changed) +
         " 条，下架 " + std::to_string(c.gone) + " 条";
}

// Takes the sync mutex itself, so it must not be called by code that already holds it.
std::expected<void, AppError> check_sync_cancelled(MemeSlots& memes) {
  std::lock_guard lock(memes.sync.mutex);
  if (memes.sync.value.cancel_requested) return std::unexpected(meme_text(kSyncCancelled));
  return {};
}

std::expected<SyncOutcome, AppError> run_meme_sync(MemeSlots& memes,
                                                   const std::filesystem::path& config_dir,
                                                   bool full_check) {
  const std::filesystem::path folder = memes_folder(config_dir);
  auto meta = with_meme_store(memes.store, folder, read_stored_meta);
  if (!meta) return std::unexpected(std::move(meta.error()));

  const std::int64_t now = runtime::wall_clock_seconds();
  // A full scan happens on request, when none is recorded, or once 2592000 seconds have passed
  // since the last.
  const bool full_scan =
      full_check || meta->last_full_scan_at == 0 || now - meta->last_full_scan_at >= kFullScanEvery;
  // The watermark is in microseconds and is moved back one day: 100000000000 gives 13600000000.
  // The comparison comes first because the subtraction would overflow for a watermark near the
  // smallest integer.
  const std::int64_t cutoff =
      meta->watermark < std::numeric_limits<std::int64_t>::min() + kCutoffSlack
          ? std::numeric_limits<std::int64_t>::min()
          : meta->watermark - kCutoffSlack;

  std::map<std::string, SiteEntry> collected;  // by slug, byte order
  std::optional<std::string> first_tag;
  std::size_t run_bytes = 0;
  const WikiCheck check = [&memes] { return check_sync_cancelled(memes); };
  for (std::uint64_t offset = 0;;) {
    if (auto ok = check(); !ok) return std::unexpected(std::move(ok.error()));
    const std::string target = std::string(kWikiListPath) + "?limit=" + std::to_string(kPageSize) +
                               "&offset=" + std::to_string(offset);
    std::optional<std::string> if_none_match;
    // The tag describes the first page only. A full scan leaves it out, since a 304 would end the
    // run before the other pages were read.
    if (!full_scan && offset == 0) if_none_match = meta->list_etag;
    auto reply = wiki_get(memes.wiki, target, if_none_match, kListSpacing, check);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The pages of one run are held until the batch: their sum is bounded
    // as one body is.
    run_bytes += reply->body.size();
    if (run_bytes > kMostRunBytes) return std::unexpected(meme_text(kWikiTooLarge));
    std::optional<Listing> page;
    if (!reply->not_modified) {
      auto read = read_listing(reply->body);
      if (!read) return std::unexpected(meme_text(kWikiBadFormat));
      page = std::move(*read);
    }
    if (auto ok = check(); !ok) return std::unexpected(std::move(ok.error()));
    // Reached only for the first page of an incremental run, the one request that sends a tag.
    // Nothing has been collected yet, so just the time of the sync is written.
    if (reply->not_modified) {
      auto written = with_meme_store(memes.store, folder, [&](MemeStore& store) {
        return write_meme_meta(store.conn, "last_sync_at",
                               std::to_string(runtime::wall_clock_seconds()));
      });
      if (!written) return std::unexpected(std::move(written.error()));
      return UpToDate{};
    }
    if (auto ok = check_listing_page(*page, offset); !ok)
      return std::unexpected(AppError::meme(std::move(ok.error())));
    if (offset == 0) first_tag = reply->etag;
    // Taken before the loop below, which moves entries out of the page and may leave this string
    // empty.
    const std::int64_t last_time = parse_wiki_time(page->items.back().updated_at);
    const bool more = page->has_more;
    const std::uint64_t listed = offset + page->items.size();
    for (SiteEntry& e : page->items) {
      // The list can shift between two requests and show a slug twice. The later time wins, and on
      // equal times the first copy stays.
      auto it = collected.find(e.slug);
      if (it == collected.end()) {
        // The key is copied first because `e` is moved from in the same call.
        std::string slug = e.slug;
        collected.emplace(std::move(slug), std::move(e));
      } else if (parse_wiki_time(e.updated_at) > parse_wiki_time(it->second.updated_at)) {
        it->second = std::move(e);
      }
    }
    {
      std::lock_guard lock(memes.sync.mutex);
      memes.sync.value.done = listed;
    }
    // An incremental run judges a page by its last entry, which relies on pages running from
    // newest to oldest.
    if (!more || (!full_scan && last_time < cutoff)) break;
    offset += kPageSize;
    // Offset 99990 is the last one requested. If that page still promises more, the next offset of
    // 100020 is over the limit and the run fails without landing a partial catalogue.
    if (offset > kLastOffset) return std::unexpected(meme_text(kCatalogueTooLong));
  }

  std::vector<SiteEntry> batch;
  batch.reserve(collected.size());
  for (auto& [slug, e] : collected) batch.push_back(std::move(e));
  // Held through the batch, so a cancel cannot be set between the check and the write. The flag is
  // read directly because check_sync_cancelled would lock the same mutex again. Taking the store
  // inside this lock follows the lock order.
  std::lock_guard sync_lock(memes.sync.mutex);
  if (memes.sync.value.cancel_requested) return std::unexpected(meme_text(kSyncCancelled));
  auto counts = with_meme_store(memes.store, folder, [&](MemeStore& store) {
    return apply_sync_batch(store, batch, full_scan, first_tag);
  });
  if (!counts) return std::unexpected(std::move(counts.error()));
  return *counts;
}

void meme_sync_task(MemeSlots& memes, const std::filesystem::path& config_dir, bool full_check) {
  // Must finish before the lock below is taken, because the run locks the same mutex for its
  // checks and its progress.
  auto outcome = run_meme_sync(memes, config_dir, full_check);
  std::lock_guard lock(memes.sync.mutex);
  auto& s = memes.sync.value;
  s.running = false;
  if (!outcome) {
    // Only the cancel itself is no failure: a network or format error met
    // while a cancel was pending still is one.
    s.message = outcome.error().text();
    s.failed = !(outcome.error().kind() == AppError::Kind::Meme && *s.message == kSyncCancelled);
  } else if (std::holds_alternative<UpToDate>(*outcome)) {
    s.message = std::string(kUpToDate);
  } else {
    const auto& c = std::get<BatchCounts>(*outcome);
    s.added = c.added;
    s.changed = c.changed;
    s.gone = c.gone;
    s.message = updated_message(c);
  }
  // Cleared on every outcome, so a cancel that arrived too late does not stop the next run.
  s.cancel_requested = false;
}

}  // namespace quillstead::memes
