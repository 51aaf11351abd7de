#include "rename/rename_preview.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "chapters/catalogue.h"
#include "text/byte_search.h"
#include "text/utf8.h"

namespace quillstead::rename {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The context of a hit at bytes [start, end): up to 24 characters of its line
// on either side. Only a line feed ends a line; a carriage return is text.
void cut_context(std::string_view text, std::size_t start, std::size_t end, RenameHit& hit) {
  std::size_t left = start;
  for (std::size_t n = 0; n < kContextChars && left > 0 && text[left - 1] != '\n'; ++n) {
    --left;
    while (left > 0 && continuation(text[left])) --left;
  }
  hit.before.clear();
  if (left > 0 && text[left - 1] != '\n') hit.before = "…";
  hit.before.append(text.substr(left, start - left));

  std::size_t right = end;
  for (std::size_t n = 0; n < kContextChars && right < text.size() && text[right] != '\n'; ++n) {
    ++right;
    while (right < text.size() && continuation(text[right])) ++right;
  }
  hit.after.assign(text.substr(end, right - end));
  if (right < text.size() && text[right] != '\n') hit.after += "…";
}

// Every live chapter's id, draft and text, in the order the file keeps them.
// The text is handed over in place: this pass reads the whole book to find a
// name that most chapters lack, and keeps no text.
template <class Fn>
std::expected<void, AppError> scan_live_texts(db::Connection& conn, Fn&& fn) {
  auto st = conn.prepare("SELECT id, draft_id, content FROM live_chapters");
  if (!st) return std::unexpected(std::move(st.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    fn(st->int64(0), st->int64(1), st->text_view(2));
  }
}

// The titles of the drafts that have hits.
std::expected<void, AppError> draft_titles(db::Connection& conn, std::vector<DraftHits>& drafts) {
  for (auto& d : drafts) {
    auto title = db::query_text(conn, "SELECT title FROM drafts WHERE id = ?1", d.draft_id);
    if (!title) return std::unexpected(std::move(title.error()));
    d.draft_title = title->value_or("");
  }
  return {};
}

// Orders the chapters that have places as the book reads: drafts, then
// volumes, then chapters. Only those chapters are looked up, because the
// columns that say where a chapter belongs and whether it is live come after
// its text in the row, and reaching them walks every page of the text.
template <class Found>
std::expected<void, AppError> put_in_book_order(db::Connection& conn, std::vector<Found>& found) {
  if (found.empty()) return {};
  std::string ids = "[";
  for (const auto& f : found) {
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(f.chapter_id);
  }
  ids += ']';
  std::unordered_map<std::int64_t, std::size_t> order;
  order.reserve(found.size());
  auto walked = db::for_each_row(
      conn,
      "SELECT c.id FROM live_chapters c JOIN drafts d ON d.id = c.draft_id "
      "LEFT JOIN volumes v ON v.id = c.volume_id "
      "WHERE c.id IN (SELECT value FROM json_each(?1)) "
      "ORDER BY d.sort, d.id, v.id IS NULL, v.sort, v.id, c.sort, c.id",
      [&](const db::Statement& row) { order.emplace(row.int64(0), order.size()); }, ids);
  if (!walked) return std::unexpected(std::move(walked.error()));
  // The scan and this query read one snapshot, so every chapter is found.
  for (auto& f : found) {
    const auto at = order.find(f.chapter_id);
    f.order = at == order.end() ? order.size() : at->second;
  }
  std::ranges::sort(found, {}, &Found::order);
  return {};
}

}  // namespace

RenameMatcher::RenameMatcher(const std::vector<mentions::MentionEntity>& entities)
    : matcher_(mentions::build_mention_matcher(entities)), used_(kCodePoints / 64, 0) {
  const auto mark = [&](std::string_view t) {
    for (std::size_t pos = 0; pos < t.size();) {
      const char32_t cp = text::decode_utf8_fast(t, pos);
      used_[cp / 64] |= std::uint64_t{1} << (cp % 64);
    }
  };
  for (const auto& e : entities) {
    for (const auto& n : e.names) mark(n);
    for (const auto& x : e.excludes) mark(x);
  }
}

std::vector<Occurrence> RenameMatcher::occurrences(std::int64_t entity_id, std::string_view text,
                                                   std::string_view name) const {
  std::vector<Occurrence> found;
  if (name.empty()) return found;
  std::size_t counted_to = 0;
  std::uint64_t characters = 0;
  std::size_t search = 0;
  while (search + name.size() <= text.size()) {
    const std::size_t at = text::find_bytes(text, name, search);
    if (at == std::string_view::npos) break;
    // The run of pattern characters around the place.
    std::size_t run_start = at;
    while (run_start > 0) {
      std::size_t lead = run_start - 1;
      while (lead > 0 && continuation(text[lead])) --lead;
      std::size_t pos = lead;
      if (!in_patterns(text::decode_utf8_fast(text, pos))) break;
      run_start = lead;
    }
    std::size_t run_end = run_start;
    while (run_end < text.size()) {
      std::size_t pos = run_end;
      if (!in_patterns(text::decode_utf8_fast(text, pos))) break;
      run_end = pos;
    }
    for (const auto& hit :
         mentions::match_mentions_core(matcher_, text.substr(run_start, run_end - run_start))) {
      const std::size_t start = run_start + hit.start;
      if (hit.entity_id != entity_id || hit.end < hit.start ||
          text.substr(start, hit.end - hit.start) != name)
        continue;
      // Characters as the mention index counts them: every byte that starts one.
      for (; counted_to < start; ++counted_to) characters += !continuation(text[counted_to]);
      found.push_back({start, characters});
    }
    search = std::max(run_end, search + 1);
  }
  return found;
}

std::expected<RenameMatcher, AppError> build_rename_matcher(db::Connection& conn,
                                                            std::int64_t entity_id,
                                                            std::string_view old_name) {
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) return std::unexpected(std::move(entities.error()));
  auto card = std::find_if(entities->begin(), entities->end(),
                           [&](const auto& e) { return e.entity_id == entity_id; });
  if (card == entities->end()) return std::unexpected(AppError::entity_not_found());
  if (std::find(card->names.begin(), card->names.end(), old_name) == card->names.end())
    card->names.emplace_back(old_name);
  return RenameMatcher(*entities);
}

