#include "relations/state_json.h"

#include <string_view>

#include "relations/review.h"
#include "relations/wordings.h"
#include "relations/words.h"

namespace quillstead::relations {
namespace {

void member(json::TextWriter& w, std::string_view name, std::string_view text) {
  w.key(name);
  w.string(text);
}

void member(json::TextWriter& w, std::string_view name, std::int64_t value) {
  w.key(name);
  w.integer(value);
}

template <class T>
void optional_integer(json::TextWriter& w, std::string_view name, const std::optional<T>& value) {
  if (value) member(w, name, static_cast<std::int64_t>(*value));
}

void optional_text(json::TextWriter& w, std::string_view name,
                   const std::optional<std::string>& value) {
  if (value) member(w, name, *value);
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

void write_relation_evidence(json::TextWriter& w, const RelationEvidence& e) {
  w.begin_object();
  member(w, "id", e.id);
  member(w, "chapterId", e.chapter_id);
  member(w, "quote", e.quote);
  optional_integer(w, "start", e.start);
  optional_integer(w, "end", e.end);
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

void write_label_history_entry(json::TextWriter& w, const LabelHistoryEntry& entry) {
  w.begin_object();
  member(w, "chapterId", entry.chapter_id);
  member(w, "label", entry.label);
  optional_text(w, "relationKey", entry.relation_key);
  member(w, "source", change_source_word(entry.source));
  w.end_object();
}

void write_pair_change(json::TextWriter& w, const PairChange& c) {
  w.begin_object();
  member(w, "id", c.id);
  member(w, "chapterId", c.chapter_id);
  optional_text(w, "previousLabel", c.previous_label);
  member(w, "label", c.label);
  optional_text(w, "relationKey", c.relation_key);
  member(w, "kind", word_of(c.kind));
  member(w, "direction", pair_direction_word(c.direction));
  member(w, "source", change_source_word(c.source));
  w.key("evidence");
  w.begin_array();
  for (const auto& e : c.evidence) write_relation_evidence(w, e);
  w.end_array();
  optional_word(w, "timeKind", c.time_kind);
  optional_text(w, "occurredWhen", c.occurred_when);
  optional_word(w, "affinity", c.affinity);
  if (!c.label_history.empty()) {
    w.key("labelHistory");
    w.begin_array();
    for (const auto& entry : c.label_history) write_label_history_entry(w, entry);
    w.end_array();
  }
  w.end_object();
}

}  // namespace quillstead::relations
