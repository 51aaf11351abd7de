// What an analysis run plans besides the extraction batches: the chapters
// whose stage structure or reader moods are due, each turned into an input
// of the structure phase, and taking a chapter out of the batches once a
// small edit of it was carried over instead of read again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/extract_piece.h"
#include "structure/structure_input.h"
#include "text/shared_text.h"

namespace quillstead::ai::results {

// A chapter that may get a structure input, as read with
// structure_row_columns() over `s` (ai_chapter_structures) and `i`
// (ai_chapter_ignores).
struct StructureCandidate {
  std::int64_t id = 0;
  std::string title;
  text::SharedText content;
  structure::StructureRow row;
  structure::IgnoreRecord ignore;
};

const std::string& structure_row_columns();
struct StructureWanted {
  bool primary = false;
  bool moods = false;
  bool refresh = false;  // a pending mood refresh is renewed
};
// Whether anything of the chapter's structure is due, from the columns of
// structure_row_columns() at `first` and the chapter's text at
// `content_column`: compared here, each text is loaded once.
bool structure_due(const db::Statement& row, int first, int content_column, StructureWanted wanted);
// The columns of structure_row_columns() from `first` on.
void read_structure_row(const db::Statement& row, int first, StructureCandidate& out);

// The inputs of the due chapters, in their order; takes their texts.
std::vector<structure::StructureInput> build_structure_inputs(
    std::vector<StructureCandidate>& chapters, bool primary_wanted, structure::MoodMode mood_mode,
    structure::Deferral deferral);

// `chapter_ids`: a JSON array of chapter ids, or none for every chapter.
// In catalogue order. Without the main structure and without moods nothing
// is read. `deferral` as for `build_structure_input`.
std::expected<std::vector<structure::StructureInput>, AppError> load_structure_inputs(
    db::Connection& conn, const std::optional<std::string>& chapter_ids, bool primary_wanted,
    structure::MoodMode mood_mode, structure::Deferral deferral = structure::Deferral::None);

// Removes the chapter's pieces from every batch, then the batches left
// empty; the order of the rest is kept.
void remove_chapter_pieces(std::vector<std::vector<ExtractPiece>>& batches,
                           std::int64_t chapter_id);

}  // namespace quillstead::ai::results
