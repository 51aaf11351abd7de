// The author's edits of the arcs and the building blocks the other arc
// operations share: creating an arc by its title rules, finding or creating
// arcs by title pair, soft deletion and restoring, and chapter assignments
// (ArcChange), which also travel back as their own undo.
//
// Every writer here runs on the open book's read-write connection under the
// open-book lock; those that begin a transaction begin it IMMEDIATE.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arcs/arc_tree.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::arcs {

inline constexpr std::string_view kEmptyArcTitle = "篇章名不能为空";
inline constexpr std::string_view kTooDeep = "篇章只分两层：分篇下面不能再分";
inline constexpr std::string_view kNoSuchColor = "没有这种颜色";
inline constexpr std::size_t kArcTitleChars = 20;

// One chapter assignment of draft 1; also the undo record of assignments.
struct ArcChange {
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> arc_id;
  bool author = true;
  friend bool operator==(const ArcChange&, const ArcChange&) = default;
};

// An object {chapterId, arcId?, author?} or an array [chapter, arc|null,
// author?]; keys given twice, fractions and out-of-range numbers refused.
// The error is a reader text naming what failed.
std::expected<ArcChange, std::string> read_arc_change(const nlohmann::json& value);
std::expected<std::vector<ArcChange>, std::string> read_arc_changes(const nlohmann::json& value);
nlohmann::ordered_json arc_change_json(const ArcChange& change);
nlohmann::ordered_json arc_changes_json(std::span<const ArcChange> changes);

// Trimmed of white space at both ends and cut to kArcTitleChars characters;
// Lore kEmptyArcTitle when nothing is left.
std::expected<std::string, AppError> clean_arc_title(std::string_view title);

// The palette index a new top arc takes: the least used among live top arcs,
// the lowest of equals.
std::expected<std::int64_t, AppError> next_top_arc_color(db::Connection& conn);

// Inserts a live arc (parent checked in `tree`: live, and itself a top arc);
// answers its node as the tree would list it (no chapters yet). Opens no
// transaction.
std::expected<ArcNode, AppError> insert_arc(db::Connection& conn, const ArcTree& tree,
                                            std::string_view title,
                                            std::optional<std::int64_t> parent_id,
                                            std::string_view source);

// The main-draft tree's node, or Lore kArcNotFound. Builds the tree: an
// operation with several lookups builds one ArcTree and asks it instead.
std::expected<ArcNode, AppError> find_arc(db::Connection& conn, std::int64_t id);

// (top title, sub title or "") to an arc id, for one operation.
using ArcTitleCache = std::map<std::pair<std::string, std::string>, std::int64_t>;

// The arc for these titles from the cache, else created with source 'ai' and
// recorded. Entries made before a failure stay.
std::expected<std::int64_t, AppError> ensure_arc_by_titles(ArcTitleCache& cache,
                                                           db::Connection& conn,
                                                           std::string_view top,
                                                           std::string_view sub);

// Deleting: every id must be a live arc (a sub-arc of a deleted top arc is
// not). Restoring: every id must be a deleted arc whose top arc, if any, is
// live. Otherwise Lore kArcNotFound and nothing changes. One IMMEDIATE
// transaction; each arc's chapters get their change status refreshed.
std::expected<void, AppError> mark_arcs_deleted(db::Connection& conn,
                                                std::span<const std::int64_t> ids, bool deleted);

// The deleting step for one id inside the caller's transaction.
std::expected<void, AppError> soft_delete_arc(db::Connection& conn, std::int64_t id);

// Refreshes the change status of every draft-1 chapter in the arc or in one
// of its sub-arcs.
std::expected<void, AppError> refresh_arc_chapters(db::Connection& conn, std::int64_t id);

// Title and colour changes of update_arc; none keeps the stored value.
struct ArcEdit {
  std::optional<std::string> title;
  std::optional<std::int64_t> color;
};

// create_arc, update_arc and set_chapter_arcs on the book connection: checks,
// write and the answer's read in one IMMEDIATE transaction, so a committed
// change is never answered as a failure.
std::expected<ArcNode, AppError> create_arc(db::Connection& conn, std::string_view title,
                                            std::optional<std::int64_t> parent_id);
std::expected<ArcNode, AppError> update_arc(db::Connection& conn, std::int64_t id,
                                            const ArcEdit& edit);
// Answers each chapter's assignment before its change, in request order.
// Every arc must be live; every chapter a live chapter of draft 1.
std::expected<std::vector<ArcChange>, AppError> set_chapter_arcs(
    db::Connection& conn, std::span<const ArcChange> changes);

}  // namespace quillstead::arcs
