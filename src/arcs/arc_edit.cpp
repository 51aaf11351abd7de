/*
 * Reads arc changes from JSON and writes arcs and the chapters' places in them. Arcs form two
 * levels, and deletion only sets `deleted_at`; a sub-arc is also hidden while its top arc is
 * deleted. Deleting or restoring an arc, or moving a chapter, is followed by a refresh of the
 * affected chapters' change status, after the write so that it sees the new state.
 * mark_arcs_deleted, create_arc, update_arc and set_chapter_arcs open their own transaction and
 * commit at the end; the other writers open none and leave that to their caller.
 */
#include "arcs/arc_edit.h"

#include <array>
#include <limits>
#include <unordered_set>

#include "analysis/change_status.h"
#include "json/args.h"
#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::arcs {

namespace {

using Json = nlohmann::json;

AppError lore(std::string_view text) { return AppError::lore(std::string(text)); }

// Puts the field's name before the message, so that a failure in a long list of changes tells
// which field was wrong.
std::expected<std::int64_t, std::string> read_id(const Json& v, std::string_view key) {
  if (auto id = json::strict_integer<std::int64_t>(v)) return *id;
  return std::unexpected("`" + std::string(key) +
                         "`: " + json::unexpected_value_text(v, "i64", v.is_number()));
}

// Live as the tree reads it: the arc and its top arc not deleted.
constexpr std::string_view kLiveArcIds =
    "SELECT a.id FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id\n"
    " WHERE a.deleted_at IS NULL AND p.deleted_at IS NULL AND p.parent_id IS NULL";
// Holds the same conditions as kLiveArcIds for a single id, so the two have to change together. A
// top arc joins no parent row, which leaves the `p` columns null and lets it pass; an arc whose
// parent itself has a parent fails on the last condition.
constexpr std::string_view kIsLiveArc =
    "SELECT 1 FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id\n"
    " WHERE a.id = ?1 AND a.deleted_at IS NULL AND p.deleted_at IS NULL AND p.parent_id IS NULL";

// Deletes a row that is not deleted yet; the caller has checked that it is
// live (or was, at the start of its operation).
std::expected<void, AppError> delete_arc_row(db::Connection& conn, std::int64_t id) {
  // Only this row is marked. Sub-arcs keep their own `deleted_at` and disappear through the parent
  // condition, so those not deleted themselves come back when the top arc is restored.
  if (auto r = db::execute(conn,
                           "UPDATE arcs SET deleted_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')\n"
                           " WHERE id = ?1 AND deleted_at IS NULL",
                           id);
      !r)
    return std::unexpected(std::move(r.error()));
  // Has to be read before the refresh runs further statements on the connection. Zero means the
  // row was already deleted, for instance by an earlier entry of the same list.
  if (conn.changes() == 0) return std::unexpected(lore(kArcNotFound));
  return refresh_arc_chapters(conn, id);
}

}  // namespace

