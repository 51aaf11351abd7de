/*
 * Writes facts as JSON, from single members up to the answer for a whole chapter.
 * write_chapter_facts calls write_entity_facts for each entity; both use the list writers, which
 * in turn use the member writers for since, origin and evidence. Functions that write a key need
 * an object already open in the writer, while write_entity_facts and write_chapter_facts open and
 * close their own. The writer holds all the state, so the order of the calls is the order of the
 * keys in the text.
 */
#include "commands/continuity/fact_writers.h"

#include "relations/wordings.h"

namespace quillstead::commands {

void write_origin(json::TextWriter& w, facts::Origin origin) {
  w.key("origin");
  w.string(facts::origin_word(origin));
}

void write_evidence(json::TextWriter& w, const std::optional<facts::FactEvidence>& evidence) {
  w.key("evidence");
  // The key is already written at this point, so a value must follow on both paths; null stands
  // for a fact without evidence.
  if (!evidence) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("chapterId");
  w.integer(evidence->chapter_id);
  w.key("chapterTitle");
  w.string(evidence->chapter_title);
  w.key("quote");
  w.string(evidence->quote);
  w.key("startOffset");
  // The offset is optional on its own: evidence that has a quote but no offset still gives all
  // four keys.
  if (evidence->start_offset) {
    w.integer(static_cast<std::int64_t>(*evidence->start_offset));
  } else {
    w.null();
  }
  w.end_object();
}

void write_since(json::TextWriter& w, std::string_view name, const facts::FactSince& since) {
  using Kind = facts::FactSince::Kind;
  w.key(name);
  w.begin_object();
  w.key("kind");
  // Each case has to supply the value the key "kind" is waiting for, so a new Kind needs a case
  // here. Chapter alone adds more keys: id 12 at ordinal 3 gives
  // "kind":"chapter","id":12,"ordinal":3 and then the title.
  switch (since.kind) {
    case Kind::Base:
      w.string("base");
      break;
    case Kind::Lost:
      w.string("lost");
      break;
    case Kind::OtherDraft:
      w.string("otherDraft");
      break;
    case Kind::Chapter:
      w.string("chapter");
      w.key("id");
      w.integer(since.id);
      w.key("ordinal");
      w.integer(static_cast<std::int64_t>(since.ordinal));
      w.key("title");
      w.string(since.title);
      break;
  }
  w.end_object();
}

namespace {

// The cast to the signed type keeps the value up to 2^63 - 1.
void unsigned_member(json::TextWriter& w, std::string_view name, std::uint64_t value) {
  w.key(name);
  w.integer(static_cast<std::int64_t>(value));
}

void string_member(json::TextWriter& w, std::string_view name, std::string_view value) {
  w.key(name);
  w.string(value);
}

}  // namespace

// The items and the excluded facts of an entity both pass through here, so the two lists have one
// shape. The omitted key is written for every item, with null where the item carries no such text.
void write_fact_items(json::TextWriter& w, std::string_view name,
                      const std::vector<facts::FactItem>& items) {
  w.key(name);
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object();
    string_member(w, "key", item.key);
    string_member(w, "value", item.value);
    write_since(w, "since", item.since);
    write_origin(w, item.origin);
    write_evidence(w, item.evidence);
    w.key("terminal");
    w.boolean(item.terminal);
    w.key("omitted");
    if (item.omitted) {
      w.string(*item.omitted);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
}

// Serves two levels, each entity and the chapter as a whole. Every conflict names its entity, so
// the chapter's list can be read without an entity object around it.
void write_conflicts(json::TextWriter& w, const std::vector<facts::FactConflict>& conflicts) {
  w.key("conflicts");
  w.begin_array();
  for (const auto& c : conflicts) {
    w.begin_object();
    string_member(w, "entity", c.entity);
    string_member(w, "key", c.key);
    string_member(w, "current", c.current);
    string_member(w, "proposed", c.proposed);
    write_evidence(w, c.evidence);
    w.end_object();
  }
  w.end_array();
}

void write_relations(json::TextWriter& w, const std::vector<facts::PairRelation>& relations) {
  w.key("relations");
  w.begin_array();
  for (const auto& r : relations) {
    w.begin_object();
    string_member(w, "a", r.a);
    string_member(w, "b", r.b);
    string_member(w, "label", r.label);
    // The key is handed over with the value, as for write_since, so no w.key call comes before it.
    relations::write_affinity(w, "affinity", r.affinity);
    unsigned_member(w, "at", r.at);
    write_origin(w, r.origin);
    write_evidence(w, r.evidence);
    w.end_object();
  }
  w.end_array();
}

void write_entity_facts(json::TextWriter& w, const facts::EntityFacts& facts) {
  w.begin_object();
  w.key("entityId");
  w.integer(facts.entity_id);
  string_member(w, "name", facts.name);
  string_member(w, "kind", facts.kind);
  unsigned_member(w, "ordinal", facts.ordinal);
  write_fact_items(w, "items", facts.items);
  write_fact_items(w, "excluded", facts.excluded);
  unsigned_member(w, "futureCount", facts.future_count);
  write_conflicts(w, facts.conflicts);
  w.end_object();
}

void write_chapter_facts(json::TextWriter& w, const facts::ChapterFacts& facts) {
  w.begin_object();
  w.key("draftId");
  w.integer(facts.draft_id);
  unsigned_member(w, "ordinal", facts.ordinal);
  w.key("entities");
  w.begin_array();
  for (const auto& e : facts.entities) write_entity_facts(w, e);
  w.end_array();
  write_conflicts(w, facts.conflicts);
  // Here terminal is an array of names, each with its since, whereas the same key inside a fact
  // item is a boolean.
  w.key("terminal");
  w.begin_array();
  for (const auto& t : facts.terminal) {
    w.begin_object();
    string_member(w, "name", t.name);
    write_since(w, "since", t.since);
    w.end_object();
  }
  w.end_array();
  write_relations(w, facts.relations);
  w.end_object();
}

}  // namespace quillstead::commands
