/*
 * Streams the relation state's records into a JSON writer, each member in a fixed place. Records
 * nest through the calls: a pair state writes its changes, and a change writes its evidence and
 * label history. Both shapes of a pair state come from the same helpers, with an Absent value
 * handed down to choose between leaving a member out and writing null, so an edit to a helper
 * reaches both. Some functions write a complete object, while others write only a key and its
 * value and need an object already open in the writer.
 */
#include "relations/state_json.h"

#include <string_view>

#include "json/writer_lists.h"
#include "relations/review.h"
#include "relations/word_members.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {
namespace {

// An absent offset, previous label or relation key is left out (the
// relations page) or written as null (the fact timeline's relation band).
using json::Absent;
using json::member;
using json::optional_member;

}  // namespace

// A hit has both of its offsets, so unlike those of an evidence they need no absent case.
void write_revelation_hit(json::TextWriter& w, const RevelationHit& hit) {
  w.begin_object();
  member(w, "id", hit.id);
  member(w, "chapterId", hit.chapter_id);
  member(w, "quote", hit.quote);
  member(w, "start", static_cast<std::int64_t>(hit.start));
  member(w, "end", static_cast<std::int64_t>(hit.end));
  member(w, "kind", word_of(hit.kind));
  w.end_object();
}

namespace {
// The absent mode reaches only the two offsets; the other optional members are left out in either
// mode. With Null, evidence whose quote was not found gets "start":null and "end":null, but still
// has no "conflict" or "timeKind" member when those are unset.
void evidence_as(json::TextWriter& w, const RelationEvidence& e, Absent absent) {
  w.begin_object();
  member(w, "id", e.id);
  member(w, "chapterId", e.chapter_id);
  member(w, "quote", e.quote);
  optional_member(w, "start", e.start, absent);
  optional_member(w, "end", e.end, absent);
  write_flag_if_set(w, "adopted", e.adopted);
  // The key is written inside the check, here and for the nested members below, because a key
  // without a value after it would break the JSON.
  if (e.conflict) {
    w.key("conflict");
    write_relation_conflict(w, *e.conflict);
  }
  optional_word(w, "overview", e.overview);
  optional_word(w, "timeKind", e.time_kind);
  optional_member(w, "occurredWhen", e.occurred_when);
  optional_word(w, "affinity", e.affinity);
  optional_word(w, "contactKind", e.contact_kind);
  optional_word(w, "revelationKind", e.revelation_kind);
  if (e.revised_by) {
    w.key("revisedBy");
    write_revelation_hit(w, *e.revised_by);
  }
  if (e.wordings) {
    w.key("wordings");
    write_relation_wordings(w, *e.wordings);
  }
  // The position carries the meaning: the first element is the change's from, the second its to.
  if (e.wording_actors) {
    json::array_member(w, "wordingActors", *e.wording_actors,
                       [](json::TextWriter& o, const auto& ref) { write_person_ref(o, ref); });
  }
  w.end_object();
}

}  // namespace

void write_relation_evidence(json::TextWriter& w, const RelationEvidence& e) {
  evidence_as(w, e, Absent::Omit);
}

// The evidence is nested in the omitting form, so a quote that was not found shows up as missing
// offsets. The direction here is the one between the written names from and to, not the a and b
// direction that a pair change carries.
void write_pending_evidence(json::TextWriter& w, const PendingEvidence& p) {
  w.begin_object();
  w.key("evidence");
  write_relation_evidence(w, p.evidence);
  member(w, "from", p.from);
  member(w, "to", p.to);
  member(w, "label", p.label);
  member(w, "kind", word_of(p.kind));
  member(w, "direction", word_of(p.direction));
  member(w, "reason", p.reason);
  w.key("ignored");
  w.boolean(p.ignored);
  write_flag_if_set(w, "adoptable", p.adoptable);
  write_flag_if_set(w, "optional", p.optional);
  w.end_object();
}

namespace {
// Only the relation key can be absent in an entry, so it is the only member the mode affects.
void label_history_as(json::TextWriter& w, const LabelHistoryEntry& entry, Absent absent) {
  w.begin_object();
  member(w, "chapterId", entry.chapter_id);
  member(w, "label", entry.label);
  optional_member(w, "relationKey", entry.relation_key, absent);
  member(w, "source", change_source_word(entry.source));
  w.end_object();
}

// The mode applies to the previous label and the relation key and is passed on to the evidence and
// the label history, which keeps one record in one shape throughout. A change without a previous
// label gives "previousLabel":null with Null and no such member with Omit.
void pair_change_as(json::TextWriter& w, const PairChange& c, Absent absent) {
  w.begin_object();
  member(w, "id", c.id);
  member(w, "chapterId", c.chapter_id);
  optional_member(w, "previousLabel", c.previous_label, absent);
  member(w, "label", c.label);
  optional_member(w, "relationKey", c.relation_key, absent);
  member(w, "kind", word_of(c.kind));
  member(w, "direction", pair_direction_word(c.direction));
  member(w, "source", change_source_word(c.source));
  json::array_member(w, "evidence", c.evidence,
                     [&](json::TextWriter& o, const auto& e) { evidence_as(o, e, absent); });
  optional_word(w, "timeKind", c.time_kind);
  optional_member(w, "occurredWhen", c.occurred_when);
  optional_word(w, "affinity", c.affinity);
  // An empty history is left out in both modes, unlike the evidence array above, so a reader has
  // to accept a change without this member.
  if (!c.label_history.empty()) {
    json::array_member(
        w, "labelHistory", c.label_history,
        [&](json::TextWriter& o, const auto& entry) { label_history_as(o, entry, absent); });
  }
  w.end_object();
}

}  // namespace

