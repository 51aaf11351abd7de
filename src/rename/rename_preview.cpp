#include "rename/rename_preview.h"

#include <string.h>

#include <algorithm>

#include "chapters/catalogue.h"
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

}  // namespace

std::expected<mentions::MentionMatcher, AppError> build_rename_matcher(db::Connection& conn,
                                                                       std::int64_t entity_id,
                                                                       std::string_view old_name) {
  auto entities = mentions::load_mention_entities(conn);
  if (!entities) return std::unexpected(std::move(entities.error()));
  auto card = std::find_if(entities->begin(), entities->end(),
                           [&](const auto& e) { return e.entity_id == entity_id; });
  if (card == entities->end()) return std::unexpected(AppError::entity_not_found());
  if (std::find(card->names.begin(), card->names.end(), old_name) == card->names.end())
    card->names.emplace_back(old_name);
  return mentions::build_mention_matcher(*entities);
}

std::vector<Occurrence> find_occurrences(const mentions::MentionMatcher& matcher,
                                         std::int64_t entity_id, std::string_view text,
                                         std::string_view name) {
  std::vector<Occurrence> found;
  std::size_t counted_to = 0;
  std::uint64_t characters = 0;
  for (const auto& hit : mentions::match_mentions_core(matcher, text)) {
    if (hit.entity_id != entity_id || hit.end < hit.start || hit.end > text.size() ||
        text.substr(hit.start, hit.end - hit.start) != name)
      continue;
    // Hits come in text order, so characters are counted once over the text.
    characters += text::char_count(text.substr(counted_to, hit.start - counted_to));
    counted_to = hit.start;
    found.push_back({hit.start, characters});
  }
  return found;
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

  auto chapters = chapters::find_live_chapters(conn, std::nullopt);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  const std::uint64_t limit = page.limit == 0 ? kPreviewPageSize : page.limit;
  for (const auto& chapter : *chapters) {
    auto st = db::bound(conn,
                        "SELECT c.title, c.content, d.title FROM live_chapters c "
                        "JOIN drafts d ON d.id = c.draft_id WHERE c.id = ?1",
                        chapter.id);
    if (!st) return std::unexpected(std::move(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(AppError::database("Query returned no rows"));
    const std::string content = st->text(1);
    if (!::memmem(content.data(), content.size(), name.data(), name.size())) continue;
    const auto found = find_occurrences(*matcher, entity_id, content, name);
    if (found.empty()) continue;

    out.total += found.size();
    ++out.chapters;
    if (out.drafts.empty() || out.drafts.back().draft_id != chapter.draft_id)
      out.drafts.push_back({chapter.draft_id, st->text(2), 0});
    out.drafts.back().count += found.size();
    if (out.places)
      for (const auto& o : found) out.places->push_back({chapter.id, o.character});
    if (page.draft_id && *page.draft_id != chapter.draft_id) continue;

    // Only the hits of the page get their context cut.
    const std::uint64_t first = out.matched;
    out.matched += found.size();
    const std::uint64_t page_end = page.offset + limit;
    if (out.matched <= page.offset || first >= page_end) continue;
    const std::string title = st->text(0);
    const std::size_t from_index = page.offset > first ? page.offset - first : 0;
    const std::size_t to_index = std::min<std::uint64_t>(found.size(), page_end - first);
    for (std::size_t i = from_index; i < to_index; ++i) {
      RenameHit hit{
          chapter.id, title, chapter.draft_id, out.drafts.back().draft_title, found[i].character,
          {},         {}};
      cut_context(content, found[i].byte, found[i].byte + name.size(), hit);
      out.hits.push_back(std::move(hit));
    }
  }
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
