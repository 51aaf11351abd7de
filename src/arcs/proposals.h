// The author's review of the arc proposals that the analysis run stored for
// chapters that already had an arc: the applicable proposals grouped into
// runs of neighbouring chapters, the decision that moves the accepted ones'
// chapters, and the reopening with which the page undoes a decision.
//
// A proposal applies only while its chapter is a live chapter of the main
// draft that the author has not placed by hand, still sits in the live arc
// it was proposed from, and still has the letters and digits of the text the
// proposal was made from; otherwise it is neither listed nor accepted and its
// row stays as it is, so it comes back when the condition holds again.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_edit.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::arcs {

struct ArcProposalGroup {
  std::vector<std::int64_t> ids;          // in the reading order of their chapters
  std::vector<std::int64_t> chapter_ids;  // one per proposal
  std::string first_title;
  std::string last_title;
  std::string from_label;  // "" without an arc; "top · sub" for a sub-arc
  std::string to_top;
  std::string to_sub;
  friend bool operator==(const ArcProposalGroup&, const ArcProposalGroup&) = default;
};

nlohmann::ordered_json arc_proposal_group_json(const ArcProposalGroup& group);
nlohmann::ordered_json arc_proposal_groups_json(const std::vector<ArcProposalGroup>& groups);

// The current text holds a letter or digit and has the same letters and
// digits as the text the proposal was made from.
bool arc_source_text_matches(std::string_view source_text, std::string_view current_text);

// Read only.
db::Result<std::vector<ArcProposalGroup>> build_arc_proposal_view(db::Connection& conn);

// One BEGIN IMMEDIATE transaction: accepts the applicable proposals of
// `accept` in order (creating missing arcs with source 'ai'), then rejects
// the pending, unsuperseded ones of `reject`. Answers, per chapter moved, the
// assignment it had before: the undo that set_chapter_arcs replays.
db::Result<std::vector<ArcChange>> decide_arc_proposals(db::Connection& conn,
                                                        std::span<const std::int64_t> accept,
                                                        std::span<const std::int64_t> reject);

// Back to pending, whatever the status, for the ids not superseded. One
// statement, so it needs no explicit transaction.
db::Result<void> reopen_arc_proposals(db::Connection& conn, std::span<const std::int64_t> ids);

}  // namespace quillstead::arcs
