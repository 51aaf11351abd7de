/*
 * Reads the live arc rows and arranges them by the chapters of a draft. build_arc_tree takes rows
 * through next_arc_row, walks the catalogue once to count chapters and set first positions, then
 * lists each top arc with its sub-arcs behind it; ArcTree adds lookup by id to that list.
 * load_top_arc_map reaches the same pairing of arcs and top arcs from the rows alone, so its rule
 * for which arcs count must match the one in build_arc_tree. The last functions map chapters to
 * top arcs through such a map.
 */
#include "arcs/arc_tree.h"

#include <algorithm>
#include <utility>

namespace quillstead::arcs {

// For a top arc the join finds no parent, so p.deleted_at is NULL and the row stays; a sub-arc of
// a deleted top arc drops out. A sub-arc with colour -1 under a top arc with colour 4 yields 4. A
// top arc with -1 has nothing to fall back on and yields NULL, which next_arc_row reports as a
// failure.
const std::string_view kLiveArcsQuery =
    "SELECT a.id, a.parent_id, a.title, COALESCE(NULLIF(a.color, -1), p.color), a.source\n"
    "  FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id\n"
    " WHERE a.deleted_at IS NULL AND p.deleted_at IS NULL\n"
    " ORDER BY a.id";

namespace {

AppError unreadable(const db::Statement& row, int column, std::string_view what) {
  return AppError::database("arc row, column " + std::to_string(column) + " (" +
                            row.column_name(column) + "): " + std::string(what));
}

// A strict order for std::sort: position 0 comes before position 5, and both before an arc without
// a position. Ids settle ties, so the result does not depend on the order of the input.
bool earlier(const ArcNode& a, const ArcNode& b) {
  if (a.first_index != b.first_index) {
    if (!a.first_index) return false;
    if (!b.first_index) return true;
    return *a.first_index < *b.first_index;
  }
  return a.id < b.id;
}

}  // namespace

nlohmann::ordered_json arc_node_json(const ArcNode& node) {
  nlohmann::ordered_json out;
  out["id"] = node.id;
  // Absent values are written as null, so the key is present for top arcs too; the same goes for
  // firstIndex.
  out["parentId"] = node.parent_id ? nlohmann::ordered_json(*node.parent_id) : nullptr;
  out["title"] = node.title;
  out["color"] = node.color;
  out["source"] = node.source;
  out["chapters"] = node.chapters;
  out["firstIndex"] = node.first_index ? nlohmann::ordered_json(*node.first_index) : nullptr;
  return out;
}

nlohmann::ordered_json arc_list_json(std::span<const ArcNode> nodes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& n : nodes) out.push_back(arc_node_json(n));
  return out;
}

// Three outcomes: an error, an empty optional after the last row, or an arc. A caller must test
// for the error first and then for the end.
std::expected<std::optional<ArcNode>, AppError> next_arc_row(db::Statement& rows) {
  auto step = rows.step();
  if (!step) return std::unexpected(std::move(step.error()));
  if (!*step) return std::optional<ArcNode>{};
  ArcNode node;
  // The stored type is checked before each read because SQLite columns can hold other types than
  // declared and its integer read converts silently, a plain text to 0 for instance.
  if (rows.column_type(0) != SQLITE_INTEGER)
    return std::unexpected(unreadable(rows, 0, "expected an integer"));
  node.id = rows.int64(0);
  if (!rows.is_null(1)) {
    if (rows.column_type(1) != SQLITE_INTEGER)
      return std::unexpected(unreadable(rows, 1, "expected an integer or NULL"));
    node.parent_id = rows.int64(1);
  }
  if (rows.column_type(2) != SQLITE_TEXT)
    return std::unexpected(unreadable(rows, 2, "expected a text"));
  node.title = rows.text(2);
  if (rows.column_type(3) != SQLITE_INTEGER)
    return std::unexpected(unreadable(rows, 3, "expected an integer colour"));
  node.color = rows.int64(3);
  if (rows.column_type(4) != SQLITE_TEXT)
    return std::unexpected(unreadable(rows, 4, "expected a text"));
  node.source = rows.text(4);
  return node;
}

// Sorts the pointers and leaves the arcs where they are, so other pointers to them stay valid.
void sort_arcs_by_first_chapter(std::vector<ArcNode*>& arcs) {
  std::sort(arcs.begin(), arcs.end(),
            [](const ArcNode* a, const ArcNode* b) { return earlier(*a, *b); });
}

// The index holds positions rather than addresses, so a copied or moved tree still finds its own
// nodes. The node list must not be reordered afterwards.
ArcTree::ArcTree(std::vector<ArcNode> ordered) : nodes_(std::move(ordered)) {
  index_.reserve(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].id, i);
}

