#include "overview/overview_table.h"

#include <algorithm>
#include <unordered_map>

#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "text/utf8.h"

namespace quillstead::overview {

namespace {

constexpr std::string_view kStoryRoleKey = "角色定位";

constexpr std::string_view kPeople =
    "SELECT e.id, e.name, e.overview_hidden, CASE WHEN ?2 THEN (\n"
    "                 SELECT NULLIF(TRIM(f.value), '') FROM entity_fields f\n"
    "                 WHERE f.entity_id = e.id AND f.key = ?1 ORDER BY f.sort, f.id LIMIT 1\n"
    "             ) END FROM entities e WHERE e.type = 'person' AND e.deleted_at IS NULL ORDER "
    "BY e.id";

constexpr std::string_view kCounts =
    "SELECT m.entity_id, m.chapter_id, COUNT(*) FROM mentions m\n"
    "         JOIN entities e ON e.id = m.entity_id AND e.type = 'person' AND e.deleted_at IS "
    "NULL\n"
    "         JOIN live_chapters c ON c.id = m.chapter_id AND c.draft_id = ?1\n"
    "         GROUP BY m.entity_id, m.chapter_id";

constexpr std::string_view kSetHidden =
    "UPDATE entities SET overview_hidden = ?1 WHERE id = ?2 AND type = 'person' AND deleted_at "
    "IS NULL";

struct Row {
  std::int64_t id = 0;
  std::string name;
  bool hidden = false;
  std::int64_t total = 0;
  std::uint64_t chapters = 0;
  std::vector<std::int64_t> cells;
  std::optional<std::string> story_role;
  std::vector<std::pair<std::uint64_t, std::int64_t>> appearances;
};

}  // namespace

std::size_t overview_column_width(std::size_t n) {
  return (n + kMaxOverviewColumns - 1) / kMaxOverviewColumns;
}

std::expected<json::OrderedJson, AppError> overview_table(db::Connection& conn,
                                                          const OverviewRequest& request) {
  auto catalogue = chapters::load_draft_catalogue(conn, request.draft_id);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  std::vector<const chapters::CatalogueChapter*> order;
  for (const auto& volume : *catalogue)
    for (const auto& chapter : volume.chapters) order.push_back(&chapter);
  const std::size_t n = order.size();
  std::unordered_map<std::int64_t, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) position.emplace(order[i]->id, i);

  const std::size_t width = overview_column_width(n);
  const std::size_t column_count = width ? (n + width - 1) / width : 0;
  json::OrderedJson columns = json::OrderedJson::array();
  for (std::size_t c = 0; c < column_count; ++c) {
    const std::size_t from = c * width, to = std::min(from + width, n);
    json::OrderedJson column = json::OrderedJson::object();
    column["from"] = from + 1;
    column["to"] = to;
    json::OrderedJson ids = json::OrderedJson::array(), arcs = json::OrderedJson::array();
    for (std::size_t i = from; i < to; ++i) {
      ids.push_back(order[i]->id);
      arcs.push_back(order[i]->arc_id ? json::OrderedJson(*order[i]->arc_id)
                                      : json::OrderedJson(nullptr));
    }
    column["chapterIds"] = std::move(ids);
    column["arcIds"] = std::move(arcs);
    column["firstTitle"] = order[from]->title;
    column["lastTitle"] = order[to - 1]->title;
    columns.push_back(std::move(column));
  }

  std::vector<Row> rows;
  std::unordered_map<std::int64_t, std::size_t> row_of;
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
        if (request.detailed && !r.is_null(3)) {
          auto role = text::trim_white(r.text_view(3));
          if (!role.empty()) row.story_role = std::string(role);
        }
        row_of.emplace(row.id, rows.size());
        rows.push_back(std::move(row));
      },
      kStoryRoleKey, request.detailed ? 1 : 0);
  if (!people) return std::unexpected(std::move(people.error()));

  if (n) {
    auto counted = db::for_each_row(
        conn, kCounts,
        [&](const db::Statement& r) {
          auto person = row_of.find(r.int64(0));
          auto chapter = position.find(r.int64(1));
          if (person == row_of.end() || chapter == position.end()) return;
          const auto x = r.int64(2);
          Row& row = rows[person->second];
          row.total += x;
          row.chapters += 1;
          row.cells[chapter->second / width] += x;
          if (request.detailed) row.appearances.emplace_back(chapter->second + 1, x);
        },
        request.draft_id);
    if (!counted) return std::unexpected(std::move(counted.error()));
  }

  const auto unseen = std::ranges::count_if(rows, [](const Row& r) { return r.total == 0; });
  if (!request.detailed)
    std::erase_if(rows, [](const Row& r) { return r.total <= 0 && !r.hidden; });
  for (auto& r : rows) std::ranges::sort(r.appearances);
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) {
    return a.chapters != b.chapters ? a.chapters > b.chapters : a.total > b.total;
  });

  json::OrderedJson arcs = json::OrderedJson::array();
  if (request.draft_id == arcs::kMainDraft) {
    auto tree = arcs::load_arc_tree(conn);
    if (!tree) return std::unexpected(std::move(tree.error()));
    arcs = arcs::arc_list_json(*tree);
  }

  json::OrderedJson out = json::OrderedJson::object();
  out["chapterCount"] = n;
  out["columns"] = std::move(columns);
  json::OrderedJson list = json::OrderedJson::array();
  for (auto& r : rows) {
    json::OrderedJson row = json::OrderedJson::object();
    row["entityId"] = r.id;
    row["name"] = std::move(r.name);
    row["hidden"] = r.hidden;
    row["total"] = r.total;
    row["chapters"] = r.chapters;
    row["cells"] = std::move(r.cells);
    if (r.story_role) row["storyRole"] = std::move(*r.story_role);
    if (request.detailed) {
      json::OrderedJson pairs = json::OrderedJson::array();
      for (const auto& [ordinal, count] : r.appearances)
        pairs.push_back(json::OrderedJson::array({ordinal, count}));
      row["appearances"] = std::move(pairs);
    }
    list.push_back(std::move(row));
  }
  out["rows"] = std::move(list);
  out["unseen"] = static_cast<std::uint64_t>(unseen);
  out["arcs"] = std::move(arcs);
  if (request.detailed) {
    json::OrderedJson titles = json::OrderedJson::array();
    for (const auto* chapter : order) titles.push_back(chapter->title);
    out["chapterTitles"] = std::move(titles);
  }
  return out;
}

std::expected<void, AppError> set_overview_hidden(db::Connection& conn, std::int64_t entity_id,
                                                  bool hidden) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto updated = db::execute(conn, kSetHidden, hidden ? 1 : 0, entity_id);
  if (!updated) return std::unexpected(std::move(updated.error()));
  if (conn.changes() == 0) return std::unexpected(AppError::lore(std::string(kPersonNotFound)));
  auto committed = tx->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return {};
}

}  // namespace quillstead::overview