// Takes two shapes: [12, 3] or [12, 3, true] by position, and {"chapterId": 12, "arcId": 3,
// "author": true} by name. Both only set pointers into `v`, so the checks after them are written
// once and the error texts are the same for either shape. Keys of an object that are not looked up
// are ignored.
std::expected<ArcChange, std::string> read_arc_change(const Json& v) {
  const Json* chapter = nullptr;
  const Json* arc = nullptr;
  const Json* author = nullptr;
  if (v.is_array()) {
    // The array form needs its second element even for a chapter without an arc, which is written
    // [12, null]; the object form may leave `arcId` out.
    if (v.size() < 2 || v.size() > 3)
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected an arc change of 2 or 3 elements");
    chapter = &v[0];
    arc = &v[1];
    if (v.size() == 3) author = &v[2];
  } else if (v.is_object()) {
    if (auto it = v.find("chapterId"); it != v.end()) chapter = &*it;
    if (auto it = v.find("arcId"); it != v.end()) arc = &*it;
    if (auto it = v.find("author"); it != v.end()) author = &*it;
    if (!chapter) return std::unexpected(std::string("missing field `chapterId`"));
  } else {
    return std::unexpected(json::unexpected_value_text(v, "an arc change", false));
  }
  ArcChange change;
  auto id = read_id(*chapter, "chapterId");
  if (!id) return std::unexpected(std::move(id.error()));
  change.chapter_id = *id;
  // A missing and a null `arcId` mean the same, no arc. Any other value has to be an integer, or
  // the change is refused.
  if (arc && !arc->is_null()) {
    auto arc_id = read_id(*arc, "arcId");
    if (!arc_id) return std::unexpected(std::move(arc_id.error()));
    change.arc_id = *arc_id;
  }
  // When absent, `author` keeps the default of ArcChange. Unlike `arcId`, a null here is refused,
  // since it is not a boolean.
  if (author) {
    if (!author->is_boolean())
      return std::unexpected("`author`: " +
                             json::unexpected_value_text(*author, "a boolean", false));
    change.author = author->get<bool>();
  }
  return change;
}

// The first unreadable element fails the whole list, so a caller never gets part of it. Order and
// duplicates are kept, and an empty array gives an empty list.
std::expected<std::vector<ArcChange>, std::string> read_arc_changes(const Json& v) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a sequence", false));
  std::vector<ArcChange> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto change = read_arc_change(element);
    if (!change) return std::unexpected(std::move(change.error()));
    out.push_back(*change);
  }
  return out;
}

nlohmann::ordered_json arc_change_json(const ArcChange& change) {
  nlohmann::ordered_json out;
  out["chapterId"] = change.chapter_id;
  // The key is written even without an arc, as null, which read_arc_change reads back as no arc.
  out["arcId"] = change.arc_id ? nlohmann::ordered_json(*change.arc_id) : nullptr;
  out["author"] = change.author;
  return out;
}

nlohmann::ordered_json arc_changes_json(std::span<const ArcChange> changes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& c : changes) out.push_back(arc_change_json(c));
  return out;
}

std::expected<std::string, AppError> clean_arc_title(std::string_view title) {
  // Trimming comes before the cut, so leading white space uses up none of the kArcTitleChars
  // characters, and a title of white space alone is refused as empty.
  std::string_view trimmed = text::trim_white(title);
  if (trimmed.empty()) return std::unexpected(lore(kEmptyArcTitle));
  // The limit counts characters, not bytes; the offset is turned into a byte position so that the
  // cut cannot split a multi-byte character.
  if (auto cut = text::byte_of_char(trimmed, text::CharOffset{kArcTitleChars}))
    trimmed = trimmed.substr(0, cut->value);
  return std::string(trimmed);
}

// Picks the colour that the fewest live top arcs use. Sub-arcs are left out of the count because
// they show their top arc's colour.
std::expected<std::int64_t, AppError> next_top_arc_color(db::Connection& conn) {
  std::array<std::int64_t, kPaletteSize> uses{};
  // The range in the query is what keeps the index inside `uses`, so it has to change along with
  // kPaletteSize.
  auto walked = db::for_each_row(
      conn,
      "SELECT color FROM arcs WHERE parent_id IS NULL AND deleted_at IS NULL\n"
      "   AND color BETWEEN 0 AND 9",
      [&](const db::Statement& row) { ++uses[static_cast<std::size_t>(row.int64(0))]; });
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::size_t best = 0;
  // The strict comparison gives ties to the lowest index: counts starting 2, 1, 1 with none
  // smaller give colour 1, and a book without arcs gives 0.
  for (std::size_t i = 1; i < uses.size(); ++i)
    if (uses[i] < uses[best]) best = i;
  return static_cast<std::int64_t>(best);
}

