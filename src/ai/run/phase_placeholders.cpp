// placeholder until the phases land
#include "ai/run/check_phase.h"
#include "ai/run/extract_phase.h"
#include "ai/run/grouping_phase.h"
#include "ai/run/structure_phase.h"

namespace quillstead::ai::run {

// Touches neither argument, and the caller gets false on each call.
bool run_extract_phase(RunContext&, PreparedRun&) { return false; }
// The empty braces give a StructureCounts with its default values, whatever the prepared run
// holds.
StructureCounts run_structure_phase(RunContext&, PreparedRun&) { return {}; }
void run_check_phase(RunContext&, const std::optional<ChapterSelection>&, bool) {}
void run_grouping_phase(RunContext&, const std::optional<ChapterSelection>&) {}

}  // namespace quillstead::ai::run
