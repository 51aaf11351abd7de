/*
 * Collects the names of people without a card by walking an episode's lines together with their
 * records, into one set that uncarded_names shares across all episodes of a draft.
 */
#include "script/characters.h"

#include "script/script_line.h"
#include "script/speech.h"

namespace quillstead::script {

void add_uncarded_names(std::string_view text, std::optional<std::string_view> stored,
                        std::set<std::string, std::less<>>& names) {
  std::vector<ScriptLine> lines;
  if (stored)
    if (auto parsed = parse_script_lines(*stored)) lines = std::move(*parsed);
  // Brings the records in step with the text, so the loop can take one text row for each record.
  lines = sync_script_lines(text, std::move(lines));
  std::size_t start = 0;
  for (const auto& line : lines) {
    const auto nl = text.find('\n', start);
    const auto row = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
    // After the last row start rests at the end of the text, where substr gives an empty row
    // instead of throwing.
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.cs)
      for (const auto& ref : *line.cs)
        if (const auto* name = std::get_if<std::string>(&ref); name && !name->empty())
          names.insert(*name);
    // A speech line with e set is passed over; otherwise the speaker is taken from the row's own
    // text.
    if (line.k == LineKind::Speech && !line.e) {
      auto speaker = speaker_name(row);
      if (!speaker.empty()) names.insert(std::move(speaker));
    }
  }
}

std::expected<std::vector<std::string>, AppError> uncarded_names(db::Connection& conn,
                                                                 std::int64_t draft_id) {
  std::set<std::string, std::less<>> names;
  auto walked = db::for_each_row(
      conn, "SELECT content, script_lines FROM live_chapters WHERE draft_id = ?1",
      [&](const db::Statement& row) {
        // Null records stay apart from an empty stored text, which would go to the parser.
        std::optional<std::string_view> stored;
        if (!row.is_null(1)) stored = row.text_view(1);
        add_uncarded_names(row.is_null(0) ? std::string_view{} : row.text_view(0), stored, names);
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace quillstead::script
