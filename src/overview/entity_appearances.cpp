#include "overview/entity_appearances.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "mentions/mention_quote.h"
#include "script/script_line.h"

namespace quillstead::overview {

namespace {

// A card's rows, then each chapter they are in when it is live; reading
// order comes from the catalogue index of the drafts named, so the cost
// follows the card's rows and a pass over the chapter ids, never a sort of
// the whole book.
constexpr std::string_view kRowsQuery =
    "SELECT chapter_id, start_offset, end_offset FROM mentions WHERE entity_id = ?1";
// A chapter is live when it and its draft are: the drafts are read once, and
// each chapter is one look-up by its id.
constexpr std::string_view kChapterQuery =
    "SELECT title, content, script_lines, draft_id, volume_id, sort FROM chapters "
    "WHERE id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR draft_id = ?2)";
constexpr std::string_view kDraftsQuery =
    "SELECT id, title, sort FROM drafts WHERE deleted_at IS NULL";
constexpr std::string_view kVolumesQuery = "SELECT id, sort FROM volumes";
constexpr std::string_view kDraftOrderQuery =
    "SELECT id, volume_id, sort FROM chapters WHERE draft_id = ?1 AND deleted_at IS NULL";

// Where a chapter reads in its draft: chapters in volumes first, by the
// volume's (sort, id), then by the chapter's (sort, id).
struct ReadingKey {
  bool loose = false;  // in no volume that is there
  std::int64_t volume_sort = 0;
  std::int64_t volume_id = 0;
  std::int64_t sort = 0;
  std::int64_t id = 0;
  friend auto operator<=>(const ReadingKey&, const ReadingKey&) = default;
};

// Every live chapter's key of one draft, in reading order, as the book stood
// at `mark`. Kept for the last book read, so that opening card after card
// walks a long draft's catalogue once while nothing in the book changes.
struct DraftOrder {
  db::ChangeMark mark;
  std::int64_t draft_id = 0;
  std::vector<ReadingKey> keys;
};
std::mutex g_orders_mutex;
std::vector<std::shared_ptr<const DraftOrder>> g_orders;  // all of one mark

std::shared_ptr<const DraftOrder> remembered_order(const db::ChangeMark& mark,
                                                   std::int64_t draft_id) {
  if (mark.connection == 0) return nullptr;
  std::lock_guard lock(g_orders_mutex);
  for (const auto& order : g_orders)
    if (order->mark == mark && order->draft_id == draft_id) return order;
  return nullptr;
}

void remember_order(std::shared_ptr<const DraftOrder> order) {
  if (order->mark.connection == 0) return;
  std::lock_guard lock(g_orders_mutex);
  std::erase_if(g_orders, [&](const auto& o) {
    return o->mark != order->mark || o->draft_id == order->draft_id;
  });
  g_orders.push_back(std::move(order));
}

struct Occurrence {
  std::int64_t first = 0;
  std::vector<std::int64_t> ends;  // of every row that starts at `first`
  std::int64_t total = 0;
};

struct Found {
  std::vector<EntityAppearance> entries;  // all but the ordinal, which comes last
  std::int64_t draft_id = 0;
  std::int64_t draft_sort = 0;
  ReadingKey key;
  std::int64_t ordinal = 0;
};

std::size_t offset_of(std::int64_t stored) {
  return stored < 0 ? 0 : static_cast<std::size_t>(stored);
}

// The scene of line `line` (1-based): the headings among the lines up to it,
// the stored lines first made to fit the text. None before the first heading.
std::optional<std::int64_t> scene_of(std::string_view content, std::string_view stored_lines,
                                     std::size_t line) {
  auto parsed = script::parse_script_lines(stored_lines);
  auto lines = script::sync_script_lines(
      content, parsed ? std::move(*parsed) : std::vector<script::ScriptLine>{});
  const std::size_t upto = std::min(line, lines.size());
  const auto headings = std::count_if(lines.begin(), lines.begin() + upto, [](const auto& l) {
    return l.k == script::LineKind::Heading;
  });
  if (headings == 0) return std::nullopt;
  return static_cast<std::int64_t>(headings);
}

}  // namespace

db::Result<std::vector<EntityAppearance>> load_entity_appearances(
    db::Connection& conn, std::int64_t entity_id, std::optional<std::int64_t> draft_id) {
  // The reads below are one snapshot, and take the file's lock once rather
  // than once per chapter.
  std::optional<db::Transaction> frame;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    frame.emplace(std::move(*begun));
  }
  std::map<std::int64_t, Occurrence> by_chapter;
  auto walked = db::for_each_row(
      conn, kRowsQuery,
      [&](const db::Statement& row) {
        auto& o = by_chapter[row.int64(0)];
        const auto start = row.int64(1);
        if (o.total == 0 || start < o.first) {
          o.first = start;
          o.ends.clear();
        }
        if (start == o.first) o.ends.push_back(row.int64(2));
        ++o.total;
      },
      entity_id);
  if (!walked) return std::unexpected(std::move(walked.error()));

  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> volumes;
  std::map<std::int64_t, std::pair<std::string, std::int64_t>> drafts;  // title, sort
  if (!by_chapter.empty()) {
    walked = db::for_each_row(conn, kVolumesQuery, [&](const db::Statement& row) {
      volumes[row.int64(0)] = {row.int64(1), row.int64(0)};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    walked = db::for_each_row(conn, kDraftsQuery, [&](const db::Statement& row) {
      drafts[row.int64(0)] = {row.text(1), row.int64(2)};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  auto key_of = [&](std::optional<std::int64_t> volume, std::int64_t sort, std::int64_t id) {
    const auto v = volume ? volumes.find(*volume) : volumes.end();
    if (v == volumes.end()) return ReadingKey{true, 0, 0, sort, id};
    return ReadingKey{false, v->second.first, v->second.second, sort, id};
  };

  // Each text is read in place and walked once, to the chapter's first
  // mention: every entry of a chapter starts there.
  std::vector<Found> found;
  for (const auto& [chapter_id, occurrence] : by_chapter) {
    auto row = db::query_one(
        conn, kChapterQuery,
        [&](const db::Statement& r) -> std::optional<Found> {
          const auto draft = drafts.find(r.int64(3));
          if (draft == drafts.end()) return std::nullopt;
          Found f;
          f.draft_id = draft->first;
          f.draft_sort = draft->second.second;
          f.key = key_of(r.optional_int64(4), r.int64(5), chapter_id);
          EntityAppearance entry;
          entry.chapter_id = chapter_id;
          entry.title = r.text(0);
          entry.draft_id = f.draft_id;
          entry.draft_title = draft->second.first;
          entry.count = occurrence.total;
          const auto content = r.text_view(1);
          const auto first = offset_of(occurrence.first);
          mentions::MentionWalk walk(content);
          if (const auto lines = r.optional_text(2))
            entry.scene = scene_of(content, *lines, walk.line_of(first));
          for (const auto end : occurrence.ends) {
            const auto last = offset_of(end);
            const auto span = walk.span(first, last);
            entry.start = span.start;
            entry.end = span.end;
            entry.quote = walk.quote(first, last);
            f.entries.push_back(entry);
          }
          return f;
        },
        chapter_id, draft_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row && **row) found.push_back(std::move(***row));
  }

  // A chapter's ordinal is the number of live chapters of its draft that do
  // not read after it: one search in the draft's reading order.
  const auto mark = conn.change_mark();
  std::ranges::sort(found, {}, [](const Found& f) { return std::tie(f.draft_id, f.key); });
  for (std::size_t from = 0; from < found.size();) {
    const auto draft = found[from].draft_id;
    std::size_t to = from;
    while (to < found.size() && found[to].draft_id == draft) ++to;
    auto order = remembered_order(mark, draft);
    if (!order) {
      auto fresh = std::make_shared<DraftOrder>();
      fresh->mark = mark;
      fresh->draft_id = draft;
      walked = db::for_each_row(
          conn, kDraftOrderQuery,
          [&](const db::Statement& row) {
            fresh->keys.push_back(key_of(row.optional_int64(1), row.int64(2), row.int64(0)));
          },
          draft);
      if (!walked) return std::unexpected(std::move(walked.error()));
      std::ranges::sort(fresh->keys);
      order = fresh;
      // Only an order of committed rows: a mark taken inside a transaction
      // that writes may be met again once it has rolled back.
      if (frame) remember_order(std::move(fresh));
    }
    for (std::size_t i = from; i < to; ++i)
      found[i].ordinal = std::ranges::upper_bound(order->keys, found[i].key) - order->keys.begin();
    from = to;
  }
  std::ranges::stable_sort(
      found, {}, [](const Found& f) { return std::tuple(f.draft_sort, f.draft_id, f.ordinal); });

  std::vector<EntityAppearance> out;
  for (auto& f : found) {
    for (auto& entry : f.entries) {
      entry.ordinal = f.ordinal;
      out.push_back(std::move(entry));
    }
  }
  if (frame) frame->rollback();  // nothing was written
  return out;
}

json::OrderedJson entity_appearances_json(const std::vector<EntityAppearance>& list) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& a : list) {
    json::OrderedJson o = json::OrderedJson::object();
    o["chapterId"] = a.chapter_id;
    o["start"] = a.start;
    o["end"] = a.end;
    o["title"] = a.title;
    o["draftId"] = a.draft_id;
    o["draftTitle"] = a.draft_title;
    o["ordinal"] = a.ordinal;
    o["scene"] = a.scene ? json::OrderedJson(*a.scene) : json::OrderedJson(nullptr);
    o["count"] = a.count;
    o["quote"] = a.quote;
    out.push_back(std::move(o));
  }
  return out;
}

void forget_remembered_orders() {
  std::lock_guard lock(g_orders_mutex);
  g_orders.clear();
}

}  // namespace quillstead::overview
