#include "relations/state_json.h"

#include <string_view>

#include "relations/review.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {
namespace {

// How an absent offset, previous label or relation key is written: left out
// (the relations page) or null (the fact timeline's relation band).
enum class Absent { Omit, Null };

void member(json::TextWriter& w, std::string_view name, std::string_view text) {
  w.key(name);
  w.string(text);
}

void member(json::TextWriter& w, std::string_view name, std::int64_t value) {
  w.key(name);
  w.integer(value);
}

template <class T>
void optional_integer(json::TextWriter& w, std::string_view name, const std::optional<T>& value,
                      Absent absent = Absent::Omit) {
  if (value)
    member(w, name, static_cast<std::int64_t>(*value));
  else if (absent == Absent::Null) {
    w.key(name);
    w.null();
  }
}

void optional_text(json::TextWriter& w, std::string_view name,
                   const std::optional<std::string>& value, Absent absent = Absent::Omit) {
  if (value)
    member(w, name, *value);
  else if (absent == Absent::Null) {
    w.key(name);
    w.null();
  }
}

template <class E>
void optional_word(json::TextWriter& w, std::string_view name, const std::optional<E>& value) {
  if (value) member(w, name, word_of(*value));
}

void flag(json::TextWriter& w, std::string_view name, bool value) {
  if (!value) return;
  w.key(name);
  w.boolean(true);
}

}  // namespace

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
void evidence_as(json::TextWriter& w, const RelationEvidence& e, Absent absent) {
  w.begin_object();
  member(w, "id", e.id);
  member(w, "chapterId", e.chapter_id);
  member(w, "quote", e.quote);
  optional_integer(w, "start", e.start, absent);
  optional_integer(w, "end", e.end, absent);
  flag(w, "adopted", e.adopted);
  if (e.conflict) {
    w.key("conflict");
    write_relation_conflict(w, *e.conflict);
  }
  optional_word(w, "overview", e.overview);
  optional_word(w, "timeKind", e.time_kind);
  optional_text(w, "occurredWhen", e.occurred_when);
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
  if (e.wording_actors) {
    w.key("wordingActors");
    w.begin_array();
    for (const auto& ref : *e.wording_actors) write_person_ref(w, ref);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

void write_relation_evidence(json::TextWriter& w, const RelationEvidence& e) {
  evidence_as(w, e, Absent::Omit);
}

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
  flag(w, "adoptable", p.adoptable);
  flag(w, "optional", p.optional);
  w.end_object();
}

namespace {
void label_history_as(json::TextWriter& w, const LabelHistoryEntry& entry, Absent absent) {
  w.begin_object();
  member(w, "chapterId", entry.chapter_id);
  member(w, "label", entry.label);
  optional_text(w, "relationKey", entry.relation_key, absent);
  member(w, "source", change_source_word(entry.source));
  w.end_object();
}

void pair_change_as(json::TextWriter& w, const PairChange& c, Absent absent) {
  w.begin_object();
  member(w, "id", c.id);
  member(w, "chapterId", c.chapter_id);
  optional_text(w, "previousLabel", c.previous_label, absent);
  member(w, "label", c.label);
  optional_text(w, "relationKey", c.relation_key, absent);
  member(w, "kind", word_of(c.kind));
  member(w, "direction", pair_direction_word(c.direction));
  member(w, "source", change_source_word(c.source));
  w.key("evidence");
  w.begin_array();
  for (const auto& e : c.evidence) evidence_as(w, e, absent);
  w.end_array();
  optional_word(w, "timeKind", c.time_kind);
  optional_text(w, "occurredWhen", c.occurred_when);
  optional_word(w, "affinity", c.affinity);
  if (!c.label_history.empty()) {
    w.key("labelHistory");
    w.begin_array();
    for (const auto& entry : c.label_history) label_history_as(w, entry, absent);
    w.end_array();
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

void serialize_link_row(json::TextWriter& w, const LinkRow& l) {
  w.begin_object();
  optional_text(w, "note", l.note);
  optional_text(w, "color", l.color);
  member(w, "id", l.id);
  member(w, "entityId", l.entity_id);
  member(w, "field", l.field);
  member(w, "targetId", l.target_id);
  member(w, "label", l.label);
  optional_word(w, "relationBasis", l.relation_basis);
  member(w, "sort", l.sort);
  optional_integer(w, "fromChapter", l.from_chapter, Absent::Null);
  optional_integer(w, "untilChapter", l.until_chapter, Absent::Null);
  w.key("moved");
  w.boolean(l.moved);
  write_affinity(w, "affinity", l.affinity);
  optional_integer(w, "replacesChapter", l.replaces_chapter, Absent::Null);
  optional_integer(w, "fromDirad", l.from_dirad, Absent::Null);
  w.end_object();
}

void write_links_field(json::TextWriter& w, const std::vector<LinkRow>& rows) {
  w.key("links");
  w.begin_array();
  for (const auto& row : rows) serialize_link_row(w, row);
  w.end_array();
}

void write_chapter_ref(json::TextWriter& w, const std::vector<ChapterRef>& chapters) {
  w.key("chapters");
  w.begin_array();
  for (const auto& c : chapters) {
    w.begin_object();
    member(w, "id", c.id);
    member(w, "title", c.title);
    optional_text(w, "volumeTitle", c.volume_title, Absent::Null);
    optional_integer(w, "arcId", c.arc_id, Absent::Null);
    optional_text(w, "arcTitle", c.arc_title, Absent::Null);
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
  optional_integer(w, "entityId", p.entity_id, Absent::Null);
  member(w, "name", p.name);
  optional_text(w, "storyRole", p.role);
  w.end_object();
}

namespace {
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

void write_author_edit(json::TextWriter& w, const AuthorKeyframe& e) {
  w.begin_object();
  optional_integer(w, "chapterId", e.chapter_id, Absent::Null);
  member(w, "label", e.label);
  optional_word(w, "affinity", e.affinity);
  optional_integer(w, "replacesChapterId", e.replaces_chapter_id);
  if (!e.links.empty()) write_links_field(w, e.links);
  optional_word(w, "basis", e.basis);
  w.end_object();
}

namespace {
void pair_state_as(json::TextWriter& w, const RelationPairState& state, Absent absent) {
  w.begin_object();
  pair_members(w, state.pair);
  w.key("changes");
  w.begin_array();
  for (const auto& c : state.changes) pair_change_as(w, c, absent);
  w.end_array();
  if (!state.author_edits.empty() || absent == Absent::Omit) {
    w.key("authorEdits");
    w.begin_array();
    for (const auto& e : state.author_edits) write_author_edit(w, e);
    w.end_array();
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
