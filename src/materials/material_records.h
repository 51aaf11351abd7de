// Where a piece of real-world material comes from: a Reference (a title with
// an optional address), a Citation (the source of a saved quote or of a
// framework's evidence) and a Candidate (a real event a framework can be
// drawn from). Each has one compact JSON form, members in declared order;
// the stored citation columns of "materials.db" hold that form as text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::materials {

struct Reference {
  std::string title;
  std::optional<std::string> url;
  friend bool operator==(const Reference&, const Reference&) = default;
};

struct Citation {
  std::string title;
  std::optional<std::string> url;
  std::string grade;  // exactly one character, as UTF-8: "A" source text, "B" local, "C" web
  std::optional<std::int64_t> passage_id;
  std::optional<std::int64_t> clue_id;
  friend bool operator==(const Citation&, const Citation&) = default;
};

struct Candidate {
  std::string id;
  std::string title;
  std::optional<std::string> era;
  std::optional<std::int32_t> year;  // historical numbering: 1 BC is -1
  std::optional<std::string> date_label;
  std::string source_kind;
  Reference source;
  std::optional<Reference> atlas;
  std::vector<Reference> references;
  std::vector<std::string> preview;
  std::optional<std::string> atlas_summary;
  std::vector<std::string> motifs;
  std::uint8_t sensitivity = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

json::OrderedJson write_reference(const Reference& reference);
json::OrderedJson write_citation(const Citation& citation);
json::OrderedJson write_material_candidate(const Candidate& candidate);

// One citation from the whole of `text`: the object form (unknown keys
// skipped, `url`, `passageId` and `clueId` may be missing) or the array of
// its five values in field order. A failure carries the reader's message.
std::expected<Citation, std::string> parse_citation(std::string_view text);

// Readers of the values the framework store keeps as JSON text.
std::expected<Citation, std::string> read_citation(const json::Json& value);
std::expected<Candidate, std::string> read_material_candidate(const json::Json& value);

// A stored value that does not read as its record: the failed conversion of
// column `column` (named `name`, read as text), a Database error.
AppError column_conversion_error(int column, std::string_view name, std::string_view problem);

// The citation in column `column` of a row (the `citation` of `saved` or of
// `framework_evidence`), or the failed conversion of that column.
std::expected<Citation, AppError> citation_column(const db::Statement& row, int column);

// The compact text of a record about to be stored; a text member that is not
// UTF-8 cannot be written as JSON and fails with "保存框架的资料格式出错".
std::expected<std::string, AppError> stored_json_text(const json::OrderedJson& value);

}  // namespace quillstead::materials