void write_label_history_entry(json::TextWriter& w, const LabelHistoryEntry& entry) {
  label_history_as(w, entry, Absent::Omit);
}

void write_pair_change(json::TextWriter& w, const PairChange& c) {
  pair_change_as(w, c, Absent::Omit);
}

// Takes no absent mode: how a missing value is written is fixed per member, so a link row looks
// the same in both shapes of a pair state.
void serialize_link_row(json::TextWriter& w, const LinkRow& l) {
  w.begin_object();
  optional_member(w, "note", l.note);
  optional_member(w, "color", l.color);
  member(w, "id", l.id);
  member(w, "entityId", l.entity_id);
  member(w, "field", l.field);
  member(w, "targetId", l.target_id);
  member(w, "label", l.label);
  optional_word(w, "relationBasis", l.relation_basis);
  member(w, "sort", l.sort);
  optional_member(w, "fromChapter", l.from_chapter, Absent::Null);
  optional_member(w, "untilChapter", l.until_chapter, Absent::Null);
  w.key("moved");
  w.boolean(l.moved);
  write_affinity(w, "affinity", l.affinity);
  optional_member(w, "replacesChapter", l.replaces_chapter, Absent::Null);
  optional_member(w, "fromDirad", l.from_dirad, Absent::Null);
  w.end_object();
}

void write_links_field(json::TextWriter& w, const std::vector<LinkRow>& rows) {
  json::array_member(w, "links", rows,
                     [](json::TextWriter& o, const auto& row) { serialize_link_row(o, row); });
}

// Writes a key and an array, not an object of its own, so the caller must have an object open. An
// empty list gives "chapters":[], and the flags are written even when false.
void write_chapter_ref(json::TextWriter& w, const std::vector<ChapterRef>& chapters) {
  w.key("chapters");
  w.begin_array();
  for (const auto& c : chapters) {
    w.begin_object();
    member(w, "id", c.id);
    member(w, "title", c.title);
    optional_member(w, "volumeTitle", c.volume_title, Absent::Null);
    optional_member(w, "arcId", c.arc_id, Absent::Null);
    optional_member(w, "arcTitle", c.arc_title, Absent::Null);
    member(w, "ordinal", c.ordinal);
    w.key("hasContent");
    w.boolean(c.has_content);
    member(w, "status", chapter_status_word(c.status));
    w.key("ruleUpdate");
    w.boolean(c.rule_update);
    w.key("contextUpdate");
    w.boolean(c.context_update);
    w.key("ignored");
    w.boolean(c.ignored);
    w.end_object();
  }
  w.end_array();
}

void write_cast_entry(json::TextWriter& w, const ResolvedPerson& p) {
  w.begin_object();
  member(w, "key", p.key);
  optional_member(w, "entityId", p.entity_id, Absent::Null);
  member(w, "name", p.name);
  optional_member(w, "storyRole", p.role);
  w.end_object();
}

namespace {
// Adds its members to an object the caller has opened and will close. Sharing it keeps the start
// of a bare pair and of a pair state the same.
void pair_members(json::TextWriter& w, const RelationPair& pair) {
  member(w, "key", pair.key);
  w.key("a");
  write_cast_entry(w, pair.a);
  w.key("b");
  write_cast_entry(w, pair.b);
}
}  // namespace

void write_pair_key(json::TextWriter& w, const RelationPair& pair) {
  w.begin_object();
  pair_members(w, pair);
  w.end_object();
}

// A null chapter marks an undated edit and is the one absent value that stays visible. An undated
// edit with only the label "friends" becomes {"chapterId":null,"label":"friends"}.
void write_author_edit(json::TextWriter& w, const AuthorKeyframe& e) {
  w.begin_object();
  optional_member(w, "chapterId", e.chapter_id, Absent::Null);
  member(w, "label", e.label);
  optional_word(w, "affinity", e.affinity);
  optional_member(w, "replacesChapterId", e.replaces_chapter_id);
  // The check is needed because write_links_field would write an empty array for an edit that has
  // no links.
  if (!e.links.empty()) write_links_field(w, e.links);
  optional_word(w, "basis", e.basis);
  w.end_object();
}

namespace {
void pair_state_as(json::TextWriter& w, const RelationPairState& state, Absent absent) {
  w.begin_object();
  pair_members(w, state.pair);
  json::array_member(w, "changes", state.changes,
                     [&](json::TextWriter& o, const auto& c) { pair_change_as(o, c, absent); });
  // Omit also marks the relations page, which gets this array even when it is empty; with Null an
  // empty list is dropped. The edits themselves are written the same way in both cases.
  if (!state.author_edits.empty() || absent == Absent::Omit) {
    json::array_member(w, "authorEdits", state.author_edits,
                       [](json::TextWriter& o, const auto& e) { write_author_edit(o, e); });
  }
  w.end_object();
}

}  // namespace

void write_relation_pair_state(json::TextWriter& w, const RelationPairState& state) {
  pair_state_as(w, state, Absent::Null);
}

void write_page_pair_state(json::TextWriter& w, const RelationPairState& state) {
  pair_state_as(w, state, Absent::Omit);
}

}  // namespace quillstead::relations
