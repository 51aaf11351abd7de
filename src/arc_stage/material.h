// What the language model is shown in the arc stage of an analysis run, and
// what its answer is later checked against: which chapters of the main draft
// are judged, shown as context or left out; the excerpt of each judged
// chapter; the numbered table of the material; and the batches it is cut
// into. Reads only.
//
// The run calls arc_assignment_material once while preparing (prepare mode:
// every batch, for the estimate) and again for each prepared batch when the
// stage starts (rebuild mode): a chapter edited in between loses its judged
// role, so the model only judges text it could still see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arcs/arc_lookup.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/shared_text.h"
#include "text/utf8.h"

namespace quillstead::arcs::stage {

// The system text of the arc request, the answer format's example included.
extern const std::string_view kArcInstruction;
// Taken as the answer when a batch's text is empty; nothing is sent then.
inline constexpr std::string_view kEmptyArcAnswer = R"({"arcs":[]})";
inline constexpr int kArcAnswerMaxTokens = 8192;

inline constexpr std::size_t kArcChunkRows = 48;
inline constexpr std::size_t kArcExcerptChars = 480;

struct ArcExcerpt {
  std::optional<std::int64_t> arc_at_build;  // the live arc then
  text::SharedText source_text;              // the chapter's whole content then
  std::string excerpt;                       // the 正文摘录 cell
  std::int64_t ignore_generation = 0;        // 0 without an ignore row
  // Byte ranges of `source_text` that the excerpt quotes, in text order.
  std::vector<text::ByteRange> quoted;
  // A run's prepared excerpt: the cell and the ranges are made from the
  // source and this baseline only when the batch is sent.
  bool pending = false;
  std::optional<std::string> baseline{};
  friend bool operator==(const ArcExcerpt&, const ArcExcerpt&) = default;
};

// Whether prepare mode makes the excerpts' cells and the batch text now, or
// leaves each excerpt pending and the text empty for the rebuild to write.
enum class ArcExcerpts : std::uint8_t { Made, Deferred };

struct ArcBatch {
  std::string text;                             // the user message; empty while deferred
  std::vector<std::int64_t> row_chapters;       // 序号 n is element n-1
  std::map<std::int64_t, ArcExcerpt> excerpts;  // judged rows only
  std::shared_ptr<const ArcLookup> lookup;      // the titles at build
  bool selection_given = false;
  // The model sorts the table's chapters into arcs anew instead of placing
  // new ones; a rebuild keeps the prepared batch's choice.
  bool resort = false;
};

struct StageName {
  std::string title;
};

// One chapter as the arc material reads it: the columns of
// arc_chapter_columns() over `c` (live_chapters), `v` (its volume), `a`
// (ai_chapter_arcs), `i` (ai_chapter_ignores) and `s`
// (ai_chapter_structures), the reading key from kArcReadingKeyColumn on.
struct ArcChapterRow {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::int64_t> live_arc;
  bool arc_by_author = false;
  std::optional<std::int64_t> arc_id;
  // In place in the row (or the caller's copy): only a chapter that gets an
  // excerpt keeps a copy.
  std::string_view content;
  std::optional<std::string> arc_text;
  std::int64_t arc_generation = 0;
  std::optional<std::string> ignore_text;
  std::int64_t ignore_generation = 0;
  std::optional<std::string> structure_text;
  std::optional<std::string> stages;
  bool manual = false;
  // A baseline that is the content itself is compared by the query and not
  // copied out: most chapters of an analysed book are unchanged.
  bool arc_text_is_content = false;
  bool structure_text_is_content = false;
  // The buffer `content` views when the caller keeps the text shared: an
  // excerpt then holds it instead of a copy.
  text::SharedText shared_content;
};

const std::string& arc_chapter_columns();
inline constexpr int kArcReadingKeyColumn = 15;
ArcChapterRow read_arc_chapter(const db::Statement& row);

// Prepare mode: `batch` absent, `selection` the run's chapters as a JSON
// array text of ids (absent: the whole book). Rebuild mode: `batch` one
// prepared batch, `selection` absent; at most one batch comes back, its
// pending excerpts made.
db::Result<std::vector<ArcBatch>> arc_assignment_material(
    db::Connection& conn, const ArcBatch* batch, const std::optional<std::string>& selection,
    ArcExcerpts made = ArcExcerpts::Made);

// Prepare mode over chapters already read, in reading order, all of them or
// those of `selection`; the same batches as arc_assignment_material with
// deferred excerpts.
db::Result<std::vector<ArcBatch>> arc_material_of_chapters(
    db::Connection& conn, std::span<const ArcChapterRow> chapters,
    const std::optional<std::string>& selection);

// The whole text without a baseline; otherwise the lines that are new since
// it (letters and digits compared), condensed to at most 480 characters.
ArcExcerpt build_arc_excerpt(const std::optional<std::string>& baseline, text::SharedText source,
                             std::optional<std::int64_t> arc_at_build,
                             std::int64_t ignore_generation);

// A pending excerpt made as build_arc_excerpt makes it; any other is left.
void complete_arc_excerpt(ArcExcerpt& excerpt);

// The ranges the excerpt quotes, worked out for a pending one.
std::vector<text::ByteRange> arc_excerpt_quoted(const ArcExcerpt& excerpt);

// An array of objects each with a text `title`; any other shape fails whole.
std::expected<std::vector<StageName>, std::string> parse_stage_titles(std::string_view stages);

// The `count` characters (Unicode scalar values) from character `from` on.
std::string_view char_slice(std::string_view text, std::size_t from, std::size_t count);

// The first `n` characters, each "|", C0 and C1 control character made a
// space, so a cell never breaks the table.
std::string table_cell_text(std::string_view text, std::size_t n);

struct MaterialRow {
  std::int64_t chapter_id = 0;
  std::string title;
  std::optional<std::int64_t> live_arc;
  bool arc_by_author = false;
  std::string stages;                 // the stage cell
  std::optional<ArcExcerpt> excerpt;  // judged rows only
};

// Stable: orders a rebuild's rows as the prepared batch held their chapters.
void sort_rows_by_batch_position(std::vector<MaterialRow>& rows,
                                 const std::unordered_map<std::int64_t, std::size_t>& position);

}  // namespace quillstead::arcs::stage
