/*
 * Downloads one entry's explanation when it is asked for and stores it, or the reason it failed,
 * in the entry's row. The row is read first for a quick answer and again once the wiki gate is
 * held, which yields a snapshot to download against. The download runs between two store calls, so
 * the store is not locked while the network is slow. The second store call compares the row with
 * the snapshot before it writes. The gate has to be taken before the store, as the lock order
 * demands.
 */
#include "memes/sync/detail.h"

#include "json/parse.h"
#include "memes/db/index.h"
#include "memes/db/wiki_address.h"
#include "memes/parse/detail_html.h"
#include "memes/sync/wiki_http.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace {

using json::Json;

// Passed to wiki_get_held as the pause to leave after this request before the next one may start
// through the gate.
constexpr std::chrono::milliseconds kDetailSpacing{300};

AppError meme_text(std::string_view text) { return AppError::meme(std::string(text)); }

// DetailItem: {"content_html"} or [content_html]; a missing one is empty.
std::optional<std::string> read_item(const Json& item) {
  const Json* html = nullptr;
  if (item.is_array()) {
    if (item.size() > 1) return std::nullopt;
    if (item.size() == 1) html = &item[0];
  } else if (item.is_object()) {
    if (auto it = item.find("content_html"); it != item.end()) html = &*it;
  } else {
    return std::nullopt;
  }
  // A missing member, or an empty array, becomes an empty string, which read_detail_reply then
  // reports as kDetailEmpty. A member that is present but null is not a string and counts as a
  // malformed reply.
  if (!html) return std::string();
  if (!html->is_string()) return std::nullopt;
  return html->get<std::string>();
}

// Tells whether a request is worth making. Ready text is kept, a recorded failure is repeated only
// with `retry`, and an entry that is gone or has no slug has nothing to ask for. Other states lead
// to a download.
bool needs_download(const MemeView& view, bool retry) {
  if (view.gone || !view.slug) return false;
  if (view.detail_state == DetailState::Ready) return false;
  if (view.detail_state == DetailState::Failed && !retry) return false;
  return true;
}

// What the row held when the download was decided. `site` and `generation` are compared with the
// row afterwards, while `detail` supplies the tag to send and the older text to fall back on.
struct Noted {
  std::int64_t id = 0;
  SiteEntry site;
  std::optional<CachedDetail> detail;
  std::uint64_t generation = 0;
};

// Works from the snapshot alone and touches no store, so it can run without the store lock. The
// caller's hold is used because acquiring the gate again here would wait on itself.
std::expected<CachedDetail, AppError> download(MemeSlots& memes, WikiGate::Hold& hold,
                                               const Noted& noted) {
  std::optional<std::string> if_none_match;
  if (noted.detail && noted.detail->etag) if_none_match = noted.detail->etag;
  auto reply = wiki_get_held(memes.wiki, hold, detail_target(noted.site.slug), if_none_match,
                             kDetailSpacing);
  if (!reply) return std::unexpected(std::move(reply.error()));
  CachedDetail fresh;
  if (reply->not_modified) {
    // Guards the dereference below. A tag is sent only when a cached detail has one, and
    // wiki_get_held reports not_modified only when a tag was sent.
    if (!noted.detail) return std::unexpected(meme_text(kDetailCacheMissing));
    fresh = *noted.detail;
  } else {
    auto html = read_detail_reply(reply->body);
    if (!html) return std::unexpected(std::move(html.error()));
    fresh = parse_detail_html(*html, noted.site.updated_at, std::move(reply->etag));
  }
  // After a 304 the copied detail still carries its former revision. Stamping the catalogue's time
  // on it marks the old text as belonging to the current revision.
  fresh.revision = noted.site.updated_at;
  if (noted.detail) {
    // A section the new text leaves empty keeps what the stale one said.
    if (fresh.summary.empty()) fresh.summary = noted.detail->summary;
    if (fresh.origin.empty()) fresh.origin = noted.detail->origin;
    if (fresh.usage.empty()) fresh.usage = noted.detail->usage;
    if (fresh.other.empty()) fresh.other = noted.detail->other;
  }
  return fresh;
}

}  // namespace

