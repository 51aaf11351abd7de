// A new architect plan joined to the draft's previous one: the previous
// logline and skeleton stay, people and surgery grow by what is new, and the
// episodes are the new plan's.
#pragma once

#include "screenplay/plan_record.h"

namespace quillstead::screenplay {

// Names already cut stay first; each new name follows once. Names already
// merged, and a merge's own target, are dropped from the new merges; what is
// left joins the first earlier merge into the same person or stands as a new
// merge at the end.
Surgery merge_surgery(const Surgery& previous, const Surgery& proposed);

// `previous` as the plan storage loads it (people completed from the cards)
// and `proposed` as the model answered, with the layout it is to carry.
// People of the same name keep their place, their blank biography items
// filled from the new plan's; new people follow.
Plan merge_with_previous_plan(const Plan& previous, Plan proposed);

}  // namespace quillstead::screenplay
