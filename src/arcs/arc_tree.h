// The story arcs of a book as one tree: live top arcs in the reading order of
// their first chapter, each followed by its live sub-arcs, with the number of
// chapters assigned to every arc and the position of its earliest chapter.
//
// The tree is built from a draft catalogue that the caller already holds or
// that is loaded here; an operation that looks up several arcs builds it once
// and asks the same ArcTree, instead of reading the book per lookup.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chapters/catalogue.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::arcs {

// Arcs are assigned to the chapters of the main draft only.
inline constexpr std::int64_t kMainDraft = 1;
inline constexpr std::int64_t kPaletteSize = 10;

inline constexpr std::string_view kArcNotFound = "找不到这个篇章，它可能已被删除";

struct ArcNode {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  std::string title;
  std::int64_t color = 0;  // effective: a sub-arc's -1 is its top arc's colour
  std::string source;      // "manual" or "ai"
  std::uint64_t chapters = 0;
  std::optional<std::uint64_t> first_index;
  friend bool operator==(const ArcNode&, const ArcNode&) = default;
};

// The seven keys in their answer order.
nlohmann::ordered_json arc_node_json(const ArcNode& node);
nlohmann::ordered_json arc_list_json(std::span<const ArcNode> nodes);

// The live arcs, ordered by id, as read by next_arc_row: columns id,
// parent_id, title, effective colour, source.
extern const std::string_view kLiveArcsQuery;

// Steps `rows` (the live-arc query or one with the same columns): the next
// arc with no chapters and no first position, none at the end. A row that
// does not read (a NULL effective colour, a column of the wrong kind) is a
// Database failure, and the caller reports it instead of a partial list.
std::expected<std::optional<ArcNode>, AppError> next_arc_row(db::Statement& rows);

// By first position (none after every position), then by id.
void sort_arcs_by_first_chapter(std::vector<ArcNode*>& arcs);

class ArcTree {
 public:
  ArcTree() = default;
  explicit ArcTree(std::vector<ArcNode> ordered);

  // In tree order: each top arc followed by its sub-arcs.
  const std::vector<ArcNode>& nodes() const { return nodes_; }
  // The live arc, or none for a deleted, hidden or unknown id.
  const ArcNode* find(std::int64_t id) const;
  // The arc, or the Lore failure kArcNotFound.
  std::expected<const ArcNode*, AppError> require(std::int64_t id) const;
  // Every listed arc to its top arc's id (a top arc to itself).
  std::unordered_map<std::int64_t, std::int64_t> top_arc_map() const;

 private:
  std::vector<ArcNode> nodes_;
  std::unordered_map<std::int64_t, std::size_t> index_;
};

// The tree over a catalogue the caller holds: counts and positions are taken
// over its chapters in order, the arc rows are read from `conn`.
std::expected<ArcTree, AppError> build_arc_tree(
    db::Connection& conn, const std::vector<chapters::CatalogueVolume>& catalogue);

// The tree over the catalogue of `draft_id`.
std::expected<ArcTree, AppError> load_draft_arc_tree(db::Connection& conn, std::int64_t draft_id);

// The tree of the main draft, inside the caller's transaction when there is one.
std::expected<std::vector<ArcNode>, AppError> load_arc_tree(db::Connection& conn);

// ArcTree::top_arc_map of the main draft's tree, from the arc rows alone:
// which arcs the tree lists and under which top arc does not depend on the
// chapters, only their order does.
std::expected<std::unordered_map<std::int64_t, std::int64_t>, AppError> load_top_arc_map(
    db::Connection& conn);

// Chapter id to its arc id (none for NULL), from rows of (chapter id, arc id
// or NULL) that the caller prepared and bound; a later row of the same
// chapter replaces an earlier one.
using ChapterArcs = std::unordered_map<std::int64_t, std::optional<std::int64_t>>;
std::expected<ChapterArcs, AppError> collect_chapter_arcs(db::Statement& rows);

// The top arc of a chapter's arc through `top_of`; none for no arc or one
// not listed there.
std::optional<std::int64_t> top_arc_of(
    std::optional<std::int64_t> arc_id,
    const std::unordered_map<std::int64_t, std::int64_t>& top_of);

// For each chapter in order, its top arc through `top_of` (ArcTree::top_arc_map),
// or none when it has no arc or its arc is not listed there.
std::vector<std::optional<std::int64_t>> top_arcs_of_chapters(
    std::span<const std::int64_t> chapter_ids, const ChapterArcs& chapter_arcs,
    const std::unordered_map<std::int64_t, std::int64_t>& top_of);

}  // namespace quillstead::arcs
