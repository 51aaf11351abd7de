// The episode answer of the screenplay page: one episode with its scenes,
// the novel text it was made from, the running conversion's progress, the
// last conversion's notice and summary, and the draft's episode plan.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/run_state.h"
#include "db/read_mark.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "screenplay/plan_record.h"
#include "screenplay/scene_sources.h"
#include "script/conversion_undo.h"
#include "script/scene_slices.h"

namespace quillstead::convert {

// An episode with its scenes written as the answer writes them.
struct WrittenEpisode {
  script::ScriptEpisode episode;
  // Each scene's object as JSON text, in step with the scenes; a scene the
  // episode read before had shares its text with that read.
  std::vector<std::shared_ptr<const std::string>> scene_texts;
  std::size_t scene_bytes = 0;  // the sizes of scene_texts added up
  // Where each block's object stands in its scene's text, in step with the
  // scenes: an edited scene takes its unchanged blocks' JSON from there.
  std::vector<std::shared_ptr<const std::vector<std::pair<std::uint32_t, std::uint32_t>>>>
      block_spans;
  // Each scene's own slice of the stored text, in step with the scenes;
  // none when read whole.
  script::SceneSlices slices;
};

// load_script_episode(conn, chapter_id, false) with its scenes written, kept
// per connection while none of the rows it is read from changed through it
// and nothing was committed through another; built afresh inside a write
// transaction. Failures are never kept.
std::expected<std::shared_ptr<const WrittenEpisode>, AppError> kept_written_episode(
    db::Connection& conn, std::int64_t chapter_id);
// The same, with `mark` set to the mark of its rows it is kept under (none
// when not kept).
std::expected<std::shared_ptr<const WrittenEpisode>, AppError> kept_written_episode(
    db::Connection& conn, std::int64_t chapter_id, std::optional<db::ReadMark>& mark);

struct EpisodeView {
  std::shared_ptr<const WrittenEpisode> written;
  const script::ScriptEpisode& episode() const { return written->episode; }
  screenplay::SourceMapping source;
  // `source` as the answer writes it, when already written.
  std::shared_ptr<const std::string> written_source;
  std::optional<std::string> source_basis;
  bool adapted = false;
  std::optional<RunStatus> progress;
  std::optional<RunBatch> batch;
  std::optional<std::string> message;
  std::optional<script::ConversionSummary> conversion;
  bool duplicate_source = false;
  std::optional<screenplay::Plan> architecture;
};

// `slot`: the open book's conversion slot, none when it has none. The novel
// is read on `book_file` when the caller holds a connection to the book
// file, else on one opened for the call. Reads only.
std::expected<EpisodeView, AppError> load_episode_for_conversion(
    const std::string& book_path, const work::ScriptRun* slot, db::Connection& conn,
    std::int64_t chapter_id, db::Connection* book_file = nullptr);

std::expected<std::string, AppError> serialize_script_episode(EpisodeView view);
// The same written by `out`, behind the room it keeps (see json::JsonText).
std::expected<json::JsonText, AppError> write_script_episode(EpisodeView view,
                                                             json::TextWriter out);

}  // namespace quillstead::convert