// Checks everything before the insert, so a refused title or parent leaves no row behind. `tree`
// is consulted only when there is a parent and has to be current then.
std::expected<ArcNode, AppError> insert_arc(db::Connection& conn, const ArcTree& tree,
                                            std::string_view title,
                                            std::optional<std::int64_t> parent_id,
                                            std::string_view source) {
  auto clean = clean_arc_title(title);
  if (!clean) return std::unexpected(std::move(clean.error()));
  ArcNode node;
  node.parent_id = parent_id;
  node.title = std::move(*clean);
  node.source = std::string(source);
  // A sub-arc is stored with -1 while the returned node carries its parent's colour, so the row
  // and the node differ on purpose. For a top arc both hold the chosen colour.
  std::int64_t stored_color = -1;
  if (parent_id) {
    auto parent = tree.require(*parent_id);
    if (!parent) return std::unexpected(std::move(parent.error()));
    // A parent that has a parent is itself a sub-arc; a third level would not count as live under
    // the conditions of kIsLiveArc.
    if ((*parent)->parent_id) return std::unexpected(lore(kTooDeep));
    node.color = (*parent)->color;
  } else {
    auto color = next_top_arc_color(conn);
    if (!color) return std::unexpected(std::move(color.error()));
    stored_color = node.color = *color;
  }
  if (auto r = db::execute(conn,
                           "INSERT INTO arcs (parent_id, title, color, source) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           parent_id, node.title, stored_color, node.source);
      !r)
    return std::unexpected(std::move(r.error()));
  node.id = conn.last_insert_rowid();
  return node;
}

std::expected<ArcNode, AppError> find_arc(db::Connection& conn, std::int64_t id) {
  auto tree = load_draft_arc_tree(conn, kMainDraft);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto node = tree->require(id);
  if (!node) return std::unexpected(std::move(node.error()));
  // Copies the node out, since the tree it points into ends with this function.
  return **node;
}

// Looks for the pair in the cache alone, not in the table, so an arc missing from the cache is
// created anew. With an empty cache, ("Sea", "Storm") inserts two rows and ("Sea", "Calm") after
// it only one. The cached ids belong to the caller's transaction: if that is rolled back, the
// cache has to be dropped too.
std::expected<std::int64_t, AppError> ensure_arc_by_titles(ArcTitleCache& cache,
                                                           db::Connection& conn,
                                                           std::string_view top,
                                                           std::string_view sub) {
  const std::pair<std::string, std::string> key{std::string(top), std::string(sub)};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // A top arc is kept under its title with an empty sub title, the same key that a call without a
  // sub-arc looks up.
  const std::pair<std::string, std::string> top_key{std::string(top), std::string()};
  std::int64_t top_id = 0;
  if (auto it = cache.find(top_key); it != cache.end()) {
    top_id = it->second;
  } else {
    // A new top arc needs no tree: it has no parent to check.
    auto made = insert_arc(conn, ArcTree(), top, std::nullopt, "ai");
    if (!made) return std::unexpected(std::move(made.error()));
    top_id = made->id;
    // Cached before the sub-arc is handled, so the inserted top arc is found again even if the sub
    // title is then refused.
    cache.emplace(top_key, top_id);
  }
  if (sub.empty()) return top_id;
  // The top arc comes from this cache, so it is a top arc: only the title
  // rules of the sub-arc remain to check.
  auto clean = clean_arc_title(sub);
  if (!clean) return std::unexpected(std::move(clean.error()));
  if (auto r = db::execute(conn,
                           "INSERT INTO arcs (parent_id, title, color, source) "
                           "VALUES (?1, ?2, -1, 'ai')",
                           top_id, *clean);
      !r)
    return std::unexpected(std::move(r.error()));
  const std::int64_t id = conn.last_insert_rowid();
  cache.emplace(key, id);
  return id;
}

// Covers the chapters placed directly in the arc and those in its sub-arcs, because a change to a
// top arc also decides whether its sub-arcs are visible. The ids are collected first, so no query
// is still open on `chapters` while the statuses are refreshed.
std::expected<void, AppError> refresh_arc_chapters(db::Connection& conn, std::int64_t id) {
  auto chapters = db::query_all(
      conn,
      "SELECT id FROM chapters WHERE draft_id = 1\n"
      "   AND (arc_id = ?1 OR arc_id IN (SELECT id FROM arcs WHERE parent_id = ?1))",
      [](const db::Statement& row) { return row.int64(0); }, id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  for (std::int64_t chapter : *chapters)
    if (auto r = ai::refresh_change_status(conn, chapter); !r)
      return std::unexpected(std::move(r.error()));
  return {};
}

std::expected<void, AppError> soft_delete_arc(db::Connection& conn, std::int64_t id) {
  // delete_arc_row looks only at the row's own `deleted_at`; this check also refuses a sub-arc
  // hidden by its deleted top arc.
  auto live = db::exists(conn, kIsLiveArc, id);
  if (!live) return std::unexpected(std::move(live.error()));
  if (!*live) return std::unexpected(lore(kArcNotFound));
  return delete_arc_row(conn, id);
}

// Applies the whole list or nothing: any failure returns before the commit. An id listed twice
// fails on its second turn, when deleting as well as when restoring, because the row is by then in
// the wanted state.
std::expected<void, AppError> mark_arcs_deleted(db::Connection& conn,
                                                std::span<const std::int64_t> ids, bool deleted) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Liveness as the author saw it when choosing: a sub-arc listed after its
  // own top arc is deleted with it, not refused as hidden.
  auto live =
      db::query_all(conn, kLiveArcIds, [](const db::Statement& row) { return row.int64(0); });
  if (!live) return std::unexpected(std::move(live.error()));
  const std::unordered_set<std::int64_t> live_before(live->begin(), live->end());
  const std::unordered_set<std::int64_t> listed(ids.begin(), ids.end());
  for (std::int64_t id : ids) {
    if (deleted) {
      // Tested against the state at the start: with top arc 5 and its sub-arc 8 listed in that
      // order, 8 is already hidden when its turn comes but still counts as live.
      if (!live_before.contains(id)) return std::unexpected(lore(kArcNotFound));
      if (auto r = delete_arc_row(conn, id); !r) return r;
      continue;
    }
    // Only a deleted arc comes back, and a sub-arc only with its top arc
    // live or restored in the same call: anything else would answer success
    // for an arc that stays out of the tree.
    auto row = db::query_one(
        conn, "SELECT parent_id FROM arcs WHERE id = ?1 AND deleted_at IS NOT NULL",
        [](const db::Statement& r) { return r.optional_int64(0); }, id);
    if (!row) return std::unexpected(std::move(row.error()));
    // The result has three layers: whether the query worked, whether a deleted row was found, and
    // whether that row has a parent. An arc that is not deleted stops here.
    if (!*row) return std::unexpected(lore(kArcNotFound));
    if (const auto parent = **row;
        parent && !live_before.contains(*parent) && !listed.contains(*parent))
      return std::unexpected(lore(kArcNotFound));
    if (auto r = db::execute(conn, "UPDATE arcs SET deleted_at = NULL WHERE id = ?1", id); !r)
      return std::unexpected(std::move(r.error()));
    // If a sub-arc is restored before its top arc, this first refresh still sees it hidden; the
    // top arc's own turn then refreshes the same chapters again.
    if (auto r = refresh_arc_chapters(conn, id); !r) return r;
  }
  return tx->commit();
}

std::expected<ArcNode, AppError> create_arc(db::Connection& conn, std::string_view title,
                                            std::optional<std::int64_t> parent_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  ArcTree tree;
  // The tree is read inside the transaction, so the parent is checked against the same state the
  // insert writes to. A top arc needs none, and the empty tree is passed on unused.
  if (parent_id) {
    auto loaded = load_draft_arc_tree(conn, kMainDraft);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    tree = std::move(*loaded);
  }
  // The new arc has no chapters, so the node built with the insert is the
  // one the tree would list: no read after the write that could fail.
  auto node = insert_arc(conn, tree, title, parent_id, "manual");
  if (!node) return node;
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return node;
}

std::expected<ArcNode, AppError> update_arc(db::Connection& conn, std::int64_t id,
                                            const ArcEdit& edit) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto tree = load_draft_arc_tree(conn, kMainDraft);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto found = tree->require(id);
  if (!found) return std::unexpected(std::move(found.error()));
  // A copy to be changed and returned; the tree's own node stays as read.
  ArcNode node = **found;
  if (edit.color && (*edit.color < 0 || *edit.color >= kPaletteSize))
    return std::unexpected(lore(kNoSuchColor));
  std::optional<std::string> title;
  if (edit.title) {
    auto clean = clean_arc_title(*edit.title);
    if (!clean) return std::unexpected(std::move(clean.error()));
    title = std::move(*clean);
  }
  // An absent title or colour is bound as null, and COALESCE then keeps the stored value. The
  // title has already been cleaned and the colour checked, so nothing is written for an edit that
  // is refused.
  if (auto r = db::execute(conn,
                           "UPDATE arcs SET title = COALESCE(?2, title), "
                           "color = COALESCE(?3, color) WHERE id = ?1",
                           id, title, edit.color);
      !r)
    return std::unexpected(std::move(r.error()));
  // Title and colour do not move chapters: the answer is the node read in
  // this transaction with the new values.
  if (title) node.title = std::move(*title);
  if (edit.color) node.color = *edit.color;
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return node;
}

