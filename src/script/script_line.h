// The line records of a screenplay chapter: one ScriptLine per text line,
// stored as a compact JSON array in the script_lines column.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/app_error.h"

namespace quillstead::script {

enum class LineKind : std::uint8_t {
  Heading,
  Action,
  Plain,
  Cue,
  Parenthetical,
  Dialogue,
  Speech,
  Flash,
  Transition
};

char kind_letter(LineKind kind);
std::optional<LineKind> kind_from_letter(std::string_view letter);

// A card id or a written name.
using CastRef = std::variant<std::int64_t, std::string>;

struct ScriptLine {
  bool detail = false;  // false: the bare letter, every optional member absent
  LineKind k = LineKind::Action;
  std::optional<std::string> sid;
  std::optional<std::int64_t> e;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> src;
  std::optional<std::string> ph;
  std::optional<std::uint8_t> m;
  std::optional<std::uint8_t> hf;
  std::optional<std::string> tm;
  std::optional<std::string> ie;
  std::optional<std::vector<CastRef>> cs;

  static ScriptLine bare(LineKind kind) {
    ScriptLine line;
    line.k = kind;
    return line;
  }
  static ScriptLine object(LineKind kind) {
    ScriptLine line = bare(kind);
    line.detail = true;
    return line;
  }
  friend bool operator==(const ScriptLine&, const ScriptLine&) = default;
};

inline constexpr std::string_view kEmptyScriptLines = "[\"a\"]";

std::expected<std::vector<ScriptLine>, std::string> parse_script_lines(std::string_view json);

// What the episode list reads of a stored column: each heading record (its
// line and the members a scene's id and title come from) and the count of
// records. The texts point into the column.
struct StoredHeading {
  std::size_t line = 0;
  bool detail = false;
  std::optional<std::string_view> sid, tm, ie;
  std::optional<std::string_view> cs;  // the cast's array, checked: stored_cast reads it
  std::optional<std::uint8_t> hf;
};
struct StoredHeadings {
  std::vector<StoredHeading> headings;
  std::size_t count = 0;
};
// The column in the form write_script_lines writes it (no white space, no
// escape, only the members it writes, each once), every record checked as
// parse_script_lines checks it but only the headings kept; nullopt for any
// other form, which parse_script_lines then reads for the same answer.
// With `kinds`, it also holds the kind of every record.
std::optional<StoredHeadings> read_stored_headings(std::string_view text,
                                                   std::vector<LineKind>* kinds = nullptr);
// The entries of a cast array that read_stored_headings checked.
std::vector<CastRef> stored_cast(std::string_view cs);
// The whole column in that form, each record as parse_script_lines reads it;
// nullopt for any other form.
std::optional<std::vector<ScriptLine>> read_stored_lines(std::string_view text);
// Where each record of the column lies (offset, length) and whether it is a
// heading, for a column of bare letters and objects whose first member is
// the kind; nullopt for any other form. The records are not checked.
struct StoredRecordSpan {
  std::size_t at = 0, length = 0;
  bool heading = false;
};
std::optional<std::vector<StoredRecordSpan>> stored_record_spans(std::string_view text);
std::string write_script_lines(const std::vector<ScriptLine>& lines);
// The column text; a failure is the Script error of an unsaved edit.
std::expected<std::string, AppError> script_lines_json(const std::vector<ScriptLine>& lines);

// One record per "\n"-separated line (padded with bare "a" or cut at the
// end), and every heading with its own scene id.
std::vector<ScriptLine> sync_script_lines(std::string_view text, std::vector<ScriptLine> lines);

// Same length, and each pair in the same form with the same members.
bool script_lines_equal(const std::vector<ScriptLine>& a, const std::vector<ScriptLine>& b);

// The text split at "\n" only; a trailing "\n" leaves an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace quillstead::script
