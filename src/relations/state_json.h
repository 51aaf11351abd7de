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

// One link row: {"note","color" (left out when absent),"id","entityId","field",
// "targetId","label","relationBasis" (left out when absent),"sort","fromChapter",
// "untilChapter","moved","affinity","replacesChapter","fromDirad"} with null
// for the other absent values.
void serialize_link_row(json::TextWriter& w, const LinkRow& row);
// The member "links": the rows as an array, written even when empty.
void write_links_field(json::TextWriter& w, const std::vector<LinkRow>& rows);

// The member "chapters": {"id","title","volumeTitle","arcId","arcTitle","ordinal",
// "hasContent","status","ruleUpdate","contextUpdate","ignored"} each, null for
// absent values.
void write_chapter_ref(json::TextWriter& w, const std::vector<ChapterRef>& chapters);
// {"key","entityId" (null without a card),"name","storyRole" (left out when none)}.
void write_cast_entry(json::TextWriter& w, const ResolvedPerson& person);
// {"key","a","b"}.
void write_pair_key(json::TextWriter& w, const RelationPair& pair);
// {"chapterId" (null),"label","affinity","replacesChapterId","links","basis"},
// the last four left out when absent or empty.
void write_author_edit(json::TextWriter& w, const AuthorKeyframe& edit);
// {"key","a","b","changes","authorEdits" (left out when empty)}. Unlike the
// relations page's records, the changes here write an absent previous label,
// relation key and quote offset as null: the fact timeline reads every
// member by name.
void write_relation_pair_state(json::TextWriter& w, const RelationPairState& state);
// The same for the relations page: absent members left out, "authorEdits"
// always written.
void write_page_pair_state(json::TextWriter& w, const RelationPairState& state);

}  // namespace quillstead::relations