// Returns what each chapter held just before its entry, in the order of the entries. A chapter
// listed twice appears twice: moved from arc 1 to 2 and then to 3, it yields 1 and 2, so only
// going through the answer from the end leads back to 1.
std::expected<std::vector<ArcChange>, AppError> set_chapter_arcs(
    db::Connection& conn, std::span<const ArcChange> changes) {
  std::vector<ArcChange> before;
  if (changes.empty()) return before;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // One tree for every arc of the call; only live arcs take chapters.
  auto tree = load_draft_arc_tree(conn, kMainDraft);
  if (!tree) return std::unexpected(std::move(tree.error()));
  before.reserve(changes.size());
  for (const auto& change : changes) {
    // A change without an arc takes the chapter out of its arc and needs no check.
    if (change.arc_id)
      if (auto arc = tree->require(*change.arc_id); !arc)
        return std::unexpected(std::move(arc.error()));
    // Has to run before the update, which overwrites both values. It also serves as the check that
    // the chapter exists, is not deleted and belongs to the main draft; one that does not ends the
    // call with nothing committed.
    auto previous = db::query_one(
        conn,
        "SELECT arc_id, arc_by_author FROM chapters\n"
        " WHERE id = ?1 AND deleted_at IS NULL AND draft_id = 1",
        [&](const db::Statement& row) {
          return ArcChange{change.chapter_id, row.optional_int64(0), row.int64(1) != 0};
        },
        change.chapter_id);
    if (!previous) return std::unexpected(std::move(previous.error()));
    if (!*previous) return std::unexpected(AppError::chapter_not_found());
    if (auto r = db::execute(conn,
                             "UPDATE chapters SET arc_id = ?2, arc_by_author = ?3 "
                             "WHERE id = ?1 AND draft_id = 1",
                             change.chapter_id, change.arc_id,
                             static_cast<std::int64_t>(change.author ? 1 : 0));
        !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = ai::refresh_change_status(conn, change.chapter_id); !r)
      return std::unexpected(std::move(r.error()));
    // Recorded once the update and the refresh have both succeeded; the list reaches the caller
    // only after the commit.
    before.push_back(**previous);
  }
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return before;
}

}  // namespace quillstead::arcs
