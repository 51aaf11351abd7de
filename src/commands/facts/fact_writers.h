// The JSON of fact evidence and origins, shared by the answers about facts
// as of a chapter and by the facts timeline. Each writes one member of the
// object under construction.
#pragma once

#include <optional>
#include <string_view>

#include "facts/as_of.h"
#include "facts/dated_facts.h"
#include "json/writer.h"

namespace quillstead::commands {

// "origin": "verified" or "author".
void write_origin(json::TextWriter& w, facts::Origin origin);
// "evidence": {"chapterId","chapterTitle","quote","startOffset"} or null.
void write_evidence(json::TextWriter& w, const std::optional<facts::FactEvidence>& evidence);
// `name`: {"kind":"base"}, {"kind":"chapter","id","ordinal","title"},
// {"kind":"lost"} or {"kind":"otherDraft"}.
void write_since(json::TextWriter& w, std::string_view name, const facts::FactSince& since);

// `name` ("items" or "excluded"): the facts, each {"key","value","since",
// "origin","evidence","terminal","omitted"}.
void write_fact_items(json::TextWriter& w, std::string_view name,
                      const std::vector<facts::FactItem>& items);
// "conflicts": each {"entity","key","current","proposed","evidence"}.
void write_conflicts(json::TextWriter& w, const std::vector<facts::FactConflict>& conflicts);
// "relations": each {"a","b","label","affinity","at","origin","evidence"}.
void write_relations(json::TextWriter& w, const std::vector<facts::PairRelation>& relations);
// {"entityId","name","kind","ordinal","items","excluded","futureCount","conflicts"}.
void write_entity_facts(json::TextWriter& w, const facts::EntityFacts& facts);
// {"draftId","ordinal","entities","conflicts","terminal","relations"}.
void write_chapter_facts(json::TextWriter& w, const facts::ChapterFacts& facts);

}  // namespace quillstead::commands
