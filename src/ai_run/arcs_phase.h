// The arcs phase of an organise run: each prepared arc batch is built again
// from the book as it stands now, put to the model one at a time, and its
// answer stored where the chapters are still as the model saw them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ai_run/context.h"
#include "ai_run/part_retries.h"
#include "ai_run/prepare.h"

namespace quillstead::ai::run {

// The system texts of an arc request: sorting a table anew, or placing the
// new and changed chapters into the arcs there are.
std::string_view arc_resort_prompt();
std::string_view arc_placement_prompt();
std::string_view arc_prompt(const ArcTask& request);

// The chapters the arc tasks judge, task by task and by chapter id within one.
std::vector<PlannedChapter> arc_list_of(const std::vector<ArcTask>& tasks);

struct ArcTotals {
  std::uint64_t arcs = 0;
  std::uint64_t proposals = 0;
};

// One request of an arc task: sent (or, without a user text, answered with
// the empty answer unseen), booked, stored unless the run is cancelled or
// the reply was cut off, and counted as a step.
void run_arc_request(RunContext& ctx, const ArcTask& request, ArcTotals& totals);

// The whole phase over the prepared tasks with their chapter list: the retry
// marks, then one step per task while the run is not cancelled.
ArcTotals run_arcs_phase(RunContext& ctx, const std::vector<ArcTask>& tasks,
                         const std::vector<PlannedChapter>& arc_list);

}  // namespace quillstead::ai::run
