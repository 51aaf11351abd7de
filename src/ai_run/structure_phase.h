// The structure phase: each chapter's main structure and reader moods, one
// chapter at a time, never holding the book while the model works.
#pragma once

#include <cstdint>

#include "ai_run/context.h"
#include "ai_run/prepare.h"

namespace quillstead::ai::run {

struct StructureCounts {
  std::uint64_t structures = 0;
  std::uint64_t primary_structures = 0;
  std::uint64_t moods = 0;
  std::uint64_t structures_failed = 0;
  std::uint64_t moods_failed = 0;
  friend bool operator==(const StructureCounts&, const StructureCounts&) = default;
};

// Always entered; returns zero counts at once without structure tasks or
// when the run is cancelled.
StructureCounts run_structure_phase(RunContext& ctx, PreparedRun& work);

}  // namespace quillstead::ai::run
