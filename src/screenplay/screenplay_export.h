// The text of a screenplay export: one episode, numbered by its place among
// its draft's live chapters, or a whole screenplay draft with its plan's
// logline and biographies, rendered in the chosen format.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "screenplay/render.h"

namespace quillstead::screenplay {

struct ExportRequest {
  std::optional<std::int64_t> episode_id;  // wins over draft_id
  std::optional<std::int64_t> draft_id;
  ScreenplayFormat format = ScreenplayFormat::Fountain;
};

// Takes the export's text piece by piece, in order; a failure stops it. The
// sink may keep the piece's buffer, leaving another (or none) in its place.
using ExportSink = std::function<std::expected<void, AppError>(std::string&)>;

// The export's text handed to `sink` as it is rendered: a failure after some
// pieces were handed on still fails the whole.
std::expected<void, AppError> write_screenplay_export(db::Connection& conn,
                                                      const ExportRequest& request,
                                                      const ExportSink& sink);

// Reads everything from `conn`, the file that holds the draft; writes nothing.
std::expected<std::string, AppError> build_screenplay_export(db::Connection& conn,
                                                             const ExportRequest& request);

}  // namespace quillstead::screenplay
