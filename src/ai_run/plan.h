// The plan of an analysis run as the author sees it before paying for it:
// every chapter the run touches with the reason, how much chapter text goes
// to the model and what that may cost. Plans with the run's own preparation
// and never writes the book.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_run/prepare.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "llm/chat.h"
#include "work/foreshadow_scan.h"

namespace quillstead::ai::run {

enum class TargetReason : std::uint8_t { New, Modified, Structure, Arcs, Check, Reanalyze };

std::string_view target_reason_text(TargetReason reason);

struct TargetChapter {
  std::int64_t id = 0;
  std::string title;
  TargetReason reason = TargetReason::New;
  friend bool operator==(const TargetChapter&, const TargetChapter&) = default;
};

struct ForeshadowEstimate {
  std::string provider;
  std::uint64_t chars = 0;
  double min_fen = 0;
  double max_fen = 0;
  std::string fingerprint;
  std::vector<std::int64_t> chapter_ids;
  std::string first_title;
  std::string last_title;
};

struct AiEstimate {
  std::string provider;
  std::uint64_t chapters = 0;
  std::uint64_t chars = 0;
  std::uint64_t chunks = 0;
  double min_fen = 0;
  double max_fen = 0;
  std::int64_t estimated_chars = 0;
  bool requires_network = false;
  std::uint64_t structures = 0;
  std::uint64_t primary_structures = 0;
  std::uint64_t moods = 0;
  std::uint64_t mood_refresh_chapters = 0;
  std::uint64_t arc_chapters = 0;
  std::uint64_t impact_checks = 0;
  std::uint64_t checks = 0;
  bool arcs = false;
  std::vector<TargetChapter> target_chapters;
  std::optional<ForeshadowEstimate> foreshadow;
};

// The keys in the order the page reads them; `foreshadow` null when absent.
json::OrderedJson estimate_json(const AiEstimate& estimate);

// Visible characters of chapter text the run sends: per chapter the ranges of
// the extraction pieces, the structure material and the arc excerpts, merged
// where they overlap or touch, so no character counts twice.
std::int64_t sent_visible_chars(const PreparedRun& run);

// Lower cost bound in fen for that many characters; the upper is twice it.
double min_fen_for(std::int64_t visible_chars, llm::Service provider);

// Everything but the target chapters, which need the book.
AiEstimate summarise_run(const PreparedRun& run, llm::Service provider);

// The provisional reason of every chapter in the run, before the change
// status decides.
std::vector<std::pair<std::int64_t, TargetReason>> provisional_reasons(const PreparedRun& run);

std::expected<std::vector<TargetChapter>, AppError> target_chapters(
    db::Connection& conn, const std::vector<std::pair<std::int64_t, TargetReason>>& reasons);

std::expected<AiEstimate, AppError> plan_ai_run(
    llm::Service provider, db::Connection& conn, AiRunMode mode,
    const std::optional<std::vector<std::int64_t>>& chapter_ids, const ModuleChoice& modules);

// The run's own options kept with the foreshadow part of its estimate, so a
// start for other options does not take that estimate: the mode, whether the
// whole book was meant, and the modules chosen (none for all of them).
work::ScanEstimateExtra scan_run_options(AiRunMode mode, bool whole_book,
                                         const ModuleChoice& modules);

// The foreshadow scan priced into the plan: both bounds are sums, the
// characters sent the larger of the two counts, as the scan reads the same
// text the run does.
void add_foreshadow_part(AiEstimate& estimate, ForeshadowEstimate foreshadow);

}  // namespace quillstead::ai::run
