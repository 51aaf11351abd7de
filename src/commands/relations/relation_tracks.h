// The life of every pair of people along a draft's chapters, reduced to
// marks: where a relation word begins to hold, with its affinity and where it
// came from (a detected change, the author's keyframe, an undated relation or
// a planned turn). Built afresh in one pass over the relation state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/relations/relation_records.h"
#include "db/sqlite.h"
#include "json/writer.h"
#include "relations/state.h"

namespace quillstead::commands::continuity {

struct TrackMark {
  std::int64_t at = 0;  // chapter ordinal; 0 before the first chapter
  std::string label;
  bool planned = false;
  std::string note;
  std::optional<Affinity> affinity;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::int64_t> plan_id;
  std::optional<RelationAuthorEdit> edit;
};

struct RelationTrack {
  relations::RelationPair pair;
  std::vector<TrackMark> marks;
  std::optional<relations::RelationPairState> history;
};

struct RelationTracks {
  std::vector<relations::ChapterRef> chapters;
  std::optional<std::int64_t> last_written_ordinal;
  std::vector<RelationTrack> tracks;  // by pair key, byte order
};

// Reads only; a missing or deleted draft fails as the draft check does.
db::Result<RelationTracks> build_relation_tracks(db::Connection& conn, std::int64_t draft_id);

// {"chapters","lastWrittenOrdinal","tracks":[{"pair","marks","history"}]}: the
// answer of the relation band; a mark's note is left out when empty and its
// affinity, chapter, plan and edit are null when absent.
void write_relation_tracks(json::TextWriter& w, const RelationTracks& tracks);

}  // namespace quillstead::commands::continuity
