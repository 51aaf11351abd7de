// What the open book remembers of the report it last showed: the revision
// and the public ids it handed out for the stored scene and clue rows. The
// page only ever sees public ids, so a page left on an older report cannot
// act on rows of a newer one.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace quillstead::foreshadow::scan {

struct IdMap {
  std::unordered_map<std::int64_t, std::int64_t> to_public;
  std::unordered_map<std::int64_t, std::int64_t> to_stored;
};

struct ReportViewState {
  std::optional<std::int64_t> revision;
  IdMap scenes;
  IdMap clues;
};

}  // namespace quillstead::foreshadow::scan
