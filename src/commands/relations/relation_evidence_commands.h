// The author's decisions on relation evidence: recording a summary backed by
// one evidence on a person card, adopting a batch of pending evidence, and
// the review of single evidence (ignore, restore, correct, adopt, settle a
// conflict). Each tests the evidence again against the book before it writes.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_relation_evidence_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
