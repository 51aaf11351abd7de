// The numbered material that the structure and reader-mood prompts show the
// model instead of the raw chapter: paragraphs (段) cut into pieces (片),
// each piece labelled with what is already known about it, unchanged
// stretches summarised in one line, the lines grouped into chunks of at most
// 12000 bytes.
//
// Offsets are UTF-16 units of the newline-normalised text unless they are
// called byte offsets (UTF-8 bytes of the same text). The per-chapter entry
// of an analysis run that carries this material is `StructureInput`
// (structure_input.h); this type is only the material itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "structure/stages.h"

namespace quillstead::ai::structure {

struct Utf16Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// Pieces are numbered from 0 across the chapter in text order.
struct MaterialPiece {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool marked = false;   // the model is asked to annotate it
  bool changed = false;  // holds a letter or digit in a changed paragraph
  friend bool operator==(const MaterialPiece&, const MaterialPiece&) = default;
};

// Consecutive material lines with the piece and paragraph numbers they cover.
struct MaterialChunk {
  std::string text;
  std::size_t first_piece = 0;
  std::size_t last_piece = 0;
  std::size_t first_paragraph = 0;
  std::size_t last_paragraph = 0;
  friend bool operator==(const MaterialChunk&, const MaterialChunk&) = default;
};

// What one material line covers.
struct ChunkLineRange {
  std::size_t first_piece = 0;
  std::size_t last_piece = 0;
  std::size_t first_paragraph = 0;
  std::size_t last_paragraph = 0;
};

// A material's chunks, shared: a structure input whose main structure and
// reader moods read the same earlier text sends both the same chunks.
using MaterialChunks = std::shared_ptr<const std::vector<MaterialChunk>>;

struct TitledStageEnd {
  std::string title;
  std::uint64_t end = 0;
  friend bool operator==(const TitledStageEnd&, const TitledStageEnd&) = default;
};

struct StructureMaterial {
  std::vector<MaterialPiece> pieces;
  MaterialChunks chunks;                          // null only when built without chunks
  std::vector<ChapterMoodSpan> kept_moods;        // by start: the moods that stay as they are
  std::vector<TitledStageEnd> titled_stage_ends;  // every titled stage, in stage order
  bool refresh_marked = false;                    // an old automatic mood was marked for renewal
};

// Appends the line to the last chunk while the two stay below 12001 bytes,
// else opens a new chunk with it; a longer line is a chunk by itself.
void push_chunk_line(std::vector<MaterialChunk>& chunks, std::string_view line,
                     const ChunkLineRange& range);

// `current` and `earlier` are newline-normalised, `table` is built from
// `current`, and every stage, span and region end lies on a character
// boundary of `current`. `fixed`: the stages are the author's own and cut the
// pieces as fixed zones. `unmarked_regions` are in start order and disjoint.
// Pure; every input gives a material. Without `with_chunks` the pieces and
// everything else are the same but `chunks` stays null: a run's plan needs
// only the pieces, and the lines are written when the chapter is sent.
StructureMaterial build_structure_material(std::string_view current,
                                           std::optional<std::string_view> earlier,
                                           const ParagraphTable& table,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due,
                                           bool with_chunks = true);

// One walk over a normalised text for every material built from it: where
// its sentences cut the pieces and, from the same walk, its paragraph table
// (equal to `paragraph_table`).
class ChapterWalk {
 public:
  explicit ChapterWalk(std::string_view current);
  ~ChapterWalk();
  ChapterWalk(const ChapterWalk&) = delete;
  ChapterWalk& operator=(const ChapterWalk&) = delete;

  std::string_view text() const { return text_; }
  ParagraphTable table;

 private:
  friend StructureMaterial build_structure_material(const ChapterWalk&,
                                                    std::optional<std::string_view>,
                                                    const std::vector<ChapterStage>&, bool,
                                                    std::span<const Utf16Range>, bool, bool, bool);
  struct Tables;
  std::string_view text_;
  std::unique_ptr<Tables> tables_;
};

// The same material, from a walk of `current` made beforehand.
StructureMaterial build_structure_material(const ChapterWalk& walk,
                                           std::optional<std::string_view> earlier,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due,
                                           bool with_chunks = true);

// The flags the walk reads per character: a letter or digit, and a
// sentence end. The first reads a table for the first plane; both give the
// same answer for every code point.
inline constexpr std::uint8_t material_lettered = 1;
inline constexpr std::uint8_t material_ends_sentence = 2;
std::uint8_t material_char_flags(char32_t cp);
std::uint8_t material_char_flags_plain(char32_t cp);

}  // namespace quillstead::ai::structure
