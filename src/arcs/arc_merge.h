// Folding arcs of one level into a kept arc, and putting a fold back. The
// merge answers the whole record of what it changed; the book keeps none, so
// the record that comes back to undo is the page's copy and untrusted: it is
// read strictly, held to what a merge can have answered, and compared with
// the book, and an undo whose arcs, chapters or sub-arcs are no longer where
// the merge left them is refused whole. Both act on the main draft and run in
// one IMMEDIATE transaction of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "arcs/arc_edit.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::arcs {

// One folded arc: its chapters and those of its sub-arcs as they were just
// before the fold, and the sub-arcs that moved under the kept arc.
struct MergedArc {
  std::int64_t id = 0;
  std::vector<ArcChange> chapters;
  std::vector<std::int64_t> children;
  friend bool operator==(const MergedArc&, const MergedArc&) = default;
};

struct ArcMergeUndo {
  std::int64_t target_id = 0;
  std::vector<MergedArc> sources;  // in the order of folding
  friend bool operator==(const ArcMergeUndo&, const ArcMergeUndo&) = default;
};

inline constexpr std::string_view kMergeArcMissingText = "找不到要合并的篇章";
inline constexpr std::string_view kMergeTooFewText = "请至少选择两个篇章";
inline constexpr std::string_view kMergeSameLevelText = "请选择同一层级的不同篇章";
inline constexpr std::string_view kMergeUndoStaleText = "篇章在合并之后又有改动，无法撤销这次合并";

// Folds `source_ids`, in order, into the live arc `target_id`: their
// chapters move into it (a sub-arc's chapters stay in their sub-arc) with
// the author's flag set, their sub-arcs hang under it, and they are
// soft-deleted.
std::expected<ArcMergeUndo, AppError> merge_arcs(db::Connection& conn, std::int64_t target_id,
                                                 std::span<const std::int64_t> source_ids);

// Restores the folded arcs and moves every recorded chapter and sub-arc back.
std::expected<void, AppError> undo_arc_merge(db::Connection& conn, const ArcMergeUndo& undo);

// {"targetId", "sources": [{"id", "chapters", "children"}]}.
json::OrderedJson write_arc_merge_undo(const ArcMergeUndo& undo);

// Closed objects with every key required; chapters as {"chapterId",
// "arcId", "author"} with all three given; ids as 64-bit integers written
// without fraction. The reader's problem text otherwise.
std::expected<ArcMergeUndo, std::string> read_arc_merge_undo(const json::Json& value);

}  // namespace quillstead::arcs