std::expected<RenamePreview, AppError> preview_rename(db::Connection& conn, std::int64_t entity_id,
                                                      std::string_view from, std::string_view to,
                                                      const PreviewPage& page) {
  auto names = check_new_name(from, to);
  if (!names) return std::unexpected(std::move(names.error()));
  RenamePreview out;
  out.names = std::move(*names);
  out.offset = page.offset;
  if (page.with_places) out.places.emplace();
  const std::string& name = out.names.from;
  auto matcher = build_rename_matcher(conn, entity_id, name);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  if (text::char_count(name) <= 1) return out;

  // One pass over the chapters in the order the file keeps them, which reads
  // the pages front to back; the places are put in book order afterwards.
  struct Found {
    std::size_t order = 0;
    std::int64_t chapter_id = 0;
    std::int64_t draft_id = 0;
    std::vector<Occurrence> places;
  };
  std::vector<Found> found;
  auto scanned =
      scan_live_texts(conn, [&](std::int64_t id, std::int64_t draft, std::string_view content) {
        auto places = matcher->occurrences(entity_id, content, name);
        if (!places.empty()) found.push_back({0, id, draft, std::move(places)});
      });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  if (auto ordered = put_in_book_order(conn, found); !ordered)
    return std::unexpected(std::move(ordered.error()));

  const std::uint64_t limit = page.limit == 0 ? kPreviewPageSize : page.limit;
  const std::uint64_t page_end = page.offset + limit;
  for (const auto& chapter : found) {
    out.total += chapter.places.size();
    ++out.chapters;
    if (out.drafts.empty() || out.drafts.back().draft_id != chapter.draft_id)
      out.drafts.push_back({chapter.draft_id, {}, 0});
    out.drafts.back().count += chapter.places.size();
    if (out.places)
      for (const auto& o : chapter.places) out.places->push_back({chapter.chapter_id, o.character});
    if (page.draft_id && *page.draft_id != chapter.draft_id) continue;

    // Only the chapters of the page are read again, for their titles and
    // the context of their hits.
    const std::uint64_t first = out.matched;
    out.matched += chapter.places.size();
    if (out.matched <= page.offset || first >= page_end) continue;
    auto st = db::bound(conn,
                        "SELECT c.title, c.content, d.title FROM live_chapters c "
                        "JOIN drafts d ON d.id = c.draft_id WHERE c.id = ?1",
                        chapter.chapter_id);
    if (!st) return std::unexpected(std::move(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(AppError::database("Query returned no rows"));
    const std::string title = st->text(0);
    const std::string content = st->text(1);
    const std::string draft_title = st->text(2);
    const std::size_t from_index = page.offset > first ? page.offset - first : 0;
    const std::size_t to_index = std::min<std::uint64_t>(chapter.places.size(), page_end - first);
    for (std::size_t i = from_index; i < to_index; ++i) {
      const auto& place = chapter.places[i];
      RenameHit hit{
          chapter.chapter_id, title, chapter.draft_id, draft_title, place.character, {}, {}};
      cut_context(content, place.byte, place.byte + name.size(), hit);
      out.hits.push_back(std::move(hit));
    }
  }
  if (auto titles = draft_titles(conn, out.drafts); !titles)
    return std::unexpected(std::move(titles.error()));
  out.remaining =
      out.matched > page.offset + out.hits.size() ? out.matched - page.offset - out.hits.size() : 0;
  return out;
}

json::OrderedJson rename_preview_json(const RenamePreview& preview) {
  using json::OrderedJson;
  OrderedJson hits = OrderedJson::array();
  for (const auto& h : preview.hits) {
    OrderedJson hit = OrderedJson::object();
    hit["chapterId"] = h.chapter_id;
    hit["chapterTitle"] = h.chapter_title;
    hit["draftId"] = h.draft_id;
    hit["draftTitle"] = h.draft_title;
    hit["start"] = h.start;
    hit["before"] = h.before;
    hit["after"] = h.after;
    hits.push_back(std::move(hit));
  }
  OrderedJson drafts = OrderedJson::array();
  for (const auto& d : preview.drafts) {
    OrderedJson draft = OrderedJson::object();
    draft["draftId"] = d.draft_id;
    draft["draftTitle"] = d.draft_title;
    draft["count"] = d.count;
    drafts.push_back(std::move(draft));
  }
  OrderedJson out = OrderedJson::object();
  out["from"] = preview.names.from;
  out["to"] = preview.names.to;
  out["hits"] = std::move(hits);
  out["total"] = preview.total;
  out["chapters"] = preview.chapters;
  out["drafts"] = std::move(drafts);
  out["matched"] = preview.matched;
  out["offset"] = preview.offset;
  out["remaining"] = preview.remaining;
  if (preview.places) {
    OrderedJson places = OrderedJson::array();
    for (const auto& p : *preview.places)
      places.push_back(OrderedJson::array({p.chapter_id, p.start}));
    out["places"] = std::move(places);
  }
  return out;
}

}  // namespace quillstead::rename