// The pointer leads into this tree and is good for as long as the tree lives.
const ArcNode* ArcTree::find(std::int64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

std::expected<const ArcNode*, AppError> ArcTree::require(std::int64_t id) const {
  if (const ArcNode* node = find(id)) return node;
  return std::unexpected(AppError::lore(std::string(kArcNotFound)));
}

std::unordered_map<std::int64_t, std::int64_t> ArcTree::top_arc_map() const {
  std::unordered_map<std::int64_t, std::int64_t> out;
  out.reserve(nodes_.size());
  // With two levels the parent is already the top arc, so no climbing is needed.
  for (const auto& n : nodes_) out.emplace(n.id, n.parent_id.value_or(n.id));
  return out;
}

std::expected<ArcTree, AppError> build_arc_tree(
    db::Connection& conn, const std::vector<chapters::CatalogueVolume>& catalogue) {
  auto rows = conn.cached(kLiveArcsQuery);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ArcNode> read;
  while (true) {
    auto node = next_arc_row(*rows);
    if (!node) return std::unexpected(std::move(node.error()));
    if (!*node) break;
    read.push_back(std::move(**node));
  }

  // Holds addresses inside `read`, as do the lists of tops and subs below; `read` must not grow
  // from here on.
  std::unordered_map<std::int64_t, ArcNode*> by_id;
  by_id.reserve(read.size());
  for (auto& n : read) by_id.emplace(n.id, &n);

  std::uint64_t position = 0;
  for (const auto& volume : catalogue) {
    for (const auto& chapter : volume.chapters) {
      // Counted for each chapter, with or without an arc, and across volumes, so a position is the
      // chapter's place in the whole draft.
      const std::uint64_t here = position++;
      if (!chapter.arc_id) continue;
      auto it = by_id.find(*chapter.arc_id);
      if (it == by_id.end()) continue;
      ArcNode* node = it->second;
      // The count goes to the chapter's own arc alone, while the first position also passes up to
      // its top arc. With chapters in no arc, in sub-arc 8 of arc 3, and in arc 3, both arcs get
      // one chapter and first position 1.
      ++node->chapters;
      // Chapters come in reading order, so the first position set is the least.
      for (int depth = 0; node && depth < 2; ++depth) {
        if (!node->first_index) node->first_index = here;
        if (!node->parent_id) break;
        auto up = by_id.find(*node->parent_id);
        node = up == by_id.end() ? nullptr : up->second;
      }
    }
  }

  std::vector<ArcNode*> tops;
  std::unordered_map<std::int64_t, std::vector<ArcNode*>> subs;
  // A sub-arc whose parent is not among the listed top arcs stays in `subs` and is never put in
  // the tree.
  for (auto& n : read) {
    if (!n.parent_id)
      tops.push_back(&n);
    else
      subs[*n.parent_id].push_back(&n);
  }
  sort_arcs_by_first_chapter(tops);
  std::vector<ArcNode> ordered;
  ordered.reserve(read.size());
  for (ArcNode* top : tops) {
    // The top arc is copied, as its id is still needed for the lookup below; the sub-arcs are not
    // read again and can be moved.
    ordered.push_back(*top);
    auto it = subs.find(top->id);
    if (it == subs.end()) continue;
    sort_arcs_by_first_chapter(it->second);
    for (ArcNode* sub : it->second) ordered.push_back(std::move(*sub));
  }
  return ArcTree(std::move(ordered));
}

std::expected<ArcTree, AppError> load_draft_arc_tree(db::Connection& conn, std::int64_t draft_id) {
  auto catalogue = chapters::load_draft_catalogue(conn, draft_id);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  return build_arc_tree(conn, *catalogue);
}

std::expected<std::vector<ArcNode>, AppError> load_arc_tree(db::Connection& conn) {
  auto tree = load_draft_arc_tree(conn, kMainDraft);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return tree->nodes();
}

std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> load_top_arc_map(
    db::Connection& conn) {
  auto rows = conn.cached(kLiveArcsQuery);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // All parents are gathered before any arc is judged: rows come by id, and a sub-arc may have a
  // smaller id than its top arc.
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> parent_of;
  while (true) {
    auto node = next_arc_row(*rows);
    if (!node) return std::unexpected(std::move(node.error()));
    if (!*node) break;
    parent_of.emplace((*node)->id, (*node)->parent_id);
  }
  // As the tree lists them: the top arcs and the sub-arcs of a listed top arc.
  std::unordered_map<std::int64_t, std::int64_t> out;
  out.reserve(parent_of.size());
  for (const auto& [id, parent] : parent_of) {
    if (!parent) {
      out.emplace(id, id);
      continue;
    }
    auto up = parent_of.find(*parent);
    // The parent must be listed and be a top arc itself. An arc hanging under a sub-arc is left
    // out, just as build_arc_tree leaves it out.
    if (up != parent_of.end() && !up->second) out.emplace(id, *parent);
  }
  return out;
}

// A row of the wrong type ends the walk with an error, and the pairs collected so far are dropped.
std::expected<ChapterArcs, AppError> collect_chapter_arcs(db::Statement& rows) {
  ChapterArcs out;
  auto walked =
      db::for_each_row(rows, [&](const db::Statement& row) -> std::expected<void, AppError> {
        if (row.column_type(0) != SQLITE_INTEGER)
          return std::unexpected(unreadable(row, 0, "expected a chapter id"));
        if (!row.is_null(1) && row.column_type(1) != SQLITE_INTEGER)
          return std::unexpected(unreadable(row, 1, "expected an arc id or NULL"));
        out.insert_or_assign(row.int64(0), row.optional_int64(1));
        return {};
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// The answer has one entry per given id, in the same order and with repeats kept, so callers can
// match the two lists by index.
std::vector<std::optional<std::int64_t>> top_arcs_of_chapters(
    std::span<const std::int64_t> chapter_ids, const ChapterArcs& chapter_arcs,
    const std::unordered_map<std::int64_t, std::int64_t>& top_of) {
  std::vector<std::optional<std::int64_t>> out;
  out.reserve(chapter_ids.size());
  for (std::int64_t id : chapter_ids) {
    auto c = chapter_arcs.find(id);
    out.push_back(c == chapter_arcs.end() ? std::nullopt : top_arc_of(c->second, top_of));
  }
  return out;
}

std::optional<std::int64_t> top_arc_of(
    std::optional<std::int64_t> arc_id,
    const std::unordered_map<std::int64_t, std::int64_t>& top_of) {
  if (!arc_id) return std::nullopt;
  auto t = top_of.find(*arc_id);
  return t == top_of.end() ? std::nullopt : std::optional<std::int64_t>(t->second);
}

}  // namespace quillstead::arcs
