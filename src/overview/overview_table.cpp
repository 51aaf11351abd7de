/*
 * Counts stored mentions into a table of people against chapter columns, writes it as JSON text,
 * and sets a person's hidden flag. The draft's catalogue fixes the chapter order first; people are
 * read next, and one scan of the mentions then puts chapter positions into their rows. Sorting
 * those positions yields totals, column cells and appearance pairs. Inside the code a chapter is a
 * position from 0, in the output an ordinal from 1. The database reads for the table all come
 * before the first JSON is written, so a failed read leaves the writer untouched.
 */
#include "overview/overview_table.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "json/writer_lists.h"
#include "text/utf8.h"

namespace quillstead::overview {

namespace {

using json::member;

constexpr std::string_view kStoryRoleKey = "角色定位";

// ?2 switches the role lookup on; with 0 the CASE gives NULL. Only the first field by sort and id
// is looked at, so a blank first one gives NULL even when a later one has text. The order by id
// later settles ties in the table.
constexpr std::string_view kPeople =
    "SELECT e.id, e.name, e.overview_hidden, CASE WHEN ?2 THEN (\n"
    "                 SELECT NULLIF(TRIM(f.value), '') FROM entity_fields f\n"
    "                 WHERE f.entity_id = e.id AND f.key = ?1 ORDER BY f.sort, f.id LIMIT 1\n"
    "             ) END FROM entities e WHERE e.type = 'person' AND e.deleted_at IS NULL ORDER "
    "BY e.id";

// Every stored mention, in the table's own order. Which rows count (a live
// person, a live chapter of the draft) is told by the maps of the people and
// of the catalogue, so no row is joined: a chapter's draft and deletion stand
// after its text in the row, and a GROUP BY would sort every mention first.
constexpr std::string_view kMentionRows = "SELECT entity_id, chapter_id FROM mentions";

constexpr std::string_view kSetHidden =
    "UPDATE entities SET overview_hidden = ?1 WHERE id = ?2 AND type = 'person' AND deleted_at "
    "IS NULL";

// Ids to places: a plain table when the ids are dense enough (row ids
// usually are), a hash map otherwise.
class IdIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Each item's place is its index in `items`; `id_of` gives its id.
  template <class Items, class IdOf>
  void build(const Items& items, IdOf id_of) {
    std::int64_t top = 0;
    bool dense = true;
    for (const auto& item : items) {
      const std::int64_t id = id_of(item);
      if (id < 0) dense = false;
      top = std::max(top, id);
    }
    // The table may take about four slots per item plus 4096: for 100 items, ids up to 4495 use
    // it, while a larger or negative id sends the whole set to the hash map. This bounds the
    // memory a single huge id could claim.
    dense = dense && top < static_cast<std::int64_t>(4 * items.size() + 4096);
    if (dense) {
      table_.assign(static_cast<std::size_t>(top) + 1, kNone);
      for (std::size_t i = 0; i < items.size(); ++i)
        table_[static_cast<std::size_t>(id_of(items[i]))] = static_cast<std::uint32_t>(i);
    } else {
      hashed_.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i)
        hashed_.emplace(id_of(items[i]), static_cast<std::uint32_t>(i));
    }
  }
  std::uint32_t find(std::int64_t id) const {
    // An index built over no items still has a one-slot table, and one never built has neither
    // container; both answer kNone here.
    if (!table_.empty() || hashed_.empty()) {
      return id >= 0 && static_cast<std::size_t>(id) < table_.size()
                 ? table_[static_cast<std::size_t>(id)]
                 : kNone;
    }
    auto it = hashed_.find(id);
    return it == hashed_.end() ? kNone : it->second;
  }

 private:
  std::vector<std::uint32_t> table_;
  std::unordered_map<std::int64_t, std::uint32_t> hashed_;
};

struct Row {
  std::int64_t id = 0;
  std::string name;
  bool hidden = false;
  // Totals, cells and the first and last mention cover the whole draft even when a range is asked.
  std::int64_t total = 0;
  std::uint64_t chapters = 0;
  std::vector<std::int64_t> cells;
  std::optional<std::string> story_role;
  std::vector<std::pair<std::uint64_t, std::int64_t>> appearances;
  std::uint64_t first = 0;  // ordinals of the first and last mention; 0 for none
  std::uint64_t last = 0;
  std::vector<std::uint32_t> hits;  // the position of each mention's chapter
};

