/*
 * Streams fact structs as JSON into a writer the caller owns, key by key in the order of the
 * calls. The writers for origin, evidence and since each add one keyed member, so they need an
 * object already open; the lists of items, conflicts and relations call them from inside the
 * object they open per element. The entity and chapter writers emit a whole object without a key,
 * and the chapter one hands the entity one its elements. No state is kept between calls and no
 * error is returned.
 */
#include "commands/facts/fact_writers.h"

#include "json/writer_lists.h"
#include "relations/wordings.h"

namespace quillstead::commands {

using json::member;

void write_origin(json::TextWriter& w, facts::Origin origin) {
  member(w, "origin", facts::origin_word(origin));
}

// The key goes out before the check, so a record without evidence still has the member, as an
// explicit null. Returning early without that null would leave a key with no value.
void write_evidence(json::TextWriter& w, const std::optional<facts::FactEvidence>& evidence) {
  w.key("evidence");
  if (!evidence) {
    w.null();
    return;
  }
  w.begin_object();
  member(w, "chapterId", evidence->chapter_id);
  member(w, "chapterTitle", evidence->chapter_title);
  member(w, "quote", evidence->quote);
  json::optional_member(w, "startOffset", evidence->start_offset, json::Absent::Null);
  w.end_object();
}

void write_since(json::TextWriter& w, std::string_view name, const facts::FactSince& since) {
  using Kind = facts::FactSince::Kind;
  w.key(name);
  w.begin_object();
  w.key("kind");
  // There is no default branch: a new Kind needs its own case here, or the "kind" key written just
  // above stays without a value.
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
      // Id, ordinal and title go out for this kind alone; for the other three they are left out,
      // whatever the struct holds in them.
      w.string("chapter");
      member(w, "id", since.id);
      member(w, "ordinal", since.ordinal);
      member(w, "title", since.title);
      break;
  }
  w.end_object();
}

void write_fact_items(json::TextWriter& w, std::string_view name,
                      const std::vector<facts::FactItem>& items) {
  json::array_member(w, name, items, [](json::TextWriter& w, const facts::FactItem& item) {
    w.begin_object();
    member(w, "key", item.key);
    member(w, "value", item.value);
    write_since(w, "since", item.since);
    write_origin(w, item.origin);
    write_evidence(w, item.evidence);
    w.key("terminal");
    w.boolean(item.terminal);
    json::optional_member(w, "omitted", item.omitted, json::Absent::Null);
    w.end_object();
  });
}

void write_conflicts(json::TextWriter& w, const std::vector<facts::FactConflict>& conflicts) {
  json::array_member(w, "conflicts", conflicts,
                     [](json::TextWriter& w, const facts::FactConflict& c) {
                       w.begin_object();
                       member(w, "entity", c.entity);
                       member(w, "key", c.key);
                       member(w, "current", c.current);
                       member(w, "proposed", c.proposed);
                       write_evidence(w, c.evidence);
                       w.end_object();
                     });
}

void write_relations(json::TextWriter& w, const std::vector<facts::PairRelation>& relations) {
  json::array_member(w, "relations", relations,
                     [](json::TextWriter& w, const facts::PairRelation& r) {
                       w.begin_object();
                       member(w, "a", r.a);
                       member(w, "b", r.b);
                       member(w, "label", r.label);
                       relations::write_affinity(w, "affinity", r.affinity);
                       member(w, "at", r.at);
                       write_origin(w, r.origin);
                       write_evidence(w, r.evidence);
                       w.end_object();
                     });
}

void write_entity_facts(json::TextWriter& w, const facts::EntityFacts& facts) {
  w.begin_object();
  member(w, "entityId", facts.entity_id);
  member(w, "name", facts.name);
  member(w, "kind", facts.kind);
  member(w, "ordinal", facts.ordinal);
  write_fact_items(w, "items", facts.items);
  // Excluded facts take the same record shape as the kept ones, so a reader can parse both lists
  // alike and look at "omitted" in either.
  write_fact_items(w, "excluded", facts.excluded);
  member(w, "futureCount", facts.future_count);
  write_conflicts(w, facts.conflicts);
  w.end_object();
}

void write_chapter_facts(json::TextWriter& w, const facts::ChapterFacts& facts) {
  w.begin_object();
  member(w, "draftId", facts.draft_id);
  member(w, "ordinal", facts.ordinal);
  // The function itself serves as element writer, since it opens and closes its own object and
  // writes no key, as an array element must.
  json::array_member(w, "entities", facts.entities, write_entity_facts);
  // The key "conflicts" occurs at two depths: here for the chapter's own list, and inside each
  // entity for that entity's list.
  write_conflicts(w, facts.conflicts);
  json::array_member(w, "terminal", facts.terminal,
                     [](json::TextWriter& w, const facts::TerminalPerson& t) {
                       w.begin_object();
                       member(w, "name", t.name);
                       write_since(w, "since", t.since);
                       w.end_object();
                     });
  write_relations(w, facts.relations);
  w.end_object();
}

}  // namespace quillstead::commands
