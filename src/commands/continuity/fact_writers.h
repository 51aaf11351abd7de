// The JSON of fact evidence and origins, shared by the answers about facts
// as of a chapter and by the facts timeline. Each writes one member of the
// object under construction.
#pragma once

#include <optional>
#include <string_view>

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

}  // namespace quillstead::commands
