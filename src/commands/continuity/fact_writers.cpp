#include "commands/continuity/fact_writers.h"

namespace quillstead::commands {

void write_origin(json::TextWriter& w, facts::Origin origin) {
  w.key("origin");
  w.string(facts::origin_word(origin));
}

void write_evidence(json::TextWriter& w, const std::optional<facts::FactEvidence>& evidence) {
  w.key("evidence");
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

}  // namespace quillstead::commands
