// A screenplay draft's weave with the novel's tellings laid over it: each
// episode gains the tellings its source chapters narrate in the novel, and
// the events they need; and the novel chapters that tell each event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "weave/document.h"

namespace quillstead::weave {

// A telling of the context's own document: part and telling positions.
struct TellingAt {
  std::size_t part = 0;
  std::size_t telling = 0;
};

// The novel's weave as the screenplay side reads it.
struct NovelWeaveContext {
  std::vector<std::int64_t> chapter_ids;  // reading order
  Document document;
  std::unordered_map<std::int64_t, std::vector<TellingAt>> tellings;  // by novel chapter
};

// Episode chapter id -> its novel source chapters, in order.
std::expected<std::map<std::int64_t, std::vector<std::int64_t>>, AppError> load_script_sources(
    db::Connection& conn, std::int64_t draft_id);

// Fact ids whose screenplay telling the author removed.
std::expected<std::unordered_set<std::string>, AppError> load_removed_tellings(
    db::Connection& conn);

struct ProjectedWeave {
  Document document;
  std::set<std::string> projected_ids;  // byte order
};

// The given document is left as it is; the projection works on a copy.
std::expected<ProjectedWeave, AppError> project_script_onto_weave(const NovelWeaveContext& context,
                                                                  db::Connection& conn,
                                                                  std::int64_t draft_id,
                                                                  const Document& doc);

// The projection checked as a save would check it, its problems worded by
// episodes. Writes nothing.
std::expected<ProjectedWeave, AppError> check_weave_for_script(const NovelWeaveContext& context,
                                                               db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               const Document& doc);

// Fact id -> "小说第 3–5 章", for the facts the novel's chapters tell.
std::expected<std::map<std::string, std::string>, AppError> script_story_view(
    const NovelWeaveContext& context, db::Connection& conn, const std::vector<Fact>& facts);

}  // namespace quillstead::weave