// Accepts {"schema_version", "item"} or the two values by position. The shape is judged before the
// version number, so version 2 with an item of 5 gives kWikiBadFormat, while version 2 with a
// well-formed item gives kWikiNewVersion.
std::expected<std::string, AppError> read_detail_reply(std::string_view body) {
  auto v = json::parse_strict(body);
  if (!v) return std::unexpected(meme_text(kWikiBadFormat));
  const Json* version = nullptr;
  const Json* item = nullptr;
  if (v->is_array()) {
    if (v->size() != 2) return std::unexpected(meme_text(kWikiBadFormat));
    version = &(*v)[0];
    item = &(*v)[1];
  } else if (v->is_object()) {
    if (auto it = v->find("schema_version"); it != v->end()) version = &*it;
    if (auto it = v->find("item"); it != v->end()) item = &*it;
  }
  if (!version || !item) return std::unexpected(meme_text(kWikiBadFormat));
  auto n = json::strict_integer<std::uint32_t>(*version);
  auto html = read_item(*item);
  if (!n || !html) return std::unexpected(meme_text(kWikiBadFormat));
  if (*n != 1) return std::unexpected(meme_text(kWikiNewVersion));
  // Trimming serves only this test; the HTML is returned with its white space intact.
  if (text::trim_white(*html).empty()) return std::unexpected(meme_text(kDetailEmpty));
  return std::move(*html);
}

// The ordered object keeps the keys in the sequence they are assigned here. A missing tag is
// written as null, so the key is present either way.
std::string detail_text(const CachedDetail& d) {
  json::OrderedJson o = json::OrderedJson::object();
  o["revision"] = d.revision;
  o["etag"] = d.etag ? json::OrderedJson(*d.etag) : json::OrderedJson(nullptr);
  o["summary"] = d.summary;
  o["origin"] = d.origin;
  o["usage"] = d.usage;
  o["other"] = d.other;
  return json::compact_text(o);
}

// The result differs from kWikiListPath, so wiki_get_held does not repeat a detail request after a
// transport failure.
std::string detail_target(std::string_view slug) {
  return std::string(kWikiListPath) + "/" + percent_encode_segment(slug);
}

// Returns the entry's view even when the download fails, because that error goes into the row.
// Errors returned from here come from the store or from the visibility check.
std::expected<MemeView, AppError> fetch_meme_detail(MemeSlots& memes,
                                                    const std::filesystem::path& config_dir,
                                                    std::int64_t id, int visibility,
                                                    bool block_high, bool retry) {
  auto first = get_meme_entry(memes.store, config_dir, id, visibility, block_high);
  if (!first) return first;
  if (!needs_download(*first, retry)) return first;

  const std::filesystem::path folder = memes_folder(config_dir);
  // Held until the function returns, so the write below is finished before the next reader gets
  // its turn. That reader's second look at the row then finds the result and needs no request.
  auto hold = memes.wiki.gate.acquire();
  Noted noted;
  std::optional<MemeView> settled;  // no download after all
  auto read =
      with_meme_store(memes.store, folder, [&](MemeStore& store) -> std::expected<void, AppError> {
        auto view = load_visible_meme(store.conn, id, visibility, block_high);
        if (!view) return std::unexpected(std::move(view.error()));
        auto row = load_meme_row(store.conn, id);
        if (!row) return std::unexpected(std::move(row.error()));
        // Another read may have downloaded it while this one waited.
        if (!row->site || !needs_download(*view, retry)) {
          settled = std::move(*view);
          return {};
        }
        noted = Noted{id, *row->site, row->detail, store.generation};
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  if (settled) return std::move(*settled);

  // An error is not returned here: it stays in `outcome` and is written to detail_error below.
  auto outcome = download(memes, hold, noted);

  return with_meme_store(
      memes.store, folder, [&](MemeStore& store) -> std::expected<MemeView, AppError> {
        auto row = load_meme_row(store.conn, id);
        if (!row) return std::unexpected(std::move(row.error()));
        // A sync, a restore or the wiki retiring the entry meanwhile wins: the
        // download is dropped.
        const bool still = store.generation == noted.generation && !row->gone && row->site &&
                           row->site->slug == noted.site.slug &&
                           row->site->updated_at == noted.site.updated_at;
        if (still) {
          // The row and the refreshed index land in one commit, so the index cannot be saved
          // without the text it was built from.
          auto tx = db::Transaction::begin(store.conn);
          if (!tx) return std::unexpected(std::move(tx.error()));
          db::Result<void> written;
          // Success replaces the text and clears the old error. Failure sets only detail_error, so
          // stale text already in the row survives.
          if (outcome)
            written =
                db::execute(store.conn, "UPDATE memes SET detail=?2, detail_error=NULL WHERE id=?1",
                            id, detail_text(*outcome));
          else
            written = db::execute(store.conn, "UPDATE memes SET detail_error=?2 WHERE id=?1", id,
                                  outcome.error().text());
          if (!written) return std::unexpected(std::move(written.error()));
          if (auto ok = refresh_meme_index(store.conn); !ok)
            return std::unexpected(std::move(ok.error()));
          if (auto ok = tx->commit(); !ok) return std::unexpected(std::move(ok.error()));
        }
        // Read again so that the view shows what was just written or, if the download was dropped,
        // what took its place. Visibility is applied once more, as the row may have changed during
        // the download.
        return load_visible_meme(store.conn, id, visibility, block_high);
      });
}

}  // namespace quillstead::memes
