// The JSON of the relation state's evidence records and pair changes, as
// the relations page receives them: members in their declared order, absent
// values left out, and the flags that default to false written only when
// true (the ignored flag of a pending entry always).
#pragma once

#include "json/writer.h"
#include "relations/state.h"

namespace quillstead::relations {

// {"id","chapterId","quote","start","end","kind"}.
void write_revelation_hit(json::TextWriter& w, const RevelationHit& hit);
// {"id","chapterId","quote","start","end","adopted","conflict","overview","timeKind",
//  "occurredWhen","affinity","contactKind","revelationKind","revisedBy","wordings",
//  "wordingActors"}.
void write_relation_evidence(json::TextWriter& w, const RelationEvidence& evidence);
// {"evidence","from","to","label","kind","direction","reason","ignored","adoptable",
//  "optional"}; the sort keys and the adoption draft stay behind.
void write_pending_evidence(json::TextWriter& w, const PendingEvidence& pending);
// {"chapterId","label","relationKey","source"}.
void write_label_history_entry(json::TextWriter& w, const LabelHistoryEntry& entry);
// {"id","chapterId","previousLabel","label","relationKey","kind","direction","source",
//  "evidence","timeKind","occurredWhen","affinity","labelHistory"}.
void write_pair_change(json::TextWriter& w, const PairChange& change);

}  // namespace quillstead::relations
