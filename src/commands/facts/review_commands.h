// The author's review of a detected setting change on the fact timeline:
// accepting it dates the new value on the card, rejecting it marks it as no
// change. The answer is the patch that undoes the review.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_review_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
