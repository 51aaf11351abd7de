// AI card candidates and the source payloads they are derived from. A
// candidate's content is always re-derivable from its sources that still
// stand; these routines run inside the caller's write transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::lore {

enum class CandidateStatus { Pending, Accepted, Rejected };

CandidateStatus candidate_status_from(std::string_view text);
std::string_view candidate_status_text(CandidateStatus status);

struct CandLink {
  std::string field{};
  std::string name{};
  std::string label{};
  bool operator==(const CandLink&) const = default;
};

using FieldPair = std::pair<std::string, std::string>;

struct Found {
  std::string name{};
  std::string kind{};
  std::vector<std::string> aliases{};
  std::string brief{};
  std::vector<FieldPair> fields{};
  std::optional<std::string> story_role_quote{};
  std::vector<CandLink> links{};
  std::string parent{};
  bool operator==(const Found&) const = default;
};

struct Candidate {
  std::optional<std::int64_t> id{};
  std::string type{};
  std::string name{};
  std::vector<std::string> aliases{};
  std::string brief{};
  std::vector<FieldPair> fields{};
  std::vector<CandLink> links{};
  std::string parent_name{};
  bool dirty = false;
  bool remove = false;
  CandidateStatus status = CandidateStatus::Pending;
};

// One item of a card type's field catalogue, in display order.
struct CatalogueItem {
  std::string key;
  bool relation = false;  // a link item rather than a text item
};

// The built-in field catalogue of a type; none when the type's catalogue is
// not known to this process. The card catalogue installs itself here; until
// it does, built-in candidates keep their fields and links unfiltered rather
// than losing them on every re-derivation.
using FieldCatalogue = std::function<std::optional<std::vector<CatalogueItem>>(std::string_view)>;
void set_field_catalogue(FieldCatalogue catalogue);

// Ids of candidates whose placeholder stands for data no live chapter and no
// kept payload holds any more; embedded in "id NOT IN (…)" by every list,
// count, confirmation and automatic acceptance.
inline constexpr std::string_view kOrphanedCandidatesSql =
    "SELECT a.candidate_id FROM ai_candidate_sources a WHERE a.chapter_id IS NULL AND a.payload "
    "= '' AND NOT EXISTS (\n"
    "         SELECT 1 FROM ai_candidate_sources b LEFT JOIN live_chapters c ON c.id = "
    "b.chapter_id\n"
    "         WHERE b.candidate_id = a.candidate_id AND b.payload != ''\n"
    "           AND (b.chapter_id IS NULL OR c.id IS NOT NULL)\n"
    "     )";

std::expected<Found, std::string> read_candidate_payload(std::string_view text);
std::expected<std::string, std::string> write_candidate_payload(const Found& found);
AppError candidate_source_error(std::string_view detail);

// Author categories: "custom:" in any ASCII case, then the label.
bool is_custom_type(std::string_view type);

std::expected<std::vector<Candidate>, AppError> load_open_candidates(db::Connection& conn);

void fold_payload_into_candidate(Candidate& candidate, const std::string& brief,
                                 const std::vector<FieldPair>& fields,
                                 const std::vector<CandLink>& links, const std::string& parent,
                                 const std::string& kind);

std::expected<void, AppError> merge_candidate_payloads(db::Connection& conn, Candidate& candidate,
                                                       std::int64_t candidate_id);

// Inserts, updates or deletes each candidate as its flags ask; stops at the
// first failure, a column that cannot be written as JSON included.
std::expected<void, AppError> store_candidate(db::Connection& conn,
                                              const std::vector<Candidate>& candidates);

// Re-derives the pending candidates of `ids` that the analysis filed (those
// with a chapter-less source row) from their live sources.
std::expected<void, AppError> rebuild_candidates_from_sources(
    db::Connection& conn, const std::unordered_set<std::int64_t>& ids);

}  // namespace quillstead::lore