// The chapters' ids and arcs, as two members.
void write_chapter_lists(json::TextWriter& out,
                         std::span<const chapters::CatalogueChapter* const> chapters) {
  json::array_member(out, "chapterIds", chapters,
                     [](json::TextWriter& o, const auto* ch) { o.integer(ch->id); });
  json::array_member(out, "arcIds", chapters, [](json::TextWriter& o, const auto* ch) {
    json::optional_integer(o, ch->arc_id);
  });
}

}  // namespace

std::expected<OverviewRange, std::string> check_overview_range(std::int64_t from, std::int64_t to) {
  if (from < 1 || to < from) return std::unexpected(std::string(kOverviewRangeInvalid));
  // With `from` at least 1 and `to` not below it, the subtraction cannot overflow. Both ends
  // count, so 1 to 200 differs by 199 and passes, while 1 to 201 is refused.
  if (to - from >= kMaxOverviewRange) return std::unexpected(std::string(kOverviewRangeTooLong));
  return OverviewRange{from, to};
}

std::size_t overview_column_width(std::size_t n) {
  // Rounding up keeps the columns within the limit: 40 chapters give width 1, and 41 give width 2
  // and so 21 columns. For 0 chapters the width is 0, which callers must not divide by.
  return (n + kMaxOverviewColumns - 1) / kMaxOverviewColumns;
}

std::expected<void, AppError> write_overview_table(db::Connection& conn,
                                                   const OverviewRequest& request,
                                                   json::TextWriter& out) {
  auto catalogue = chapters::load_draft_catalogue(conn, request.draft_id);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  // Points into `catalogue`, which must stay alive and unchanged until the JSON is written. An
  // index into `order` is the chapter position that hits, cells and the range use.
  std::vector<const chapters::CatalogueChapter*> order;
  for (const auto& volume : *catalogue)
    for (const auto& chapter : volume.chapters) order.push_back(&chapter);
  const std::size_t n = order.size();
  IdIndex position;
  position.build(order, [](const chapters::CatalogueChapter* chapter) { return chapter->id; });

  const std::size_t width = overview_column_width(n);
  const std::size_t column_count = width ? (n + width - 1) / width : 0;
  const bool ranged = request.range.has_value();
  const bool detailed = request.detailed || ranged;
  // The range's ordinals as positions [lo, hi), cut at the last chapter.
  const std::size_t lo =
      ranged ? std::min(n, static_cast<std::size_t>(request.range->from - 1)) : 0;
  // A range partly past the end is shortened: with 95 chapters, 90 to 120 becomes positions 89 to
  // 95, the end excluded. One wholly past it is empty, since `lo` is already cut to n, which also
  // keeps the clamp's bounds in order.
  const std::size_t hi =
      ranged ? std::clamp(static_cast<std::size_t>(request.range->to), lo, n) : n;

  std::vector<Row> rows;
  auto people = db::for_each_row(
      conn, kPeople,
      [&](const db::Statement& r) {
        Row row;
        row.id = r.int64(0);
        row.name = r.optional_text(1).value_or("");
        row.hidden = r.int64(2) != 0;
        row.cells.assign(column_count, 0);
        // SQLite's TRIM knows only the ASCII space: a role of ideographic
        // spaces is as blank as one of plain spaces.
        if (detailed && !r.is_null(3)) {
          auto role = text::trim_white(r.text_view(3));
          if (!role.empty()) row.story_role = std::string(role);
        }
        rows.push_back(std::move(row));
      },
      kStoryRoleKey, detailed ? 1 : 0);
  if (!people) return std::unexpected(std::move(people.error()));

  // Without chapters the width is 0, so this guard also protects the division below.
  if (n && !rows.empty()) {
    IdIndex row_of;
    row_of.build(rows, [](const Row& r) { return r.id; });
    auto scanned = db::for_each_row(conn, kMentionRows, [&](const db::Statement& r) {
      const auto person = row_of.find(r.int64(0));
      if (person == IdIndex::kNone) return;
      const auto chapter = position.find(r.int64(1));
      if (chapter == IdIndex::kNone) return;
      rows[person].hits.push_back(chapter);
    });
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    for (auto& row : rows) {
      // Equal positions become neighbours, so each run is one chapter. With width 3, hits 5, 2, 2
      // sort to 2, 2, 5: the run at 2 adds 2 to cell 0 and the pair (3, 2), and the single 5 adds
      // 1 to cell 1 and the pair (6, 1), giving total 3, chapters 2, first 3 and last 6.
      std::ranges::sort(row.hits);
      for (std::size_t i = 0; i < row.hits.size();) {
        const auto at = row.hits[i];
        std::size_t j = i;
        while (j < row.hits.size() && row.hits[j] == at) ++j;
        const auto x = static_cast<std::int64_t>(j - i);
        row.total += x;
        row.chapters += 1;
        row.cells[at / width] += x;
        if (detailed && at >= lo && at < hi) row.appearances.emplace_back(at + 1, x);
        i = j;
      }
      if (!row.hits.empty()) {
        row.first = row.hits.front() + 1;
        row.last = row.hits.back() + 1;
      }
      row.hits = {};
    }
  }

  // Has to run before the erase below takes such rows away; hidden people without mentions count
  // too.
  const auto unseen = std::ranges::count_if(rows, [](const Row& r) { return r.total == 0; });
  if (!detailed) std::erase_if(rows, [](const Row& r) { return r.total <= 0 && !r.hidden; });
  // More chapters come first, then more mentions. Ties stay in card id order because the people
  // were read that way and both the erase and this sort keep it.
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
    return a.chapters != b.chapters ? a.chapters > b.chapters : a.total > b.total;
  });

  std::string arcs = "[]";
  if (request.draft_id == arcs::kMainDraft) {
    auto tree = arcs::load_arc_tree(conn);
    if (!tree) return std::unexpected(std::move(tree.error()));
    arcs = arcs::arc_list_json(*tree).dump();
  }

  // Written as text: the detailed table of a long book holds a pair per
  // person and chapter.
  out.begin_object();
  member(out, "chapterCount", static_cast<std::int64_t>(n));
  out.key("columns");
  out.begin_array();
  for (std::size_t c = 0; c < column_count; ++c) {
    // The last column may be short: 95 chapters at width 3 make 32 columns, the last holding 94 to
    // 95. The column count keeps `from` below n, so both title lookups stay in bounds.
    const std::size_t from = c * width, to = std::min(from + width, n);
    out.begin_object();
    member(out, "from", static_cast<std::int64_t>(from + 1));
    member(out, "to", static_cast<std::int64_t>(to));
    if (!ranged) write_chapter_lists(out, std::span(order).subspan(from, to - from));
    member(out, "firstTitle", order[from]->title);
    member(out, "lastTitle", order[to - 1]->title);
    out.end_object();
  }
  out.end_array();
  json::array_member(out, "rows", rows, [&](json::TextWriter& o, const Row& r) {
    o.begin_object();
    member(o, "entityId", r.id);
    member(o, "name", r.name);
    o.key("hidden");
    o.boolean(r.hidden);
    member(o, "total", r.total);
    member(o, "chapters", static_cast<std::int64_t>(r.chapters));
    o.key("cells");
    json::integer_array(o, r.cells);
    json::optional_member(o, "storyRole", r.story_role);
    // Someone never mentioned has no `first` or `last` member at all, as ordinal 0 names no
    // chapter.
    if (ranged && r.first) {
      member(o, "first", static_cast<std::int64_t>(r.first));
      member(o, "last", static_cast<std::int64_t>(r.last));
    }
    if (detailed) {
      json::array_member(o, "appearances", r.appearances,
                         [](json::TextWriter& a, const auto& pair) {
                           a.begin_array();
                           a.integer(static_cast<std::int64_t>(pair.first));
                           a.integer(pair.second);
                           a.end_array();
                         });
    }
    o.end_object();
  });
  member(out, "unseen", static_cast<std::int64_t>(unseen));
  out.key("arcs");
  out.raw(arcs);
  if (ranged) {
    // For a range wholly past the last chapter these read n + 1 and n, so `to` is one less than
    // `from`.
    member(out, "from", static_cast<std::int64_t>(lo + 1));
    member(out, "to", static_cast<std::int64_t>(hi));
    write_chapter_lists(out, std::span(order).subspan(lo, hi - lo));
  }
  if (detailed) {
    json::array_member(out, "chapterTitles", std::span(order).subspan(lo, hi - lo),
                       [](json::TextWriter& o, const auto* ch) { o.string(ch->title); });
  }
  out.end_object();
  return {};
}

std::expected<void, AppError> set_overview_hidden(db::Connection& conn, std::int64_t entity_id,
                                                  bool hidden) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto updated = db::execute(conn, kSetHidden, hidden ? 1 : 0, entity_id);
  if (!updated) return std::unexpected(std::move(updated.error()));
  // SQLite counts matched rows as changed even when the value stays the same, so setting a flag
  // twice still succeeds. Zero means the WHERE clause found no live person with this id.
  if (conn.changes() == 0) return std::unexpected(AppError::lore(std::string(kPersonNotFound)));
  auto committed = tx->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return {};
}

}  // namespace quillstead::overview
